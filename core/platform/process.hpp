// Process: one started program as the application holds it: its pid, a pidfd, how it is reaped
// and ended. Only its own pid is ever waited for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/platform/unique_fd.hpp"
#include "core/result.hpp"

namespace tessari::platform {

class ProcessJob;

class Process {
 public:
  Process() = default;
  Process(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Leaves a program that has not been reaped running; it is reaped later without a wait.
  ~Process();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }
  bool valid() const { return pid_ > 0; }

  // Without waiting: none while it runs, else its exit code (see exit_code.hpp). The error is
  // the system's when the kernel cannot tell.
  Result<std::optional<int>> poll_exit();
  // Waits for the end without a time-out. -1 when the kernel cannot tell.
  int wait();
  // Waits for the end without a time-out but does not reap: the pid (and group id) stay this
  // program's until wait() or poll_exit() takes its exit.
  void await_end() const;
  // Kills the program itself (not its group) with SIGKILL; it then reports exit code 1.
  // An already ended program counts as success.
  Status terminate();
  // Sends `sig` to the program's process group (the program is its leader).
  Status signal_group(int sig) const;

  // Set by the job when the program joined it, so that its end is told to the job.
  void set_job(ProcessJob* job) { job_ = job; }
  // errno of the child's own part of joining the job (the parent-death signal), 0 on success.
  int child_job_errno() const { return child_job_errno_; }
  void set_child_job_errno(int error_number) { child_job_errno_ = error_number; }

 private:
  void reaped(int wait_status);
  void abandon() noexcept;

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<int> code_;
  bool terminated_by_us_ = false;
  int child_job_errno_ = 0;
  ProcessJob* job_ = nullptr;
};

// Reaps, without waiting, the programs whose Process was dropped before they ended.
void reap_abandoned_processes();

}  // namespace tessari::platform
