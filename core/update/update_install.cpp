// The install and the update window's bookkeeping.
#include "core/update/update_install.hpp"

#include <filesystem>
#include <system_error>

#include "core/state/app_ops.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/update/state_files.hpp"
#include "core/update/update_step.hpp"
#include "core/update/version.hpp"

namespace tessari::update {

namespace {

using Kind = UpdatePhase::Kind;

constexpr std::string_view not_approved =
    "the installer in hand is not the version that was approved";

std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}

}  // namespace

void note_update_window_closed(App& app) {
  if (app.update.window) app.update.window->dismissed = true;
}

void open_update_window(GuiHost& gui, const UpdateWindow& window, bool dark) {
  gui.open_update_window(window.splash.fragment(), dark);
}

bool install_may_follow(const App& app, const std::string& v) {
  const UpdateState& s = app.update;
  return s.install_now || (s.brake != v && app.config.updates.apply_automatically);
}

bool install_decision(App& app, const std::string& v, std::uint64_t now,
                      std::optional<Activity>& reading) {
  UpdateState& s = app.update;
  if (!install_may_follow(app, v)) {
    // A braked version says so in its status sentence; otherwise the owner installs.
    if (s.brake != v) s.note = "waiting for you to install it";
    return false;
  }
  if (s.install_now) {
    s.install_now = false;
    s.note.reset();
    s.automatic = false;
    return true;
  }
  if (!reading) return false;  // the step always has one here
  s.activity = std::move(reading);
  s.activity_at = now;
  reading.reset();
  if (!is_quiet(*s.activity)) {
    s.note = "waiting for a quiet moment (" + activity_text(*s.activity) + ")";
    s.install_not_before = later(now, s.retry_interval);
    return false;
  }
  s.note.reset();
  s.automatic = true;
  return true;
}

bool install_action(SharedApp& shared, UpdateDriver& driver, const std::string& v,
                    std::uint64_t now) {
  UpdateWindow window;
  bool dark = false;
  StopPhase stop = StopPhase::none;
  {
    auto app = shared.lock();
    UpdateState& s = app->update;
    if (!driver.in_hand || driver.in_hand->version != v) {
      log_line(*app, "update: the installer is not in hand; fetching it again");
      s.downloaded = false;
      driver.in_hand.reset();
      return false;
    }
    // A quit asked for before the install began ends the program; the verified download stays
    // for the next start.
    if (quit_asked(*app)) {
      log_line(*app, "update: " + v + " was not installed: Tessari is quitting");
      return false;
    }
    if (app->supervision.stop == StopPhase::stopping_connector ||
        app->supervision.stop == StopPhase::stopping_server) {
      s.note = "waiting for the app to finish stopping";
      s.install_not_before = later(now, s.retry_interval);
      return false;
    }
    log_line(*app, "update: stopping to install " + v);
    app->update.window = UpdateWindow{Splash::installing(v), app->clock->clock_unix_ms(), false};
    s.phase = UpdatePhase::applying(v);
    s.note.reset();
    app->supervision.updating = true;
    drop_restart(*app);
    stop_children(*app);
    stop = app->supervision.stop;
    window = *app->update.window;
    dark = app->dark_theme;
  }
  open_update_window(driver.gui, window, dark);
  // Nothing was running, or a stop had already ended (its last step taken): no stop will end
  // for this install, so it runs now.
  if (stop == StopPhase::stopped || stop == StopPhase::settled)
    install_approved_update(shared, driver, now);
  return true;
}

void install_when_applying(SharedApp& shared, UpdateDriver& driver, std::uint64_t now) {
  {
    auto app = shared.lock();
    if (!app->update.phase.is(Kind::Applying)) {
      // An install called off while the children stopped for it (updates were switched off):
      // the children start again rather than stay down under "updating".
      if (app->supervision.updating) start_children(*app);
      return;
    }
  }
  install_approved_update(shared, driver, now);
}

