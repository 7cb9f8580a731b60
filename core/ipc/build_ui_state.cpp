// The state answer's values, from one status snapshot of App.
#include "core/ipc/build_ui_state.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include "core/build_settings.hpp"
#include "core/capture/obs_profile.hpp"
#include "core/config/setup_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/ui_state_json.hpp"
#include "core/server/server_env.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/switch_store.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/tray_texts.hpp"
#include "core/text/unicode.hpp"
#include "core/update/update_texts.hpp"

namespace tessari {
namespace {

using SC = StatusCode;

constexpr std::string_view not_set_up_prefix = "Not set up · ";

std::string tray_state(SC code) {
  switch (code) {
    case SC::online:
      return "running";
    case SC::offline:
      return "offline";
    case SC::disabled:
      return "disabled";
    case SC::token_refused:
      return "refused";
    case SC::withdrawn:
      return "paused";
    default:
      return "stopped";
  }
}

std::string attach_word(const App& app) {
  switch (app.pass.verdict) {
    case PassVerdict::accepted:
      return "accepted";
    case PassVerdict::refused:
      return "refused";
    case PassVerdict::other:
      return "waiting";
    case PassVerdict::none:
      break;
  }
  const bool sidecar_running =
      app.children && app.children->running(platform::ChildKind::connector);
  return sidecar_running && !stop_under_way(app.supervision.stop) ? "waiting" : "";
}

std::string route_text(bool storage, bool account) {
  std::string line(not_set_up_prefix);
  line += "1 Storage";
  if (storage) line += " ✓";
  line += " → 2 Account";
  if (account) line += " ✓";
  return line;
}

}  // namespace

UiState build_ui_state(App& app) {
  const Config& config = app.config;
  const StatusView view = status_view(app);
  const bool token_stored = secret_present(app, credentials::pass_token);
  const bool local = config.storage.provider == Provider::local;
  const bool keys_set = has_s3_keys(app);
  const bool configured = store_is_configured(config.storage);

  UiState ui;

  // Problems, in order.
  if (!app.supervision.missing_programs.empty()) {
    std::string names;
    for (const std::string& n : app.supervision.missing_programs) {
      if (!names.empty()) names += ", ";
      names += n;
    }
    ui.problems.push_back("This build is missing " + names + " — reinstall Tessari.");
  }
  if (!local && (!keys_set || !configured)) {
    ui.problems.emplace_back("Add a bucket: the endpoint, its name and a key pair.");
  }
  for (const platform::BusyPort& busy : app.supervision.busy_ports) {
    ui.problems.push_back(fmt_port_busy(busy) + ". Close it, then press Start.");
  }
  if (app.config.held) {
    std::string held = held_keys_sentence(*app.config.held);
    held.front() = 'T';  // the sentence begins with "the"
    ui.problems.push_back(held + ". Tessari keeps them at your next change of the store.");
  }
  if (app.supervision.server.last_error) ui.problems.push_back(*app.supervision.server.last_error);
  if (app.supervision.connector.last_error)
    ui.problems.push_back(*app.supervision.connector.last_error);

  const std::string headline = status_headline(view);
  ui.token.attach = attach_word(app);
  ui.token.prefix = build::pass_token_prefix;

  // A held check of the live store decides the storage step; before one, the status code.
  UiRoute& route = ui.route;
  const std::optional<LiveCheck>& checked = app.storage.live_check;
  route.storage = (keys_set || local) && configured &&
                  (checked ? checked->verdict == admin::CheckVerdict::ok
                           : view.code == SC::online || view.code == SC::withdrawn);
  route.account = !app.accounts.names.empty() || config.accounts_seen;
  route.pass = token_stored && app.pass.verdict != PassVerdict::refused;
  route.instance = server_online(view.code);
  if (!(route.storage && route.account) &&
      (view.code == SC::online || view.code == SC::not_set_up)) {
    route.shown = true;
    route.line = route_text(route.storage, route.account);
  } else {
    route.line = headline;
  }

  if (token_stored) ui.name = text::trim(config.name);
  ui.host = view.address;
  if (!ui.name.empty()) ui.public_url = public_base_url(ui.name);
  ui.local_url = "http://127.0.0.1:" + std::to_string(config.port);
  ui.running = app.supervision.wanted;

  ui.tray.state = tray_state(view.code);
  ui.tray.tooltip = headline;
  ui.tray.icon = tray_icon_for(view);
  ui.tray.update_ready = view.update_available;
  ui.tray.moving = shows_progress(view.progress, view.code);

  ui.token.set = token_stored;
  if (auto len = app.credentials->len(credentials::pass_token); len.ok()) ui.token.length = *len;

  ui.storage = build_ui_storage(app, keys_set);
  ui.discord = build_ui_discord(app);
  ui.settings = build_ui_settings(app);

  ui.update = build_ui_update(app);

  ui.capture = build_ui_capture(app);
  return ui;
}

std::string build_ui_state_json(App& app) {
  return ui_state_json(build_ui_state(app));
}

}  // namespace tessari
