// The supervisor's control operations: arming it (start_children), the orderly stop
// (stop_children), the restart/stop/quit requests and the end of a stop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/state/app.hpp"

namespace tessari {

// One thing a cycle does after it has released the App lock.
struct RoundAction {
  enum class Kind { changed, log, notify, install, quit };
  Kind kind;
  std::string text;  // the line of `log`, the address of `notify`

  friend bool operator==(const RoundAction&, const RoundAction&) = default;
};

// A quit was asked for; it stays until the owner's Start takes it back (take_back_quit).
bool quit_asked(const App& app);

// Arms the supervisor: the next cycle starts what is due. An install under way is called off
// and noted as a failed attempt. Held off (nothing happens) while a restore runs, and for good
// once a quit was asked for. The caller holds the lock.
void start_children(App& app);
// Begins the orderly stop: the connector first, then the server. The caller holds the lock.
void stop_children(App& app);

// The three requests, made in place with the lock held; a restart is held off while a restore
// runs, and does nothing once a quit was asked for. The quit also ends every hidden server run
// of this App under way and each one started later.
// The restart answers whether it was asked for (false while a restore holds it off or after a
// quit).
bool request_restart(App& app);
void request_stop(App& app);
void request_quit(App& app);
// What became of the restart a saved change asks for.
enum class SavedRestart { restarted, after_restore, not_asked };

// The restart of a saved change, unless an update is being installed or a quit was asked for:
// logs "supervisor: restarting on {what}"; while a restore holds restarts off it logs
// "supervisor: {what} applies when the restore ends" instead (the restore starts the children
// on the saved values). The caller holds the lock.
SavedRestart restart_on_saved(App& app, std::string_view what);

// The owner's Start after a quit: the quit is dropped and later hidden runs go on a fresh list.
// Nothing else takes a quit back.
void take_back_quit(App& app);

// Forgets a restart asked for; a quit asked for stays.
void drop_restart(App& app);

// Ends a stop with its final step (quit, restart, or the hand-over to the install). Called by
// the cycle every cycle while the stop has ended; each step is taken once.
void on_children_stopped(App& app, std::vector<RoundAction>& actions);

}  // namespace tessari
