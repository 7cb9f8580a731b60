/*
 * Tests the supervisor's start, stop, restart and quit requests by driving them against a
 * `TestApp` whose fake clock, children and port probe the tests set directly. `stop_children`
 * interrupts the connector before the server and sets a deadline from the fake clock.
 * `start_children` clears the previous run's history and ends stale copies of the app's own
 * programs that still hold ports. `on_children_stopped` turns the request that was pending into at
 * most one queued action. The tests also check that a quit, once asked for, outlives every later
 * caller.
 */
#include "core/supervisor/supervisor_control.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/platform/hidden_run.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::TestApp;

// With both children running, only the connector is interrupted at first. The deadline is the
// current time plus the connector's grace: 1000 + 15000 = 16000.
TEST(StopChildren, StopsTheConnectorFirstThenTheServer) {
  TestApp t;
  t.clock->now_ms = 1000;
  t.children->set_running(ChildKind::connector);
  t.children->set_running(ChildKind::server);
  t.app.supervision.wanted = true;
  stop_children(t.app);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::stopping_connector);
  EXPECT_EQ(t.app.supervision.stop_deadline, 16000u);
  EXPECT_EQ(t.children->entries[ChildKind::connector].interrupts, 1);
  EXPECT_EQ(t.children->entries[ChildKind::server].interrupts, 0);
  EXPECT_FALSE(t.app.supervision.wanted);

  // A second stop while one is under way changes nothing.
  t.clock->now_ms = 5000;
  // A stop that is already under way keeps its first deadline and sends no second interrupt, even
  // though the clock has moved to 5000.
  stop_children(t.app);
  EXPECT_EQ(t.app.supervision.stop_deadline, 16000u);
  EXPECT_EQ(t.children->entries[ChildKind::connector].interrupts, 1);
}

// With only the server running, the stop skips the connector phase. The deadline uses the server's
// longer grace: 10 + 40000 = 40010.
TEST(StopChildren, GoesToTheServerOrStraightToStopped) {
  TestApp t;
  t.clock->now_ms = 10;
  t.children->set_running(ChildKind::server);
  stop_children(t.app);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::stopping_server);
  EXPECT_EQ(t.app.supervision.stop_deadline, 40010u);

  // With no child running, the stop is complete at once.
  TestApp idle;
  stop_children(idle.app);
  EXPECT_EQ(idle.app.supervision.stop, StopPhase::stopped);
}

// Fills every piece of state that `start_children` has to clear, so that each assertion below
// shows a reset rather than a default.
TEST(StartChildren, ArmsAndForgetsTheHistory) {
  TestApp t;
  t.clock->now_ms = 777;
  t.app.supervision.stop = StopPhase::settled;
  t.app.supervision.after_stop = AfterStop::restart;
  t.app.supervision.server.hold = HoldReason::crash_loop;
  t.app.supervision.server.exit_times = {1, 2, 3};
  t.app.supervision.connector.attempts = 4;
  t.app.pass.verdict = PassVerdict::refused;
  t.app.pass.bad_build = t.app.pass.tunnel_up = t.app.pass.attached = t.app.supervision.updating =
      true;
  start_children(t.app);
  EXPECT_TRUE(t.app.supervision.wanted);
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::stay_down);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::none);
  EXPECT_EQ(t.app.supervision.server, ChildRecord{});
  EXPECT_EQ(t.app.supervision.connector, ChildRecord{});
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::none);
  EXPECT_FALSE(t.app.pass.bad_build || t.app.pass.tunnel_up || t.app.pass.attached ||
               t.app.supervision.updating);
  // The outage clock restarts at the moment of the start, which is 777 on the fake clock.
  EXPECT_EQ(t.app.pass.unreachable_since, 777u);
  // Every companion program is missing from the empty install folder.
  EXPECT_EQ(t.app.supervision.missing_programs,
            (std::vector<std::string>{"tessari-server.exe", "tessari-pass-edge.exe",
                                      "cloudflared.exe", "ffmpeg.exe", "ffprobe.exe"}));
}

TEST(Requests, QuitDuringARestartWinsAndIsQueuedOnce) {
  TestApp t;
  t.children->set_running(ChildKind::server);
  // `request_restart` records the restart as the step to take after the stop.
  request_restart(t.app);
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::restart);
  request_quit(t.app);
  EXPECT_NE(t.app.supervision.after_stop, AfterStop::restart);
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::quit);
  std::vector<RoundAction> actions;
  // A second call after the stop has settled must not queue the quit again.
  on_children_stopped(t.app, actions);
  on_children_stopped(t.app, actions);
  EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::quit, {}}}));
}

