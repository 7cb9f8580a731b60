#include "core/supervisor/status_poller.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/platform/system_clock.hpp"
#include "support/eventually.hpp"
#include "support/futex_sleeps.hpp"
#include "support/recording_gui.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using admin::CheckVerdict;
using admin::DoctorReport;
using admin::ServerStats;
using platform::ChildKind;
using testing::RecordingGui;
using testing::TestApp;

const char* const writable_detail = "STORAGE_DIR=/clips writable (probe file created and removed)";

// A local store, a running server, a clock the test moves and admin runs that answer as told
// and count their calls.
class StatusPoller : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.app.config.storage.provider = Provider::local;
    t_.app.config.storage.dir = "  " + (t_.dir / "clips").string() + " ";
    t_.app.supervision.server.running = true;
    t_.children->set_running(ChildKind::server);
    t_.app.supervision.server_starts = 1;
    log_file_ = t_.app.paths.logs / "tessari-app.log";
    shared_ = std::make_unique<SharedApp>(std::move(t_.app));

    runs_.stats = [this](const AdminCommand& server) {
      ++stats_runs_;
      programs_.push_back(server.program);
      EXPECT_NE(server.env.find("STORAGE_DIR"), nullptr);
      return stats_;
    };
    runs_.free_space = [this](const fs::path& folder) {
      free_folders_.push_back(folder);
      return free_;
    };
    runs_.doctor = [this](const AdminCommand&) -> Result<DoctorReport> {
      ++doctor_runs_;
      t_.clock->now_ms += 250;
      if (!report_) return err("could not start it (os error 2)");
      return *report_;
    };
  }

  void at(std::uint64_t ms) { t_.clock->now_ms = ms; }
  bool turn() { return poll_turn(*shared_, gui_, runs_); }
  // Turns every 500 ms from `from` up to and including `to`.
  void turns(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t ms = from; ms <= to; ms += 500) {
      at(ms);
      turn();
    }
  }
  void set_server_running(bool on) {
    auto app = shared_->lock();
    app->supervision.server.running = on;
    if (on) {
      t_.children->set_running(ChildKind::server);
    } else {
      t_.children->end(ChildKind::server, 0);
    }
  }
  std::string log_text() const { return testing::read_file(log_file_); }

  TestApp t_;
  fs::path log_file_;
  std::unique_ptr<SharedApp> shared_;
  RecordingGui gui_;
  PollerRuns runs_;
  std::optional<ServerStats> stats_ = ServerStats{12, 3000, 100000};
  std::optional<std::uint64_t> free_ = 5000000;
  std::optional<DoctorReport> report_ =
      DoctorReport{{{"store", writable_detail, CheckVerdict::ok}}, {}, 0};
  int stats_runs_ = 0;
  int doctor_runs_ = 0;
  std::vector<fs::path> programs_;
  std::vector<fs::path> free_folders_;
};

TEST_F(StatusPoller, NothingRunsWhileTheServerIsStoppedOrStopping) {
  struct Case {
    const char* what;
    bool record_running;
    bool table_running;
    StopPhase phase;
  } cases[] = {
      {"stopped", false, false, StopPhase::none},
      {"exited, not yet noticed", true, false, StopPhase::none},
      {"stopping the sidecar", true, true, StopPhase::stopping_connector},
      {"stopping the instance", true, true, StopPhase::stopping_server},
      {"stopped by a stop", true, true, StopPhase::stopped},
  };
  for (const auto& c : cases) {
    {
      auto app = shared_->lock();
      app->supervision.server.running = c.record_running;
      if (c.table_running) {
        t_.children->set_running(ChildKind::server);
      } else {
        t_.children->end(ChildKind::server, 0);
      }
      app->supervision.stop = c.phase;
    }
    turns(0, 300000);
    auto app = shared_->lock();
    EXPECT_EQ(stats_runs_ + doctor_runs_, 0) << c.what;
    EXPECT_TRUE(free_folders_.empty()) << c.what;
    EXPECT_EQ(app->storage.next_stats_at, 0u) << c.what;
    EXPECT_TRUE(app->storage.check_wanted) << c.what;
    EXPECT_FALSE(app->storage.checked_start) << c.what;
  }
  EXPECT_TRUE(gui_.events.empty());
}

