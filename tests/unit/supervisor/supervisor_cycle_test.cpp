/*
 * Tests one supervision round (`supervise_round`) and the full cycle (`run_cycle`) against a fake
 * clock, fake children, a fake keyring and a recording GUI. A round starts the instance and then
 * the sidecar, reads their output lines, and sorts their exits into verdicts or crashes. Crashes
 * back off and then lead to a hold, and stops that overrun their deadline end in termination. The
 * cycle wraps rounds under a `SharedApp` lock, updates the tray and page only when something
 * changed, rings the status poller, and runs account listings through `CycleHooks`. `CycleMemory`
 * carries state from one cycle to the next, such as when the next listing may start.
 */
#include "core/supervisor/supervisor_cycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/accounts/account_book.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::make_ready;
using testing::RecordingGui;
using testing::TestApp;

// Keeps only the text of log actions, in order, so tests can compare what a round logged.
std::vector<std::string> logs_of(const std::vector<RoundAction>& actions) {
  std::vector<std::string> out;
  for (const auto& a : actions) {
    if (a.kind == RoundAction::Kind::log) out.push_back(a.text);
  }
  return out;
}

// True when any line in the list equals `line` exactly.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SupervisorCycle, StartsTheInstanceThenTheSidecarWithItsFixedCommandLine) {
  TestApp t;
  make_ready(t, true);
  // A ready box with a token starts both children in a single round, the instance first.
  const auto logs = logs_of(supervise_round(t.app));
  EXPECT_EQ(logs, (std::vector<std::string>{"instance: started", "sidecar: started"}));
  EXPECT_EQ(t.app.supervision.server_starts, 1u);
  EXPECT_TRUE(t.app.supervision.server.running && t.app.supervision.connector.running);
  const auto& sidecar = t.children->entries[ChildKind::connector].spawns.at(0);
  EXPECT_EQ(sidecar.program, t.app.paths.app_dir / "tessari-pass-edge.exe");
  // The sidecar's fixed command line: the state folder, the cloudflared path, the instance's local
  // address on 8470, and the verify and proxy ports 8081 and 8082 on loopback.
  EXPECT_EQ(sidecar.args,
            (std::vector<std::string>{"--state", t.app.paths.state.string(), "--cloudflared",
                                      (t.app.paths.app_dir / "cloudflared.exe").string(), "--app",
                                      "http://127.0.0.1:8470", "--listen-verify", "127.0.0.1:8081",
                                      "--listen-proxy", "127.0.0.1:8082", "--log", "json"}));
  // The token is passed as the only environment variable, and it is marked as a secret value.
  EXPECT_EQ(sidecar.env.names(), std::vector<std::string>{"TESSARI_PASS_TOKEN"});
  EXPECT_EQ(sidecar.env.find("TESSARI_PASS_TOKEN")->kind(), platform::EnvValue::Kind::Secret);
  EXPECT_EQ(sidecar.working_folder, t.app.paths.root);
  EXPECT_TRUE(sidecar.capture_output);
  const auto& instance = t.children->entries[ChildKind::server].spawns.at(0);
  EXPECT_EQ(instance.args, std::vector<std::string>{"serve"});
  // The log holds the lines too, in order.
  EXPECT_NE(t.log_text().find("instance: started\nsidecar: started\n"), std::string::npos);
}

TEST(SupervisorCycle, OnlyTheSidecarsLinesAreEventsAndEveryLineIsLogged) {
  TestApp t;
  make_ready(t, true);
  // The first round starts both children, so the later rounds see their output lines.
  supervise_round(t.app);
  const std::string line = R"({"event":"attach","outcome":"ok","ms":12})";
  // The same event line coming from the instance is logged, but it leaves the pass verdict
  // unchanged.
  t.children->entries[ChildKind::server].lines = {line};
  auto logs = logs_of(supervise_round(t.app));
  EXPECT_TRUE(has(logs, "instance: " + line));
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::none);
  // From the sidecar, a JSON attach event with outcome ok sets the verdict to accepted and marks
  // the pass as attached. Plain text is only logged.
  t.children->entries[ChildKind::connector].lines = {line, "plain text"};
  logs = logs_of(supervise_round(t.app));
  EXPECT_EQ(logs, (std::vector<std::string>{"sidecar: " + line, "sidecar: plain text"}));
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::accepted);
  EXPECT_TRUE(t.app.pass.attached);
}

