// The drop-folder watch over inotify.
#include "tools/standins/support/drop_watch.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/os_error.hpp"
#include "core/platform/file_write.hpp"
#include "tools/standins/support/lines.hpp"

namespace tessari::standin {
namespace {

// USERPROFILE wins, and HOME is used when it is unset or empty. With neither set, the path is the
// relative "Videos/tessari".
std::filesystem::path drop_folder() {
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr || *profile == '\0') profile = std::getenv("HOME");
  return std::filesystem::path(profile ? profile : "") / "Videos" / "tessari";
}

}  // namespace

DropWatch::DropWatch(std::filesystem::path record_folder)
    : record_folder_(std::move(record_folder)), folder_(drop_folder()) {
  const char* owner = std::getenv("DROP_FOLDER_OWNER");
  // Without an owner, fd_ stays -1, and nothing is watched or printed.
  if (owner == nullptr || *owner == '\0') return;
  owner_ = owner;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Only close-after-write and moved-in events are asked for, so a file is taken once written and
  // closed or renamed into place, not when first opened.
  if (fd_ >= 0 && inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    err_line("drop folder: " + folder_.string() + " cannot be watched: " + last_os_error_text());
    close(fd_);
    fd_ = -1;
    return;
  }
  // Reached only when inotify_init1 itself failed.
  if (fd_ < 0) {
    err_line("drop folder: no watch: " + last_os_error_text());
    return;
  }
  out_line("drop folder: watching " + folder_.string() + " for " + owner_);
}

DropWatch::~DropWatch() {
  if (fd_ >= 0) close(fd_);
}

void DropWatch::take() {
  // The buffer is aligned like inotify_event so that events can be read in place.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so once the queue is empty read fails (EAGAIN) and take
    // returns. One call therefore drains every queued event.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each event is its header plus len name bytes. The offset advances before any skip, so
      // continue moves to the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
      const std::string name = event->name;
      // Hidden files are a writer's temporary files.
      if (name.starts_with('.')) continue;
      std::error_code error;
      // A size that cannot be read, for example because the file is already gone, is recorded as 0
      // bytes.
      const auto bytes = std::filesystem::file_size(folder_ / name, error);
      out_line("drop folder: took " + name + " for " + owner_);
      const nlohmann::json line = {{"file", name}, {"owner", owner_}, {"bytes", error ? 0 : bytes}};
      const auto path = record_folder_ / "tessari-server.drops.jsonl";
      const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      // If the record file cannot be opened, that arrival goes unrecorded, though its stdout line
      // was already printed.
      if (out < 0) continue;
      (void)platform::write_all(out, line.dump() + "\n");
      close(out);
    }
  }
}

}  // namespace tessari::standin