TEST_F(StatusPoller, TheFirstRunningTurnFetchesTheStatisticsAndChecksTheStore) {
  at(1000);
  EXPECT_TRUE(turn());
  EXPECT_EQ(stats_runs_, 1);
  EXPECT_EQ(doctor_runs_, 1);
  ASSERT_EQ(programs_.size(), 1u);
  EXPECT_EQ(programs_[0].filename(), "tessari-server.exe");
  EXPECT_EQ(free_folders_, std::vector<fs::path>{t_.dir / "clips"});  // trimmed
  EXPECT_EQ(gui_.events, std::vector<std::string>{"tessari://changed null"});
  EXPECT_NE(log_text().find("storage: the live home is writable (250 ms)\n"), std::string::npos)
      << log_text();

  auto app = shared_->lock();
  EXPECT_EQ(app->storage.live_stats, stats_);
  EXPECT_EQ(app->storage.live_free, free_);
  EXPECT_EQ(app->storage.live_verdict, StoreVerdict::writable);
  EXPECT_EQ(app->storage.live_checked_at, 1250u);
  EXPECT_EQ(app->storage.next_stats_at, 61000u);
  EXPECT_EQ(app->storage.checked_start, 1u);
  EXPECT_FALSE(app->storage.check_wanted);
}

TEST_F(StatusPoller, StatisticsComeEveryMinuteWhileRunningAndAtOnceAfterAPause) {
  turns(0, 130000);
  EXPECT_EQ(stats_runs_, 3);  // at 0, 60000 and 120000
  set_server_running(false);
  turns(130500, 300000);
  EXPECT_EQ(stats_runs_, 3);
  EXPECT_EQ(shared_->lock()->storage.next_stats_at, 180000u);

  set_server_running(true);
  at(300500);
  turn();
  EXPECT_EQ(stats_runs_, 4);
  EXPECT_EQ(shared_->lock()->storage.next_stats_at, 360500u);
  turns(301000, 360000);
  EXPECT_EQ(stats_runs_, 4);
  at(360500);
  turn();
  EXPECT_EQ(stats_runs_, 5);
}

TEST_F(StatusPoller, TheStoreIsCheckedOncePerStartAndWhenACheckIsWanted) {
  turns(0, 10000);
  EXPECT_EQ(doctor_runs_, 1);

  // A restart of the server: one check in its first running turn.
  set_server_running(false);
  turns(10500, 12000);
  {
    auto app = shared_->lock();
    app->supervision.server_starts = 2;
  }
  set_server_running(true);
  turns(12500, 20000);
  EXPECT_EQ(doctor_runs_, 2);

  shared_->lock()->storage.check_wanted = true;
  turns(20500, 30000);
  EXPECT_EQ(doctor_runs_, 3);
  EXPECT_FALSE(shared_->lock()->storage.check_wanted);
}

TEST_F(StatusPoller, ATurnIsDueExactlyWhenItHasWork) {
  // Every 500 ms through starts, stops, wanted checks and minutes of statistics: the cycle's
  // question whether to wake the poller answers yes exactly before the turns that run something.
  int due_turns = 0;
  auto walk = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t ms = from; ms <= to; ms += 500) {
      at(ms);
      const bool due = poll_due(*shared_->lock());
      const int runs = stats_runs_ + doctor_runs_ + static_cast<int>(free_folders_.size());
      turn();
      EXPECT_EQ(due, stats_runs_ + doctor_runs_ + static_cast<int>(free_folders_.size()) > runs)
          << "at " << ms;
      due_turns += due ? 1 : 0;
    }
  };
  walk(0, 130000);  // the first turn, then the statistics at 60000 and 120000
  EXPECT_EQ(due_turns, 3);
  set_server_running(false);
  walk(130500, 200000);
  EXPECT_EQ(due_turns, 3);
  shared_->lock()->supervision.server_starts = 2;
  set_server_running(true);
  walk(200500, 210000);  // a check and the statistics after the start
  EXPECT_EQ(due_turns, 4);
  shared_->lock()->storage.check_wanted = true;
  walk(210500, 215000);
  EXPECT_EQ(due_turns, 5);
  shared_->lock()->supervision.stop = StopPhase::stopping_connector;
  shared_->lock()->storage.check_wanted = true;
  walk(215500, 300000);
  EXPECT_EQ(due_turns, 5);
}

