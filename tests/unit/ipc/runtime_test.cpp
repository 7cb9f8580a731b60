#include "core/ipc/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_time.hpp"

namespace tessari {
namespace {

// A one-way signal between threads. wait() answers false when it was never opened; the
// generous limit only keeps a broken pool from hanging the test run.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, testing::patient(std::chrono::seconds(30)), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(Runtime, RunsTasksSideBySide) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.size(), 2u);
  // Each task waits for the other: both finish only when they run at the same time.
  Gate a_ran, b_ran;
  std::atomic<int> done = 0;
  runtime.spawn([&] {
    a_ran.open();
    if (b_ran.wait()) ++done;
  });
  runtime.spawn([&] {
    b_ran.open();
    if (a_ran.wait()) ++done;
  });
  runtime.shutdown();
  EXPECT_EQ(done, 2);
}

TEST(Runtime, CatchesWhatATaskThrowsAndKeepsWorking) {
  std::mutex mutex;
  std::vector<std::string> failures;
  Runtime runtime(1, [&](std::string_view what) {
    std::lock_guard lock(mutex);
    failures.emplace_back(what);
  });
  bool after = false;
  runtime.spawn([] { throw std::runtime_error("boom"); });
  runtime.spawn([] { throw 42; });
  runtime.spawn([&] { after = true; });
  runtime.shutdown();
  EXPECT_EQ(failures, (std::vector<std::string>{"boom", "an unknown exception"}));
  EXPECT_TRUE(after);
}

TEST(Runtime, ShutdownFinishesQueuedTasksThenRefusesNewOnes) {
  Runtime runtime(1);
  Gate release;
  std::atomic<int> ran = 0;
  ASSERT_TRUE(runtime.spawn([&] { release.wait(); }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(runtime.spawn([&] { ++ran; }));
  release.open();
  runtime.shutdown();
  EXPECT_EQ(ran, 5);
  EXPECT_FALSE(runtime.spawn([&] { ++ran; }));
  runtime.shutdown();
  EXPECT_EQ(ran, 5);
}

TEST(Runtime, HasAtLeastOneWorker) {
  Runtime runtime(0);
  EXPECT_EQ(runtime.size(), 1u);
  bool ran = false;
  runtime.spawn([&] { ran = true; });
  runtime.shutdown();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tessari