void install_approved_update(SharedApp& shared, UpdateDriver& driver, std::uint64_t now) {
  bool acceptable = false;
  {
    auto app = shared.lock();
    const UpdateState& s = app->update;
    const auto wanted = s.phase.version();
    acceptable = driver.in_hand && !driver.in_hand->version.empty() && wanted &&
                 *wanted == driver.in_hand->version &&
                 is_newer_version(s.current_version, driver.in_hand->version);
  }
  if (!acceptable) {
    {
      auto app = shared.lock();
      log_line(*app, "update: " + std::string(not_approved) + "; nothing was installed");
      app->update.downloaded = false;
      note_failed_attempt(app->update, now, not_approved);
      app->supervision.updating = false;
      start_children(*app);
      driver.in_hand.reset();
    }
    show_update_progress(shared, driver);
    return;
  }

  const std::string v = driver.in_hand->version;
  std::filesystem::path state_folder;
  bool refused = false;
  {
    auto app = shared.lock();
    UpdateState& s = app->update;
    state_folder = app->paths.state;
    // Written with the lock held, so that no command changes the state in between.
    if (auto marker = write_arrival_marker(state_folder, s.automatic, s.current_version, v);
        !marker) {
      log_line(*app, "update: the marker was not written: " + marker.error());
      if (s.automatic) {
        s.brake = v;
        log_line(*app, "update: no automatic retry for " + v);
        note_failed_attempt(s, now, "the marker was not written");
        app->supervision.updating = false;
        start_children(*app);
        refused = true;
      }
    }
  }
  if (refused) {
    show_update_progress(shared, driver);
    return;
  }

  InstallerInHand& installer = *driver.in_hand;
  Status installed = installer.updater ? installer.updater->install(
                                             installer.offer, installer.bytes, driver.before_exit)
                                       : Status(err("no updater is in hand"));
  // Without an error the facility has ended the program; one that returns all the same leaves
  // the program to start again.
  if (installed) {
    driver.gui.restart_process();
    return;
  }

  std::error_code ignored;
  std::filesystem::remove(state_folder / arrival_marker_name, ignored);
  {
    auto app = shared.lock();
    log_line(*app, "update: the install failed: " + installed.error());
    auto brake = write_update_brake(state_folder, v, app->update);
    log_line(*app, "update: no automatic retry for " + v);
    if (!brake) log_line(*app, "update: the brake was not written: " + brake.error());
    note_failed_attempt(app->update, now, installed.error());
    app->supervision.updating = false;
    start_children(*app);
  }
  show_update_progress(shared, driver);
}

void show_update_progress(SharedApp& shared, UpdateDriver& driver) {
  UpdateWindow window;
  bool dark = false;
  {
    auto app = shared.lock();
    const std::string current = app->update.current_version;
    if (!app->update.window) return;
    UpdateWindow& w = *app->update.window;
    w.splash = Splash::failed(current, w.splash.version);
    w.shown_at = app->clock->clock_unix_ms();
    window = w;
    dark = app->dark_theme;
  }
  if (!window.dismissed) open_update_window(driver.gui, window, dark);
}

void refresh_update_window(SharedApp& shared, UpdateDriver& driver) {
  enum class Then { Nothing, Close, Show } then = Then::Nothing;
  UpdateWindow window;
  bool dark = false;
  {
    auto app = shared.lock();
    if (!app->update.window) return;
    const StatusCode code = status_view(*app).code;
    UpdateWindow& w = *app->update.window;
    const std::uint64_t now_ms = app->clock->clock_unix_ms();
    const std::uint64_t e = since(now_ms, w.shown_at);
    switch (w.splash.kind) {
      case Splash::Kind::Installing:
        if (!app->update.phase.is(Kind::Applying)) then = Then::Close;
        break;
      case Splash::Kind::Starting:
        if (code == StatusCode::offline && e <= 29999) break;
        w.splash = Splash::done(w.splash.version);
        w.shown_at = now_ms;
        if (!w.dismissed) then = Then::Show;
        break;
      case Splash::Kind::Done:
        if (e > 1999) then = Then::Close;
        break;
      case Splash::Kind::Failed:
        if (e > 7999) then = Then::Close;
        break;
    }
    if (then == Then::Close) app->update.window.reset();
    if (then == Then::Show) window = w;
    dark = app->dark_theme;
  }
  if (then == Then::Close) driver.gui.close_update_window();
  if (then == Then::Show) open_update_window(driver.gui, window, dark);
}

}  // namespace tessari::update
