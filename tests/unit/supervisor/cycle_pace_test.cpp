// The supervisor's pace: every 500 ms while something is in motion, and at rest only when time
// or news gives the cycle work, on the same grid. The loop runs on a fake clock whose waits the
// test records, so that a busy wait coming back shows as a count of waits.
#include "core/supervisor/cycle_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/supervisor/supervisor_control.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::make_ready;
using testing::RecordingGui;
using testing::TestApp;

struct Wait {
  std::uint64_t at = 0;  // fake ms when it began
  std::optional<std::uint64_t> until;
  bool listening = false;
  std::uint64_t slack = 0;

  friend bool operator==(const Wait&, const Wait&) = default;
  friend void PrintTo(const Wait& w, std::ostream* out) {
    *out << "{at " << w.at << ", until " << (w.until ? std::to_string(*w.until) : "none")
         << (w.listening ? ", listening" : "") << ", slack " << w.slack << "}";
  }
};

// `count` waits of `waits` from `from` on.
std::vector<Wait> slice(const std::vector<Wait>& waits, std::size_t from, std::size_t count) {
  if (waits.size() < from + count) return waits;
  return {waits.begin() + static_cast<std::ptrdiff_t>(from),
          waits.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The supervisor's waits on the fake clock: each moves the clock to its end. News scripted for
// an instant ends a listening wait there (a wait that does not listen sleeps through it, as the
// bell's rings wait for the next cycle); at `end` the box is quit and its children end.
class ScriptedWaits final : public CycleWaits {
 public:
  ScriptedWaits(SharedApp& shared, platform::FakeSystemClock& clock,
                testing::FakeChildHost& children, std::uint64_t end)
      : shared_(shared), clock_(clock), children_(children), end_(end) {}

  // At `at`, `act` changes the locked App, as a command or a child would.
  void news_at(std::uint64_t at, std::function<void(App&)> act) { news_[at] = std::move(act); }

  void take_news() override {}

  bool wait(std::optional<std::uint64_t> until, bool listening, std::uint64_t slack) override {
    waits.push_back({clock_.now_ms, until, listening, slack});
    const std::uint64_t target = until.value_or(std::numeric_limits<std::uint64_t>::max());
    while (!news_.empty() && news_.begin()->first <= target) {
      const auto [at, act] = *news_.begin();
      news_.erase(news_.begin());
      clock_.now_ms = std::max<std::uint64_t>(clock_.now_ms, at);
      act(*shared_.lock());
      if (listening) return true;
    }
    if (target >= end_ && !quit_) {
      quit_ = true;
      clock_.now_ms = std::max(clock_.now_ms.load(), end_);
      auto app = shared_.lock();
      request_quit(*app);
      children_.end(ChildKind::server, 0);
      children_.end(ChildKind::connector, 0);
      if (listening) return true;
    }
    if (target == std::numeric_limits<std::uint64_t>::max()) {
      ADD_FAILURE() << "a wait without a time limit that does not listen";
      return true;
    }
    clock_.now_ms = std::max(clock_.now_ms.load(), target);
    return false;
  }

  // The waits that began before the end.
  std::vector<Wait> before_end() const {
    std::vector<Wait> out;
    for (const Wait& w : waits) {
      if (w.at < end_) out.push_back(w);
    }
    return out;
  }

  std::vector<Wait> waits;

 private:
  SharedApp& shared_;
  platform::FakeSystemClock& clock_;
  testing::FakeChildHost& children_;
  std::uint64_t end_;
  std::map<std::uint64_t, std::function<void(App&)>> news_;
  bool quit_ = false;
};

// A ready box without a Pass token whose supervisor runs on the fake clock until `end`.
struct PacedBox {
  explicit PacedBox(std::uint64_t until) : end(until) {}
  void run() { run_supervisor(shared, gui, hooks, std::chrono::milliseconds(500), &waits); }

  std::uint64_t end;
  CycleHooks hooks;
  TestApp t;
  bool readied = (make_ready(t, false), true);
  testing::FakeChildHost& children = *t.children;
  platform::FakeSystemClock& clock = *t.clock;
  SharedApp shared{std::move(t.app)};
  RecordingGui gui;
  ScriptedWaits waits{shared, clock, children, end};
};

TEST(CyclePace, AtRestTheCycleSleepsUntilNewsComes) {
  PacedBox box(600000);  // ten minutes
  box.run();
  // The first cycle starts the server; then nothing is due until the quit at the end.
  const auto waits = box.waits.before_end();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(waits[0].listening);
  EXPECT_FALSE(waits[0].until);
  EXPECT_EQ(box.children.entries[ChildKind::server].spawns.size(), 1u);
}

TEST(CyclePace, ABackOffKeepsTheGridAndAHealthyRunIsTheNextInstant) {
  PacedBox box(200000);
  box.waits.news_at(10000, [&](App&) { box.children.end(ChildKind::server, 1); });
  box.run();
  EXPECT_EQ(box.waits.before_end(), (std::vector<Wait>{
                                        {0, std::nullopt, true},  // at rest after the start
                                        {10000, 10000, false},    // the crash is news: the grid
                                        {10000, 10500, false},    // the 1000 ms back-off
                                        {10500, 11000, false},
                                        {11000, 71000, true},  // until the run counts as healthy
                                        {71000, std::nullopt, true},
                                    }));
  EXPECT_EQ(box.children.entries[ChildKind::server].spawns.size(), 2u);
  EXPECT_EQ(box.shared.lock()->supervision.server.attempts, 0u);
}

// Cycles take time, so an instant that time makes due may lie off the grid: the timer aims at
// it, with the slack up to the grid's next instant, where the cycle would have come.
TEST(CyclePace, AnInstantOffTheGridMayBeServedUntilTheGridsNextInstant) {
  PacedBox box(200000);
  box.hooks.update_step = [&](SharedApp&, std::uint64_t) { box.clock.now_ms += 123; };
  box.waits.news_at(10000, [&](App&) { box.children.end(ChildKind::server, 1); });
  box.run();
  EXPECT_EQ(slice(box.waits.before_end(), 1, 4), (std::vector<Wait>{
                                                     {10000, 10123, false},
                                                     {10246, 10746, false},
                                                     {10869, 11369, false},
                                                     {11492, 71369, true, 123},
                                                 }));
}

TEST(CyclePace, NewsBringsTheNextCycleOnTheGrid) {
  PacedBox box(100000);
  // A command asks for a stop at 12345: the cycle comes at 12500, not at once and not later.
  box.waits.news_at(12345, [](App& app) { request_stop(app); });
  box.run();
  // Then the stop runs on the grid until the server is gone (the fake one ends at the end).
  EXPECT_EQ(slice(box.waits.before_end(), 1, 2),
            (std::vector<Wait>{{12345, 12500, false}, {12500, 13000, false}}));
}

// A step after the ring can make a turn of the status poller due (a finished switch of the store
// wants a check): the next cycle rings it, as it would have 500 ms later.
TEST(CyclePace, APollerTurnMadeDueAfterTheRingIsRungInTheNextCycle) {
  PacedBox box(100000);
  std::vector<std::uint64_t> rings;
  bool switched = false;
  box.hooks.wake_poller = [&] {
    rings.push_back(box.clock.now_ms);
    auto app = box.shared.lock_quiet();  // the poller's turn, at once
    app->storage.checked_start = app->supervision.server_starts;
    app->storage.check_wanted = false;
    app->storage.next_stats_at = app->clock->clock_now_ms() + 60000;
  };
  box.hooks.move_steps = [&](SharedApp& shared) {
    if (!switched) return false;
    switched = false;
    shared.lock()->storage.check_wanted = true;
    return true;
  };
  box.waits.news_at(20000, [&](App&) { switched = true; });
  box.run();
  ASSERT_GE(rings.size(), 2u);
  EXPECT_EQ(rings[0], 0u);      // the start's check
  EXPECT_EQ(rings[1], 20500u);  // the cycle after the one that wanted the check
}

// A step after the snapshot can change what the status shows (an update found by the update
// step): the next cycle refreshes the tray.
TEST(CyclePace, AStatusChangedAfterTheSnapshotIsShownByTheNextCycle) {
  PacedBox box(100000);
  box.gui.has_tray = true;
  bool found = false;
  std::vector<std::string> tooltips;  // as each update step finds the tray
  box.hooks.update_step = [&](SharedApp& shared, std::uint64_t) {
    tooltips.push_back(box.gui.recorded_tray().tooltip);
    if (!found) return;
    found = false;
    shared.lock()->update.phase = update::UpdatePhase::ready("0.9.20");
  };
  box.waits.news_at(30000, [&](App&) { found = true; });
  box.run();
  EXPECT_EQ(slice(box.waits.before_end(), 1, 2),
            (std::vector<Wait>{{30000, 30000, false}, {30000, 30500, false}}));
  ASSERT_GE(tooltips.size(), 3u);
  EXPECT_EQ(tooltips[2], "Update ready — Settings");
}

// A resting box and what sets it in motion.
TEST(CyclePace, WhatSetsTheCycleInMotion) {
  const std::map<std::string, std::function<void(App&)>> cases = {
      {"a stop under way", [](App& a) { a.supervision.stop = StopPhase::stopping_server; }},
      {"a stop whose last step is due", [](App& a) { a.supervision.stop = StopPhase::stopped; }},
      {"a restart asked for", [](App& a) { request_restart(a); }},
      {"a child waiting out its back-off",
       [](App& a) {
         a.supervision.server.running = false;
         dynamic_cast<testing::FakeChildHost&>(*a.children).end(ChildKind::server, 1);
         (void)a.children->take_exit(ChildKind::server);
         a.supervision.server.next_start = 401000;
       }},
      {"a name from the Pass waiting", [](App& a) { a.pass.pending_name = "renamed"; }},
      {"a move waiting for a quiet server",
       [](App& a) { a.storage.move.stage = MoveStage::waiting; }},
      {"a set-up making a key", [](App& a) { a.storage.setup.step = SetupStep::making_key; }},
      {"a restore", [](App& a) { a.storage.restoring = true; }},
      {"an update install",
       [](App& a) { a.update.phase = update::UpdatePhase::applying("0.9.20"); }},
      {"the update window", [](App& a) { a.update.window = update::UpdateWindow{}; }},
      // Told in the first cycle with the network up, which tells nobody when it comes back.
      {"a notice that is due",
       [](App& a) {
         a.pass.attached = true;
         a.pass.unreachable_since = 0;
       }},
  };
  for (const auto& [what, change] : cases) {
    TestApp t;
    make_ready(t, false);
    t.clock->now_ms = 1000;
    (void)supervise_round(t.app);
    t.clock->now_ms = 400000;
    ASSERT_FALSE(in_motion(t.app, 400000)) << "a running box rests";
    change(t.app);
    EXPECT_TRUE(in_motion(t.app, 400000)) << what;
  }
}

TEST(CyclePace, SettledAndHeldBoxesRest) {
  TestApp t;
  make_ready(t, false);
  (void)supervise_round(t.app);
  request_stop(t.app);
  t.children->end(ChildKind::server, 0);
  (void)supervise_round(t.app);  // takes the exit: stopped
  (void)supervise_round(t.app);  // the final step: settled
  EXPECT_EQ(t.app.supervision.stop, StopPhase::settled);
  EXPECT_FALSE(in_motion(t.app, t.clock->now_ms));

  TestApp held;
  make_ready(held, false);
  held.app.supervision.server.hold = HoldReason::crash_loop;
  (void)supervise_round(held.app);
  EXPECT_FALSE(in_motion(held.app, 0)) << "a held server waits for the owner";
}

TEST(CyclePace, TheInstantsTimeAloneMakesDue) {
  TestApp t;
  make_ready(t, true);
  t.clock->now_ms = 1000;
  (void)supervise_round(t.app);
  EXPECT_EQ(cycle_due_at(t.app, 1000), std::nullopt);

  // A restarted child: its back-off is cleared once it has run 60000 ms.
  t.app.supervision.server.attempts = 2;
  EXPECT_EQ(cycle_due_at(t.app, 1000), 61000u);
  EXPECT_EQ(cycle_due_at(t.app, 61000), std::nullopt) << "passed: the cycle acted on it";

  // An outage of an attached, named box is told 300000 ms after it began.
  t.app.supervision.server.attempts = 0;
  t.app.pass.attached = true;
  t.app.pass.unreachable_since = 5000;
  EXPECT_EQ(cycle_due_at(t.app, 6000), 305000u);
  t.app.pass.unreachable_notified = true;
  EXPECT_EQ(cycle_due_at(t.app, 6000), std::nullopt);
}

}  // namespace
}  // namespace tessari
