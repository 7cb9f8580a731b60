// Arming, stopping and ending a stop of the supervised children.
#include "core/supervisor/supervisor_control.hpp"

#include <algorithm>

#include "core/credentials/credential_entry.hpp"
#include "core/platform/child_table.hpp"
#include "core/platform/ports.hpp"
#include "core/platform/same_path.hpp"
#include "core/server/companion_programs.hpp"
#include "core/state/app_ops.hpp"

namespace tessari {

namespace {

using platform::ChildKind;

void reset_record(ChildRecord& record) {
  record = ChildRecord{};
}

void drop_port(std::vector<platform::BusyPort>& ports, std::uint16_t port) {
  std::erase_if(ports, [port](const platform::BusyPort& b) { return b.port == port; });
}

// Ends copies of our own programs left over from an earlier run that still hold our ports.
void end_stale_copies(App& app) {
  const std::string own[] = {(app.paths.app_dir / server_program).string(),
                             (app.paths.app_dir / pass_program).string(),
                             (app.paths.app_dir / tunnel_program).string()};
  std::vector<std::uint16_t> ports;
  for (const auto& busy : app.supervision.busy_ports) ports.push_back(busy.port);
  const std::uint16_t server_port = app.config.port;
  if (std::find(ports.begin(), ports.end(), server_port) == ports.end() &&
      !app.probe->port_free(server_port)) {
    ports.push_back(server_port);
  }
  std::vector<std::uint32_t> ended;
  for (const std::uint16_t port : ports) {
    const auto owner = app.probe->port_owner(port);
    if (!owner) continue;
    if (std::find(ended.begin(), ended.end(), owner->pid) != ended.end()) {
      drop_port(app.supervision.busy_ports, port);
      continue;
    }
    const bool ours = std::any_of(std::begin(own), std::end(own), [&](const std::string& p) {
      return platform::same_path(owner->path, p);
    });
    if (!ours) continue;
    if (!app.children->end_stale(owner->pid, owner->path)) continue;
    ended.push_back(owner->pid);
    app.supervision.start_notes.push_back(
        "ended a previous Tessari's " + std::string(platform::path_file_name(owner->path)) +
        " (pid " + std::to_string(owner->pid) + ") that still held " + std::to_string(port));
    drop_port(app.supervision.busy_ports, port);
  }
}

}  // namespace

bool quit_asked(const App& app) {
  return app.supervision.after_stop == AfterStop::quit;
}

void start_children(App& app) {
  // A quit is never taken back: whatever ends after it leaves the children down.
  if (quit_asked(app)) return;
  // The restore starts the children itself once the snapshot is back.
  if (app.storage.restoring) return;
  // An install under way is called off by the start, as any interrupted install is.
  if (update::installing(app.update)) {
    log_line(app, "update: the install of " + app.update.phase.text +
                      " was called off: " + std::string(update::install_called_off));
    update::note_failed_attempt(app.update, app.clock->clock_now_ms(), update::install_called_off);
  }
  app.supervision.wanted = true;
  app.supervision.after_stop = AfterStop::stay_down;
  app.supervision.stop = StopPhase::none;

  reset_record(app.supervision.server);
  reset_record(app.supervision.connector);

  app.pass.attached = false;
  app.pass.has_token = secret_present(app, credentials::pass_token);
  app.pass.verdict = PassVerdict::none;
  app.pass.bad_build = false;
  app.pass.unreachable_notified = false;
  app.pass.tunnel_up = false;
  app.pass.unreachable_since = app.clock->clock_now_ms();
  app.supervision.updating = false;

  app.supervision.missing_programs = look_for_companion_programs(
      app.supervision.companion_watch, app.paths.app_dir, app.clock->clock_unix_ms());
  app.supervision.busy_ports = app.probe->port_owners();

  if (!app.children->running(ChildKind::server) && !app.children->running(ChildKind::connector)) {
    end_stale_copies(app);
  }
  if (!app.pass.has_token) app.supervision.busy_ports.clear();
}

void stop_children(App& app) {
  Supervision& s = app.supervision;
  if (s.stop != StopPhase::none) return;
  s.wanted = false;
  const std::uint64_t now = app.clock->clock_now_ms();
  if (app.children->running(ChildKind::connector)) {
    (void)app.children->interrupt(ChildKind::connector);
    s.stop_deadline = now + s.timing.connector_stop_ms;
    s.stop = StopPhase::stopping_connector;
  } else if (app.children->running(ChildKind::server)) {
    (void)app.children->interrupt(ChildKind::server);
    s.stop_deadline = now + s.timing.server_stop_ms;
    s.stop = StopPhase::stopping_server;
  } else {
    s.stop = StopPhase::stopped;
  }
}

bool request_restart(App& app) {
  // A quit already asked for wins over the restart.
  if (quit_asked(app) || app.storage.restoring) return false;
  app.pass.verdict = PassVerdict::none;
  app.pass.bad_build = false;
  app.supervision.after_stop = AfterStop::restart;
  stop_children(app);
  return true;
}

SavedRestart restart_on_saved(App& app, std::string_view what) {
  if (update::installing(app.update) || quit_asked(app)) return SavedRestart::not_asked;
  if (!request_restart(app)) {
    log_line(app, "supervisor: " + std::string(what) + " applies when the restore ends");
    return SavedRestart::after_restore;
  }
  log_line(app, "supervisor: restarting on " + std::string(what));
  return SavedRestart::restarted;
}

void request_stop(App& app) {
  drop_restart(app);
  stop_children(app);
}

void request_quit(App& app) {
  // Nothing may wait for a server run that never ends while the application stops.
  app.hidden_runs->end_all();
  Supervision& s = app.supervision;
  if (s.after_stop != AfterStop::quit) {
    s.after_stop = AfterStop::quit;
    // A stop that already took its final step takes the quit as a new one.
    if (s.stop == StopPhase::settled) s.stop = StopPhase::stopped;
  }
  stop_children(app);
}

void take_back_quit(App& app) {
  if (!quit_asked(app)) return;
  app.supervision.after_stop = AfterStop::stay_down;
  // The runs the quit ended, and those started under it, stay on its list.
  app.hidden_runs = std::make_shared<platform::HiddenRuns>();
}

void drop_restart(App& app) {
  if (app.supervision.after_stop == AfterStop::restart) {
    app.supervision.after_stop = AfterStop::stay_down;
  }
}

void on_children_stopped(App& app, std::vector<RoundAction>& actions) {
  Supervision& s = app.supervision;
  const bool step_taken = s.stop == StopPhase::settled;
  switch (s.after_stop) {
    case AfterStop::quit:
      if (!step_taken) actions.push_back({RoundAction::Kind::quit, {}});
      s.stop = StopPhase::settled;
      return;
    case AfterStop::restart:
      actions.push_back({RoundAction::Kind::log, "supervisor: starting again on the saved values"});
      start_children(app);
      return;
    case AfterStop::stay_down:
      // The update step installs when an update is applying; otherwise this does nothing.
      if (!step_taken) actions.push_back({RoundAction::Kind::install, {}});
      s.stop = StopPhase::settled;
      return;
  }
}

}  // namespace tessari
