/*
 * Tests `cap_bytes`, which turns gigabytes (10^9 bytes) into a saturating byte count, and
 * `save_cap`, which stores the cap and its hard flag. `save_cap` writes the config and settings
 * file, sets `cap_saved`, and moves the next stats refresh to 10000 ms from now. It asks for a
 * restart only on a running box with no update installing and no restore running; during a restore
 * it sets `cap_after_restore` instead. `build_ui_state` passes these outcomes to the page, and a
 * failed settings write leaves every one of them as it was.
 */
#include "core/storage/storage_cap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/ipc/build_ui_state.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::TestApp;

// The saturated result for caps of 2^64 bytes or more.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr double inf = std::numeric_limits<double>::infinity();

// Gigabytes are multiplied by 10^9 and rounded half away from zero. Negative, NaN and both
// infinities give 0. For example, 18446744073.709551615 GB comes to 2^64 bytes after rounding, one
// past the largest value, so it saturates to `most`. 1e10 GB is 10^19 bytes, which still fits.
TEST(CapBytes, GigabytesRoundedHalfAwayFromZeroAndSaturating) {
  const struct {
    double gb;
    std::uint64_t bytes;
  } cases[] = {
      {1.5, 1500000000},
      {0.0000000025, 3},  // 2.5 bytes rounds away from zero
      {0.0000000015, 2},
      {0.0000000004, 0},  // tiny: rounds to nothing
      {0.0, 0},
      {-0.0, 0},
      {-3.0, 0},
      {-1e300, 0},
      {inf, 0},
      {-inf, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::denorm_min(), 0},
      {12.5, 12500000000},
      {18446744073.709551615, most},  // rounds up to 2^64: saturates
      {1e10, 10000000000000000000u},
      {1e12, most},  // 10^21 bytes
      {std::numeric_limits<double>::max(), most},
  };
  for (const auto& c : cases) EXPECT_EQ(cap_bytes(c.gb), c.bytes) << c.gb;
}

TEST(SaveCap, SavesTheCapMarksItAndRestartsAReadyBox) {
  TestApp t;
  testing::make_running(t);
  // The clock is at 50000 and the next stats run at 90000. The save moves that run to 60000, 10000
  // ms from now.
  t.clock->now_ms = 50000;
  t.app.storage.next_stats_at = 90000;
  ASSERT_TRUE(save_cap(t.app, 2.5, true));
  EXPECT_EQ(t.app.config.cap, (Cap{2500000000, true}));
  EXPECT_EQ(load_config(t.app.paths.config_file).value().cap, (Cap{2500000000, true}));
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::restart);
  // The restart clears the pass verdict, which `make_running` leaves accepted, as the last test
  // shows.
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::none);
  EXPECT_TRUE(t.app.storage.cap_saved);
  EXPECT_EQ(t.app.storage.next_stats_at, 60000u);
  EXPECT_NE(t.log_text().find("supervisor: restarting on the new cap\n"), std::string::npos);
}