TEST(SupervisorCycle, CrashesBackOffThenHoldTheChild) {
  TestApp t;
  make_ready(t, false);
  std::vector<std::uint64_t> delays;
  // Five crashes in a row. After each of the first four the test measures the back-off and checks
  // that the start waits for it. The fifth crash holds the child.
  for (int crash = 1; crash <= 5; ++crash) {
    const auto logs = logs_of(supervise_round(t.app));
    ASSERT_TRUE(has(logs, "instance: started")) << crash;
    t.children->end(ChildKind::server, 1);
    const auto after = logs_of(supervise_round(t.app));
    EXPECT_TRUE(has(after, "instance: exited with 1"));
    if (crash < 5) {
      delays.push_back(t.app.supervision.server.next_start - t.clock->now_ms);
      // Not before the back-off ends.
      t.clock->advance_ms(delays.back() - 1);
      EXPECT_FALSE(has(logs_of(supervise_round(t.app)), "instance: started"));
      t.clock->advance_ms(1);
    } else {
      EXPECT_TRUE(has(after, "instance: 5 crashes in 5 minutes; not restarting"));
      EXPECT_EQ(t.app.supervision.server.hold, HoldReason::crash_loop);
    }
  }
  // The back-off doubles from one second.
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{1000, 2000, 4000, 8000}));
  // A crash-loop hold does not expire with time.
  t.clock->advance_ms(100000);
  EXPECT_FALSE(has(logs_of(supervise_round(t.app)), "instance: started"));
}

TEST(SupervisorCycle, OldCrashesAreForgottenAndAHealthyRunResetsTheBackOff) {
  TestApp t;
  make_ready(t, false);
  // Raising the cap keeps the four back-offs below it, and the loop waits out each one exactly.
  t.app.supervision.timing.backoff_cap_ms = 30000;
  for (int i = 0; i < 4; ++i) {
    supervise_round(t.app);
    t.children->end(ChildKind::server, 1);
    supervise_round(t.app);
    t.clock->advance_ms(t.app.supervision.server.next_start - t.clock->now_ms);
  }
  EXPECT_EQ(t.app.supervision.server.exit_times.size(), 4u);
  supervise_round(t.app);  // started again
  // 300001 ms is over five minutes, so the four earlier crash times fall out of the window counted
  // for the crash loop.
  t.clock->advance_ms(300001);
  supervise_round(t.app);  // ran for more than a minute
  EXPECT_EQ(t.app.supervision.server.attempts, 0u);
  t.children->end(ChildKind::server, 1);
  supervise_round(t.app);
  EXPECT_EQ(t.app.supervision.server.exit_times.size(), 1u);
  // The back-off is at its first step again, so the healthy run reset the attempt count.
  EXPECT_EQ(t.app.supervision.server.next_start - t.clock->now_ms, 1000u);
  EXPECT_FALSE(t.app.supervision.server.hold);
}

TEST(SupervisorCycle, SidecarExitCodesAreVerdictsOrCrashes) {
  struct ExitCase {
    std::int32_t code;
    std::optional<HoldReason> hold;
    bool crash;
  } cases[] = {{2, HoldReason::pass_unreachable, false},
               {3, HoldReason::disabled, false},
               {64, HoldReason::stopped, false},
               {1, std::nullopt, true},
               {137, std::nullopt, true}};
  for (const auto& c : cases) {
    TestApp t;
    make_ready(t, true);
    supervise_round(t.app);
    // `tunnel_up` is set beforehand so the test can tell which exit codes clear it.
    t.app.pass.tunnel_up = true;
    t.app.pass.unreachable_since.reset();
    t.children->end(ChildKind::connector, c.code);
    const auto logs = logs_of(supervise_round(t.app));
    EXPECT_TRUE(has(logs, "sidecar: exited with " + std::to_string(c.code))) << c.code;
    EXPECT_EQ(t.app.supervision.connector.hold, c.hold) << c.code;
    EXPECT_EQ(t.app.supervision.connector.exit_times.size(), c.crash ? 1u : 0u) << c.code;
    EXPECT_EQ(!t.app.pass.tunnel_up, c.crash) << c.code;
  }
}

