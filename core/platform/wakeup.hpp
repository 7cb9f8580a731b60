// Wakeup: the bell of one sleeping thread. Other threads ring it when something that thread acts
// on has changed; the thread sleeps until its next due instant, or, while it listens, until it is
// rung or the wall clock jumps (the time was set, or the machine woke from a sleep). It has no
// thread of its own: an eventfd holds the rings, and a timer on the wall clock that the kernel
// cancels at every jump tells of the jumps.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/platform/unique_fd.hpp"

namespace tessari::platform {

// The calling thread's timer slack: how late the kernel may end its timed waits, so that it can
// serve them with another wake-up (zero: the system's default).
void set_timer_slack(std::chrono::nanoseconds slack);

class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // False when the system gave no eventfd or timer: then a listening wait hears nothing and its
  // sleeper must keep looking by itself.
  bool works() const { return rings_.valid() && jumps_.valid(); }

  // From any thread; never blocks. A ring stays until taken.
  void ring();
  // Forgets the rings so far (one read, no wait).
  void take();

  enum class Woke { time, rung, clock_jump };
  // Sleeps for `timeout` (none: no limit; only while listening), then answers time; while
  // `listening`, a ring (also one made before the call and not yet taken) or a jump of the wall
  // clock ends it early. `slack` is how late the kernel may end the timeout to serve other timers
  // with the same wake-up (zero: the system's default).
  Woke wait(std::optional<std::chrono::milliseconds> timeout, bool listening,
            std::chrono::milliseconds slack = std::chrono::milliseconds(0));

 private:
  void arm_jumps();

  UniqueFd rings_;  // eventfd
  UniqueFd jumps_;  // timerfd on CLOCK_REALTIME, cancelled at every jump
  // The timer slack last given to the sleeping thread; -1 before the first wait.
  std::int64_t slack_ns_ = -1;
};

}  // namespace tessari::platform
