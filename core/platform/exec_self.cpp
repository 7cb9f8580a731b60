// execve of the program itself, with its start environment and every file marked close-on-exec
// first.
#include "core/platform/exec_self.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/os_error.hpp"
#include "core/platform/start_environment.hpp"

namespace tessari::platform {

namespace {

constexpr unsigned close_range_cloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC

void close_every_file_on_exec() {
  if (::syscall(SYS_close_range, 3U, ~0U, close_range_cloexec) == 0) return;
  // Kernels before 5.11: one by one.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(folder);
}

}  // namespace

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err("could not read /proc/self/exe: " + error.message());
  std::string text = self.native();
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return std::filesystem::path(text);
}

std::string replace_process(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "no arguments to start the program with";
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  close_every_file_on_exec();
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::sigaction(sig, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execve(program.c_str(), argv.data(), start_environment_block());
  return "could not start " + program.string() + ": " + last_os_error_text();
}

}  // namespace tessari::platform
