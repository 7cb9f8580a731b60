// The list of hidden runs under way.
#include "core/platform/hidden_runs.hpp"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessari::platform {
namespace {

struct HiddenRuns {
  std::mutex mutex;
  std::vector<pid_t> groups;
  bool ended = false;
};

// Never destroyed: a run may end while static objects are torn down.
HiddenRuns& hidden_runs() {
  static auto* runs = new HiddenRuns();
  return *runs;
}

}  // namespace

HiddenRunEntry::HiddenRunEntry(const Process& process) : group_(process.pid()) {
  if (group_ <= 0) return;
  auto& runs = hidden_runs();
  std::lock_guard lock(runs.mutex);
  if (runs.ended) {
    kill(-group_, SIGKILL);
    group_ = -1;
    return;
  }
  try {
    runs.groups.push_back(group_);
  } catch (...) {
    group_ = -1;  // out of memory: this run is not listed and ends on its own
  }
}

HiddenRunEntry::~HiddenRunEntry() {
  if (group_ <= 0) return;
  auto& runs = hidden_runs();
  std::lock_guard lock(runs.mutex);
  if (auto it = std::find(runs.groups.begin(), runs.groups.end(), group_);
      it != runs.groups.end()) {
    runs.groups.erase(it);
  }
}

void end_hidden_runs() noexcept {
  auto& runs = hidden_runs();
  std::lock_guard lock(runs.mutex);
  runs.ended = true;
  for (const pid_t group : runs.groups) kill(-group, SIGKILL);
}

}  // namespace tessari::platform