TEST(SupervisorCycle, ExitsDuringAStopAreNoCrashes) {
  TestApp t;
  make_ready(t, false);
  supervise_round(t.app);
  // An exit while a stop is under way records no crash time and no hold, and it lets the stop
  // settle.
  request_stop(t.app);
  t.children->end(ChildKind::server, 0);
  const auto logs = logs_of(supervise_round(t.app));
  EXPECT_TRUE(has(logs, "instance: exited with 0"));
  EXPECT_TRUE(t.app.supervision.server.exit_times.empty());
  EXPECT_FALSE(t.app.supervision.server.hold);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::settled);
}

TEST(SupervisorCycle, WithATokenAndNoNameOnlyTheSidecarStarts) {
  TestApp t;
  // The empty third argument leaves the box unnamed. The instance is not started then, but the
  // sidecar still is.
  make_ready(t, true, "");
  const auto logs = logs_of(supervise_round(t.app));
  EXPECT_EQ(logs, std::vector<std::string>{"sidecar: started"});

  TestApp gone;
  make_ready(gone, true, "");
  (void)gone.app.credentials->remove(credentials::pass_token);
  EXPECT_TRUE(logs_of(supervise_round(gone.app)).empty());
}

TEST(SupervisorCycle, AHeldInstanceKeepsTheSidecarBack) {
  TestApp t;
  make_ready(t, true);
  // While the instance is held, the sidecar is not spawned either.
  t.app.supervision.server.hold = HoldReason::crash_loop;
  EXPECT_TRUE(logs_of(supervise_round(t.app)).empty());
  EXPECT_TRUE(t.children->entries[ChildKind::connector].spawns.empty());
}

TEST(SupervisorCycle, ACommandThatCannotBeBuiltHoldsTheChild) {
  TestApp t;
  make_ready(t, false);
  // An R2 storage setting with no keys stored. The instance's command cannot be built, so the
  // instance is held as `could_not_start`.
  t.app.config.storage = {Provider::r2, "https://e.example", "clips", "", "", false, ""};
  const auto logs = logs_of(supervise_round(t.app));
  EXPECT_EQ(logs, std::vector<std::string>{"instance: nothing is stored under Tessari/s3-access"});
  EXPECT_EQ(t.app.supervision.server.hold, HoldReason::could_not_start);

  TestApp s;
  make_ready(s, false);
  // A spawn failure is logged and also kept as the child's `last_error`.
  s.children->spawn_error = "No such file or directory (os error 2)";
  EXPECT_EQ(logs_of(supervise_round(s.app)),
            std::vector<std::string>{
                "instance: could not start: No such file or directory (os error 2)"});
  EXPECT_EQ(s.app.supervision.server.last_error, "No such file or directory (os error 2)");
}

TEST(SupervisorCycle, NamesFromThePass) {
  // A first name: saved, no restart.
  TestApp first;
  make_ready(first, true, "");
  supervise_round(first.app);
  // The box has no name yet, so the pass's name is saved to the config file without a restart.
  first.app.pass.pending_name = "living-room";
  auto logs = logs_of(supervise_round(first.app));
  EXPECT_TRUE(has(logs, "supervisor: the control plane named this box living-room"));
  EXPECT_EQ(first.app.config.name, "living-room");
  EXPECT_EQ(load_config(first.app.paths.config_file)->name, "living-room");
  EXPECT_NE(first.app.supervision.after_stop, AfterStop::restart);

  // A new name for a named box: restart.
  TestApp renamed;
  make_ready(renamed, true, "old-name");
  supervise_round(renamed.app);
  // Changing an existing name restarts the box. The first stop phase is the connector's, because
  // the sidecar is running.
  renamed.app.pass.pending_name = "new-name";
  logs = logs_of(supervise_round(renamed.app));
  EXPECT_TRUE(has(logs, "supervisor: the control plane renamed this box to new-name; restarting"));
  EXPECT_EQ(renamed.app.supervision.after_stop, AfterStop::restart);
  EXPECT_EQ(renamed.app.supervision.stop, StopPhase::stopping_connector);

  // A name during a quit is dropped.
  TestApp quitting;
  make_ready(quitting, true, "old-name");
  supervise_round(quitting.app);
  // A quit is in progress, so a name from the pass is dropped: `pending_name` is cleared and the
  // config keeps the old name.
  request_quit(quitting.app);
  quitting.app.pass.pending_name = "new-name";
  logs = logs_of(supervise_round(quitting.app));
  EXPECT_EQ(quitting.app.config.name, "old-name");
  EXPECT_FALSE(quitting.app.pass.pending_name);
}

