// Arming, stopping and ending a stop of the supervised children.
#include "core/supervisor/supervisor_control.hpp"

#include <algorithm>

#include "core/platform/child_table.hpp"
#include "core/platform/ports.hpp"
#include "core/platform/same_path.hpp"
#include "core/supervisor/companion_programs.hpp"

namespace tessari {

namespace {

using platform::ChildKind;

void reset_record(ChildRecord& record) { record = ChildRecord{}; }

void drop_port(std::vector<platform::BusyPort>& ports, std::uint16_t port) {
  std::erase_if(ports, [port](const platform::BusyPort& b) { return b.port == port; });
}

// Ends copies of our own programs left over from an earlier run that still hold our ports.
void end_stale_copies(App& app) {
  const std::string own[] = {(app.paths.app_dir / "tessari-server.exe").string(),
                             (app.paths.app_dir / "tessari-pass-edge.exe").string(),
                             (app.paths.app_dir / "cloudflared.exe").string()};
  std::vector<std::uint16_t> ports;
  for (const auto& busy : app.busy_ports) ports.push_back(busy.port);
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
      drop_port(app.busy_ports, port);
      continue;
    }
    const bool ours = std::any_of(std::begin(own), std::end(own), [&](const std::string& p) {
      return platform::same_path(owner->path, p);
    });
    if (!ours) continue;
    if (!app.host->host_end_stale(owner->pid, owner->path)) continue;
    ended.push_back(owner->pid);
    app.start_notes.push_back("ended a previous Tessari's " +
                              std::string(platform::path_file_name(owner->path)) + " (pid " +
                              std::to_string(owner->pid) + ") that still held " +
                              std::to_string(port));
    drop_port(app.busy_ports, port);
  }
}

}  // namespace

std::unique_ptr<platform::WindowsHost> hide_console() {
  return std::make_unique<platform::LinuxHost>();
}

bool pass_token_present(credentials::CredentialStore& credentials) {
  auto len = credentials.len("pass-token");
  return len.ok() && *len > 0;
}

SupervisorState new_supervisor(std::unique_ptr<platform::WindowsHost> host,
                               std::unique_ptr<platform::SystemClock> clock,
                               std::unique_ptr<platform::SystemProbe> probe,
                               std::unique_ptr<credentials::CredentialStore> credentials,
                               std::unique_ptr<platform::SystemTheme> theme, Config config,
                               Paths paths, platform::EncoderFacts encoder) {
  SupervisorState s;
  s.has_pass_token = pass_token_present(*credentials);
  s.dark = theme->theme_is_dark();
  s.host = std::move(host);
  s.clock = std::move(clock);
  s.probe = std::move(probe);
  s.credentials = std::move(credentials);
  s.theme = std::move(theme);
  s.config = std::move(config);
  s.paths = std::move(paths);
  s.encoder = std::move(encoder);
  s.timing = SupervisorTiming{};
  return s;
}

void start_children(App& app) {
  app.run_wanted = true;
  app.quit_requested = false;
  app.restart_requested = false;
  app.final_action_queued = false;
  app.stop_phase = StopPhase::none;

  reset_record(app.instance);
  reset_record(app.sidecar);

  app.pass_attached = false;
  app.has_pass_token = pass_token_present(*app.credentials);
  app.verdict = PassVerdict::none;
  app.bad_build = false;
  app.unreachable_notified = false;
  app.tunnel_up = false;
  app.unreachable_since = app.clock->clock_now_ms();
  app.updating = false;

  app.missing_helpers = locate_helpers(app.paths.app_dir);
  app.busy_ports = app.probe->port_owners();

  if (!app.host->host_running(ChildKind::Instance) && !app.host->host_running(ChildKind::Sidecar)) {
    end_stale_copies(app);
  }
  if (!app.has_pass_token) app.busy_ports.clear();
}

void stop_children(App& app) {
  if (app.stop_phase != StopPhase::none) return;
  app.run_wanted = false;
  app.final_action_queued = false;
  const std::uint64_t now = app.clock->clock_now_ms();
  if (app.host->host_running(ChildKind::Sidecar)) {
    (void)app.host->host_break(ChildKind::Sidecar);
    app.stop_deadline = now + app.timing.sidecar_stop_ms;
    app.stop_phase = StopPhase::stopping_sidecar;
  } else if (app.host->host_running(ChildKind::Instance)) {
    (void)app.host->host_break(ChildKind::Instance);
    app.stop_deadline = now + app.timing.instance_stop_ms;
    app.stop_phase = StopPhase::stopping_instance;
  } else {
    app.stop_phase = StopPhase::stopped;
  }
}

void request_restart(App& app) {
  app.verdict = PassVerdict::none;
  app.bad_build = false;
  app.restart_requested = true;
  stop_children(app);
}

void request_stop(App& app) {
  app.restart_requested = false;
  stop_children(app);
}

void request_quit(App& app) {
  if (!app.quit_requested) {
    app.quit_requested = true;
    app.final_action_queued = false;
  }
  app.restart_requested = false;
  stop_children(app);
}

void on_children_stopped(App& app, std::vector<RoundAction>& actions) {
  app.stop_phase = StopPhase::stopped;
  if (app.quit_requested) {
    if (!app.final_action_queued) {
      app.final_action_queued = true;
      actions.push_back({RoundAction::Kind::quit, {}});
    }
    return;
  }
  if (app.restart_requested) {
    actions.push_back({RoundAction::Kind::log, "supervisor: starting again on the saved values"});
    start_children(app);
    return;
  }
  if (!app.final_action_queued) {
    app.final_action_queued = true;
    actions.push_back({RoundAction::Kind::install, {}});
  }
}

}  // namespace tessari