TEST(PollerBell, KeepsARingUntilTakenAndWakesAWaiter) {
  PollerBell bell;
  bell.ring();
  bell.ring();
  bell.wait();  // returns at once: the rings wait for it, as one

  std::atomic<int> woken = 0;
  std::thread waiter([&] {
    bell.wait();
    ++woken;
  });
  bell.ring();
  EXPECT_TRUE(testing::eventually([&] { return woken == 1; }));
  waiter.join();
}

// The poller sleeps toward its next statistics by itself, so that the supervisor need not wake to
// ring it every minute; a ring ends the sleep early for a turn due now.
TEST_F(StatusPoller, SleepsTowardItsNextStatisticsAndARingCutsTheSleepShort) {
  at(1000);
  ASSERT_TRUE(turn());  // the first running turn: statistics and the check
  ASSERT_EQ(stats_runs_, 1);
  // Real time from here, as the poller's wait is the system's; the fake clock stays alive for
  // the admin runs that move it.
  std::unique_ptr<platform::SystemClock> fake;
  {
    auto app = shared_->lock();
    fake = std::exchange(app->clock, std::make_unique<platform::LinuxSystemClock>());
    app->storage.next_stats_at = app->clock->clock_now_ms() + 60000;
    app->storage.check_wanted = true;
  }
  PollerBell bell;
  bell.ring();  // the cycle saw the wanted check
  poll_once(*shared_, gui_, bell, runs_);
  EXPECT_EQ(doctor_runs_, 2);
  EXPECT_EQ(stats_runs_, 1) << "the statistics are not due yet";

  {
    auto app = shared_->lock();
    app->storage.next_stats_at = app->clock->clock_now_ms() + 150;
  }
  const auto began = std::chrono::steady_clock::now();
  poll_once(*shared_, gui_, bell, runs_);  // no ring
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(140));
  EXPECT_EQ(stats_runs_, 2);
  EXPECT_EQ(doctor_runs_, 2);
}

TEST_F(StatusPoller, AtRestItsThreadSleepsUntilTheStatisticsAMinuteAway) {
  at(1000);
  ASSERT_TRUE(turn());  // the first running turn: the next statistics are a minute away
  PollerBell bell;
  std::atomic<pid_t> tid = 0;
  std::thread poller([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    poll_once(*shared_, gui_, bell, runs_);
  });
  // Its one wait ends at the statistics, not at a nearer look (the old turns came every 500 ms).
  std::optional<std::chrono::steady_clock::time_point> wake;
  ASSERT_TRUE(testing::eventually(
      [&] { return tid != 0 && (wake = testing::futex_deadline(tid)).has_value(); }));
  const auto left = *wake - std::chrono::steady_clock::now();
  EXPECT_GT(left, std::chrono::seconds(50)) << "the poller sleeps toward a nearer wake";
  EXPECT_LE(left, std::chrono::seconds(60));
  bell.ring();
  poller.join();
  EXPECT_EQ(stats_runs_, 1);
  EXPECT_EQ(doctor_runs_, 1);
}

TEST_F(StatusPoller, ThePageHearsOnlyOfChanges) {
  at(0);
  ASSERT_TRUE(turn());
  struct Step {
    const char* what;
    std::function<void()> change;
    bool announced;
  } steps[] = {
      {"the same answers", [] {}, false},
      {"more clips", [this] { stats_->clips = 13; }, true},
      {"less free space", [this] { free_ = 4000000; }, true},
      {"a saved cap with the same statistics",
       [this] { shared_->lock()->storage.cap_saved = true; }, true},
      {"the same answers after the cap", [] {}, false},
      {"no statistics", [this] { stats_.reset(); }, false},
  };
  std::uint64_t ms = 0;
  for (const auto& step : steps) {
    step.change();
    gui_.events.clear();
    ms += 60000;
    at(ms);
    EXPECT_EQ(turn(), step.announced) << step.what;
    EXPECT_EQ(gui_.events.size(), step.announced ? 1u : 0u) << step.what;
  }
  {
    auto app = shared_->lock();
    EXPECT_EQ(app->storage.live_stats, (ServerStats{13, 3000, 100000}));  // kept without an answer
    EXPECT_FALSE(app->storage.cap_saved);
    app->storage.cap_saved = true;
  }
  // Without an answer a saved cap waits for the next statistics.
  at(ms + 60000);
  EXPECT_FALSE(turn());
  EXPECT_TRUE(shared_->lock()->storage.cap_saved);
}

