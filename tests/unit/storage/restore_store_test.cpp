/*
 * Tests restore_from_store, which stops the supervised server through the SharedApp lock, runs the
 * restore job while the server is down, then starts it again. RestoreBox moves a running TestApp
 * into a SharedApp and scripts both jobs. Pause marks the stop finished after stop_after calls,
 * and restore counts its calls, runs an optional hook inside the job and returns a chosen outcome.
 * The tests cover the log order, that nothing restarts the server mid-restore, and that a quit
 * outlives the restore's end. They also cover the refusals, the stop timeout and a failed restore.
 */
#include "core/storage/restore_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/supervisor/supervisor_control.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::restore_store_test {
namespace {

// A running box behind its lock, whose restore jobs the test scripts: the supervisor is played
// by the pause, which ends the stop after `stop_after` pauses (never when none).
struct RestoreBox {
  testing::TestApp t;
  Paths paths;
  // Owns the app once built; t.app has been moved from, so paths is copied out first for reading
  // the log.
  std::unique_ptr<SharedApp> shared;
  // Resetting this to nullopt makes the stop never finish.
  std::optional<int> stop_after = 2;
  int pauses = 0;
  int restores = 0;
  Result<std::string> outcome = std::string("restored");
  std::function<void()> during;  // runs inside the restore job

  RestoreBox() {
    testing::make_running(t);
    paths = t.app.paths;
    shared = std::make_unique<SharedApp>(std::move(t.app));
  }
  RestoreJobs jobs() {
    RestoreJobs j;
    // Each call counts; when the count reaches stop_after it sets the stop phase to stopped under
    // the lock, which is what restore_from_store waits on.
    j.pause = [this] {
      ++pauses;
      if (stop_after && pauses >= *stop_after)
        shared->lock()->supervision.stop = StopPhase::stopped;
    };
    j.restore = [this](const AdminCommand&) -> Result<std::string> {
      ++restores;
      if (during) during();
      return outcome;
    };
    return j;
  }
  Result<std::string> restore() {
    // The last argument builds the success answer from the app, here always "state".
    return restore_from_store(*shared, jobs(), [](App&) { return std::string("state"); });
  }
  std::string log() const { return testing::read_file(paths.logs / "tessari-app.log"); }
};

// The stop finishes on the second pause. The server is not wanted inside the job and is wanted
// again afterwards, and the stopping line is logged before the restart line.
TEST(RestoreFromStore, StopsWaitsRestoresAndStartsAgain) {
  RestoreBox box;
  bool wanted_during = true;
  box.during = [&] { wanted_during = box.shared->lock()->supervision.wanted; };
  const auto answer = box.restore();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "state");
  EXPECT_EQ(box.pauses, 2);
  EXPECT_FALSE(wanted_during) << "the server is down while the snapshot comes back";
  auto app = box.shared->lock();
  EXPECT_TRUE(app->supervision.wanted);
  EXPECT_EQ(app->supervision.stop, StopPhase::none);
  EXPECT_FALSE(app->storage.restoring);
  const std::string log = box.log();
  EXPECT_LT(log.find("restore: stopping the server for the snapshot"),
            log.find("restore: restored; starting the server on it"));
}

TEST(RestoreFromStore, NothingStartsTheServerUnderTheRestore) {
  RestoreBox box;
  std::optional<std::string> second;
  // Inside the job, start and restart requests must leave the server down, and a nested restore is
  // refused while the first one runs.
  box.during = [&] {
    {
      auto app = box.shared->lock();
      start_children(*app);  // the start command, a saved cap, an account reconciliation ...
      request_restart(*app);
      EXPECT_FALSE(app->supervision.wanted);
      EXPECT_NE(app->supervision.after_stop, AfterStop::restart);
      EXPECT_EQ(app->supervision.stop, StopPhase::stopped);
    }
    second = box.restore().error();
  };
  ASSERT_TRUE(box.restore().ok());
  EXPECT_EQ(second, "a restore is under way");
  EXPECT_EQ(box.restores, 1);
  EXPECT_TRUE(box.shared->lock()->supervision.wanted) << "started again at the end";
}