TEST(SupervisorCycle, ChildrenThatOutliveTheirStopAreTerminated) {
  TestApp t;
  make_ready(t, true);
  supervise_round(t.app);
  request_quit(t.app);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::stopping_connector);
  // One millisecond short of the connector's 15-second grace, nothing has been killed yet.
  t.clock->advance_ms(14999);
  supervise_round(t.app);
  EXPECT_EQ(t.children->entries[ChildKind::connector].kills, 0);
  t.clock->advance_ms(1);
  // At the deadline the connector is terminated, and the stop moves on to interrupting the server.
  auto logs = logs_of(supervise_round(t.app));
  EXPECT_TRUE(has(logs, "sidecar: did not stop in time; terminated"));
  EXPECT_EQ(t.app.supervision.stop, StopPhase::stopping_server);
  EXPECT_EQ(t.children->entries[ChildKind::server].interrupts, 1);
  // The server's 40-second grace runs out in turn. The quit action then follows the termination in
  // the same round.
  t.clock->advance_ms(40000);
  auto actions = supervise_round(t.app);
  EXPECT_TRUE(has(logs_of(actions), "instance: did not stop in time; terminated"));
  EXPECT_TRUE(std::any_of(actions.begin(), actions.end(),
                          [](const RoundAction& a) { return a.kind == RoundAction::Kind::quit; }));
}

TEST(SupervisorCycle, TheTrayAndThePageAreTouchedOnlyOnAChange) {
  TestApp t;
  make_ready(t, false);
  // The app is moved into the shared, lock-guarded holder that `run_cycle` works on.
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  CycleMemory memory;
  ASSERT_TRUE(run_cycle(shared, gui, memory, {}));
  EXPECT_EQ(gui.recorded_tray().tooltip, "Tessari · on this PC");
  EXPECT_EQ(gui.recorded_tray().icon, "tray-running");
  EXPECT_EQ(gui.recorded_tray().items["update"],
            (std::pair<std::string, bool>{"Check for updates", true}));
  EXPECT_EQ(gui.events, std::vector<std::string>{"tessari://changed null"});
  const int changes = gui.recorded_tray().changes;
  // A second cycle with nothing changed leaves the tray's change count and the page's events
  // untouched.
  ASSERT_TRUE(run_cycle(shared, gui, memory, {}));
  EXPECT_EQ(gui.recorded_tray().changes, changes);
  EXPECT_EQ(gui.events.size(), 1u);
}

// A running box whose cycles count the poller's rings.
struct PollerRig {
  // The wake hook only counts rings, so tests can see when the cycle woke the poller.
  PollerRig() {
    hooks.wake_poller = [this] { ++rings; };
  }
  bool cycle() { return run_cycle(shared, gui, memory, hooks); }
  // What the poller's turn leaves: the start's check taken, the next statistics at `stats_at`.
  void turn_taken(std::uint64_t stats_at) {
    // Records the start's check as taken and no longer wanted, so only `next_stats_at` can make
    // the poller's turn due.
    auto app = shared.lock();
    app->storage.checked_start = app->supervision.server_starts;
    app->storage.check_wanted = false;
    app->storage.next_stats_at = stats_at;
  }

  TestApp t;
  // Members are built in the order they are declared. This comma expression readies `t` and sets
  // its clock before `shared` takes its app.
  bool readied = (make_ready(t, false), t.clock->now_ms = 1000, true);
  SharedApp shared{std::move(t.app)};
  RecordingGui gui;
  CycleMemory memory;
  int rings = 0;
  CycleHooks hooks;
};

