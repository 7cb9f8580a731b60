// ExitWatch: epoll over copies of the children's pidfds, on a thread that wakes only for an exit.
#include "core/platform/exit_watch.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/platform/thread_name.hpp"

namespace tessari::platform {

ExitWatch::~ExitWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) == sizeof one)
      thread_.join();
    else
      thread_.detach();  // cannot happen with an eventfd; never leave a joinable thread
  }
}

bool ExitWatch::start() {
  if (started_) return !failed_;
  started_ = true;
  epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = stop_.get();
  failed_ = !epoll_.valid() || !stop_.valid() ||
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, stop_.get(), &event) != 0;
  if (failed_) return false;
  try {
    thread_ = std::thread([this] {
      name_this_thread("exit watch");
      run();
    });
  } catch (const std::system_error&) {
    failed_ = true;
  }
  return !failed_;
}

std::shared_ptr<const std::atomic<bool>> ExitWatch::watch(int pidfd) {
  std::lock_guard lock(mutex_);
  if (pidfd < 0 || !start()) return nullptr;
  UniqueFd copy(::fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return nullptr;
  auto mark = std::make_shared<std::atomic<bool>>(false);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = copy.get();
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, copy.get(), &event) != 0) return nullptr;
  const int key = copy.get();
  watched_.insert_or_assign(key, std::make_pair(std::move(copy), mark));
  return mark;
}

void ExitWatch::ring_on_exit(std::shared_ptr<Wakeup> news) {
  std::lock_guard lock(mutex_);
  news_ = std::move(news);
}

void ExitWatch::give_up() {
  std::shared_ptr<Wakeup> news;
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
    for (auto& [fd, entry] : watched_) entry.second->store(true, std::memory_order_release);
    watched_.clear();
    news = news_;
  }
  if (news) news->ring();
}

void ExitWatch::run() {
  try {
    epoll_event events[8];
    for (;;) {
      const int count = ::epoll_wait(epoll_.get(), events, 8, -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        give_up();
        return;
      }
      std::shared_ptr<Wakeup> news;
      {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count; ++i) {
          const int fd = events[i].data.fd;
          if (fd == stop_.get()) return;
          const auto found = watched_.find(fd);
          if (found == watched_.end()) continue;
          // A pidfd reads ready once its program has ended, and stays so.
          found->second.second->store(true, std::memory_order_release);
          (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
          watched_.erase(found);
          news = news_;
        }
      }
      if (news) news->ring();
    }
  } catch (...) {
    // Out of memory: every child is asked about again each time, as without the watch.
    give_up();
  }
}

}  // namespace tessari::platform
