// FolderWatch: inotify on one folder, read by a thread of its own that sleeps until the folder
// changes: whether an entry was added, removed or renamed in it, or the folder itself went,
// since it was last armed. Asking costs no system call; news can also ring a bell.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/platform/unique_fd.hpp"
#include "core/platform/wakeup.hpp"

namespace tessari::platform {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches `folder` (again, after it was replaced) and forgets earlier news; false when it
  // cannot be watched (no such folder, no inotify, no thread), and changed() then means
  // nothing. A change made before it returns is never news.
  bool arm(const std::filesystem::path& folder);
  // True when news came since arm; stays true until the next arm.
  bool changed() const { return changed_.load(std::memory_order_acquire); }
  // Rings `news` at every news from now on.
  void ring_on_change(std::shared_ptr<Wakeup> news);

 private:
  bool start();
  void run();
  // Reads what waits; true when anything did. With mutex_ held.
  bool drain();

  std::mutex mutex_;
  UniqueFd inotify_;
  UniqueFd stop_;  // an eventfd that ends the thread
  std::thread thread_;
  bool failed_ = false;
  int watched_ = -1;  // the watch descriptor of the folder, -1 while none
  std::atomic<bool> changed_{false};
  std::shared_ptr<Wakeup> news_;
};

}  // namespace tessari::platform
