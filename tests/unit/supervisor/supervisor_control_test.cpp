#include "core/supervisor/supervisor_control.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::TestApp;

TEST(NewSupervisor, ReadsTheTokenAndTheThemeAndStartsEmpty) {
  TestApp t;
  t.store("pass-token", "tsp_0123456789abcdefghij");
  SupervisorState s = new_supervisor(std::move(t.app.host), std::move(t.app.clock),
                                     std::move(t.app.probe), std::move(t.app.credentials),
                                     std::make_unique<platform::FixedSystemTheme>(0), Config{},
                                     t.app.paths, {});
  EXPECT_TRUE(s.has_pass_token);
  EXPECT_TRUE(s.dark);
  EXPECT_EQ(s.instance, ChildRecord{});
  EXPECT_EQ(s.stop_phase, StopPhase::none);
  EXPECT_FALSE(s.run_wanted);
  EXPECT_EQ(s.timing.crash_limit, 5u);
  EXPECT_EQ(s.timing.instance_stop_ms, 40000u);
}

TEST(StopChildren, StopsTheSidecarFirstThenTheInstance) {
  TestApp t;
  t.clock->now_ms = 1000;
  t.host->set_running(ChildKind::Sidecar);
  t.host->set_running(ChildKind::Instance);
  t.app.run_wanted = true;
  stop_children(t.app);
  EXPECT_EQ(t.app.stop_phase, StopPhase::stopping_sidecar);
  EXPECT_EQ(t.app.stop_deadline, 16000u);
  EXPECT_EQ(t.host->children[ChildKind::Sidecar].breaks, 1);
  EXPECT_EQ(t.host->children[ChildKind::Instance].breaks, 0);
  EXPECT_FALSE(t.app.run_wanted);

  // A second stop while one is under way changes nothing.
  t.clock->now_ms = 5000;
  stop_children(t.app);
  EXPECT_EQ(t.app.stop_deadline, 16000u);
  EXPECT_EQ(t.host->children[ChildKind::Sidecar].breaks, 1);
}

TEST(StopChildren, GoesToTheInstanceOrStraightToStopped) {
  TestApp t;
  t.clock->now_ms = 10;
  t.host->set_running(ChildKind::Instance);
  stop_children(t.app);
  EXPECT_EQ(t.app.stop_phase, StopPhase::stopping_instance);
  EXPECT_EQ(t.app.stop_deadline, 40010u);

  TestApp idle;
  stop_children(idle.app);
  EXPECT_EQ(idle.app.stop_phase, StopPhase::stopped);
}

TEST(StartChildren, ArmsAndForgetsTheHistory) {
  TestApp t;
  t.clock->now_ms = 777;
  t.app.stop_phase = StopPhase::stopping_sidecar;
  t.app.quit_requested = t.app.restart_requested = t.app.final_action_queued = true;
  t.app.instance.hold = HoldReason::crash_loop;
  t.app.instance.exit_times = {1, 2, 3};
  t.app.sidecar.attempts = 4;
  t.app.verdict = PassVerdict::refused;
  t.app.bad_build = t.app.tunnel_up = t.app.pass_attached = t.app.updating = true;
  start_children(t.app);
  EXPECT_TRUE(t.app.run_wanted);
  EXPECT_FALSE(t.app.quit_requested || t.app.restart_requested || t.app.final_action_queued);
  EXPECT_EQ(t.app.stop_phase, StopPhase::none);
  EXPECT_EQ(t.app.instance, ChildRecord{});
  EXPECT_EQ(t.app.sidecar, ChildRecord{});
  EXPECT_EQ(t.app.verdict, PassVerdict::none);
  EXPECT_FALSE(t.app.bad_build || t.app.tunnel_up || t.app.pass_attached || t.app.updating);
  EXPECT_EQ(t.app.unreachable_since, 777u);
  // Every companion program is missing from the empty install folder.
  EXPECT_EQ(t.app.missing_helpers,
            (std::vector<std::string>{"tessari-server.exe", "tessari-pass-edge.exe",
                                      "cloudflared.exe", "ffmpeg.exe", "ffprobe.exe"}));
}

TEST(Requests, QuitDuringARestartWinsAndIsQueuedOnce) {
  TestApp t;
  t.host->set_running(ChildKind::Instance);
  request_restart(t.app);
  EXPECT_TRUE(t.app.restart_requested);
  request_quit(t.app);
  EXPECT_FALSE(t.app.restart_requested);
  EXPECT_TRUE(t.app.quit_requested);
  std::vector<RoundAction> actions;
  on_children_stopped(t.app, actions);
  on_children_stopped(t.app, actions);
  EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::quit, {}}}));
}

