/*
 * Tests handle_menu_event, which turns a tray menu id into an action. The action may open the page
 * in a browser, show the settings screen, ask for an update check or install, or ask to quit. Menu
 * wraps a SharedApp and a recording host, and each test reads the host's opened links, shows and
 * page events, the log and the App's flags.
 */
#include "core/desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;

// An App of fakes behind its mutex, with a recording host.
struct Menu {
  testing::TestApp t;
  // Declared after t and before shared, so the log path is read from t.app before t.app is moved
  // into shared; members initialise in declaration order.
  fs::path log = t.app.paths.logs / "tessari-app.log";
  SharedApp shared{std::move(t.app)};
  testing::RecordingGui gui;

  void choose(std::string_view id) { handle_menu_event(shared, gui, id); }
  std::string log_text() const { return testing::read_file(log); }
};

// These are the events sent to the page: show names the settings screen, and changed carries null.
const std::string show_event = "tessari://show \"settings\"";
const std::string changed_event = "tessari://changed null";

TEST(TrayMenu, OpenGoesToThePublicAddressOrThisPC) {
  Menu m;
  {
    auto app = m.shared.lock();
    app->config.port = 9123;
  }
  m.choose("open");
  m.choose("open-local");
  {
    auto app = m.shared.lock();
    (void)app->credentials->set(credentials::pass_token, SecretString("tsp_0123456789abcdefghij"));
    app->config.name = "box";
  }
  m.choose("open");
  ASSERT_EQ(m.gui.opened.size(), 3u);
  // Without a token and a name, open goes to this PC; once both are set, it goes to the public
  // https address under the name.
  EXPECT_EQ(m.gui.opened[0], "http://127.0.0.1:9123");
  EXPECT_EQ(m.gui.opened[1], "http://127.0.0.1:9123");
  EXPECT_TRUE(m.gui.opened[2].starts_with("https://box.")) << m.gui.opened[2];
  EXPECT_EQ(m.gui.shows, 0);
}

TEST(TrayMenu, AFailingOpenerLeavesNoTrace) {
  Menu m;
  m.gui.opener_error = "no opener here";
  m.choose("open-local");
  // The attempt is made and its error swallowed: nothing is logged and no event is sent.
  EXPECT_EQ(m.gui.opened.size(), 1u);
  EXPECT_EQ(m.log_text(), "");
  EXPECT_TRUE(m.gui.events.empty());
}

TEST(TrayMenu, SettingsShowsTheWindowOnItsSettingsScreen) {
  Menu m;
  m.choose("settings");
  EXPECT_EQ(m.gui.shows, 1);
  EXPECT_EQ(m.gui.events, std::vector<std::string>{show_event});
}

TEST(TrayMenu, CheckForUpdatesAsksForACheckAndBringsTheSettingsForward) {
  for (bool built_in : {false, true}) {
    Menu m;
    {
      auto app = m.shared.lock();
      app->update.built_in = built_in;
    }
    m.choose("update");
    EXPECT_EQ(m.gui.shows, 1);
    // Whether or not updates are built in, the settings are shown and the page is told of a
    // change; only built-in updates record the check and log it.
    EXPECT_EQ(m.gui.events, (std::vector<std::string>{show_event, changed_event}));
    auto app = m.shared.lock();
    EXPECT_EQ(app->update.check_asked, built_in);
    EXPECT_EQ(m.log_text(), built_in ? "update: a check was asked for\n" : "");
  }
}

TEST(TrayMenu, InstallUpdateAsksForTheInstallWhenTheServerIsQuiet) {
  Menu m;
  {
    auto app = m.shared.lock();
    testing::set_update_flags(app->update, true, true, false, false);  // "Install update", disabled
    app->update.install_not_before = 5000;
  }
  m.choose("update");
  // With the activity left as it was, the first click asks for nothing.
  EXPECT_TRUE(m.gui.events.empty());
  {
    auto app = m.shared.lock();
    EXPECT_FALSE(app->update.install_now);
    app->update.activity = Activity::nothing();
  }
  m.choose("update");
  EXPECT_EQ(m.gui.events, std::vector<std::string>{changed_event});
  EXPECT_EQ(m.gui.shows, 0);
  EXPECT_EQ(m.log_text(), "update: an install was asked for\n");
  auto app = m.shared.lock();
  EXPECT_TRUE(app->update.install_now);
  // The accepted install also clears install_not_before.
  EXPECT_EQ(app->update.install_not_before, 0u);
}

TEST(TrayMenu, ADisabledUpdateItemDoesNothing) {
  Menu m;
  {
    auto app = m.shared.lock();
    testing::set_update_flags(app->update, false, false, true, false);  // "Installing…"
  }
  m.choose("update");
  EXPECT_EQ(m.gui.shows, 0);
  EXPECT_TRUE(m.gui.events.empty());
}

TEST(TrayMenu, QuitLogsEachTimeButMarksTheQuitOnce) {
  Menu m;
  m.choose("quit");
  {
    auto app = m.shared.lock();
    EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
    EXPECT_FALSE(app->supervision.wanted);
    EXPECT_NE(app->supervision.stop, StopPhase::none);
    app->supervision.stop = StopPhase::settled;  // the supervisor took the quit
  }
  m.choose("quit");
  {
    auto app = m.shared.lock();
    EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
    EXPECT_EQ(app->supervision.stop, StopPhase::settled);
  }
  // Both clicks log, but the second leaves the settled stop phase alone.
  EXPECT_EQ(m.log_text(), "supervisor: quit requested\nsupervisor: quit requested\n");
  EXPECT_EQ(m.gui.shows, 0);
  EXPECT_TRUE(m.gui.events.empty());
}

TEST(TrayMenu, QuitClearsAPendingRestart) {
  Menu m;
  {
    auto app = m.shared.lock();
    app->supervision.after_stop = AfterStop::restart;
  }
  m.choose("quit");
  auto app = m.shared.lock();
  // A pending restart is replaced by quit.
  EXPECT_NE(app->supervision.after_stop, AfterStop::restart);
  EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
}

TEST(TrayMenu, OtherIdsDoNothing) {
  Menu m;
  // Ids must match exactly: case and trailing spaces count, and the empty id does nothing.
  for (const char* id : {"", "Quit", "SETTINGS", "tessari", "update "}) m.choose(id);
  auto app = m.shared.lock();
  EXPECT_NE(app->supervision.after_stop, AfterStop::quit);
  EXPECT_EQ(m.gui.shows, 0);
  EXPECT_TRUE(m.gui.events.empty());
  EXPECT_TRUE(m.gui.opened.empty());
}

}  // namespace
}  // namespace tessari