TEST(SupervisorCycle, WakesTheStatusPollerOnlyWhenItsTurnIsDue) {
  PollerRig rig;
  // `std::tie` returns references, so `t` and `rings` bound here follow the rig's own members as
  // they change.
  auto [t, rings] = std::tie(rig.t, rig.rings);

  ASSERT_TRUE(rig.cycle());  // starts the instance: its check is due
  EXPECT_EQ(rings, 1);
  ASSERT_TRUE(rig.cycle());  // still due: no turn was taken
  EXPECT_EQ(rings, 2);
  // After the turn is taken, the next turn falls at 61000. The cycle at 1500 therefore rings
  // nothing, and the cycle at 61000 rings once.
  rig.turn_taken(61000);
  t.clock->now_ms = 1500;
  ASSERT_TRUE(rig.cycle());
  EXPECT_EQ(rings, 2);
  t.clock->now_ms = 61000;
  ASSERT_TRUE(rig.cycle());
  EXPECT_EQ(rings, 3);
}

// The poller sleeps toward its statistics by itself; statistics brought forward (a saved cap)
// would find it asleep toward the old instant, so the cycle rings it.
TEST(SupervisorCycle, WakesTheStatusPollerWhenItsStatisticsAreBroughtForward) {
  PollerRig rig;
  ASSERT_TRUE(rig.cycle());  // the start's check is due
  ASSERT_EQ(rig.rings, 1);
  rig.turn_taken(61000);
  rig.t.clock->now_ms = 1500;
  ASSERT_TRUE(rig.cycle());
  EXPECT_EQ(rig.rings, 1) << "a later instant: the poller's own sleep covers it";
  // Moves the statistics from 61000 forward to 11500. The cycle rings once for the earlier
  // instant, and the next cycle does not ring again for it.
  rig.shared.lock()->storage.next_stats_at = 11500;
  rig.t.clock->now_ms = 2000;
  ASSERT_TRUE(rig.cycle());
  EXPECT_EQ(rig.rings, 2);
  rig.t.clock->now_ms = 2500;
  ASSERT_TRUE(rig.cycle());
  EXPECT_EQ(rig.rings, 2);
}

TEST(SupervisorCycle, TheQuitActionEndsTheLoopOrTheProcess) {
  for (const bool refuse : {false, true}) {
    TestApp t;
    make_ready(t, false);
    request_quit(t.app);
    SharedApp shared(std::move(t.app));
    RecordingGui gui;
    // `refuse_end` makes the GUI refuse to end its loop. The quit must then exit the process
    // instead, which is recorded in `exited`.
    gui.refuse_end = refuse;
    CycleMemory memory;
    EXPECT_FALSE(run_cycle(shared, gui, memory, {}));
    EXPECT_EQ(gui.ended, 0);
    EXPECT_EQ(gui.exited.has_value(), refuse);
  }
}

TEST(SupervisorCycle, ASleepOfThePcRestartsTheOutageClock) {
  TestApp t;
  make_ready(t, true);
  t.clock->now_ms = 1000;
  // Sets the wall clock so that its gap can be compared with the supervisor clock below.
  t.clock->set_unix_secs(1000000);
  supervise_round(t.app);
  t.app.pass.unreachable_since = 500;
  t.app.pass.unreachable_notified = true;
  t.clock->now_ms = 2000;                // one second on the supervisor clock
  // The wall clock moved 61 seconds while the supervisor clock moved one. The round treats the gap
  // as a sleep, restarts the outage clock at 2000, and clears the outage notice.
  t.clock->set_unix_secs(1000000 + 61);  // a minute on the wall clock
  supervise_round(t.app);
  EXPECT_EQ(t.app.pass.unreachable_since, 2000u);
  EXPECT_FALSE(t.app.pass.unreachable_notified);
}

// A ready box whose account listings are counted and answered in turn from `answers`, then
// with `answer`: a listing is stored as the account-refresh thread stores it; none is a failure.
struct ListingRig {
  using Listing = std::vector<admin::AccountRow>;

