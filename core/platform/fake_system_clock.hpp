// FakeSystemClock: a SystemClock whose two readings the test sets, for tests of timed logic
// (crash windows, deadlines, sleep detection) without waiting.
#pragma once

#include <atomic>

#include "core/platform/system_clock.hpp"

namespace tessari::platform {

class FakeSystemClock final : public SystemClock {
 public:
  std::atomic<std::uint64_t> now_ms{0};
  std::atomic<std::uint64_t> unix_secs{0};

  std::string describe() const override { return "SystemClock { start: fake }"; }
  std::uint64_t clock_now_ms() const override { return now_ms.load(); }
  std::uint64_t clock_unix_secs() const override { return unix_secs.load(); }

  // Moves both clocks on, as time passing while the machine is awake.
  void advance_ms(std::uint64_t ms) {
    now_ms += ms;
    unix_secs_remainder_ += ms;
    unix_secs += unix_secs_remainder_ / 1000;
    unix_secs_remainder_ %= 1000;
  }

 private:
  std::uint64_t unix_secs_remainder_ = 0;
};

}  // namespace tessari::platform
