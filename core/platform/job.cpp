// The job: group registry, keeper process, subreaper with its reaper's sweep, and the kill at
// exit.
#include "core/platform/job.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/os_error.hpp"
#include "core/platform/env.hpp"
#include "core/platform/file_write.hpp"
#include "core/platform/launcher.hpp"
#include "core/platform/orphan_reaper.hpp"
#include "core/platform/process.hpp"

namespace tessari::platform {
namespace {

constexpr const char* no_job_text = "not in the app's job: no job could be created";
constexpr const char* not_in_job_prefix = "not in the app's job: ";

// Reads "+ID" and "-ID" lines; at the end of its input (the app has ended or dropped the
// job) it kills every group still listed. Terminal signals must not end it early.
constexpr const char* keeper_script = R"(trap '' INT HUP QUIT
groups=
while read -r line; do
  case $line in
    +*) groups="$groups ${line#+}" ;;
    -*) kept=
        for g in $groups; do [ "$g" = "${line#-}" ] || kept="$kept $g"; done
        groups=$kept ;;
  esac
done
for g in $groups; do kill -s KILL -- "-$g" 2>/dev/null; done
)";

// Every job, under the one lock of all jobs. Never destroyed: the reaper's thread and the kill at
// exit use them while static objects are torn down.
struct Jobs {
  std::mutex mutex;
  std::vector<ProcessJob*> list;
};

Jobs& jobs() {
  static auto* all = new Jobs();
  return *all;
}

}  // namespace

ProcessJob::ProcessJob(std::string keeper_shell) : keeper_shell_(std::move(keeper_shell)) {
  std::lock_guard lock(jobs().mutex);
  jobs().list.push_back(this);
}

ProcessJob::~ProcessJob() {
  std::lock_guard lock(jobs().mutex);
  std::erase(jobs().list, this);
}

bool ProcessJob::made() {
  if (state_ != State::NotMade) return state_ == State::Made;
  state_ = State::Failed;
  // A subreaper only with the reaper in place (each of its wakes runs the jobs' sweep): what the
  // app adopts and cannot reap stays until it ends, while init reaps what a non-subreaper's
  // children leave behind.
  if (start_reaper() && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return false;
  }
  const EnvBlock env =
      EnvBlock::build(EnvMap{}, [](const char*) -> const char* { return nullptr; });
  LaunchRequest request;
  request.program = keeper_shell_;
  request.args = {"-c", keeper_script};
  request.env = &env;
  request.stdin_mode = LaunchRequest::Stream::Pipe;
  // The keeper must outlive the app to do its work.
  request.die_with_app = false;
  auto keeper = launch(request);
  if (!keeper) return false;
  keeper_input_ = std::move(keeper->stdin_write);
  keeper_ = std::move(keeper->process);
  state_ = State::Made;
  return true;
}

bool ProcessJob::start_reaper() {
  return start_orphan_reaper(sweep);
}

void ProcessJob::forget_if_empty(pid_t pgid) {
  const auto it = groups_.find(pgid);
  if (it == groups_.end() || !it->second) return;
  // An ended member that is not yet reaped still holds the number.
  if (kill(-pgid, 0) == 0 || errno != ESRCH) return;
  (void)write_all(keeper_input_.get(), '-' + std::to_string(pgid) + "\n");
  groups_.erase(it);
}

void ProcessJob::forget_emptied(const std::vector<pid_t>& groups) {
  for (ProcessJob* job : jobs().list) {
    for (const pid_t pgid : groups) job->forget_if_empty(pgid);
  }
}

void ProcessJob::sweep() {
  reap_abandoned_processes();
  std::lock_guard lock(jobs().mutex);
  forget_emptied(reap_adopted());
}

void ProcessJob::prune() {
  forget_emptied(reap_adopted());
  std::vector<pid_t> ended;
  for (const auto& [pgid, leader_gone] : groups_) {
    if (leader_gone) ended.push_back(pgid);
  }
  for (const pid_t pgid : ended) forget_if_empty(pgid);
}

Status ProcessJob::assign(Process& process) {
  reap_abandoned_processes();
  std::lock_guard lock(jobs().mutex);
  if (!made()) return err(no_job_text);
  prune();
  const pid_t pgid = process.pid();
  if (pgid <= 0) return err(std::string(not_in_job_prefix) + os_error_text(ESRCH));
  groups_[pgid] = false;
  process.set_job(this);
  if (auto told = write_all(keeper_input_.get(), '+' + std::to_string(pgid) + "\n"); !told) {
    return err(std::string(not_in_job_prefix) + os_error_text(told.error()));
  }
  if (process.child_job_errno() != 0) {
    return err(std::string(not_in_job_prefix) + os_error_text(process.child_job_errno()));
  }
  return {};
}

void ProcessJob::leader_gone(pid_t pgid) {
  std::lock_guard lock(jobs().mutex);
  const auto it = groups_.find(pgid);
  if (it == groups_.end()) return;
  it->second = true;
  // The group's ended members that came to the app first, so that an empty group is seen empty.
  forget_emptied(reap_adopted());
  forget_if_empty(pgid);
}

void ProcessJob::kill_all() noexcept {
  std::lock_guard lock(jobs().mutex);
  for (const auto& [pgid, leader_gone] : groups_) kill(-pgid, SIGKILL);
}

std::size_t ProcessJob::group_count() {
  reap_abandoned_processes();
  std::lock_guard lock(jobs().mutex);
  if (state_ == State::Made) prune();
  return groups_.size();
}

std::vector<pid_t> ProcessJob::listed_groups() const {
  std::lock_guard lock(jobs().mutex);
  std::vector<pid_t> out;
  for (const auto& [pgid, leader_gone] : groups_) out.push_back(pgid);
  return out;
}

ProcessJob& process_job() {
  static ProcessJob* job = [] {
    auto* made_job = new ProcessJob();
    std::atexit([] { process_job().kill_all(); });
    return made_job;
  }();
  return *job;
}

Status assign_to_job(Process& process) {
  return process_job().assign(process);
}

Result<Launched> launch_piped_in_job(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, const EnvMap& env,
                                     bool input_pipe) {
  const EnvBlock block = EnvBlock::build(env);
  LaunchRequest request;
  request.program = program;
  request.args = args;
  request.env = &block;
  request.stdin_mode = input_pipe ? LaunchRequest::Stream::Pipe : LaunchRequest::Stream::Null;
  request.stdout_mode = LaunchRequest::Stream::Pipe;
  request.stderr_mode = LaunchRequest::Stream::Pipe;
  auto started = launch(request);
  if (started) (void)assign_to_job(started->process);
  return started;
}

}  // namespace tessari::platform
