// Clean-up that gives up. After a failed assertion a test may leave a command still waiting (on a
// dialog, on a hung run); waiting for it would hold the test until ctest's limit and bury the
// failure. These end the Runtime within a deadline or end the test program with a message.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/ipc/runtime.hpp"
#include "support/eventually.hpp"
#include "support/test_time.hpp"

namespace tessari::testing {

// Shuts `runtime` down, waiting at most `limit` (stretched) for its tasks. A task still running
// then uses the test's objects, so the test cannot go on safely: the program ends here with code 1
// and a line saying so, after the failures already printed.
inline void shut_down_or_give_up(Runtime& runtime, std::chrono::milliseconds limit = wait_limit) {
  if (runtime.shutdown_within(patient(limit))) return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "clean-up gave up: a command was still running %lld ms after the test ended; "
               "ending the test program\n",
               static_cast<long long>(patient(limit).count()));
  std::fflush(stderr);
  std::_Exit(1);
}

// Runs `f` when it goes: clean-up that also runs when a failed assertion leaves the test early.
template <class F>
class AtEnd {
 public:
  explicit AtEnd(F f) : f_(std::move(f)) {}
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;
  ~AtEnd() { f_(); }

 private:
  F f_;
};

}  // namespace tessari::testing
