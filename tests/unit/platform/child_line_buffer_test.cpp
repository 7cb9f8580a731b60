#include "core/platform/child_line_buffer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace tessari::platform {
namespace {

TEST(ChildLineBuffer, KeepsTheFirst2000WaitingLinesAndAcceptsAgainAfterTake) {
  ChildLineBuffer buffer;
  for (int i = 0; i < 2001; ++i) buffer.push("line " + std::to_string(i));
  EXPECT_FALSE(buffer.push("dropped"));
  auto lines = buffer.take();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 1999");
  EXPECT_TRUE(buffer.take().empty());
  EXPECT_TRUE(buffer.push("fresh"));
  EXPECT_EQ(buffer.take(), std::vector<std::string>{"fresh"});
}

TEST(ChildLineBuffer, OnlyALineThatFindsTheBufferEmptyRings) {
  auto bell = std::make_shared<Wakeup>();
  ChildLineBuffer buffer(bell);
  const auto rung = [&] {
    const bool was = bell->wait(std::chrono::milliseconds(0), true) == Wakeup::Woke::rung;
    bell->take();
    return was;
  };
  EXPECT_FALSE(rung());
  buffer.push("first");
  EXPECT_TRUE(rung());
  buffer.push("second");  // joins the first: the taker takes both
  EXPECT_FALSE(rung());
  EXPECT_EQ(buffer.take().size(), 2u);
  buffer.push("third");
  EXPECT_TRUE(rung());
}

}  // namespace
}  // namespace tessari::platform
