// FolderWatch over inotify, with a thread in poll on it.
#include "core/platform/folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/platform/thread_name.hpp"

namespace tessari::platform {
namespace {

// An entry added, removed or renamed, or the folder itself removed or renamed; the kernel adds
// the end of the watch (IN_IGNORED) and an unmount on its own.
constexpr std::uint32_t folder_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::~FolderWatch() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  if (::write(stop_.get(), &one, sizeof one) == sizeof one) {
    thread_.join();
  } else {
    thread_.detach();  // cannot happen with an eventfd; never leave a joinable thread
  }
}

bool FolderWatch::drain() {
  bool any = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return any;  // EAGAIN: nothing waits
  }
}

bool FolderWatch::start() {
  if (inotify_.valid() || failed_) return !failed_;
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  failed_ = !inotify_.valid() || !stop_.valid();
  if (failed_) return false;
  try {
    thread_ = std::thread([this] {
      name_this_thread("folder watch");
      run();
    });
  } catch (const std::system_error&) {
    failed_ = true;
  }
  return !failed_;
}

bool FolderWatch::arm(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  if (!start()) return false;
  (void)drain();
  const int watched = ::inotify_add_watch(inotify_.get(), folder.c_str(), folder_events);
  // Another folder now stands at the path: the old one's news no longer count.
  if (watched_ >= 0 && watched_ != watched) (void)::inotify_rm_watch(inotify_.get(), watched_);
  watched_ = watched;
  (void)drain();  // the old watch's end, if it had one
  changed_.store(false, std::memory_order_release);
  return watched_ >= 0;
}

void FolderWatch::ring_on_change(std::shared_ptr<Wakeup> news) {
  std::lock_guard lock(mutex_);
  news_ = std::move(news);
}

void FolderWatch::run() {
  try {
    pollfd waits[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (waits[1].revents != 0) return;
      std::shared_ptr<Wakeup> news;
      {
        std::lock_guard lock(mutex_);
        if (!drain()) continue;
        changed_.store(true, std::memory_order_release);
        news = news_;
      }
      if (news) news->ring();
    }
  } catch (...) {
  }
  // The thread ends early: every later question is answered "changed", so that the caller looks.
  std::shared_ptr<Wakeup> news;
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.store(true, std::memory_order_release);
    news = news_;
  }
  if (news) news->ring();
}

}  // namespace tessari::platform
