// Wakeup over an eventfd and a cancel-on-set wall-clock timerfd, waited for with poll.
#include "core/platform/wakeup.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace tessari::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A poll timeout: whole milliseconds, rounded up, at most INT_MAX.
int poll_ms(milliseconds left) {
  if (left.count() <= 0) return 0;
  if (left.count() >= INT_MAX) return INT_MAX;
  return static_cast<int>(left.count());
}

}  // namespace

void set_timer_slack(std::chrono::nanoseconds slack) {
  (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack.count()), 0, 0, 0);
}

Wakeup::Wakeup()
    : rings_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      jumps_(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
  arm_jumps();
}

void Wakeup::arm_jumps() {
  if (!jumps_.valid()) return;
  // Far in the future: the timer never fires; only its cancellation at a jump is of use.
  itimerspec far{};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  far.it_value.tv_sec = now.tv_sec + 100LL * 365 * 24 * 3600;
  if (::timerfd_settime(jumps_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) !=
      0) {
    jumps_.reset();
  }
}

void Wakeup::ring() {
  if (!rings_.valid()) return;
  const std::uint64_t one = 1;
  // Fails only when the count would overflow, and then a ring is waiting anyway.
  (void)!::write(rings_.get(), &one, sizeof one);
}

void Wakeup::take() {
  if (!rings_.valid()) return;
  std::uint64_t count = 0;
  (void)!::read(rings_.get(), &count, sizeof count);
}

Wakeup::Woke Wakeup::wait(std::optional<milliseconds> timeout, bool listening, milliseconds slack) {
  const std::int64_t slack_ns = std::chrono::nanoseconds(slack).count();
  if (slack_ns != slack_ns_) {
    // The calling thread's: poll's timeout is served within it.
    set_timer_slack(slack);
    slack_ns_ = slack_ns;
  }
  listening = listening && works();
  if (!timeout && !listening) timeout = milliseconds(0);
  const auto end = timeout ? steady_clock::now() + *timeout : steady_clock::time_point::max();
  for (;;) {
    // A timeout that has passed still hears what waits.
    const int ms =
        timeout ? poll_ms(std::chrono::ceil<milliseconds>(end - steady_clock::now())) : -1;
    pollfd waits[2] = {{rings_.get(), POLLIN, 0}, {jumps_.get(), POLLIN, 0}};
    const int got = ::poll(waits, listening ? 2 : 0, ms);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Woke::time;  // cannot happen with valid descriptors; the caller looks again
    }
    if (got == 0) {
      if (ms == INT_MAX) continue;  // a longer timeout than poll takes
      return Woke::time;
    }
    if (waits[1].revents != 0) {
      // The read fails with ECANCELED; arming again clears the cancellation.
      std::uint64_t ticks = 0;
      (void)!::read(jumps_.get(), &ticks, sizeof ticks);
      arm_jumps();
      return Woke::clock_jump;
    }
    return Woke::rung;
  }
}

}  // namespace tessari::platform
