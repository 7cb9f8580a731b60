// Waiting on a condition with a deadline: the check runs at once and then every few
// milliseconds until it holds or the deadline passes.
#pragma once

#include <chrono>
#include <thread>

#include "support/test_time.hpp"

namespace tessari::testing {

// What a wait allows on an idle machine when the test names no time of its own.
inline constexpr std::chrono::milliseconds wait_limit = std::chrono::seconds(20);

// True as soon as `done()` holds; false when it still does not after `limit` (stretched by
// the test time scale, see test_time.hpp).
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = wait_limit) {
  const auto until = std::chrono::steady_clock::now() + patient(limit);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tessari::testing
