// The lists of hidden runs under way.
#include "core/platform/hidden_runs.hpp"

#include <signal.h>

#include <algorithm>

namespace tessari::platform {

HiddenRunEntry::HiddenRunEntry(HiddenRuns* runs, const Process& process)
    : runs_(runs), group_(process.pid()) {
  if (runs_ == nullptr || group_ <= 0) return;
  std::lock_guard lock(runs_->mutex_);
  if (runs_->ended_) {
    kill(-group_, SIGKILL);
    group_ = -1;
    return;
  }
  try {
    runs_->groups_.push_back(group_);
  } catch (...) {
    group_ = -1;  // out of memory: this run is not listed and ends on its own
  }
}

HiddenRunEntry::~HiddenRunEntry() {
  if (runs_ == nullptr || group_ <= 0) return;
  std::lock_guard lock(runs_->mutex_);
  auto& groups = runs_->groups_;
  if (auto it = std::find(groups.begin(), groups.end(), group_); it != groups.end()) {
    groups.erase(it);
  }
}

void HiddenRuns::end_all() noexcept {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (const pid_t group : groups_) kill(-group, SIGKILL);
}

}  // namespace tessari::platform
