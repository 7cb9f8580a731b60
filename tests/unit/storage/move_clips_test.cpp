/*
 * Tests the clip-move state machine. start_move launches a migrate pass through the spawner, and
 * advance_move reads the pass's output each round and chooses the next stage from how it ended.
 * switch_store leads on through waiting for a quiet server, a final pass, a dark restart and
 * switched. MoveBox builds a running app on a folder store with a Backblaze card picked and next
 * keys stored, and places it in a SharedApp behind a lock. Activity and statistics reach the app
 * through MoveAsking callbacks. Tests push scripted stdout and stderr lines and an exit code
 * before a round, then check the stage and the app log.
 */
#include "core/storage/move_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/server/migrate_command.hpp"
#include "core/storage/switch_store.hpp"
#include "support/running_box.hpp"
#include "support/scripted_pass.hpp"
#include "support/test_app.hpp"

namespace tessari::move_clips_test {
namespace {

using admin::ServerStats;
using testing::PassScript;

// A pass that plans two clips and copies both without failures; used wherever a pass must end
// cleanly.
const std::string planned = "migrate: plan clips=2 objects=2 bytes=200";
const std::string done_ok = "migrate: done copied=2 skipped=0 failed=0";

// A running box on a folder store with a Backblaze card picked and its keys in the next slot;
// passes come from a scripted spawner, the server's activity and statistics from the test.
struct MoveBox {
  // Its app is moved into shared at the end of the constructor; afterwards only its clock,
  // children and stored keys are used.
  testing::TestApp t;
  testing::ScriptedSpawner* spawner = nullptr;
  testing::FakeChildHost* children = nullptr;
  Paths paths;
  std::unique_ptr<SharedApp> shared;
  Activity activity = Activity::nothing();
  // An empty deque answers nullopt; a nullopt element gives the same answer.
  std::deque<std::optional<ServerStats>> stats;  // one per asking; the last one repeats
  // Counts calls to the activity callback, so tests can check how often the server is asked.
  int activity_asks = 0;

  MoveBox() {
    testing::make_running(t);
    Storage card;
    card.provider = Provider::b2;
    card.endpoint = "https://s3.eu.backblazeb2.com";
    card.bucket = "mine";
    t.app.storage.picked_card = card;
    // start_move reads both next keys; removing one makes Copy refuse before any pass starts.
    t.store(credentials::s3_access_next, "next-a");
    t.store(credentials::s3_secret_next, "next-s");
    auto sp = std::make_unique<testing::ScriptedSpawner>();
    // Pointer kept before the spawner's ownership passes into the app.
    spawner = sp.get();
    t.app.spawner = std::move(sp);
    children = t.children;
    paths = t.app.paths;
    // From here t.app is moved-from; every access to the app goes through shared->lock().
    shared = std::make_unique<SharedApp>(std::move(t.app));
  }

