// Status snapshot and headline.
#include "core/supervisor/status.hpp"

#include "core/build_settings.hpp"
#include "core/config/setup_checks.hpp"
#include "core/state/app.hpp"
#include "core/text/unicode.hpp"

namespace tessari {
namespace {

bool instance_running(const App& app) {
  return app.children && app.children->running(platform::ChildKind::server);
}

StatusCode pass_code(const App& app, bool running) {
  const bool refused = app.pass.verdict == PassVerdict::refused;
  if (app.supervision.connector.hold) {
    switch (*app.supervision.connector.hold) {
      case HoldReason::crash_loop:
      case HoldReason::could_not_start:
        return StatusCode::failed;
      case HoldReason::pass_unreachable:
        return refused ? StatusCode::token_refused : StatusCode::pass_unreachable;
      case HoldReason::disabled:
        return StatusCode::disabled;
      case HoldReason::stopped:
        return StatusCode::pass_stopped;
    }
  }
  if (app.pass.tunnel_up && running)
    return app.pass.bad_build ? StatusCode::withdrawn : StatusCode::online;
  return refused ? StatusCode::token_refused : StatusCode::offline;
}

// Everything after the stop and quit conditions.
StatusCode running_code(const App& app, std::string& problem) {
  if (!app.supervision.missing_programs.empty()) return StatusCode::missing_parts;
  if (!app.supervision.busy_ports.empty()) {
    problem = fmt_port_busy(app.supervision.busy_ports.front());
    return StatusCode::port_busy;
  }
  if (!is_set_up(app.config, app.pass.has_token)) return StatusCode::not_set_up;
  if (!app.supervision.wanted) return StatusCode::not_set_up;
  if (app.supervision.server.hold) return StatusCode::failed;
  const bool running = instance_running(app);
  if (app.pass.has_token) return pass_code(app, running);
  if (running ||
      (app.supervision.server.attempts == 0 && app.supervision.server.exit_times.empty())) {
    return StatusCode::online;
  }
  return StatusCode::failed;
}

StatusCode status_code(const App& app, std::string& problem) {
  if (app.supervision.updating) return StatusCode::updating;
  switch (app.supervision.stop) {
    case StopPhase::stopping_connector:
    case StopPhase::stopping_server:
      return StatusCode::stopping;
    case StopPhase::stopped:
    case StopPhase::settled:
      if (app.supervision.after_stop == AfterStop::quit) return StatusCode::stopping;
      if (app.supervision.after_stop == AfterStop::restart) return running_code(app, problem);
      return StatusCode::stopped;
    case StopPhase::none:
      if (app.supervision.after_stop == AfterStop::quit) return StatusCode::stopping;
      return running_code(app, problem);
  }
  return running_code(app, problem);
}

}  // namespace

StatusView status_view(const App& app) {
  StatusView view;
  const std::string_view name = text::trim(app.config.name);
  if (app.pass.has_token && !name.empty()) {
    view.address.reserve(name.size() + 1 + build::pass_domain.size());
    view.address.append(name).append(".").append(build::pass_domain);
  }
  view.code = status_code(app, view.problem);
  view.progress = app.storage.progress;
  view.update_available = update::update_available(app.update);
  view.dark = app.dark_theme;
  view.update_ready = update::update_ready(app.update);
  view.installing = update::installing(app.update);
  view.server_quiet = update::server_quiet(app.update);
  return view;
}

bool server_online(StatusCode code) {
  return code == StatusCode::online || code == StatusCode::offline ||
         code == StatusCode::token_refused || code == StatusCode::withdrawn;
}

bool shows_progress(const MoveProgress& progress, StatusCode code) {
  switch (progress.kind) {
    case MoveProgress::Kind::none:
      return false;
    case MoveProgress::Kind::moving:
      return code == StatusCode::online;
    case MoveProgress::Kind::switching:
      return code == StatusCode::online || code == StatusCode::offline ||
             code == StatusCode::stopping;
  }
  return false;
}

std::string status_headline(const StatusView& view) {
  const std::string address = view.address.empty() ? std::string("Tessari") : view.address;
  if (shows_progress(view.progress, view.code)) {
    if (view.progress.kind == MoveProgress::Kind::moving) {
      return address + " · moving · " + std::to_string(unsigned{view.progress.percent}) + " %";
    }
    return "switching to " + view.progress.store;
  }
  switch (view.code) {
    case StatusCode::not_set_up:
      return "Tessari is not set up yet — open Settings";
    case StatusCode::failed:
    case StatusCode::pass_stopped:
      return "Tessari stopped — open the log";
    case StatusCode::pass_unreachable:
      return "Tessari Pass cannot be reached — open the log";
    case StatusCode::missing_parts:
      return "Tessari is missing part of itself — open Settings";
    case StatusCode::port_busy:
      if (view.problem.empty()) {
        return "another program is holding Tessari's port — open Settings";
      }
      return view.problem + " — open Settings";
    case StatusCode::stopping:
      return "Tessari is stopping";
    case StatusCode::stopped:
      return "Tessari is stopped — open Settings";
    case StatusCode::updating:
      return "Updating Tessari — back in a minute";
    case StatusCode::online:
      if (view.update_available) return "Update ready — Settings";
      if (view.address.empty()) return "Tessari · on this PC";
      return address + " · online";
    case StatusCode::offline:
      return address + " · no connection to the internet";
    case StatusCode::disabled:
      return address + " is disabled — open the portal";
    case StatusCode::token_refused:
      return "Tessari · token refused by Tessari Pass";
    case StatusCode::withdrawn:
      return address + " is paused — this version was withdrawn, update in Settings";
  }
  return {};
}

std::string fmt_port_busy(const platform::BusyPort& busy) {
  std::string text = std::to_string(busy.port) + " is in use";
  if (busy.owner) text += " by " + *busy.owner;
  return text;
}

}  // namespace tessari