TEST_F(StatusPoller, ACheckWithoutAWordForTheStoreChangesNothing) {
  for (const bool starts : {false, true}) {
    SCOPED_TRACE(starts ? "the program did not start" : "no line for the store");
    report_ =
        starts
            ? std::nullopt
            : std::optional<DoctorReport>(DoctorReport{{{"bucket", "x", CheckVerdict::ok}}, {}, 0});
    shared_->lock()->storage.check_wanted = true;
    stats_runs_ = 0;
    doctor_runs_ = 0;
    gui_.events.clear();
    at(0);
    turn();  // the first turn also fetches the statistics
    EXPECT_EQ(doctor_runs_, 1);
    shared_->lock()->storage.check_wanted = true;
    at(500);
    EXPECT_FALSE(turn());
    EXPECT_EQ(doctor_runs_, 2);
    EXPECT_FALSE(shared_->lock()->storage.live_verdict);
    EXPECT_EQ(log_text().find("live home"), std::string::npos);
    shared_->lock()->storage.next_stats_at = 0;
  }
}

TEST_F(StatusPoller, WithoutTheServersEnvironmentNoAdminRunsAndTheDueCheckIsDropped) {
  at(0);
  turn();
  ASSERT_EQ(stats_runs_, 1);
  {
    // A bucket store with no bucket named: the environment cannot be built.
    auto app = shared_->lock();
    app->config.storage.provider = Provider::r2;
    app->supervision.server_starts = 2;
  }
  gui_.events.clear();
  at(60000);
  EXPECT_TRUE(turn());  // the free space went from known to none
  EXPECT_EQ(stats_runs_, 1);
  EXPECT_EQ(doctor_runs_, 1);
  EXPECT_EQ(free_folders_.size(), 1u);
  {
    auto app = shared_->lock();
    EXPECT_FALSE(app->storage.live_free);
    EXPECT_EQ(app->storage.live_stats, stats_);
    EXPECT_EQ(app->storage.checked_start, 2u);
    EXPECT_EQ(app->storage.next_stats_at, 120000u);
  }
  at(120000);
  EXPECT_FALSE(turn());
  EXPECT_EQ(doctor_runs_, 1);

  // A folder store whose environment fails (a Pass token but no name yet): its free space is
  // still measured.
  {
    auto app = shared_->lock();
    app->config.storage.provider = Provider::local;
    ASSERT_TRUE(
        app->credentials->set(credentials::pass_token, SecretString("tsp_0123456789abcdefghij"))
            .ok());
  }
  at(180000);
  EXPECT_TRUE(turn());
  EXPECT_EQ(stats_runs_, 1);
  EXPECT_EQ(free_folders_.size(), 2u);
  EXPECT_EQ(shared_->lock()->storage.live_free, free_);
}

TEST_F(StatusPoller, TheAdminRunsHappenWithoutTheLockAndTheirAnswersLandOverNewerFields) {
  bool lock_was_free = false;
  std::thread other;
  runs_.stats = [&](const AdminCommand&) {
    // Another thread changes App while the run is under way.
    std::promise<void> done;
    auto changed = done.get_future();
    other = std::thread([&, done = std::move(done)]() mutable {
      auto app = shared_->lock();
      app->storage.check_wanted = true;
      app->storage.cap_saved = true;
      done.set_value();
    });
    lock_was_free =
        changed.wait_for(testing::patient(std::chrono::seconds(10))) == std::future_status::ready;
    return stats_;
  };
  at(0);
  turn();
  other.join();
  EXPECT_TRUE(lock_was_free);
  auto app = shared_->lock();
  EXPECT_TRUE(app->storage.check_wanted);  // left for the next turn
  EXPECT_FALSE(app->storage.cap_saved);    // announced with these statistics
}

}  // namespace
}  // namespace tessari
