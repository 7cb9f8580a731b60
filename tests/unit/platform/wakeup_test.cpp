#include "core/platform/wakeup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST(Wakeup, ARingFromAnotherThreadWakesAWaitWithoutTimeLimit) {
  Wakeup bell;
  std::thread ringer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    bell.ring();
  });
  EXPECT_EQ(bell.wait(std::nullopt, true, milliseconds(100)), Woke::rung);
  ringer.join();
}

}  // namespace
}  // namespace tessari::platform
