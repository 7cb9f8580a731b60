/*
 * Tests the two start-up steps that run on either side of the window host. start_early needs no
 * GUI: it starts the companion children and decides whether the window should show. setup_app
 * takes that decision, then arms supervision, shows the window, fills the tray, handles an arrived
 * update and its brake file, and starts its threads. Threads go through an injected ThreadStart,
 * so ThreadLog can record their names and bodies without running them, and a test can run one by
 * hand. Each test moves a TestApp's App into a SharedApp and reads results back under
 * shared.lock().
 */
#include "core/desktop/setup_step.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/platform/quit_event.hpp"
#include "core/state/update_window.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/tray_texts.hpp"
#include "core/update/state_files.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using platform::ChildKind;
using testing::FakeChildHost;
using testing::place_programs;
using testing::RecordingGui;
using testing::TestApp;

// Records the threads the step starts, in order, without running them.
struct ThreadLog {
  // Parallel lists: names[i] and bodies[i] come from the same start call, so bodies[0] is the
  // first thread started.
  std::vector<std::string> names;
  std::vector<std::function<void()>> bodies;
  // The returned callable captures this, so the log must outlive every call of it; the bodies are
  // stored and never run here.
  ThreadStart start() {
    return [this](std::string_view name, std::function<void()> body) {
      names.emplace_back(name);
      bodies.push_back(std::move(body));
    };
  }
};

// Gives the config a local store in a fixed folder, which is what the store column of the cases
// below turns on.
void local_store(App& app) {
  app.config.storage.provider = Provider::local;
  app.config.storage.dir = "/srv/clips";
}

