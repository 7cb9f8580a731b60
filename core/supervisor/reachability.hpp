// The reachability step of the supervisor cycle: the sleep rule and the one desktop notice per
// outage when the tunnel has been down long enough while the box is attached and online.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state/app.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari {

// After a sleep (`woke`) an outage counts from `now` and may be told again; then, unless the
// current outage was told already, appends a `notify` action with the box's address when the
// notice is due. The caller holds the App lock; `now` is the cycle's supervisor time.
void reachability_step(App& app, std::uint64_t now, bool woke, std::vector<RoundAction>& actions);

// The notice's conditions besides the time and the network: the outage was not told yet, no stop
// is under way, the children are armed, an outage counts, and the box is attached and named.
bool notice_pending(const App& app);

}  // namespace tessari
