// What keeps the supervisor cycle on its 500 ms grid, and the instants it sleeps toward at rest.
#include "core/supervisor/cycle_pace.hpp"

#include "core/config/setup_checks.hpp"
#include "core/server/companion_programs.hpp"
#include "core/supervisor/reachability.hpp"
#include "core/supervisor/status.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

using platform::ChildKind;

const ChildRecord& record_of(const App& app, ChildKind kind) {
  return kind == ChildKind::connector ? app.supervision.connector : app.supervision.server;
}

// A child that starts as soon as its back-off allows, or at once.
bool child_to_start(const App& app) {
  if (!starts_allowed(app)) return false;
  const bool pass_only = pass_only_mode(app);
  // The Pass-only mode also asks the credential store, which is not asked here: should the token
  // be gone, the cycle keeps asking, as it would have.
  if (!pass_only && !is_set_up(app.config, app.pass.has_token)) return false;
  for (const ChildKind kind : {ChildKind::server, ChildKind::connector}) {
    if (!start_passes_by(app, kind, pass_only)) return true;
  }
  return false;
}

}  // namespace

bool starts_allowed(const App& app) {
  return app.supervision.wanted && app.supervision.missing_programs.empty() &&
         app.supervision.busy_ports.empty();
}

bool pass_only_mode(const App& app) {
  return app.pass.has_token && text::trim(app.config.name).empty();
}

bool start_passes_by(const App& app, ChildKind kind, bool pass_only) {
  const bool connector = kind == ChildKind::connector;
  if (pass_only && !connector) return true;
  if (connector && !app.pass.has_token) return true;
  if (app.children->running(kind) || record_of(app, kind).hold) return true;
  // The server starts first; the connector follows it in the same cycle.
  return !pass_only && connector && !app.children->running(ChildKind::server);
}

bool in_motion(const App& app, std::uint64_t now) {
  const Supervision& s = app.supervision;
  if (s.stop != StopPhase::none && s.stop != StopPhase::settled) return true;
  if (s.after_stop == AfterStop::restart || s.updating) return true;
  if (s.stop == StopPhase::none && child_to_start(app)) return true;
  if (app.children->needs_asking() || companion_programs_need_looking(s.companion_watch))
    return true;
  if (app.pass.pending_name) return true;
  // A notice that is due waits for the network, which tells nobody when it comes back.
  if (notice_pending(app) &&
      now - std::min(now, *app.pass.unreachable_since) >= s.timing.unreachable_notice_ms)
    return true;
  if (setup_working(app.storage.setup) || app.storage.restoring) return true;
  if (update::installing(app.update) || app.update.window.has_value()) return true;
  // A step after the snapshot (the update step, the move steps) changed what the status shows:
  // the next cycle refreshes the tray.
  return !s.last_view || !(*s.last_view == status_view(app));
}

std::optional<std::uint64_t> cycle_due_at(const App& app, std::uint64_t now) {
  std::optional<std::uint64_t> due;
  const auto consider = [&](std::uint64_t at) {
    if (at > now && (!due || at < *due)) due = at;
  };
  const Supervision& s = app.supervision;
  for (const ChildRecord* record : {&s.server, &s.connector}) {
    if (record->attempts != 0 && record->started_at)
      consider(*record->started_at + s.timing.healthy_run_ms);
  }
  if (notice_pending(app)) consider(*app.pass.unreachable_since + s.timing.unreachable_notice_ms);
  return due;
}

}  // namespace tessari
