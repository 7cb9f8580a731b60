// The status snapshot taken from App, its status code, and the one-line headline shown as
// the tray tooltip and in the settings window's status chip.
#pragma once

#include <string>

#include "core/platform/system_probe.hpp"
#include "core/state/status_view.hpp"

namespace tessari {

struct App;

// The snapshot of `app`; the caller holds the App lock. The code is decided by the first
// condition that holds: updating, stop phase, quit, missing programs, busy ports, set-up,
// children wanted, server hold, then the Pass connector's state.
StatusView status_view(const App& app);

// True when the server runs and the connector answers for it: online, offline, its token
// refused, or this build withdrawn.
bool server_online(StatusCode code);

// True when the move or switch line replaces the headline: a move only while online, a switch
// while online, offline or stopping.
bool shows_progress(const MoveProgress& progress, StatusCode code);

// The tooltip text of a snapshot.
std::string status_headline(const StatusView& view);

// "{port} is in use", or "{port} is in use by {owner}".
std::string fmt_port_busy(const platform::BusyPort& busy);

}  // namespace tessari