  // `seen` marks whether accounts were seen in an earlier run. It is written into `t.app` before
  // the app is moved into `shared`.
  explicit ListingRig(std::optional<Listing> first, bool seen = false) : answer(std::move(first)) {
    t.app.config.accounts_seen = seen;
    shared.emplace(std::move(t.app));
    // Replaces the account-refresh thread. Each listing is counted, the read state is captured at
    // its start, and the answer is taken from `answers` first, then from `answer`.
    hooks.start_listing = [this](SharedApp& app, GuiHost&, AdminCommand, std::promise<bool> reply) {
      ++started;
      read_when_started = app.lock()->accounts.read;
      std::optional<Listing> now = this->answer;
      if (!answers.empty()) {
        now = answers.front();
        answers.erase(answers.begin());
      }
      // A given listing is stored under the app lock in the same way the refresh thread would
      // store it.
      if (now) accounts::sync_accounts(*app.lock(), *now);
      // An absent listing replies false, which the cycle treats as a failed reading.
      reply.set_value(now.has_value());
    };
  }
  void cycles(int n) {
    // The tests keep using `t`'s clock, children and keyring after its app has moved into
    // `shared`.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(run_cycle(*shared, gui, memory, hooks));
  }
  void hold_server(bool on) {
    auto app = shared->lock();
    if (on) {
      app->supervision.server.hold = HoldReason::crash_loop;
    } else {
      app->supervision.server.hold.reset();
    }
  }
  AccountsRead read() { return shared->lock()->accounts.read; }
  // The page was told of a change since the last look.
  bool told() {
    // Looks only at events after the last call, so each call answers whether the page was told
    // since the previous look.
    const bool any = std::find(gui.events.begin() + seen_events, gui.events.end(),
                               "tessari://changed null") != gui.events.end();
    seen_events = gui.events.size();
    return any;
  }

  TestApp t;
  // Readies `t` during construction, before the constructor body moves its app into `shared`.
  bool readied = (make_ready(t, false), true);
  std::optional<SharedApp> shared;
  RecordingGui gui;
  CycleMemory memory;
  CycleHooks hooks;
  std::optional<Listing> answer;
  std::vector<std::optional<Listing>> answers;
  int started = 0;
  AccountsRead read_when_started = AccountsRead::not_read;
  std::size_t seen_events = 0;
};

// A listing that holds one account, named owner.
const ListingRig::Listing owner_only = {{"owner", std::nullopt, 0, 0, 0}};

TEST(SupervisorCycle, AFailedAccountListingIsRetriedAfterThirtySecondsAndThePageIsTold) {
  ListingRig rig(std::nullopt);
  EXPECT_EQ(rig.read(), AccountsRead::not_read);
  rig.cycles(1);  // starts the instance and the listing
  EXPECT_EQ(rig.started, 1);
  EXPECT_EQ(rig.read_when_started, AccountsRead::reading);
  EXPECT_TRUE(rig.told());
  rig.cycles(1);  // takes the failure
  EXPECT_EQ(rig.started, 1);
  EXPECT_EQ(rig.read(), AccountsRead::failed);
  EXPECT_TRUE(rig.told());
  // The failed reading sets the next attempt at least 30 seconds out. The test zeroes that below
  // to allow the retry at once.
  EXPECT_GE(rig.memory.listing_not_before, 30000u);
  rig.memory.listing_not_before = 0;
  rig.answer = owner_only;
  rig.cycles(1);
  EXPECT_EQ(rig.started, 2);
  EXPECT_EQ(rig.read_when_started, AccountsRead::reading) << "the retry is under way again";
  EXPECT_EQ(rig.read(), AccountsRead::read);
}