// Whatever ends after a quit (a restore, a set-up, an install, a check, a saved setting, the
// Start command) leaves the children down and the quit to be taken, once.
TEST(Requests, NothingThatEndsAfterAQuitTakesItBack) {
  // Each caller is something that might finish after a quit has been requested. Each one is run
  // twice to show that repeating it changes nothing either.
  const struct {
    const char* caller;
    std::function<void(App&)> call;
  } callers[] = {
      {"start_children", [](App& app) { start_children(app); }},
      {"request_restart", [](App& app) { EXPECT_FALSE(request_restart(app)); }},
      {"restart_on_saved",
       [](App& app) { EXPECT_EQ(restart_on_saved(app, "the new cap"), SavedRestart::not_asked); }},
      {"request_stop", [](App& app) { request_stop(app); }},
      {"the restore's end",
       [](App& app) {
         app.storage.restoring = false;
         start_children(app);
       }},
  };
  for (const auto& c : callers) {
    // Both cases are needed: with children down the stop ends at once, and with children up it is
    // still in progress.
    for (const bool running : {false, true}) {
      SCOPED_TRACE(std::string(c.caller) + (running ? ", children running" : ", children down"));
      TestApp t;
      if (running) {
        t.children->set_running(ChildKind::connector);
        t.children->set_running(ChildKind::server);
      }
      start_children(t.app);
      request_quit(t.app);
      // The stop phase reached by the quit, which the callers must leave unchanged.
      const StopPhase stop = t.app.supervision.stop;
      c.call(t.app);
      c.call(t.app);
      EXPECT_EQ(t.app.supervision.after_stop, AfterStop::quit);
      EXPECT_FALSE(t.app.supervision.wanted);
      EXPECT_EQ(t.app.supervision.stop, stop);
      // The connector gets exactly one interrupt, from the quit itself, and none from the callers.
      EXPECT_EQ(t.children->entries[ChildKind::connector].interrupts, running ? 1 : 0);

      // The stop ends: its final step is the quit, taken once, and the caller again after it
      // changes nothing.
      t.app.supervision.stop = StopPhase::stopped;
      std::vector<RoundAction> actions;
      on_children_stopped(t.app, actions);
      c.call(t.app);
      on_children_stopped(t.app, actions);
      EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::quit, {}}}));
      // After the final step the stop is settled, so the later `on_children_stopped` queues
      // nothing.
      EXPECT_EQ(t.app.supervision.stop, StopPhase::settled);
      EXPECT_FALSE(t.app.supervision.wanted);
    }
  }
}

// The quit ends the hidden runs of its own App, under way and later, and no other App's: apps
// that share a process (the tests) start from a clean list.
TEST(Requests, TheQuitEndsTheHiddenRunsOfItsOwnAppOnly) {
  // Runs a shell script through the app's own list of hidden runs and returns its exit code, or -1
  // if the run could not be made.
  const auto code = [](App& app, const char* script) {
    const auto out = platform::run_hidden("/bin/sh", {"-c", script}, {}, app.hidden_runs.get());
    return out.ok() ? out->code : -1;
  };
  TestApp quitting;
  TestApp other;
  request_quit(quitting.app);
  // The quit has already been requested, so even a run started afterwards is ended. 137 is the
  // code a shell reports for a process ended by signal 9.
  EXPECT_EQ(code(quitting.app, "/bin/sleep 120"), 137);
  // Another App in the same process, and one created after the quit, still run their scripts
  // normally.
  EXPECT_EQ(code(other.app, "exit 0"), 0);
  TestApp later;
  EXPECT_EQ(code(later.app, "exit 0"), 0);
}

// Nothing is running, so the restart reaches `stopped` immediately. It also clears the pass
// verdict and the bad-build flag.
TEST(Requests, ARestartStartsAgainWhenTheChildrenAreGone) {
  TestApp t;
  t.app.pass.verdict = PassVerdict::accepted;
  t.app.pass.bad_build = true;
  request_restart(t.app);
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::none);
  EXPECT_FALSE(t.app.pass.bad_build);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::stopped);
  std::vector<RoundAction> actions;
  // When the stop ends, the restart starts the children again and logs that it is doing so.
  on_children_stopped(t.app, actions);
  EXPECT_EQ(actions,
            (std::vector<RoundAction>{
                {RoundAction::Kind::log, "supervisor: starting again on the saved values"}}));
  EXPECT_TRUE(t.app.supervision.wanted);
  EXPECT_EQ(t.app.supervision.stop, StopPhase::none);
}