TEST(Requests, ARestartStartsAgainWhenTheChildrenAreGone) {
  TestApp t;
  t.app.verdict = PassVerdict::accepted;
  t.app.bad_build = true;
  request_restart(t.app);
  EXPECT_EQ(t.app.verdict, PassVerdict::none);
  EXPECT_FALSE(t.app.bad_build);
  EXPECT_EQ(t.app.stop_phase, StopPhase::stopped);
  std::vector<RoundAction> actions;
  on_children_stopped(t.app, actions);
  EXPECT_EQ(actions, (std::vector<RoundAction>{
                         {RoundAction::Kind::log, "supervisor: starting again on the saved values"}}));
  EXPECT_TRUE(t.app.run_wanted);
  EXPECT_EQ(t.app.stop_phase, StopPhase::none);
}

TEST(Requests, APlainStopStaysStoppedAndQueuesTheInstallOnce) {
  TestApp t;
  t.app.restart_requested = true;
  request_stop(t.app);
  EXPECT_FALSE(t.app.restart_requested);
  std::vector<RoundAction> actions;
  for (int i = 0; i < 3; ++i) on_children_stopped(t.app, actions);
  EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::install, {}}}));
  EXPECT_EQ(t.app.stop_phase, StopPhase::stopped);
  EXPECT_FALSE(t.app.run_wanted);
}

std::string own(const TestApp& t, const char* name) { return (t.app.paths.app_dir / name).string(); }

TEST(StartChildren, EndsStaleCopiesOfOurOwnProgramsOnly) {
  TestApp t;
  t.store("pass-token", "tsp_0123456789abcdefghij");
  t.probe->taken[8470] = platform::PortOwner{4242, own(t, "tessari-server.exe")};
  t.probe->taken[8081] = platform::PortOwner{5000, "/usr/bin/nginx"};
  t.probe->taken[8082] = platform::PortOwner{6000, own(t, "cloudflared.exe")};
  start_children(t.app);
  ASSERT_EQ(t.host->ended_stale.size(), 2u);
  EXPECT_EQ(t.host->ended_stale[0], (std::pair<std::uint32_t, std::string>{6000, own(t, "cloudflared.exe")}));
  EXPECT_EQ(t.host->ended_stale[1].first, 4242u);
  EXPECT_EQ(t.app.start_notes,
            (std::vector<std::string>{
                "ended a previous Tessari's cloudflared.exe (pid 6000) that still held 8082",
                "ended a previous Tessari's tessari-server.exe (pid 4242) that still held 8470"}));
  // The foreign program keeps its port busy.
  ASSERT_EQ(t.app.busy_ports.size(), 1u);
  EXPECT_EQ(t.app.busy_ports[0].port, 8081);
}

TEST(StartChildren, OneStaleProcessOnBothPassPortsIsEndedOnce) {
  TestApp t;
  t.store("pass-token", "tsp_0123456789abcdefghij");
  t.probe->taken[8081] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  t.probe->taken[8082] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  start_children(t.app);
  EXPECT_EQ(t.host->ended_stale.size(), 1u);
  EXPECT_TRUE(t.app.busy_ports.empty());
  EXPECT_EQ(t.app.start_notes.size(), 1u);
}

TEST(StartChildren, LeavesPortsAloneWhileAChildRunsOrWhenEndingFails) {
  TestApp t;
  t.store("pass-token", "tsp_0123456789abcdefghij");
  t.probe->taken[8081] = platform::PortOwner{77, own(t, "tessari-pass-edge.exe")};
  t.host->set_running(ChildKind::Instance);
  start_children(t.app);
  EXPECT_TRUE(t.host->ended_stale.empty());
  EXPECT_EQ(t.app.busy_ports.size(), 1u);

  TestApp f;
  f.store("pass-token", "tsp_0123456789abcdefghij");
  f.probe->taken[8081] = platform::PortOwner{77, own(f, "tessari-pass-edge.exe")};
  f.host->stale_error = "still running";
  start_children(f.app);
  EXPECT_EQ(f.app.busy_ports.size(), 1u);
  EXPECT_TRUE(f.app.start_notes.empty());
}

TEST(StartChildren, WithoutATokenThePassPortsDoNotMatter) {
  TestApp t;
  t.probe->taken[8081] = platform::PortOwner{5000, "/usr/bin/nginx"};
  start_children(t.app);
  EXPECT_FALSE(t.app.has_pass_token);
  EXPECT_TRUE(t.app.busy_ports.empty());
}

}  // namespace
}  // namespace tessari