// A quit asked for while the snapshot comes back (it ends the restore's run, or the run ends
// on its own meanwhile): the restore's end leaves the children down and the quit is taken.
TEST(RestoreFromStore, AQuitDuringTheRestoreIsNotTakenBackByItsEnd) {
  // Whether the restore fails or succeeds, its end must leave the server unwanted and quit as the
  // after-stop action.
  const Result<std::string> outcomes[] = {err(std::string("admin ended by signal 9")),
                                          std::string("restored")};
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(outcome ? *outcome : outcome.error());
    RestoreBox box;
    box.outcome = outcome;
    box.during = [&] { request_quit(*box.shared->lock()); };
    EXPECT_EQ(box.restore().ok(), outcome.ok());
    auto app = box.shared->lock();
    EXPECT_FALSE(app->storage.restoring);
    EXPECT_FALSE(app->supervision.wanted);
    EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
    EXPECT_EQ(app->supervision.stop, StopPhase::stopped);
    // Handing the stopped children on yields exactly one quit action.
    std::vector<RoundAction> actions;
    on_children_stopped(*app, actions);
    EXPECT_EQ(actions, (std::vector<RoundAction>{{RoundAction::Kind::quit, {}}}));
  }
}

// A copying move, or all update flags set, refuses with "not now" before anything stops. The
// ready, copied, incomplete and switched stages are allowed.
TEST(RestoreFromStore, RefusalsTimeOutAndFailure) {
  {
    RestoreBox box;
    box.shared->lock()->storage.move.stage = MoveStage::copying;
    EXPECT_EQ(box.restore().error(), "not now");
    EXPECT_TRUE(box.shared->lock()->supervision.wanted) << "nothing was stopped";
  }
  {
    RestoreBox box;
    testing::set_update_flags(box.shared->lock()->update, true, true, true, true);
    EXPECT_EQ(box.restore().error(), "not now");
  }
  for (MoveStage stage :
       {MoveStage::ready, MoveStage::copied, MoveStage::incomplete, MoveStage::switched}) {
    RestoreBox box;
    box.shared->lock()->storage.move.stage = stage;
    EXPECT_TRUE(box.restore().ok()) << move_stage_word(stage);
  }
  {
    RestoreBox box;
    box.stop_after.reset();
    EXPECT_EQ(box.restore().error(), restore_stop_timed_out);
    // With no stop ever finishing, restore_from_store gives up after 240 pauses, runs no restore
    // and wants the server again.
    EXPECT_EQ(box.pauses, 240);
    EXPECT_EQ(box.restores, 0);
    EXPECT_TRUE(box.shared->lock()->supervision.wanted);
    EXPECT_NE(
        box.log().find("restore: the server did not stop in time; started again, nothing restored"),
        std::string::npos);
  }
  {
    RestoreBox box;
    // A failed restore returns the job's error text unchanged and still starts the server again.
    box.outcome = err(std::string("no snapshot in the store"));
    EXPECT_EQ(box.restore().error(), "no snapshot in the store");
    EXPECT_TRUE(box.shared->lock()->supervision.wanted);
    EXPECT_NE(
        box.log().find("restore: refused: no snapshot in the store; starting the server again"),
        std::string::npos);
  }
  {
    // A stop already settled before the call lets the restore run without a single pause.
    RestoreBox box;
    {
      auto app = box.shared->lock();
      request_stop(*app);
      app->supervision.stop = StopPhase::settled;
    }
    ASSERT_TRUE(box.restore().ok());
    EXPECT_EQ(box.pauses, 0) << "already stopped: the restore runs at once";
  }
}

}  // namespace
}  // namespace tessari::restore_store_test
