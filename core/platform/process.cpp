// Reaping and ending one started program. Only its own pid is waited for: other parts of the
// application (the GUI toolkit) start and reap programs of their own in the same process.
#include "core/platform/process.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "core/os_error.hpp"
#include "core/platform/exit_code.hpp"
#include "core/platform/job.hpp"
#include "core/platform/orphan_reaper.hpp"

namespace tessari::platform {
namespace {

// The job pointer is kept so the job still learns of its leader's end after the Process is gone.
struct Abandoned {
  pid_t pid;
  ProcessJob* job;
};

struct AbandonedList {
  std::mutex mutex;
  std::vector<Abandoned> pids;
};

// Never destroyed: a Process may be dropped while static objects are torn down.
AbandonedList& abandoned() {
  static auto* list = new AbandonedList();
  return *list;
}

}  // namespace

// The source gets pid -1, so its destructor's abandon() lists nothing.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      code_(std::exchange(other.code_, std::nullopt)),
      terminated_by_us_(other.terminated_by_us_),
      child_job_errno_(other.child_job_errno_),
      job_(std::exchange(other.job_, nullptr)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The program this object held so far goes to the abandoned list before the other's is taken
    // over.
    abandon();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    code_ = std::exchange(other.code_, std::nullopt);
    terminated_by_us_ = other.terminated_by_us_;
    child_job_errno_ = other.child_job_errno_;
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

Process::~Process() {
  abandon();
}

void Process::abandon() noexcept {
  // Only a started program with no exit code yet is listed. The fields are cleared afterwards, so
  // a second call lists nothing.
  if (pid_ > 0 && !code_) {
    try {
      auto& list = abandoned();
      std::lock_guard lock(list.mutex);
      list.pids.push_back({pid_, job_});
    } catch (...) {
      // Out of memory: the program stays a zombie after it ends.
    }
  }
  pid_ = -1;
  job_ = nullptr;
  pidfd_.reset();
}

void Process::reaped(int wait_status) {
  // The code is set first. The reaper's own set then loses the pid, and the job hears of it last.
  code_ = exit_code_from_wait_status(wait_status, terminated_by_us_);
  own_child_reaped(pid_);
  if (job_ != nullptr) job_->leader_gone(pid_);
}

Result<std::optional<int>> Process::poll_exit() {
  if (code_) return code_;
  if (pid_ <= 0) return err(os_error_text(ECHILD));
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped(status);
      return code_;
    }
    // A result of 0 means it still runs. Only EINTR retries; any other error is returned.
    if (got == 0) return std::optional<int>();
    if (errno != EINTR) return err(last_os_error_text());
  }
}

int Process::wait() {
  if (code_) return *code_;
  if (pid_ <= 0) return -1;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, 0);
    if (got == pid_) {
      reaped(status);
      return *code_;
    }
    if (errno != EINTR) return -1;
  }
}

void Process::await_end() const {
  if (code_ || pid_ <= 0) return;
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place, so the pid cannot pass to another process before it is
  // reaped.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

Status Process::terminate() {
  if (code_) return {};
  if (pid_ <= 0) return err(os_error_text(ESRCH));
  // The flag is set before the signal, so the later wait status is mapped as our own kill. ESRCH
  // means the program has already ended and counts as success.
  terminated_by_us_ = true;
  // Through the pidfd the signal reaches this very process even if its number has been reused.
  // kill by number is used only without a pidfd.
  const long sent = pidfd_.valid()
                        ? syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U)
                        : kill(pid_, SIGKILL);
  if (sent != 0 && errno != ESRCH) return err(last_os_error_text());
  return {};
}

Status Process::signal_group(int sig) const {
  if (pid_ <= 0) return err(os_error_text(ESRCH));
  // A negative pid makes kill signal the whole process group whose id is pid_.
  if (kill(-pid_, sig) != 0) return err(last_os_error_text());
  return {};
}

void reap_abandoned_processes() {
  auto& list = abandoned();
  std::vector<Abandoned> ended;
  {
    std::lock_guard lock(list.mutex);
    std::erase_if(list.pids, [&](const Abandoned& a) {
      int status = 0;
      const pid_t got = waitpid(a.pid, &status, WNOHANG);
      // ECHILD means this process no longer has that child, so the entry is dropped as ended.
      if (got == a.pid || (got < 0 && errno == ECHILD)) {
        ended.push_back(a);
        return true;
      }
      return false;
    });
  }
  // The job and the reaper's set are told after the list's mutex is released, so leader_gone never
  // runs under it.
  for (const Abandoned& a : ended) {
    own_child_reaped(a.pid);
    if (a.job != nullptr) a.job->leader_gone(a.pid);
  }
}

}  // namespace tessari::platform