TEST(Requests, APlainStopStaysStoppedAndQueuesTheInstallOnce) {
  TestApp t;
  t.app.supervision.after_stop = AfterStop::restart;
  // A plain stop replaces a pending restart with staying down.
  request_stop(t.app);
  EXPECT_NE(t.app.supervision.after_stop, AfterStop::restart);
  std::vector<RoundAction> actions;
  // Three calls produce a single install action, because the first call settles the stop.
  for (int i = 0; i < 3; ++i) on_children_stopped(t.app, actions);
  EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::install, {}}}));
  EXPECT_EQ(t.app.supervision.stop, StopPhase::settled);
  EXPECT_FALSE(t.app.supervision.wanted);
}

// The full path of a program inside the install folder, matching how the probe reports an owner
// that belongs to this app.
std::string own(const TestApp& t, const char* name) {
  return (t.app.paths.app_dir / name).string();
}

// Port 8470 is held by this app's server, 8082 by its cloudflared, and 8081 by a foreign program.
// Only the two owned by this app are ended, in the order shown by the notes.
TEST(StartChildren, EndsStaleCopiesOfOurOwnProgramsOnly) {
  TestApp t;
  t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  t.probe->taken[8470] = platform::PortOwner{4242, own(t, "tessari-server.exe")};
  t.probe->taken[8081] = platform::PortOwner{5000, "/usr/bin/nginx"};
  t.probe->taken[8082] = platform::PortOwner{6000, own(t, "cloudflared.exe")};
  start_children(t.app);
  ASSERT_EQ(t.children->ended_stale.size(), 2u);
  EXPECT_EQ(t.children->ended_stale[0],
            (std::pair<std::uint32_t, std::string>{6000, own(t, "cloudflared.exe")}));
  EXPECT_EQ(t.children->ended_stale[1].first, 4242u);
  EXPECT_EQ(t.app.supervision.start_notes,
            (std::vector<std::string>{
                "ended a previous Tessari's cloudflared.exe (pid 6000) that still held 8082",
                "ended a previous Tessari's tessari-server.exe (pid 4242) that still held 8470"}));
  // The foreign program keeps its port busy.
  ASSERT_EQ(t.app.supervision.busy_ports.size(), 1u);
  EXPECT_EQ(t.app.supervision.busy_ports[0].port, 8081);
}

// One process holding both pass ports is ended once and produces one note, which frees both ports.
TEST(StartChildren, OneStaleProcessOnBothPassPortsIsEndedOnce) {
  TestApp t;
  t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  t.probe->taken[8081] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  t.probe->taken[8082] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  start_children(t.app);
  EXPECT_EQ(t.children->ended_stale.size(), 1u);
  EXPECT_TRUE(t.app.supervision.busy_ports.empty());
  EXPECT_EQ(t.app.supervision.start_notes.size(), 1u);
}

// Stale processes are ended only when no child is running. If ending fails, the port stays busy
// and no note is written.
TEST(StartChildren, LeavesPortsAloneWhileAChildRunsOrWhenEndingFails) {
  TestApp t;
  t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  t.probe->taken[8081] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  t.children->set_running(ChildKind::server);
  start_children(t.app);
  EXPECT_TRUE(t.children->ended_stale.empty());
  EXPECT_EQ(t.app.supervision.busy_ports.size(), 1u);

  TestApp f;
  f.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  f.probe->taken[8081] = platform::PortOwner{77, own(f, "tessari-pass-edge.exe")};
  f.children->stale_error = "still running";
  start_children(f.app);
  EXPECT_EQ(f.app.supervision.busy_ports.size(), 1u);
  EXPECT_TRUE(f.app.supervision.start_notes.empty());
}

// With no pass token stored, a foreign owner of a pass port is not reported as busy.
TEST(StartChildren, WithoutATokenThePassPortsDoNotMatter) {
  TestApp t;
  t.probe->taken[8081] = platform::PortOwner{5000, "/usr/bin/nginx"};
  start_children(t.app);
  EXPECT_FALSE(t.app.pass.has_token);
  EXPECT_TRUE(t.app.supervision.busy_ports.empty());
}

}  // namespace
}  // namespace tessari
