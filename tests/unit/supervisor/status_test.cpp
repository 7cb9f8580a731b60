#include "core/supervisor/status.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/build_settings.hpp"
#include "core/supervisor/tray_texts.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::BusyPort;
using platform::ChildKind;
using SC = StatusCode;

const std::string kQuit = "Quit — your address goes offline until you open Tessari again";

// One row: the App's inputs, then what the tray and the tooltip show.
struct Case {
  const char* label;
  // Settings and Pass token.
  bool set_up = true;  // a local store with a folder
  bool token = false;
  std::string name = "box";
  bool run_wanted = true;
  // Supervisor.
  StopPhase stop = StopPhase::none;
  bool quit = false;
  bool restart = false;
  bool updating = false;
  std::vector<std::string> missing = {};
  std::vector<BusyPort> busy = {};
  std::optional<HoldReason> instance_hold = {};
  std::optional<HoldReason> sidecar_hold = {};
  std::uint32_t attempts = 0;
  std::deque<std::uint64_t> exit_times = {};
  bool running = false;
  bool tunnel = false;
  bool bad_build = false;
  PassVerdict verdict = PassVerdict::none;
  // Copied flags.
  MoveProgress progress = MoveProgress::none();
  bool update_available = false;
  bool update_ready = false;
  bool installing = false;
  bool server_quiet = false;
  bool dark = false;
  // Expected.
  SC code = SC::not_set_up;
  std::string headline = {};
  std::string icon = {};
  bool open = false;
  std::string settings = "Settings";
  std::string update = "Check for updates";
  bool update_enabled = true;
};

