// The hidden runs under way (run_hidden and run_hidden_secret), so that a quit can end them:
// a server run that never ends must not hold up the orderly stop or the threads waiting on it.
// Each App keeps its own list; its quit ends its runs and no other's.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

#include "core/platform/process.hpp"

namespace tessari::platform {

class HiddenRuns {
 public:
  // Kills the process group of every run listed here and of every one listed from now on (the
  // application is quitting). The supervised children and the move passes are not hidden runs
  // and are left to their own ends.
  void end_all() noexcept;

 private:
  friend class HiddenRunEntry;
  std::mutex mutex_;
  std::vector<pid_t> groups_;
  bool ended_ = false;
};

// Lists one started run in `runs` (none: the run is not listed) from its start until its
// program has ended (not yet reaped, so that its group id cannot pass to another program
// meanwhile). A run started after the list's end_all is ended at once.
class HiddenRunEntry {
 public:
  HiddenRunEntry(HiddenRuns* runs, const Process& process);
  ~HiddenRunEntry();
  HiddenRunEntry(const HiddenRunEntry&) = delete;
  HiddenRunEntry& operator=(const HiddenRunEntry&) = delete;

 private:
  HiddenRuns* runs_;
  pid_t group_;
};

}  // namespace tessari::platform
