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

TEST(Runtime, SlowTasksHoldNoWorkerAndPastTheirBoundAreRefused) {
  Runtime runtime(1, {}, 3);
  EXPECT_EQ(runtime.blocking_limit(), 3u);
  Gate release;
  std::atomic<int> slow_done = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(runtime.spawn_blocking([&] {
      if (release.wait()) ++slow_done;
    }),
              Runtime::Blocking::started);
  }
  EXPECT_EQ(runtime.blocking_count(), 3u);
  bool dropped_ran = false;
  EXPECT_EQ(runtime.spawn_blocking([&] { dropped_ran = true; }), Runtime::Blocking::full);
  // The one worker is free while the three wait.
  Gate quick_ran;
  ASSERT_TRUE(runtime.spawn([&] { quick_ran.open(); }));
  EXPECT_TRUE(quick_ran.wait());
  release.open();
  runtime.shutdown();
  EXPECT_EQ(slow_done, 3);
  EXPECT_FALSE(dropped_ran);
  EXPECT_EQ(runtime.blocking_count(), 0u);
  EXPECT_EQ(runtime.spawn_blocking([] {}), Runtime::Blocking::stopped);
}

TEST(Runtime, ASlowTaskThatThrowsIsReportedAndFreesItsPlace) {
  std::mutex mutex;
  std::vector<std::string> failures;
  Runtime runtime(
      1,
      [&](std::string_view what) {
        std::lock_guard lock(mutex);
        failures.emplace_back(what);
      },
      1);
  ASSERT_EQ(runtime.spawn_blocking([] { throw std::runtime_error("slow boom"); }),
            Runtime::Blocking::started);
  runtime.shutdown();
  EXPECT_EQ(failures, std::vector<std::string>{"slow boom"});
  EXPECT_EQ(runtime.blocking_count(), 0u);
}

TEST(Runtime, AShutdownWithinALimitDoesNotWaitForAHungTask) {
  Gate release;
  Runtime runtime(2, {}, 4);
  ASSERT_EQ(runtime.spawn_blocking([&] { release.wait(); }), Runtime::Blocking::started);
  bool queued_ran = false;
  ASSERT_TRUE(runtime.spawn([&] { queued_ran = true; }));
  EXPECT_FALSE(runtime.shutdown_within(std::chrono::milliseconds(50)));
  EXPECT_TRUE(queued_ran) << "the quick tasks are finished first";
  EXPECT_EQ(runtime.blocking_count(), 1u);
  EXPECT_FALSE(runtime.spawn([] {}));
  release.open();
  runtime.shutdown();
  EXPECT_EQ(runtime.blocking_count(), 0u);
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