TEST(Status, SnapshotHeadlineIconAndMenu) {
  const std::string A = "box." + std::string(build::pass_domain);
  const BusyPort nginx{8080, "nginx"};
  const BusyPort anon{8443, std::nullopt};
  // clang-format off
  const Case cases[] = {
      // Order of the conditions.
      {.label = "updating wins over a busy port and a quit",
       .token = true, .quit = true, .updating = true, .busy = {nginx}, .running = true,
       .tunnel = true, .code = SC::updating, .headline = "Updating Tessari — back in a minute",
       .icon = "tray-update", .open = true},
      {.label = "quit while the sidecar stops", .stop = StopPhase::stopping_connector, .quit = true,
       .running = true, .code = SC::stopping, .headline = "Tessari is stopping",
       .icon = "tray-stopped"},
      {.label = "restart while the instance stops", .stop = StopPhase::stopping_server,
       .restart = true, .code = SC::stopping, .headline = "Tessari is stopping",
       .icon = "tray-stopped"},
      {.label = "quit after the children stopped", .stop = StopPhase::stopped, .quit = true,
       .restart = true, .code = SC::stopping, .headline = "Tessari is stopping",
       .icon = "tray-stopped"},
      {.label = "stopped and staying stopped", .stop = StopPhase::stopped, .running = true,
       .code = SC::stopped, .headline = "Tessari is stopped — open Settings",
       .icon = "tray-stopped"},
      {.label = "stopped for a restart goes on with the checks", .stop = StopPhase::stopped,
       .restart = true, .running = true, .code = SC::online,
       .headline = "Tessari · on this PC", .icon = "tray-running"},
      {.label = "stopped for a restart with a missing program", .stop = StopPhase::stopped,
       .restart = true, .missing = {"ffmpeg.exe"}, .code = SC::missing_parts,
       .headline = "Tessari is missing part of itself — open Settings", .icon = "tray-stopped"},
      {.label = "quit before any stop began", .quit = true, .missing = {"ffmpeg.exe"},
       .code = SC::stopping, .headline = "Tessari is stopping", .icon = "tray-stopped"},
      {.label = "missing program before busy port", .missing = {"cloudflared.exe"},
       .busy = {nginx}, .code = SC::missing_parts,
       .headline = "Tessari is missing part of itself — open Settings", .icon = "tray-stopped"},
      {.label = "two busy ports name the first", .set_up = false, .busy = {nginx, anon},
       .code = SC::port_busy, .headline = "8080 is in use by nginx — open Settings",
       .icon = "tray-stopped"},
      {.label = "busy port without an owner", .busy = {anon, nginx}, .code = SC::port_busy,
       .headline = "8443 is in use — open Settings", .icon = "tray-stopped"},
      // Set-up and wish to run.
      {.label = "no store", .set_up = false, .running = true, .code = SC::not_set_up,
       .headline = "Tessari is not set up yet — open Settings", .icon = "tray-stopped"},
      {.label = "token but no name", .token = true, .name = " \t", .running = true,
       .tunnel = true, .code = SC::not_set_up,
       .headline = "Tessari is not set up yet — open Settings", .icon = "tray-stopped"},
      {.label = "children not wanted", .run_wanted = false, .running = true,
       .code = SC::not_set_up, .headline = "Tessari is not set up yet — open Settings",
       .icon = "tray-stopped"},
      // Holds.
      {.label = "instance held beats a good tunnel", .token = true,
       .instance_hold = HoldReason::could_not_start, .running = true, .tunnel = true,
       .code = SC::failed, .headline = "Tessari stopped — open the log", .icon = "tray-stopped",
       .open = true},
      {.label = "sidecar crash loop", .token = true, .sidecar_hold = HoldReason::crash_loop,
       .running = true, .code = SC::failed, .headline = "Tessari stopped — open the log",
       .icon = "tray-stopped", .open = true},
      {.label = "sidecar could not start", .token = true,
       .sidecar_hold = HoldReason::could_not_start, .code = SC::failed,
       .headline = "Tessari stopped — open the log", .icon = "tray-stopped", .open = true},
      {.label = "Pass unreachable", .token = true, .sidecar_hold = HoldReason::pass_unreachable,
       .verdict = PassVerdict::other, .code = SC::pass_unreachable,
       .headline = "Tessari Pass cannot be reached — open the log", .icon = "tray-stopped",
       .open = true},
      {.label = "Pass unreachable after a refused token", .token = true,
       .sidecar_hold = HoldReason::pass_unreachable, .verdict = PassVerdict::refused,
       .code = SC::token_refused, .headline = "Tessari · token refused by Tessari Pass",
       .icon = "tray-stopped", .open = true},
      {.label = "box disabled", .token = true, .sidecar_hold = HoldReason::disabled,
       .running = true, .code = SC::disabled, .headline = A + " is disabled — open the portal",
       .icon = "tray-disabled", .open = true},
      {.label = "Pass connector stopped", .token = true, .sidecar_hold = HoldReason::stopped,
       .code = SC::pass_stopped, .headline = "Tessari stopped — open the log",
       .icon = "tray-stopped", .open = true},
      // The Pass connector running.
      {.label = "online through the Pass", .token = true, .name = "  box\u3000", .running = true,
       .tunnel = true, .verdict = PassVerdict::refused, .code = SC::online,
       .headline = A + " · online", .icon = "tray-running", .open = true},
      {.label = "tunnel down", .token = true, .running = true, .code = SC::offline,
       .headline = A + " · no connection to the internet", .icon = "tray-offline", .open = true},
      {.label = "tunnel up but instance not running", .token = true, .tunnel = true,
       .code = SC::offline, .headline = A + " · no connection to the internet",
       .icon = "tray-offline", .open = true},
      {.label = "token refused, tunnel down", .token = true, .running = true,
       .verdict = PassVerdict::refused, .code = SC::token_refused,
       .headline = "Tessari · token refused by Tessari Pass", .icon = "tray-stopped",
       .open = true},
      {.label = "withdrawn build", .token = true, .running = true, .tunnel = true,
       .bad_build = true, .code = SC::withdrawn,
       .headline = A + " is paused — this version was withdrawn, update in Settings",
       .icon = "tray-disabled", .open = true},
      // No Pass token on this PC.
      {.label = "no token, instance running", .running = true, .tunnel = true,
       .code = SC::online, .headline = "Tessari · on this PC", .icon = "tray-running"},
      {.label = "no token, not started yet", .code = SC::online,
       .headline = "Tessari · on this PC", .icon = "tray-running"},
      {.label = "no token, restarting after attempts", .attempts = 2, .code = SC::failed,
       .headline = "Tessari stopped — open the log", .icon = "tray-stopped"},
      {.label = "no token, a crash recorded", .exit_times = {1000}, .code = SC::failed,
       .headline = "Tessari stopped — open the log", .icon = "tray-stopped"},
      {.label = "no token, running again after attempts", .attempts = 3,
       .exit_times = {1000, 5000}, .running = true, .code = SC::online,
       .headline = "Tessari · on this PC", .icon = "tray-running"},
      // Updates.
      {.label = "update offered while online", .token = true, .running = true, .tunnel = true,
       .update_available = true, .code = SC::online, .headline = "Update ready — Settings",
       .icon = "tray-update", .open = true, .settings = "Update available — Settings"},
      {.label = "update offered while offline", .token = true, .running = true,
       .update_available = true, .code = SC::offline,
       .headline = A + " · no connection to the internet", .icon = "tray-offline", .open = true,
       .settings = "Update available — Settings"},
      {.label = "update ready, server busy", .running = true, .update_available = true,
       .update_ready = true, .code = SC::online, .headline = "Update ready — Settings",
       .icon = "tray-update", .settings = "Update available — Settings",
       .update = "Install update", .update_enabled = false},
      {.label = "update ready, server quiet", .running = true, .update_available = true,
       .update_ready = true, .server_quiet = true, .code = SC::online,
       .headline = "Update ready — Settings", .icon = "tray-update",
       .settings = "Update available — Settings", .update = "Install update"},
      {.label = "installing", .updating = true, .running = true, .installing = true,
       .server_quiet = true, .code = SC::updating,
       .headline = "Updating Tessari — back in a minute", .icon = "tray-update",
       .update = "Installing…", .update_enabled = false},
      // Moves and switches.
      {.label = "move at 42 % online, update offered", .token = true, .running = true,
       .tunnel = true, .progress = MoveProgress::moving(42), .update_available = true,
       .code = SC::online, .headline = A + " · moving · 42 %", .icon = "tray-running",
       .open = true, .settings = "Update available — Settings"},
      {.label = "move at 42 % without an address", .running = true,
       .progress = MoveProgress::moving(42), .code = SC::online,
       .headline = "Tessari · moving · 42 %", .icon = "tray-running"},
      {.label = "move at 0 %", .running = true, .progress = MoveProgress::moving(0),
       .code = SC::online, .headline = "Tessari · moving · 0 %", .icon = "tray-running"},
      {.label = "move at 42 % offline", .token = true, .running = true,
       .progress = MoveProgress::moving(42), .code = SC::offline,
       .headline = A + " · no connection to the internet", .icon = "tray-offline", .open = true},
      {.label = "move while stopping", .stop = StopPhase::stopping_server, .restart = true,
       .progress = MoveProgress::moving(42), .code = SC::stopping,
       .headline = "Tessari is stopping", .icon = "tray-stopped"},
      {.label = "switch while the children stop", .stop = StopPhase::stopping_connector,
       .restart = true, .progress = MoveProgress::switching("NAS share"), .code = SC::stopping,
       .headline = "switching to NAS share", .icon = "tray-running"},
      {.label = "switch while stopped", .stop = StopPhase::stopped,
       .progress = MoveProgress::switching("NAS share"), .code = SC::stopped,
       .headline = "Tessari is stopped — open Settings", .icon = "tray-stopped"},
      {.label = "switch while offline", .token = true, .running = true,
       .progress = MoveProgress::switching("R2 clips"), .code = SC::offline,
       .headline = "switching to R2 clips", .icon = "tray-running", .open = true},
      {.label = "switch while failed", .attempts = 1,
       .progress = MoveProgress::switching("R2 clips"), .code = SC::failed,
       .headline = "Tessari stopped — open the log", .icon = "tray-stopped"},
      // Dark taskbar.
      {.label = "dark online", .running = true, .dark = true, .code = SC::online,
       .headline = "Tessari · on this PC", .icon = "tray-running-paper"},
      {.label = "dark update offered", .running = true, .update_available = true, .dark = true,
       .code = SC::online, .headline = "Update ready — Settings", .icon = "tray-update-paper",
       .settings = "Update available — Settings"},
      {.label = "dark offline", .token = true, .dark = true, .code = SC::offline,
       .headline = A + " · no connection to the internet", .icon = "tray-offline-paper",
       .open = true},
      {.label = "dark stopped", .stop = StopPhase::stopped, .dark = true, .code = SC::stopped,
       .headline = "Tessari is stopped — open Settings", .icon = "tray-stopped-paper"},
      {.label = "dark withdrawn", .token = true, .running = true, .tunnel = true,
       .bad_build = true, .dark = true, .code = SC::withdrawn,
       .headline = A + " is paused — this version was withdrawn, update in Settings",
       .icon = "tray-disabled-paper", .open = true},
      {.label = "dark move with an update offered", .running = true,
       .progress = MoveProgress::moving(7), .update_available = true, .dark = true,
       .code = SC::online, .headline = "Tessari · moving · 7 %", .icon = "tray-running-paper",
       .settings = "Update available — Settings"},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TestApp t;
    App& app = t.app;
    app.config.storage.provider = Provider::local;
    app.config.storage.dir = c.set_up ? "/srv/clips" : "";
    app.config.name = c.name;
    app.pass.has_token = c.token;
    app.supervision.wanted = c.run_wanted;
    app.supervision.stop = c.stop;
    app.supervision.after_stop =
        c.quit ? AfterStop::quit : (c.restart ? AfterStop::restart : AfterStop::stay_down);
    app.supervision.updating = c.updating;
    app.supervision.missing_programs = c.missing;
    app.supervision.busy_ports = c.busy;
    app.supervision.server.hold = c.instance_hold;
    app.supervision.server.attempts = c.attempts;
    app.supervision.server.exit_times = c.exit_times;
    app.supervision.connector.hold = c.sidecar_hold;
    if (c.running) t.children->set_running(ChildKind::server);
    app.pass.tunnel_up = c.tunnel;
    app.pass.bad_build = c.bad_build;
    app.pass.verdict = c.verdict;
    app.storage.progress = c.progress;
    testing::set_update_flags(app.update, c.update_available, c.update_ready, c.installing,
                              c.server_quiet);
    app.dark_theme = c.dark;

    const StatusView view = status_view(app);
    EXPECT_EQ(view.code, c.code);
    EXPECT_EQ(view.address, c.open ? A : "");
    EXPECT_EQ(view.problem, c.code == SC::port_busy ? fmt_port_busy(c.busy.front()) : "");
    EXPECT_EQ(view.progress, c.progress);
    EXPECT_EQ(view.update_available, c.update_available);
    EXPECT_EQ(view.update_ready, c.update_ready);
    EXPECT_EQ(view.installing, c.installing);
    EXPECT_EQ(view.server_quiet, c.server_quiet);
    EXPECT_EQ(view.dark, c.dark);

    EXPECT_EQ(status_headline(view), c.headline);
    EXPECT_EQ(tray_icon_for(view), c.icon);

    const auto menu = tray_menu_texts(view);
    const TrayMenuItem expected[] = {
        {"Open Tessari", c.open, TrayEntry::Open},
        {"Open on this PC", true, TrayEntry::OpenLocal},
        {c.settings, true, TrayEntry::Settings},
        {c.update, c.update_enabled, TrayEntry::Update},
        {kQuit, true, TrayEntry::Quit},
    };
    ASSERT_EQ(menu.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(menu[i].text, expected[i].text) << i;
      EXPECT_EQ(menu[i].enabled, expected[i].enabled) << i;
      EXPECT_EQ(menu[i].entry, expected[i].entry) << i;
    }
    EXPECT_EQ(tray_update_item(view), menu[3]);
  }
}

// A snapshot made elsewhere may carry no problem text with a busy-port code.
TEST(Status, BusyPortWithoutProblemText) {
  StatusView view;
  view.code = SC::port_busy;
  EXPECT_EQ(status_headline(view), "another program is holding Tessari's port — open Settings");
}

TEST(Status, TrayEntryIds) {
  EXPECT_EQ(tray_entry_id(TrayEntry::Open), "open");
  EXPECT_EQ(tray_entry_id(TrayEntry::OpenLocal), "open-local");
  EXPECT_EQ(tray_entry_id(TrayEntry::Settings), "settings");
  EXPECT_EQ(tray_entry_id(TrayEntry::Update), "update");
  EXPECT_EQ(tray_entry_id(TrayEntry::Quit), "quit");
}

}  // namespace
}  // namespace tessari
