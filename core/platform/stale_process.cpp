// end_stale_process: pidfd_open, image check, pidfd_send_signal, poll for the end.
#include "core/platform/stale_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"
#include "core/platform/ports.hpp"

namespace tessari::platform {
namespace {

int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int signal_pidfd(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Closes the pidfd on every way out.
struct PidFd {
  int fd;
  ~PidFd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

Status end_stale_process(pid_t pid, std::string_view expected_path) {
  if (pid <= 0) return err(os_error_text(ESRCH));
  // The pidfd pins the process itself: whatever happens to the number afterwards, a signal
  // through it reaches this process or nothing.
  const PidFd pidfd{open_pidfd(pid)};
  if (pidfd.fd < 0) return err(last_os_error_text());
  const auto image = process_image_path(pid);
  // Still alive after the read: the number was not reused in between, so the image read
  // belongs to the pinned process.
  if (!image || *image != expected_path || signal_pidfd(pidfd.fd, 0) != 0) {
    return err("not that process any more");
  }
  if (signal_pidfd(pidfd.fd, SIGKILL) != 0) return err(last_os_error_text());
  pollfd wait{pidfd.fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, stale_end_wait_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return err("still running");
  return {};
}

}  // namespace tessari::platform
