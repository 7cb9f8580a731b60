// The quit event over flock and a Unix stream socket. The lock decides who holds the event; the
// socket only carries requests, and a leftover socket file of a dead holder is replaced.
#include "core/platform/quit_event.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "core/os_error.hpp"

namespace tessari::platform {
namespace {

constexpr const char* lock_name = "TessariDesktopQuit.lock";
constexpr const char* socket_name = "TessariDesktopQuit.sock";
constexpr char request_byte = 'q';
constexpr char confirm_byte = 'Q';
constexpr char show_byte = 's';
constexpr char shown_byte = 'S';
// How long the listener waits for a connected peer's request, and a client for the confirmation.
constexpr int request_wait_ms = 1000;
constexpr int confirm_wait_ms = 5000;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    return err("the folder of the quit event has too long a path: " + path.parent_path().string());
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Opens `folder`, making it when missing; it must be a folder (not a link) of this user, and
// it is narrowed to 0700 when it allows more.
Result<UniqueFd> own_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return err("could not make " + folder.string() + ": " + last_os_error_text());
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return err(folder.string() + " is not a folder");
    return err("could not open " + folder.string() + ": " + last_os_error_text());
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return err(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) return err(folder.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return err(folder.string() + " belongs to another user");
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return err("could not narrow the rights of " + folder.string() + ": " + last_os_error_text());
  }
  return fd;
}

// Waits up to `ms` for `fd` to become readable; false on a time-out or an error.
bool readable_within(int fd, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Sends one request byte to the holder in `folder` and waits for its confirmation.
Status send_request(const std::filesystem::path& folder, char request, char confirm,
                    std::string_view what) {
  auto address = socket_address(folder / socket_name);
  if (!address) return err(std::move(address).error());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return err(last_os_error_text());
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno != EINTR) return err(last_os_error_text());
  }
  while (::send(fd.get(), &request, 1, MSG_NOSIGNAL) != 1) {
    if (errno != EINTR) return err(last_os_error_text());
  }
  if (!readable_within(fd.get(), confirm_wait_ms)) {
    return err("the running instance did not answer the " + std::string(what) + " request");
  }
  char answer = 0;
  if (::recv(fd.get(), &answer, 1, 0) != 1 || answer != confirm) {
    return err("the running instance did not take the " + std::string(what) + " request");
  }
  return {};
}

}  // namespace

std::filesystem::path quit_event_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "tessari";
  return std::filesystem::path("/tmp") / ("tessari-" + std::to_string(::geteuid()));
}

QuitEventCreate create_quit_event(const std::filesystem::path& folder) {
  QuitEventCreate out;
  auto failed = [&out](std::string error) {
    out.outcome = QuitEventCreate::Outcome::failed;
    out.error = std::move(error);
    return std::move(out);
  };

  auto dir = own_folder(folder);
  if (!dir) return failed(std::move(dir).error());

  UniqueFd lock(::openat(dir->get(), lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return failed("could not open the quit event's lock: " + last_os_error_text());
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) return failed(last_os_error_text());
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return failed("the quit event's lock is not a file of this user");
  }
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      out.outcome = QuitEventCreate::Outcome::already_exists;
      return out;
    }
    return failed("could not lock the quit event: " + last_os_error_text());
  }

  // Holding the lock, the socket file is ours to replace.
  auto address = socket_address(folder / socket_name);
  if (!address) return failed(std::move(address).error());
  if (::unlinkat(dir->get(), socket_name, 0) != 0 && errno != ENOENT) {
    return failed("could not remove the old quit socket: " + last_os_error_text());
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return failed(last_os_error_text());
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    return failed("could not open the quit socket: " + last_os_error_text());
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    const std::string error = last_os_error_text();
    ::unlinkat(dir->get(), socket_name, 0);
    return failed(error);
  }

  out.outcome = QuitEventCreate::Outcome::created;
  out.event.reset(new QuitEvent(std::move(dir).value(), std::move(lock), std::move(listener),
                                UniqueFd(stop[0]), UniqueFd(stop[1])));
  return out;
}

Status open_and_set_quit_event(const std::filesystem::path& folder) {
  return send_request(folder, request_byte, confirm_byte, "quit");
}

Status ask_to_show_window(const std::filesystem::path& folder) {
  return send_request(folder, show_byte, shown_byte, "show");
}

QuitEvent::QuitEvent(UniqueFd folder, UniqueFd lock, UniqueFd listener, UniqueFd stop_read,
                     UniqueFd stop_write)
    : folder_(std::move(folder)),
      lock_(std::move(lock)),
      listener_(std::move(listener)),
      stop_read_(std::move(stop_read)),
      stop_write_(std::move(stop_write)),
      thread_([this] { listen(); }) {}

QuitEvent::~QuitEvent() {
  // A waiter (the quit watcher) must leave wait() before the condition variable goes.
  wake();
  const char stop = 0;
  while (::write(stop_write_.get(), &stop, 1) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  // Still holding the lock: the socket goes first, then the lock with the members.
  ::unlinkat(folder_.get(), socket_name, 0);
}

bool QuitEvent::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_ || woken_; });
  return set_;
}

bool QuitEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void QuitEvent::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void QuitEvent::mark_set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void QuitEvent::listen() {
  try {
    for (;;) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.valid()) {
        // Out of descriptors and the like: do not spin on the pending connection.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        continue;
      }
      take_request(connection.get());
    }
  } catch (...) {
    // A listener that cannot go on leaves the event as it is; waiters are released by wake().
  }
}

void QuitEvent::take_request(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
      peer.uid != ::geteuid()) {
    return;  // another user's request is ignored
  }
  if (!readable_within(connection, request_wait_ms)) return;
  char request = 0;
  if (::recv(connection, &request, 1, 0) != 1) return;
  if (request == request_byte) {
    mark_set();
    ::send(connection, &confirm_byte, 1, MSG_NOSIGNAL);
    return;
  }
  if (request != show_byte) return;
  std::function<void()> show;
  {
    std::lock_guard lock(mutex_);
    show = show_;
  }
  if (show) show();
  ::send(connection, &shown_byte, 1, MSG_NOSIGNAL);
}

void QuitEvent::on_show_request(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  show_ = std::move(handler);
}

}  // namespace tessari::platform