TEST(SetupStep, ArmsAndStartsTheChildrenBeforeTheWindowHostAndShowsTheWindowAfter) {
  // Each row sets a store, a Pass token, a name and open_hidden. armed is supervision.wanted after
  // setup, shown is both early.show_window and whether the window was shown once, and the last two
  // name the children the early step started. For example, a store and a token but no name arm
  // supervision and show the window with only the connector running. Adding the name starts the
  // server too and, with open_hidden, keeps the window hidden.
  struct Case {
    const char* what;
    bool store, token, name, open_hidden;
    bool armed, shown;
    bool server, connector;  // started by the early step
  } cases[] = {
      {"nothing set up", false, false, false, true, false, true, false, false},
      {"ready, open hidden", true, false, false, true, true, false, true, false},
      {"ready, not hidden", true, false, false, false, true, true, true, false},
      {"a token and no store", false, true, false, true, true, true, false, true},
      {"a store and a token but no name yet", true, true, false, true, true, true, false, true},
      {"a store, a token and a name", true, true, true, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    TestApp t;
    place_programs(t);
    if (c.store) local_store(t.app);
    if (c.token) t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
    t.app.pass.has_token = c.token;  // as start-up reads it
    if (c.name) t.app.config.name = "box";
    t.app.config.open_hidden = c.open_hidden;
    // The child host is reached through t and taken before t.app is moved into the SharedApp.
    FakeChildHost& children = *t.children;
    const fs::path log = t.app.paths.logs / "tessari-app.log";
    SharedApp shared(std::move(t.app));

    // Before the window host: no GUI at all.
    const EarlyStart early = start_early(shared);
    EXPECT_EQ(early.show_window, c.shown) << c.what;
    EXPECT_EQ(children.running(ChildKind::server), c.server) << c.what;
    EXPECT_EQ(children.running(ChildKind::connector), c.connector) << c.what;
    // The log line about the started instance appears exactly in the rows where the server runs.
    EXPECT_EQ(testing::read_file(log).find("instance: started\n") != std::string::npos, c.server)
        << c.what;

    RecordingGui gui;
    ThreadLog threads;
    // A null quit event means no quit watcher thread is asked for.
    ASSERT_TRUE(setup_app(shared, gui, nullptr, early, threads.start()).ok()) << c.what;

    auto app = shared.lock();
    EXPECT_EQ(app->supervision.wanted, c.armed) << c.what;
    EXPECT_EQ(gui.shows, c.shown ? 1 : 0) << c.what;
    EXPECT_TRUE(gui.events.empty()) << c.what;
    // setup_app spawns nothing more: the server is spawned once, by the early step, or not at all.
    EXPECT_EQ(children.entries[ChildKind::server].spawns.size(), c.server ? 1u : 0u) << c.what;
  }
}

// The start-up request's answer is not looked at: a refusal of it is not logged.
TEST(SetupStep, AsksForKeepAwakeOnlyWhenItIsOnAndLogsNoRefusal) {
  for (bool keep : {false, true}) {
    TestApp t;
    t.app.config.keep_awake = keep;
    SharedApp shared(std::move(t.app));
    RecordingGui gui;
    ThreadLog threads;
    ASSERT_TRUE(setup_app(shared, gui, nullptr, start_early(shared), threads.start()).ok());
    // When on, exactly one request is made, for true, with its refusal marked not to be logged;
    // when off, no request is made.
    EXPECT_EQ(gui.keep_awake, keep ? std::vector<bool>{true} : std::vector<bool>{}) << keep;
    EXPECT_EQ(gui.keep_awake_refusals,
              keep ? std::vector<KeepAwakeRefusal>{KeepAwakeRefusal::not_logged}
                   : std::vector<KeepAwakeRefusal>{})
        << keep;
  }
}

TEST(SetupStep, FillsTheTrayFromTheFirstSnapshot) {
  TestApp t;
  local_store(t.app);
  t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  t.app.config.name = "box";
  t.app.pass.has_token = true;
  t.app.theme = std::make_unique<platform::FixedSystemTheme>(0);  // dark
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  ThreadLog threads;

  ASSERT_TRUE(setup_app(shared, gui, nullptr, start_early(shared), threads.start()).ok());

  // The snapshot is taken in its own block so the lock is released before the tray is compared
  // with it.
  StatusView view;
  {
    auto app = shared.lock();
    view = status_view(*app);
  }
  const auto& tray = gui.recorded_tray();
  using Item = std::pair<std::string, bool>;
  // With a store, a token and a name, all five items are present and enabled, and the Quit text
  // warns that the address goes offline.
  EXPECT_EQ(tray.items.at("open"), (Item{"Open Tessari", true}));
  EXPECT_EQ(tray.items.at("open-local"), (Item{"Open on this PC", true}));
  EXPECT_EQ(tray.items.at("settings"), (Item{"Settings", true}));
  EXPECT_EQ(tray.items.at("update"), (Item{"Check for updates", true}));
  EXPECT_EQ(tray.items.at("quit"),
            (Item{"Quit — your address goes offline until you open Tessari again", true}));
  EXPECT_EQ(tray.items.size(), 5u);
  EXPECT_EQ(tray.tooltip, status_headline(view));
  EXPECT_FALSE(tray.tooltip.empty());
  EXPECT_EQ(tray.icon, tray_icon_for(view));
  EXPECT_TRUE(tray.icon.ends_with("-paper")) << tray.icon;
  // What the supervisor compares its later snapshots with.
  EXPECT_EQ(tray.update_text, "Check for updates");
  EXPECT_TRUE(tray.update_enabled);
  // icon_name records the icon the tray took; when decoding fails it stays empty, as a later test
  // checks.
  EXPECT_EQ(tray.icon_name, tray.icon);
}

TEST(SetupStep, AnArrivedUpdateOpensTheUpdateWindowAndLiftsTheBrake) {
  TestApp t;
  const std::string running = t.app.update.current_version;
  const fs::path state = t.app.paths.state;
  const fs::path log = t.app.paths.logs / "tessari-app.log";
  // The arrival marker records that the running version replaced 0.0.1; the brake file names a far
  // newer version.
  ASSERT_TRUE(update::write_arrival_marker(state, true, "0.0.1", running).ok());
  std::ofstream(state / "update-brake") << "999.0.0\n";
  t.app.dark_theme = true;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  ThreadLog threads;

  ASSERT_TRUE(setup_app(shared, gui, nullptr, start_early(shared), threads.start()).ok());

  // One update window opens on the starting splash for the running version, with " dark" appended
  // because dark_theme is set.
  EXPECT_EQ(gui.update_windows,
            std::vector<std::string>{update::Splash::starting(running).fragment() + " dark"});
  // Both files are consumed: the marker is removed and the brake is lifted even though its version
  // is newer.
  EXPECT_FALSE(fs::exists(state / "update-arrival.json"));
  EXPECT_FALSE(fs::exists(state / "update-brake"));
  const std::string text = testing::read_file(log);
  EXPECT_NE(text.find("update: " + running + " replaced 0.0.1\n"), std::string::npos) << text;
  auto app = shared.lock();
  EXPECT_FALSE(app->update.brake.has_value());
  ASSERT_TRUE(app->update.window.has_value());
  EXPECT_FALSE(app->update.window->dismissed);
}

TEST(SetupStep, WithoutAMarkerNoUpdateWindowOpensAndANewerBrakeStays) {
  TestApp t;
  const fs::path state = t.app.paths.state;
  // The brake file has spaces and a newline around the version; the loaded brake is the trimmed
  // "999.0.0".
  std::ofstream(state / "update-brake") << " 999.0.0 \n";
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  ThreadLog threads;

  ASSERT_TRUE(setup_app(shared, gui, nullptr, start_early(shared), threads.start()).ok());

  EXPECT_TRUE(gui.update_windows.empty());
  // With no marker, the brake file stays on disk and in memory.
  EXPECT_TRUE(fs::exists(state / "update-brake"));
  auto app = shared.lock();
  EXPECT_EQ(app->update.brake, std::optional<std::string>("999.0.0"));
  EXPECT_FALSE(app->update.window.has_value());
}

TEST(SetupStep, AnIconThatCannotBeDecodedEndsTheStepBeforeAnyThread) {
  TestApp t;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  // Computes the same icon setup will pick for this App and tells the recording tray that it
  // cannot be decoded.
  std::string icon;
  {
    auto app = shared.lock();
    icon = tray_icon_for(status_view(*app));
  }
  gui.recorded_tray().undecodable = icon;
  ThreadLog threads;

  auto setup = setup_app(shared, gui, nullptr, start_early(shared), threads.start());
  ASSERT_FALSE(setup.ok());
  // The failure ends setup before its first thread starts and before the tray takes any icon.
  EXPECT_EQ(setup.error(), "the tray icon " + icon + " could not be decoded");
  EXPECT_TRUE(threads.names.empty());
  EXPECT_EQ(gui.recorded_tray().icon_name, "");
}

TEST(SetupStep, WithoutATrayRecordTheThreadsStillStart) {
  TestApp t;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  gui.has_tray = false;
  ThreadLog threads;
  ASSERT_TRUE(setup_app(shared, gui, nullptr, start_early(shared), threads.start()).ok());
  // The order is fixed: the status poller before the supervisor, and no quit watcher because the
  // event is null.
  EXPECT_EQ(threads.names, (std::vector<std::string>{"status poller", "supervisor"}));
}

TEST(SetupStep, StartsTheQuitWatcherOnlyWithTheEventAndItActsOnIt) {
  TestApp t;
  const fs::path folder = t.dir / "run";
  const fs::path log = t.app.paths.logs / "tessari-app.log";
  // The quit event is created under t.dir/run, and the test needs it freshly created, not found.
  auto created = platform::create_quit_event(folder);
  ASSERT_EQ(created.outcome, platform::QuitEventCreate::Outcome::created) << created.error;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  ThreadLog threads;

  ASSERT_TRUE(
      setup_app(shared, gui, created.event.get(), start_early(shared), threads.start()).ok());
  // With an event, the quit watcher starts first, ahead of the status poller and the supervisor.
  ASSERT_EQ(threads.names,
            (std::vector<std::string>{"quit watcher", "status poller", "supervisor"}));

  // The watcher's body waits on the event that start-up created.
  ASSERT_TRUE(platform::open_and_set_quit_event(folder).ok());
  // The event is already set, so the watcher's body, run here on the test thread, returns after it
  // marks the quit and logs who asked.
  threads.bodies[0]();
  auto app = shared.lock();
  EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
  const std::string text = testing::read_file(log);
  EXPECT_NE(text.find("supervisor: quit asked for from another process\n"), std::string::npos);
}

// Without a system tray the window is the only way in: it opens at start whatever "Open hidden"
// says, the log says why once, and a second start's request shows it; with a tray the request
// changes nothing.
TEST(SetupStep, WithoutASystemTrayTheWindowOpensAtStartAndOnASecondStart) {
  // The loop runs once without a system tray and once with one, each time on a ready app set to
  // open hidden.
  for (const bool tray : {false, true}) {
    TestApp t;
    place_programs(t);
    local_store(t.app);
    t.app.config.open_hidden = true;
    const fs::path folder = t.dir / "run";
    const fs::path log = t.app.paths.logs / "tessari-app.log";
    auto created = platform::create_quit_event(folder);
    ASSERT_EQ(created.outcome, platform::QuitEventCreate::Outcome::created) << created.error;
    SharedApp shared(std::move(t.app));
    RecordingGui gui;
    gui.system_tray = tray;
    ThreadLog threads;
    const EarlyStart early = start_early(shared);
    ASSERT_FALSE(early.show_window) << "ready to run and open hidden";
    ASSERT_TRUE(setup_app(shared, gui, created.event.get(), early, threads.start()).ok());
    EXPECT_EQ(gui.shows, tray ? 0 : 1) << tray;
    const std::string line = "tray: no system tray on this desktop; the window opens at start\n";
    const std::string text = testing::read_file(log);
    EXPECT_EQ(text.find(line) != std::string::npos, !tray) << text;
    // find equal to rfind means the line occurs at most once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said once";

    // A second start asks for the window through the run folder; without a tray the window shows
    // again, for two shows in all.
    ASSERT_TRUE(platform::ask_to_show_window(folder).ok());
    EXPECT_EQ(gui.shows, tray ? 0 : 2) << tray;
    EXPECT_FALSE(created.event->is_set());
  }
}

TEST(SetupStep, AThreadTheSystemRefusesEndsTheStep) {
  TestApp t;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  std::vector<std::string> started;
  // The fake start throws for the status poller and records every other name, so started shows
  // what was started before the refusal.
  auto start = [&started](std::string_view name, std::function<void()>) {
    if (name == "status poller") {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "no thread");
    }
    started.emplace_back(name);
  };
  auto setup = setup_app(shared, gui, nullptr, start_early(shared), start);
  ASSERT_FALSE(setup.ok());
  EXPECT_TRUE(setup.error().starts_with("could not start the status poller thread: no thread"))
      << setup.error();
  // The status poller is the first thread here, so nothing was started before it, and nothing is
  // started after it.
  EXPECT_TRUE(started.empty());
}

}  // namespace
}  // namespace tessari