// A cap that comes to 0 bytes is no cap, and its hard flag is dropped. A saturated cap keeps its
// hard flag.
TEST(SaveCap, NoCapIsNeverHard) {
  for (const double gb :
       {0.0, -3.0, 0.0000000004, std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    TestApp t;
    ASSERT_TRUE(save_cap(t.app, gb, true)) << gb;
    EXPECT_EQ(t.app.config.cap, (Cap{0, false})) << gb;
  }
  TestApp t;
  ASSERT_TRUE(save_cap(t.app, 1e12, true));
  EXPECT_EQ(t.app.config.cap, (Cap{most, true}));
}

TEST(SaveCap, WithoutARestartWhenNotReadyOrWhileAnUpdateInstalls) {
  {
    SCOPED_TRACE("not set up");
    TestApp t;
    t.clock->now_ms = 1000;
    // The box is not set up: the cap is stored and marked, and stats move to 11000, but no stop or
    // restart is asked.
    ASSERT_TRUE(save_cap(t.app, 1, false));
    EXPECT_EQ(t.app.config.cap, (Cap{1000000000, false}));
    EXPECT_EQ(t.app.supervision.after_stop, AfterStop::stay_down);
    EXPECT_EQ(t.app.supervision.stop, StopPhase::none);
    EXPECT_TRUE(t.app.storage.cap_saved);
    EXPECT_EQ(t.app.storage.next_stats_at, 11000u);
  }
  {
    SCOPED_TRACE("an update installing");
    TestApp t;
    testing::make_running(t);
    // An update install holds off the restart, and nothing about restarting is logged.
    testing::set_update_flags(t.app.update, false, false, true, true);
    ASSERT_TRUE(save_cap(t.app, 1, false));
    EXPECT_EQ(t.app.config.cap.bytes, 1000000000u);
    EXPECT_EQ(t.app.supervision.after_stop, AfterStop::stay_down);
    EXPECT_EQ(t.log_text().find("restarting"), std::string::npos);
  }
}

TEST(SaveCap, WhileARestoreRunsItSaysTheCapAppliesWhenTheRestoreEnds) {
  TestApp t;
  testing::make_running(t);
  // A running restore holds off the restart; the save notes the cap for after the restore and logs
  // that.
  t.app.storage.restoring = true;
  ASSERT_TRUE(save_cap(t.app, 2, false));
  EXPECT_EQ(t.app.config.cap.bytes, 2000000000u);
  EXPECT_NE(t.app.supervision.after_stop, AfterStop::restart) << "the restore holds it off";
  EXPECT_TRUE(t.app.storage.cap_saved);
  EXPECT_TRUE(t.app.storage.cap_after_restore);
  const std::string log = t.log_text();
  EXPECT_EQ(log.find("supervisor: restarting on the new cap"), std::string::npos) << log;
  EXPECT_NE(log.find("supervisor: the new cap applies when the restore ends\n"), std::string::npos)
      << log;

  // Saved again once the restore ended: restarted, and said so.
  t.app.storage.restoring = false;
  // With the restore over, the next save restarts and clears the after-restore mark.
  ASSERT_TRUE(save_cap(t.app, 3, false));
  EXPECT_FALSE(t.app.storage.cap_after_restore);
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::restart);
}

TEST(SaveCap, ThePageIsToldWhetherTheServerRestartedOnTheCap) {
  const struct {
    const char* what;
    bool running;
    bool installing;
    bool restoring;
    bool restarted;
    bool after_restore;
  } cases[] = {
      {"ready to run", true, false, false, true, false},
      {"not set up", false, false, false, false, false},
      {"an update installing", true, true, false, false, false},
      {"a restore running", true, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    if (c.running) testing::make_running(t);
    if (c.installing) testing::set_update_flags(t.app.update, false, false, true, true);
    t.app.storage.restoring = c.restoring;
    ASSERT_TRUE(save_cap(t.app, 2, false));
    // The page reads saved, restarted and after-restore from the UI state. Restarted matches the
    // restart request in each case.
    const UiCap cap = build_ui_state(t.app).storage.cap;
    EXPECT_TRUE(cap.saved);
    EXPECT_EQ(cap.restarted, c.restarted);
    EXPECT_EQ(cap.after_restore, c.after_restore);
    EXPECT_EQ(t.app.supervision.after_stop == AfterStop::restart, c.restarted);
  }
}

TEST(SaveCap, AnUnwritableSettingsFileChangesNothing) {
  TestApp t;
  testing::make_running(t);
  t.app.config.cap = {7, false};
  t.app.storage.next_stats_at = 123;
  // A directory inside the settings-file path makes the write fail.
  std::filesystem::create_directories(t.app.paths.config_file / "in-the-way");
  const Status saved = save_cap(t.app, 5, true);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("(os error "), std::string::npos);
  EXPECT_EQ(t.app.config.cap, (Cap{7, false}));
  EXPECT_FALSE(t.app.storage.cap_saved);
  EXPECT_EQ(t.app.storage.next_stats_at, 123u);
  EXPECT_EQ(t.app.supervision.after_stop, AfterStop::stay_down);
  // The pass verdict stays as `make_running` left it, since no restart was asked.
  EXPECT_EQ(t.app.pass.verdict, PassVerdict::accepted);
}

}  // namespace
}  // namespace tessari
