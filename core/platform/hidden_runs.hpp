// The hidden runs under way (run_hidden and run_hidden_secret), so that the quit can end them:
// a server run that never ends must not hold up the orderly stop or the threads waiting on it.
#pragma once

#include <sys/types.h>

#include "core/platform/process.hpp"

namespace tessari::platform {

// Lists one started run from its start until its program has ended (not yet reaped, so that
// its group id cannot pass to another program meanwhile). A run started after end_hidden_runs
// is ended at once.
class HiddenRunEntry {
 public:
  explicit HiddenRunEntry(const Process& process);
  ~HiddenRunEntry();
  HiddenRunEntry(const HiddenRunEntry&) = delete;
  HiddenRunEntry& operator=(const HiddenRunEntry&) = delete;

 private:
  pid_t group_;
};

// Kills the process group of every hidden run under way and of every one started from now on
// (the application is quitting). The supervised children and the move passes are not hidden
// runs and are left to their own ends.
void end_hidden_runs() noexcept;

}  // namespace tessari::platform
