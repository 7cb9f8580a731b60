// Signal helpers: a set of signals blocked and received through a signalfd, waited for with
// poll, and a monotonic millisecond clock for the waits.
#pragma once

#include <signal.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tessari::standin {

// Milliseconds of the monotonic clock.
std::int64_t now_ms();

class SignalWatch {
 public:
  // Blocks `signals` for the process (call it before any thread starts) and opens a signalfd
  // for them. Signals already pending are delivered through it. Throws std::system_error.
  explicit SignalWatch(std::initializer_list<int> signals);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return fd_; }
  const sigset_t& set() const { return set_; }
  // The next pending signal, without waiting.
  std::optional<int> take();
  // Waits up to `timeout_ms` (negative: without limit) for a signal.
  std::optional<int> wait(int timeout_ms);
  // Waits until `deadline` (of now_ms) for a signal.
  std::optional<int> wait_until(std::int64_t deadline);

 private:
  sigset_t set_{};
  int fd_ = -1;
};

}  // namespace tessari::standin