// The listing's admin command cannot be made (the keyring no longer gives the bucket keys once the
// server started): nothing is run, the page is told the reading failed, and it is tried again
// after thirty seconds.
TEST(SupervisorCycle, AListingWhoseCommandCannotBeMadeFailsAndIsRetried) {
  ListingRig rig(owner_only);
  {
    auto app = rig.shared->lock();
    app->config.storage =
        Storage{Provider::b2, "https://s3.us-west-004.backblazeb2.com", "clips", "", "", false, ""};
    (void)app->credentials->set(credentials::s3_access, SecretString("access"));
    (void)app->credentials->set(credentials::s3_secret, SecretString("secret"));
  }
  auto* children = rig.t.children;
  // Keyring reads of `s3-access` fail only once the instance has been spawned. The instance's
  // command is therefore built, but the listing's command is not.
  rig.t.keyring->fail_when = [children](std::string_view operation, const std::string& target) {
    const bool started = !children->entries[ChildKind::server].spawns.empty();
    return started && operation == "read" && target.starts_with("s3-access")
               ? std::optional(credentials::keyring_no_access("locked"))
               : std::nullopt;
  };
  // The listing could not be built, so the hook is never called and the reading is marked failed
  // straight away.
  rig.cycles(1);  // starts the instance; the listing's command cannot be made
  ASSERT_EQ(rig.t.children->entries[ChildKind::server].spawns.size(), 1u);
  EXPECT_EQ(rig.started, 0);
  EXPECT_EQ(rig.read(), AccountsRead::failed);
  EXPECT_TRUE(rig.told());
  EXPECT_GE(rig.memory.listing_not_before, 30000u);
  rig.cycles(1);
  EXPECT_EQ(rig.started, 0) << "not before thirty seconds";
  // Removing the failure and the 30-second wait lets the next cycle run the listing.
  rig.t.keyring->fail_when = nullptr;
  rig.memory.listing_not_before = 0;
  rig.cycles(1);
  EXPECT_EQ(rig.started, 1);
  EXPECT_EQ(rig.read_when_started, AccountsRead::reading);
  EXPECT_EQ(rig.read(), AccountsRead::read);
}

// A returning owner: the accounts were seen in an earlier run, and this run lists them once when
// the server comes online, then no more (also after the server was down for a while).
TEST(SupervisorCycle, AReturningOwnersAccountsAreListedOnceInEveryRun) {
  // Three cycles with the server online produce exactly one listing.
  ListingRig rig(owner_only, /*seen=*/true);
  rig.cycles(3);
  EXPECT_EQ(rig.started, 1);
  EXPECT_EQ(rig.read(), AccountsRead::read);
  EXPECT_EQ(rig.shared->lock()->accounts.names, std::vector<std::string>{"owner"});
  // Holding and then releasing the instance simulates a spell offline. Accounts that were seen are
  // not listed again in this run.
  rig.hold_server(true);
  rig.cycles(2);
  rig.hold_server(false);
  rig.cycles(3);
  EXPECT_EQ(rig.started, 1) << "listed once in this run";

  // A new rig stands for a new run, which lists once more.
  ListingRig next_run(owner_only, /*seen=*/true);
  next_run.cycles(1);
  EXPECT_EQ(next_run.started, 1) << "the next run lists again";
}

// Until a listing held an account, every time the server comes online is listed once; a
// listing with no account is a listing read (the page may say there is none), and a later
// failure keeps that picture.
TEST(SupervisorCycle, AListingRunsOncePerOnlineSpellUntilTheAccountsWereSeen) {
  // An empty listing counts as a read. The accounts are still not seen, so every new online spell
  // lists again.
  ListingRig rig(ListingRig::Listing{});
  rig.cycles(3);
  EXPECT_EQ(rig.started, 1);  // online: one listing, however many cycles
  EXPECT_EQ(rig.read(), AccountsRead::read);
  rig.hold_server(true);  // offline for a while
  rig.cycles(2);
  EXPECT_EQ(rig.started, 1);
  // The next listing fails. The empty picture read earlier stays `read`, both during that listing
  // and after it.
  rig.answer.reset();
  rig.hold_server(false);
  rig.cycles(3);
  EXPECT_EQ(rig.started, 2);  // the next online spell lists again
  EXPECT_EQ(rig.read_when_started, AccountsRead::read) << "no account known stays known meanwhile";
  EXPECT_EQ(rig.read(), AccountsRead::read) << "a failure keeps the listing read before";
  // Skips the 30-second wait so the retry runs now. This time it holds an account, which sets
  // `accounts_seen` in the config.
  rig.memory.listing_not_before = 0;
  rig.answer = owner_only;
  rig.cycles(2);
  EXPECT_EQ(rig.started, 3);  // the retry
  EXPECT_TRUE(rig.shared->lock()->config.accounts_seen);
  rig.hold_server(true);
  rig.cycles(1);
  rig.hold_server(false);
  rig.cycles(3);
  EXPECT_EQ(rig.started, 3);  // the accounts were seen and read in this run: no more listings
}

}  // namespace
}  // namespace tessari
