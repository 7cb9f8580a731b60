#include "core/platform/wakeup.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/eventually.hpp"
#include "support/read_file.hpp"

namespace tessari::platform {
namespace {

using std::chrono::milliseconds;
using Woke = Wakeup::Woke;

TEST(Wakeup, ARingEndsAListeningWaitAndStaysUntilTaken) {
  Wakeup bell;
  ASSERT_TRUE(bell.works());
  EXPECT_EQ(bell.wait(milliseconds(0), true), Woke::time);
  bell.ring();
  bell.ring();
  // Rung before the wait: it ends at once, for as long as the rings are not taken.
  EXPECT_EQ(bell.wait(std::nullopt, true), Woke::rung);
  EXPECT_EQ(bell.wait(std::nullopt, true), Woke::rung);
  bell.take();
  EXPECT_EQ(bell.wait(milliseconds(1), true), Woke::time);
}

TEST(Wakeup, AWaitThatDoesNotListenSleepsItsWholeTimeThroughRings) {
  Wakeup bell;
  bell.ring();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(bell.wait(milliseconds(60), false), Woke::time);
  EXPECT_GE(std::chrono::steady_clock::now() - began, milliseconds(60));
  // The ring is still there for the next listening wait.
  EXPECT_EQ(bell.wait(std::nullopt, true), Woke::rung);
}

// Whether thread `tid` of this process sleeps in a poll now.
bool asleep_in_poll(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string call = testing::read_file(task + "/syscall");
  const std::string stat = testing::read_file(task + "/stat");
  const auto close = stat.rfind(')');
  const bool polling = call.starts_with(std::to_string(SYS_ppoll) + " ")
#ifdef SYS_poll
                       || call.starts_with(std::to_string(SYS_poll) + " ")
#endif
      ;
  return polling && close != std::string::npos && stat.compare(close, 4, ") S ") == 0;
}

TEST(Wakeup, ARingFromAnotherThreadWakesAWaitWithoutTimeLimit) {
  Wakeup bell;
  const auto waiter = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> asleep = false;
  // The ring comes once the wait sleeps, so that it is the ring that ends it.
  std::thread ringer([&] {
    asleep = testing::eventually([&] { return asleep_in_poll(waiter); });
    bell.ring();
  });
  EXPECT_EQ(bell.wait(std::nullopt, true, milliseconds(100)), Woke::rung);
  ringer.join();
  EXPECT_TRUE(asleep) << "the wait never slept in its poll";
}

}  // namespace
}  // namespace tessari::platform