  MoveAsking asking() {
    MoveAsking ask;
    // Ignores the command and clock and answers whatever activity the test last set.
    ask.activity = [this](const Result<AdminCommand>&, const platform::SystemClock&) {
      ++activity_asks;
      return activity;
    };
    ask.stats = [this](const AdminCommand&) -> std::optional<ServerStats> {
      if (stats.empty()) return std::nullopt;
      auto s = stats.front();
      // Pops only while more than one answer remains, so {A, B} answers A, then B, B, B and so on.
      if (stats.size() > 1) stats.pop_front();
      return s;
    };
    return ask;
  }
  // Returns advance_move's result unchanged; some tests check whether a round reports work done.
  bool round() { return advance_move(*shared, asking()); }
  // The reference points into the shared state and is used only after the lock guard is gone.
  MoveRun& move() { return shared->lock()->storage.move; }
  MoveStage stage() { return shared->lock()->storage.move.stage; }
  std::string log() const { return testing::read_file(paths.logs / "tessari-app.log"); }
  // Holds the lock for the whole of start_move, as a button press would.
  Status copy() {
    auto app = shared->lock();
    return start_move(*app);
  }
  // The children back up after a restart, as the supervisor leaves them.
  void back_online() {
    // Sets the supervision and pass fields to the state of a server that is back online, which the
    // dark stage waits for before switching.
    auto app = shared->lock();
    app->supervision.stop = StopPhase::none;
    app->supervision.after_stop = AfterStop::stay_down;
    app->supervision.wanted = true;
    app->supervision.server.running = true;
    app->supervision.connector.running = true;
    app->pass.tunnel_up = true;
    app->pass.verdict = PassVerdict::accepted;
    app->pass.has_token = true;
  }
};

// Counts overlapping matches, because each search restarts one character after the last hit: "aaa"
// holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Checks the pass's arguments and that keys go in as S3_ACCESS_KEY, not MIGRATE_S3_ACCESS_KEY. Of
// 25 FAILED lines only the first 20 are logged, followed by a single summary line placed before
// the done line.
TEST(MoveClips, ACopyPassRunsAndLogsAtMostTwentyFailedLines) {
  MoveBox box;
  // Prepares the script the next spawned child will follow, before Copy starts that child.
  auto script = box.spawner->next();
  ASSERT_TRUE(box.copy().ok());
  EXPECT_EQ(box.stage(), MoveStage::copying);
  ASSERT_EQ(box.spawner->starts.size(), 1u);
  EXPECT_EQ(box.spawner->starts[0].args, migrate_args(box.paths.state, "s3", false));
  const auto& names = box.spawner->starts[0].env_names;
  EXPECT_NE(std::find(names.begin(), names.end(), "S3_ACCESS_KEY"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "MIGRATE_S3_ACCESS_KEY"), names.end());

  script->out.push_back("migrate: plan clips=25 objects=25 bytes=2500");
  script->out.push_back("migrate: progress clips/A/x 50/100");
  EXPECT_TRUE(box.round());
  // A first clip that is only half copied still shows moving(0).
  EXPECT_EQ(box.shared->lock()->storage.progress, MoveProgress::moving(0));
  for (int i = 0; i < 25; ++i) {
    script->out.push_back("migrate: FAILED clips/c" + std::to_string(i) + "/v.mp4: refused " +
                          std::to_string(i));
  }
  script->out.push_back("migrate: done copied=0 skipped=0 failed=25");
  // Exit code 3 with a done line reporting failures ends in incomplete; the child is dropped and
  // progress returns to none.
  script->code = 3;
  EXPECT_TRUE(box.round());
  EXPECT_EQ(box.stage(), MoveStage::incomplete);
  EXPECT_TRUE(script->dropped);
  const std::string log = box.log();
  EXPECT_EQ(count_of(log, "storage: move: migrate: FAILED"), 20u);
  EXPECT_NE(log.find("refused 19"), std::string::npos);
  EXPECT_EQ(log.find("refused 20"), std::string::npos);
  const auto summary = log.find("storage: move: \u2026 and 5 more FAILED lines");
  const auto done = log.find("storage: move: migrate: done copied=0 skipped=0 failed=25");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_LT(summary, done);
  EXPECT_EQ(count_of(log, "more FAILED lines"), 1u);
  EXPECT_EQ(box.shared->lock()->storage.progress, MoveProgress::none());
}

// While copying: a clean end gives copied, code 3 gives incomplete, and a stopped, crashed or
// dry-run pass gives stopped. In final: only a clean end with a quiet server and statistics equal
// to the baseline gives dark. Rising or missing statistics stay in final, and activity gives
// waiting. An unknown flag gives unavailable, whether its stderr line comes during the pass or at
// its end, but it is ignored on exit 0.
TEST(MoveClips, HowAPassEndDecidesTheStage) {
  // Used both as the baseline and as the statistics read after the pass, so the two compare equal.
  const ServerStats same{10, 1000, 0};
  const struct {
    const char* what;
    MoveStage from;
    std::vector<std::string> out;
    std::int32_t code;
    std::vector<std::string> err;
    std::vector<std::string> err_at_end;
    Activity activity;
    std::optional<ServerStats> after;  // statistics read after the pass
    MoveStage to;
  } cases[] = {
      {"copy done", MoveStage::copying, {planned, done_ok}, 0, {}, {}, {}, {}, MoveStage::copied},
      {"copy with failures",
       MoveStage::copying,
       {"migrate: done failed=1"},
       3,
       {},
       {},
       {},
       {},
       MoveStage::incomplete},
      {"copy stopped",
       MoveStage::copying,
       {"migrate: stopped reason=stop-file remaining=1"},
       0,
       {},
       {},
       {},
       {},
       MoveStage::stopped},
      {"copy crashed",
       MoveStage::copying,
       {planned},
       137,
       {"panic"},
       {},
       {},
       {},
       MoveStage::stopped},
      {"copy dry run",
       MoveStage::copying,
       {"migrate: --dry-run:"},
       0,
       {},
       {},
       {},
       {},
       MoveStage::stopped},
      {"unknown options",
       MoveStage::copying,
       {},
       2,
       {"flag provided but not defined: -to"},
       {},
       {},
       {},
       MoveStage::unavailable},
      {"unknown options written as it ended",
       MoveStage::copying,
       {},
       2,
       {},
       {"flag provided but not defined: -to"},
       {},
       {},
       MoveStage::unavailable},
      {"exit 0 does not read the errors",
       MoveStage::copying,
       {done_ok},
       0,
       {"flag provided but not defined"},
       {},
       {},
       {},
       MoveStage::copied},
      {"final, quiet and unchanged: switched",
       MoveStage::final,
       {planned, done_ok},
       0,
       {},
       {},
       Activity::nothing(),
       same,
       MoveStage::dark},
      {"final with failures",
       MoveStage::final,
       {"migrate: done failed=2"},
       3,
       {},
       {},
       Activity::nothing(),
       same,
       MoveStage::incomplete},
      {"final stopped",
       MoveStage::final,
       {"migrate: stopped reason= remaining=1"},
       0,
       {},
       {},
       Activity::nothing(),
       same,
       MoveStage::incomplete},
      {"final crashed",
       MoveStage::final,
       {planned},
       137,
       {},
       {},
       Activity::nothing(),
       same,
       MoveStage::incomplete},
      {"final into the live store",
       MoveStage::final,
       {},
       1,
       {"x is the store this instance already uses"},
       {},
       Activity::nothing(),
       same,
       MoveStage::unavailable},
      {"final, then busy",
       MoveStage::final,
       {done_ok},
       0,
       {},
       {},
       Activity::upload_arriving(),
       std::nullopt,
       MoveStage::waiting},
      {"final, clips arrived",
       MoveStage::final,
       {done_ok},
       0,
       {},
       {},
       Activity::nothing(),
       ServerStats{11, 1100, 0},
       MoveStage::final},
      {"final, statistics missing",
       MoveStage::final,
       {done_ok},
       0,
       {},
       {},
       Activity::nothing(),
       std::nullopt,
       MoveStage::final},
  };
  for (const auto& c : cases) {
    MoveBox box;
    auto script = box.spawner->next();
    ASSERT_TRUE(box.copy().ok()) << c.what;
    // Copy always starts in copying; final cases force the stage and set the baseline afterwards.
    if (c.from == MoveStage::final) {
      auto app = box.shared->lock();
      app->storage.move.stage = MoveStage::final;
      app->storage.move.baseline = same;
    }
    for (const auto& line : c.out) script->out.push_back(line);
    for (const auto& line : c.err) script->err.push_back(line);
    script->err_at_end = c.err_at_end;
    script->code = c.code;
    box.activity = c.activity;
    // A single answer, which repeats for every ask in this round.
    box.stats = {c.after};
    EXPECT_TRUE(box.round()) << c.what;
    EXPECT_EQ(box.stage(), c.to) << c.what;
  }
}

// stderr read while the pass still runs is kept, and it decides the outcome when the exit code
// arrives a round later.
TEST(MoveClips, ErrorLinesOfEarlierRoundsStillDecideTheEnd) {
  MoveBox box;
  auto script = box.spawner->next();
  ASSERT_TRUE(box.copy().ok());
  script->err.push_back("flag provided but not defined: -stop-file");
  box.round();
  EXPECT_EQ(box.stage(), MoveStage::copying) << "still running";
  script->code = 2;
  box.round();
  EXPECT_EQ(box.stage(), MoveStage::unavailable);
}

// In final, a round whose pass has not ended returns false and asks no activity. The next round
// sees the end, asks activity once and goes dark.
TEST(MoveClips, AFinalPassEndingBetweenTheLooksIsJudgedNextRound) {
  MoveBox box;
  auto script = box.spawner->next();
  ASSERT_TRUE(box.copy().ok());
  {
    auto app = box.shared->lock();
    app->storage.move.stage = MoveStage::final;
    app->storage.move.baseline = ServerStats{1, 1, 0};
  }
  box.stats = {ServerStats{1, 1, 0}};
  EXPECT_FALSE(box.round());
  EXPECT_EQ(box.activity_asks, 0);
  script->out.push_back(done_ok);
  script->code = 0;
  box.round();
  EXPECT_EQ(box.stage(), MoveStage::dark) << "the first look saw the end";
  EXPECT_EQ(box.activity_asks, 1);
}

TEST(MoveClips, TheSwitchWaitsForAQuietServerAndRepeatsTheFinalPassAtMostThreeTimes) {
  MoveBox box;
  // The first child is scripted to exit 0 before Copy spawns it.
  box.spawner->next()->code = 0;
  ASSERT_TRUE(box.copy().ok());
  box.spawner->last->out.push_back(done_ok);
  box.round();
  ASSERT_EQ(box.stage(), MoveStage::copied);
  {
    auto app = box.shared->lock();
    // Switching from copied goes to waiting and shows the provider's display name in the progress.
    ASSERT_TRUE(switch_store(*app));
    EXPECT_EQ(app->storage.move.stage, MoveStage::waiting);
    EXPECT_EQ(app->storage.progress, MoveProgress::switching("Backblaze B2"));
  }
  box.activity = Activity::making(2);
  box.t.clock->now_ms = 1000;
  EXPECT_TRUE(box.round());
  EXPECT_EQ(box.move().said, activity_text(Activity::making(2)));
  // A busy answer at 1000 ms schedules the next quiet check for 1000 + 5000 = 6000.
  EXPECT_EQ(box.move().next_quiet_check, 6000u);
  box.t.clock->now_ms = 5999;
  box.round();
  EXPECT_EQ(box.activity_asks, 1) << "asked at most every 5 s";

  // Quiet: the first final pass; then clips keep arriving, pass after pass.
  box.activity = Activity::nothing();
  box.t.clock->now_ms = 6000;
  std::uint64_t clips = 10;
  // The statistics read when the final pass starts become its baseline: 10 clips.
  box.stats = {ServerStats{clips, 100, 0}};
  box.round();
  ASSERT_EQ(box.stage(), MoveStage::final);
  EXPECT_EQ(box.move().baseline, (ServerStats{10, 100, 0}));
  for (int pass = 0; pass < 4; ++pass) {
    // Each pass ends with one more clip than the baseline (11 to 14). Three passes are repeated,
    // and the fourth rise gives up as incomplete.
    box.stats = {ServerStats{++clips, 100, 0}};
    box.spawner->last->out.push_back(done_ok);
    box.spawner->last->code = 0;
    box.round();
  }
  EXPECT_EQ(box.stage(), MoveStage::incomplete);
  EXPECT_EQ(box.spawner->starts.size(), 5u) << "the copy, the final pass and three repeats";
  const std::string log = box.log();
  EXPECT_EQ(count_of(log, "storage: move: clips arrived during the final pass; one more pass"), 3u);
  EXPECT_EQ(count_of(log, "storage: move: not switched: clips kept arriving during the final pass"),
            1u);
  EXPECT_EQ(box.shared->lock()->config.storage.provider, Provider::local) << "not switched";
}

// A quiet final pass with unchanged statistics writes the switch into config and asks for a
// restart. It stays dark until the server is back, then clears the picked card and live_free and
// wants a storage check.
TEST(MoveClips, DarkUntilOnlineThenThePickedCardIsForgotten) {
  MoveBox box;
  ASSERT_TRUE(box.copy().ok());
  {
    auto app = box.shared->lock();
    app->storage.move.stage = MoveStage::final;
    app->storage.move.baseline = ServerStats{3, 30, 0};
    // Set so the test can see the switch clear live_free and set check_wanted again.
    app->storage.live_free = 5;
    app->storage.check_wanted = false;
  }
  box.stats = {ServerStats{3, 30, 0}};
  box.spawner->last->out = {planned, done_ok};
  box.spawner->last->code = 0;
  box.round();
  ASSERT_EQ(box.stage(), MoveStage::dark);
  {
    auto app = box.shared->lock();
    EXPECT_EQ(app->config.storage.provider, Provider::b2);
    // Taken from the planned line's clips=2; the store moved from is recorded as "local".
    EXPECT_EQ(app->config.last_move.clips, 2u);
    EXPECT_EQ(app->config.last_move.from, "local");
    EXPECT_EQ(app->supervision.after_stop, AfterStop::restart);
    EXPECT_EQ(app->storage.progress, MoveProgress::switching("Backblaze B2"));
  }
  box.round();
  EXPECT_EQ(box.stage(), MoveStage::dark) << "the server is not online yet";
  box.back_online();
  EXPECT_TRUE(box.round());
  auto app = box.shared->lock();
  EXPECT_EQ(app->storage.move.stage, MoveStage::switched);
  EXPECT_FALSE(app->storage.picked_card);
  EXPECT_FALSE(app->storage.live_free);
  EXPECT_TRUE(app->storage.check_wanted);
  EXPECT_EQ(app->storage.progress, MoveProgress::none());
}

// Once dark, Copy or Switch, with or without an install under way, succeeds without starting a
// pass or changing the stage. The switch then finishes and cleans up, and pressing again after
// switched still starts nothing.
TEST(MoveClips, ALateCopyOrSwitchLeavesAMadeSwitchToItsCleanUp) {
  const struct {
    const char* what;
    bool switch_pressed;
    bool installing;
  } cases[] = {
      {"Copy while an update installs", false, true},
      {"Switch while an update installs", true, true},
      {"Copy", false, false},
      {"Switch", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveBox box;
    ASSERT_TRUE(box.copy().ok());
    {
      auto app = box.shared->lock();
      app->storage.move.stage = MoveStage::final;
      app->storage.move.baseline = ServerStats{3, 30, 0};
    }
    box.stats = {ServerStats{3, 30, 0}};
    box.spawner->last->out = {planned, done_ok};
    box.spawner->last->code = 0;
    box.round();
    ASSERT_EQ(box.stage(), MoveStage::dark);
    const std::size_t passes = box.spawner->starts.size();
    const auto press = [&] {
      auto app = box.shared->lock();
      // All four update flags set make an install appear to be under way while the button is
      // pressed.
      if (c.installing) testing::set_update_flags(app->update, true, true, true, true);
      const Status pressed = c.switch_pressed ? switch_store(*app) : start_move(*app);
      EXPECT_TRUE(pressed) << pressed.error();
      // Cleared so that later rounds are not held back by the install.
      app->update.phase = update::UpdatePhase::quiet();  // the install is over
    };
    press();
    EXPECT_EQ(box.stage(), MoveStage::dark);
    EXPECT_EQ(box.spawner->starts.size(), passes) << "no pass to the store switched to";
    box.back_online();
    EXPECT_TRUE(box.round());
    EXPECT_EQ(box.stage(), MoveStage::switched);
    EXPECT_FALSE(box.shared->lock()->storage.picked_card) << "the clean-up ran";
    press();
    EXPECT_EQ(box.stage(), MoveStage::switched);
    EXPECT_EQ(box.spawner->starts.size(), passes);
  }
}

// While a set-up for the same provider is making its key, both buttons answer "not now", and
// nothing changes, spawns or is logged.
TEST(MoveClips, CopyAndSwitchWaitWhileASetUpIsAboutToReplaceTheCard) {
  for (const bool switch_pressed : {false, true}) {
    MoveBox box;
    {
      auto app = box.shared->lock();
      app->storage.move.stage = MoveStage::copied;
      app->storage.setup.provider = Provider::b2;
      app->storage.setup.step = SetupStep::making_key;
    }
    // Only text logged after this point is checked.
    const std::size_t log_before = box.log().size();
    {
      auto app = box.shared->lock();
      const Status pressed = switch_pressed ? switch_store(*app) : start_move(*app);
      ASSERT_FALSE(pressed);
      EXPECT_EQ(pressed.error(), "not now");
    }
    EXPECT_EQ(box.stage(), MoveStage::copied);
    EXPECT_TRUE(box.spawner->starts.empty());
    EXPECT_EQ(box.log().substr(log_before), "");
  }
}

// Copy refuses with no card, with a missing next secret, or when the spawner refuses; the spawner
// case still logs the start first. During an install Copy succeeds but only sets not_now. A second
// Copy drops the running pass. Stop writes the stop file and leaves the stage to the pass.
TEST(MoveClips, CopyStopAndTheirRefusals) {
  {
    MoveBox box;
    box.shared->lock()->storage.picked_card.reset();
    EXPECT_EQ(box.copy().error(), "no card is picked");
    EXPECT_EQ(box.stage(), MoveStage::none);
  }
  {
    MoveBox box;
    (void)box.shared->lock()->credentials->remove(credentials::s3_secret_next);
    EXPECT_EQ(box.copy().error(), "nothing is stored under Tessari/s3-secret-next");
    EXPECT_TRUE(box.spawner->starts.empty());
  }
  {
    MoveBox box;
    box.spawner->refuse = "No such file or directory (os error 2)";
    EXPECT_EQ(box.copy().error(), "No such file or directory (os error 2)");
    EXPECT_NE(box.log().find("storage: move: a migrate pass to s3 started"), std::string::npos);
    EXPECT_EQ(box.stage(), MoveStage::none);
  }
  {
    MoveBox box;
    testing::set_update_flags(box.shared->lock()->update, true, true, true, true);
    EXPECT_TRUE(box.copy().ok());
    EXPECT_EQ(box.stage(), MoveStage::not_now);
    EXPECT_TRUE(box.spawner->starts.empty());
  }
  {
    MoveBox box;
    auto first = box.spawner->next();
    ASSERT_TRUE(box.copy().ok());
    // A stop file left from before; the second Copy removes it before starting its pass.
    testing::write_file(box.paths.state / "move.stop", "stop\n");
    ASSERT_TRUE(box.copy().ok());
    EXPECT_TRUE(first->dropped) << "a second Copy ends the running pass";
    EXPECT_FALSE(std::filesystem::exists(box.paths.state / "move.stop"));
    {
      auto app = box.shared->lock();
      ASSERT_TRUE(stop_move(*app).ok());
    }
    EXPECT_EQ(testing::read_file(box.paths.state / "move.stop"), "stop\n");
    EXPECT_EQ(box.stage(), MoveStage::copying) << "Stop leaves the stage to the pass";
  }
  {
    MoveBox box;
    box.shared->lock()->storage.move.stage = MoveStage::waiting;
    testing::set_update_flags(box.shared->lock()->update, true, true, true, true);
    EXPECT_TRUE(box.round());
    EXPECT_EQ(box.stage(), MoveStage::not_now);
  }
}

// A pass already running when Copy or Switch meets an install keeps being read: its lines are
// logged and its end is taken. The stage stays not_now, and move_due_at reports nothing due once
// it is done.
TEST(MoveClips, APassRunningWhenCopyOrSwitchMeetsAnInstallIsStillReadToItsEnd) {
  for (const bool switch_pressed : {false, true}) {
    MoveBox box;
    auto script = box.spawner->next();
    ASSERT_TRUE(box.copy().ok());
    script->out.push_back(planned);
    EXPECT_TRUE(box.round());
    {
      auto app = box.shared->lock();
      testing::set_update_flags(app->update, true, true, true, true);
      if (switch_pressed) {
        ASSERT_TRUE(switch_store(*app));
      } else {
        ASSERT_TRUE(start_move(*app).ok());
      }
      EXPECT_EQ(app->storage.move.stage, MoveStage::not_now);
      // While the pass runs, move_due_at answers the time passed in, 1000, so it is read again at
      // once.
      EXPECT_EQ(move_due_at(*app, 1000), 1000u) << "its pass still runs";
    }
    // The pass goes on: its lines are read and logged, not left to pile up.
    script->out.push_back("migrate: FAILED clips/A/v.mp4: refused");
    EXPECT_TRUE(box.round());
    EXPECT_TRUE(script->out.empty());
    EXPECT_NE(box.log().find("storage: move: migrate: FAILED clips/A/v.mp4: refused"),
              std::string::npos);
    script->out.push_back("migrate: done copied=1 skipped=0 failed=1");
    script->code = 3;
    EXPECT_TRUE(box.round());
    EXPECT_TRUE(script->dropped) << "its end is taken";
    EXPECT_EQ(box.stage(), MoveStage::not_now) << "the stage says what was answered";
    EXPECT_EQ(move_due_at(*box.shared->lock(), 1000), std::nullopt) << "nothing left to read";
    EXPECT_NE(box.log().find("storage: move: migrate: done copied=1 skipped=0 failed=1"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tessari::move_clips_test
