// fork/exec with an exec-error pipe.
#include "tools/standins/support/child.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/os_error.hpp"
#include "tools/standins/support/signals.hpp"

namespace tessari::standin {

Result<pid_t> start_child(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const sigset_t& mask) {
  // Everything the child needs is prepared before fork.
  std::string path = program.string();
  // argv and envp point into the local copies path, arg_copies and env_copies, so those strings
  // must live until execve. Building them before fork leaves the child only system calls to make
  // after it.
  std::vector<char*> argv{path.data()};
  std::vector<std::string> arg_copies = args;
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = env;
  std::vector<char*> envp;
  for (auto& e : env_copies) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  // Both ends are close-on-exec. A successful execve closes the child's write end, so the parent's
  // read gets end-of-file. A failed execve writes its errno into the pipe instead.
  if (pipe2(report, O_CLOEXEC) != 0) return err("could not make a pipe: " + last_os_error_text());
  // The pid is taken before fork so that the child has something to compare getppid against.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return err("could not start " + path + ": " + os_error_text(e));
  }
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never arrive. getppid then
    // no longer equals the saved pid, so the child quits with 1 before running anything.
    if (getppid() != parent) _exit(1);
    execve(path.c_str(), argv.data(), envp.data());
    const int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  // The parent must close its copy of the write end, or the read below would never see end-of-file
  // after a successful exec.
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // Only a full int means execve failed. Any shorter read, including 0, counts as a started child.
  // The failed child has already exited with 127, so it is reaped here, leaving no zombie, and the
  // error names its errno.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err("could not start " + path + ": " + os_error_text(child_errno));
  }
  return pid;
}

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // For example, SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  // A status that is neither an exit nor a signal death, such as a stop, is reported as 1.
  return 1;
}

int end_child(pid_t pid, int grace_ms) {
  kill(pid, SIGTERM);
  const std::int64_t deadline = now_ms() + grace_ms;
  int status = 0;
  for (;;) {
    // The child is polled every 5 ms without blocking. r == 0 means it is still running. A waitpid
    // error other than EINTR, such as an unknown pid, gives -1 at once.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return exit_code_of(status);
    if (r < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once the grace time is over, SIGKILL cannot be caught, so the blocking wait below ends unless
  // waitpid itself fails.
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

}  // namespace tessari::standin
