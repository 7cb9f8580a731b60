// How soon the supervisor cycle has work again. While something is in motion it runs every
// 500 ms; at rest it sleeps until the next instant at which time alone gives it work, or until
// news (a child's line or end, a command, the install folder, the theme, the wall clock).
#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/child_command.hpp"
#include "core/state/app.hpp"

namespace tessari {

// Something is under way that the cycle follows every 500 ms: a child that starts or waits out
// its back-off, a stop or its end, a restart asked for, a set-up, a restore, an update install
// or its window; or a change that only looking again tells of: a child's end or the install
// folder that cannot be watched, a box name from the Pass waiting, the network before a notice
// that is due; or a status that differs from the snapshot shown last (a step after the snapshot
// changed it). The hooked steps (update, move, listing) answer for themselves (cycle_pace).
bool in_motion(const App& app, std::uint64_t now);

// The first instant after `now` (supervisor ms) at which time alone gives the cycle's own steps
// work at rest: a healthy run that clears a back-off, the unreachable notice. None: only news.
std::optional<std::uint64_t> cycle_due_at(const App& app, std::uint64_t now);

// The start rule's conditions besides the time: whether anything may start at all (armed, no
// program missing, no port busy), and the Pass-only mode (a Pass token and no name yet).
bool starts_allowed(const App& app);
bool pass_only_mode(const App& app);
// Whether the start rule passes `kind` by for a reason other than its back-off.
bool start_passes_by(const App& app, platform::ChildKind kind, bool pass_only);

}  // namespace tessari
