// ExitWatch: one thread that sleeps on the pidfds of the programs it is given and marks each
// whose program ended, so that a poll for an exit can wait for the mark instead of asking the
// kernel every time; a mark it sets rings the bell it was given.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/platform/unique_fd.hpp"
#include "core/platform/wakeup.hpp"

namespace tessari::platform {

class ExitWatch {
 public:
  ExitWatch() = default;
  // Ends the thread; marks still held stay as they are.
  ~ExitWatch();
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // A mark that turns true once the program behind `pidfd` has ended (or the watch gave up on
  // it); null when it cannot be watched at all. The pidfd stays the caller's.
  std::shared_ptr<const std::atomic<bool>> watch(int pidfd);
  // Rings `news` after every mark from now on.
  void ring_on_exit(std::shared_ptr<Wakeup> news);

 private:
  bool start();
  void run();
  void give_up();

  std::mutex mutex_;
  bool started_ = false;
  bool failed_ = false;
  UniqueFd epoll_;
  UniqueFd stop_;  // an eventfd that ends the thread
  // The watch's own copies of the pidfds, by descriptor, with their marks.
  std::map<int, std::pair<UniqueFd, std::shared_ptr<std::atomic<bool>>>> watched_;
  std::shared_ptr<Wakeup> news_;
  std::thread thread_;
};

}  // namespace tessari::platform
