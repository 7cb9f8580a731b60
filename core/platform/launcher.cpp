// The launcher thread and the child's side of a start. Between clone and exec the child runs on
// a stack of its own in the launcher's memory and makes only async-signal-safe system calls.
#include "core/platform/launcher.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/os_error.hpp"
#include "core/platform/orphan_reaper.hpp"
#include "core/platform/thread_name.hpp"

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

namespace tessari::platform {
namespace {

constexpr std::size_t child_stack_size = 256 * 1024;

// Everything the child needs, prepared by the parent; the child writes back only the errnos.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_folder = nullptr;
  int fds[3] = {-1, -1, -1};
  bool die_with_app = true;
  bool below_normal_priority = false;
  pid_t parent_pid = 0;
  int highest_fd = 0;
  // Written by the child (shared memory until exec).
  volatile int start_errno = 0;
  volatile int job_errno = 0;
};

[[noreturn]] void child_fail(ChildPlan* plan, int error_number) {
  plan->start_errno = error_number == 0 ? EINVAL : error_number;
  _exit(127);
}

int child_main(void* arg) {
  auto* plan = static_cast<ChildPlan*>(arg);
  if (plan->die_with_app) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) plan->job_errno = errno;
    // The app may have ended between the clone and the line above.
    if (getppid() != plan->parent_pid) _exit(1);
  }
  // Leader of a group of its own: the group is what an interrupt and the job reach.
  if (setpgid(0, 0) != 0) child_fail(plan, errno);
  if (plan->below_normal_priority) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) setpriority(PRIO_PROCESS, 0, current + 10 > 19 ? 19 : current + 10);
  }
  if (plan->working_folder != nullptr && chdir(plan->working_folder) != 0) {
    child_fail(plan, errno);
  }
  for (int target = 0; target < 3; ++target) {
    // The sources are all above 2, so no target overwrites a source still needed.
    if (dup2(plan->fds[target], target) < 0) child_fail(plan, errno);
  }
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd <= plan->highest_fd; ++fd) close(fd);
  }
  // A clean signal state: default actions (SIGPIPE included) and nothing blocked.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sigaction(sig, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan->path, plan->argv, plan->envp);
  child_fail(plan, errno);
}

struct Job {
  ChildPlan* plan;
  pid_t pid = -1;
  int pidfd = -1;
  int clone_errno = 0;
  bool done = false;
};

// The launcher's state lives for the whole process (never destroyed: the thread may still
// wait on it while static objects are torn down at exit).
struct LauncherState {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable answered;
  std::deque<Job*> queue;
  char* stack_top = nullptr;
};

LauncherState* state = nullptr;

void start_one(LauncherState& s, Job& job) {
  job.plan->parent_pid = getpid();
  // The child may end before clone returns here; the reaper waits until it is told.
  const auto hold = hold_child_starts();
  int pidfd = -1;
  const pid_t pid = clone(child_main, s.stack_top, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD,
                          job.plan, &pidfd);
  if (pid < 0) {
    job.clone_errno = errno;
    return;
  }
  own_child(pid);
  job.pid = pid;
  job.pidfd = pidfd;
}

void launcher_thread(LauncherState& s) {
  name_this_thread("launcher");
  // No signal handler of the app may run in a child that shares this thread's memory; the child
  // sets its handlers to the defaults before it lets any signal in.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    try {
      Job* job = nullptr;
      {
        std::unique_lock lock(s.mutex);
        s.wake.wait(lock, [&] { return !s.queue.empty(); });
        job = s.queue.front();
        s.queue.pop_front();
      }
      start_one(s, *job);
      {
        std::lock_guard lock(s.mutex);
        job->done = true;
      }
      s.answered.notify_all();
    } catch (...) {
      // Nothing above throws; the launcher must never end, whatever happens.
    }
  }
}

Result<UniqueFd> open_null() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return err(last_os_error_text());
  return UniqueFd(fd);
}

// Moves a descriptor above 2 so that the child's dup2 onto 0..2 never overwrites a source.
Result<UniqueFd> above_standard(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return err(last_os_error_text());
  return UniqueFd(moved);
}

struct PipePair {
  UniqueFd read, write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return err(last_os_error_text());
  PipePair pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
  auto read_end = above_standard(std::move(pair.read));
  if (!read_end) return err(std::move(read_end.error()));
  auto write_end = above_standard(std::move(pair.write));
  if (!write_end) return err(std::move(write_end.error()));
  return PipePair{std::move(*read_end), std::move(*write_end)};
}

}  // namespace

Status init_launcher() {
  static Status started = [] {
    signal(SIGPIPE, SIG_IGN);
    void* stack = mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return Status(err(last_os_error_text()));
    auto* s = new LauncherState();
    s->stack_top = static_cast<char*>(stack) + child_stack_size;
    try {
      std::thread(launcher_thread, std::ref(*s)).detach();
    } catch (const std::system_error& e) {
      munmap(stack, child_stack_size);
      delete s;
      return Status(err(os_error_text(e.code().value())));
    }
    state = s;
    return Status();
  }();
  return started;
}

Result<Launched> launch(const LaunchRequest& request) {
  if (Status ready = init_launcher(); !ready) return err(std::move(ready.error()));
  if (request.env == nullptr) return err(os_error_text(EINVAL));

  Launched launched;
  UniqueFd child_ends[3];
  const LaunchRequest::Stream modes[3] = {request.stdin_mode, request.stdout_mode,
                                          request.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == LaunchRequest::Stream::Null) {
      auto null_fd = open_null();
      if (!null_fd) return err(std::move(null_fd.error()));
      auto moved = above_standard(std::move(*null_fd));
      if (!moved) return err(std::move(moved.error()));
      child_ends[i] = std::move(*moved);
      continue;
    }
    auto pipe = make_pipe();
    if (!pipe) return err(std::move(pipe.error()));
    if (i == 0) {
      child_ends[i] = std::move(pipe->read);
      launched.stdin_write = std::move(pipe->write);
    } else {
      child_ends[i] = std::move(pipe->write);
      (i == 1 ? launched.stdout_read : launched.stderr_read) = std::move(pipe->read);
    }
  }

  const std::string path = request.program.string();
  const std::string folder =
      request.working_folder ? request.working_folder->string() : std::string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = argv.data();
  plan.envp = request.env->envp();
  plan.working_folder = request.working_folder ? folder.c_str() : nullptr;
  for (int i = 0; i < 3; ++i) plan.fds[i] = child_ends[i].get();
  plan.die_with_app = request.die_with_app;
  plan.below_normal_priority = request.below_normal_priority;
  rlimit files{};
  plan.highest_fd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                        ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                        : 65536;

  Job job{&plan};
  {
    std::unique_lock lock(state->mutex);
    state->queue.push_back(&job);
    state->wake.notify_one();
    state->answered.wait(lock, [&] { return job.done; });
  }
  if (job.pid < 0) return err(os_error_text(job.clone_errno));
  UniqueFd pidfd(job.pidfd);
  if (plan.start_errno != 0) {
    // The child ended before exec; reap it here.
    int status = 0;
    while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    own_child_reaped(job.pid);
    return err(os_error_text(plan.start_errno));
  }
  launched.process = Process(job.pid, std::move(pidfd));
  launched.process.set_child_job_errno(plan.job_errno);
  return launched;
}

}  // namespace tessari::platform
