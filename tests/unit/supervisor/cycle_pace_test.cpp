// The supervisor's pace: every 500 ms while something is in motion, and at rest only when time
// or news gives the cycle work, on the same grid. The loop runs on a fake clock whose waits the
// test records, so that a busy wait coming back shows as a count of waits.
#include "core/supervisor/cycle_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/desktop/supervisor_thread.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "core/update/update_step.hpp"
#include "support/fake_update_facility.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/scripted_pass.hpp"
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
// bell's rings wait for the next cycle); a quiet change happens at its instant and ends no wait
// (a program's output, which rings nobody); at `end` the box is quit and its children end.
class ScriptedWaits final : public CycleWaits {
 public:
  ScriptedWaits(SharedApp& shared, platform::FakeSystemClock& clock,
                testing::FakeChildHost& children, std::uint64_t end)
      : shared_(shared), clock_(clock), children_(children), end_(end) {}

  // At `at`, `act` changes the locked App, as a command or a child would.
  void news_at(std::uint64_t at, std::function<void(App&)> act) { news_[at] = std::move(act); }
  void quietly_at(std::uint64_t at, std::function<void(App&)> act) { quiet_[at] = std::move(act); }

  void take_news() override {}

  bool wait(std::optional<std::uint64_t> until, bool listening, std::uint64_t slack) override {
    waits.push_back({clock_.now_ms, until, listening, slack});
    const std::uint64_t target = until.value_or(std::numeric_limits<std::uint64_t>::max());
    for (;;) {
      const auto next_at = [&](const auto& events) {
        return events.empty() ? std::numeric_limits<std::uint64_t>::max() : events.begin()->first;
      };
      const bool news = next_at(news_) <= next_at(quiet_);
      auto& events = news ? news_ : quiet_;
      if (events.empty() || events.begin()->first > target) break;
      const auto [at, act] = *events.begin();
      events.erase(events.begin());
      clock_.now_ms = std::max<std::uint64_t>(clock_.now_ms, at);
      act(*shared_.lock());
      if (news && listening) return true;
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
  std::map<std::uint64_t, std::function<void(App&)>> quiet_;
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

// A hooked step that has nothing to do by time alone.
std::optional<std::uint64_t> nothing_by_time(const App&, std::uint64_t) {
  return std::nullopt;
}

// The application's own steps (update, install, move, listing) over a scripted update facility;
// the listing answers from `listing_answers` (then yes) at once.
struct AppSteps {
  explicit AppSteps(GuiHost& gui)
      : driver(std::make_shared<update::UpdateDriver>(update::UpdateDriver{
            gui,
            [f = facility]() -> Result<std::shared_ptr<update::UpdateFacility>> {
              return std::shared_ptr<update::UpdateFacility>(f);
            },
            [](const Result<AdminCommand>&) { return Activity::nothing(); },
            [] {},
            std::nullopt,
            std::nullopt,
        })),
        hooks(application_cycle_hooks(driver)) {
    hooks.start_listing = [this](SharedApp&, GuiHost&, AdminCommand, std::promise<bool> answer) {
      ++listings;
      bool ok = true;
      if (!listing_answers.empty()) {
        ok = listing_answers.front();
        listing_answers.erase(listing_answers.begin());
      }
      answer.set_value(ok);
    };
  }

  // A downloaded, verified 0.9.20 waiting for the owner, on a box that runs 0.9.19; the
  // server's activity read at `read_at`.
  void downloaded(App& app, std::uint64_t read_at = 0) {
    app.update.built_in = true;
    app.update.current_version = "0.9.19";
    app.config.updates.apply_automatically = false;
    app.update.phase = update::UpdatePhase::ready("0.9.20");
    app.update.downloaded = true;
    app.update.next_check = update::default_check_interval_ms;
    app.update.activity = Activity::nothing();
    app.update.activity_at = read_at;
    facility->offers("0.9.20");
    driver->in_hand = update::InstallerInHand{facility, testing::FakeFacility::offer("0.9.20"),
                                              "0.9.20", std::vector<std::uint8_t>(3, 7)};
  }

  std::shared_ptr<testing::FakeFacility> facility = std::make_shared<testing::FakeFacility>();
  std::shared_ptr<update::UpdateDriver> driver;
  CycleHooks hooks;
  std::vector<bool> listing_answers;
  int listings = 0;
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
  box.hooks.update_due = nothing_by_time;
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
  box.hooks.move_due = nothing_by_time;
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
  box.hooks.update_due = nothing_by_time;
  box.waits.news_at(30000, [&](App&) { found = true; });
  box.run();
  EXPECT_EQ(slice(box.waits.before_end(), 1, 2),
            (std::vector<Wait>{{30000, 30000, false}, {30000, 30500, false}}));
  ASSERT_GE(tooltips.size(), 3u);
  EXPECT_EQ(tooltips[2], "Update ready — Settings");
}

// A resting box and what sets it in motion, through the pace of the application's own steps.
// A case may first settle the box in a state that rests (shown by a round), then changes it.
TEST(CyclePace, WhatSetsTheCycleInMotion) {
  using Change = std::function<void(App&, CycleMemory&, AppSteps&)>;
  struct Case {
    std::string what;
    Change settle;
    Change change;
  };
  const Change nothing = [](App&, CycleMemory&, AppSteps&) {};
  const Change update_waits = [](App& a, CycleMemory&, AppSteps& steps) {
    steps.downloaded(a, 400000);
  };
  std::promise<bool> unanswered;
  const std::vector<Case> cases = {
      {"a stop under way", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.supervision.stop = StopPhase::stopping_server; }},
      {"a stop whose last step is due", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.supervision.stop = StopPhase::stopped; }},
      {"a restart asked for", nothing, [](App& a, CycleMemory&, AppSteps&) { request_restart(a); }},
      {"a child waiting out its back-off", nothing,
       [](App& a, CycleMemory&, AppSteps&) {
         a.supervision.server.running = false;
         dynamic_cast<testing::FakeChildHost&>(*a.children).end(ChildKind::server, 1);
         (void)a.children->take_exit(ChildKind::server);
         a.supervision.server.next_start = 401000;
       }},
      {"a name from the Pass waiting", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.pass.pending_name = "renamed"; }},
      {"a move waiting for a quiet server", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.storage.move.stage = MoveStage::waiting; }},
      {"a copy pass running on after Copy was answered not-now",
       [](App& a, CycleMemory&, AppSteps&) { a.storage.move.stage = MoveStage::not_now; },
       [](App& a, CycleMemory&, AppSteps&) {
         a.storage.move.pass_program =
             std::make_unique<testing::ScriptedRun>(std::make_shared<testing::PassScript>());
       }},
      {"a set-up making a key", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.storage.setup.step = SetupStep::making_key; }},
      {"a restore", nothing, [](App& a, CycleMemory&, AppSteps&) { a.storage.restoring = true; }},
      {"an update install", nothing,
       [](App& a, CycleMemory&, AppSteps&) {
         a.update.phase = update::UpdatePhase::applying("0.9.20");
       }},
      {"the update window", nothing,
       [](App& a, CycleMemory&, AppSteps&) { a.update.window = update::UpdateWindow{}; }},
      {"a check asked for", update_waits,
       [](App& a, CycleMemory&, AppSteps&) { update::request_update_check(a); }},
      {"an install asked for", update_waits,
       [](App& a, CycleMemory&, AppSteps&) { update::ask_for_install(a); }},
      {"an account listing running", nothing,
       [&](App&, CycleMemory& m, AppSteps&) { m.listing = unanswered.get_future(); }},
      {"an account listing whose retry time has come", nothing,
       [](App&, CycleMemory& m, AppSteps&) {
         m.listing_waits = true;
         m.listing_not_before = 399000;
       }},
      // Told in the first cycle with the network up, which tells nobody when it comes back.
      {"a notice that is due", nothing,
       [](App& a, CycleMemory&, AppSteps&) {
         a.pass.attached = true;
         a.pass.unreachable_since = 0;
       }},
  };
  for (const Case& c : cases) {
    TestApp t;
    make_ready(t, false);
    RecordingGui gui;
    AppSteps steps(gui);
    CycleMemory memory;
    t.clock->now_ms = 1000;
    (void)supervise_round(t.app);
    t.clock->now_ms = 400000;
    c.settle(t.app, memory, steps);
    (void)supervise_round(t.app);  // the snapshot shows the settled box
    ASSERT_FALSE(cycle_pace(t.app, memory, steps.hooks, 400000).in_motion)
        << c.what << ": a running box rests";
    c.change(t.app, memory, steps);
    EXPECT_TRUE(cycle_pace(t.app, memory, steps.hooks, 400000).in_motion) << c.what;
  }
}

// A hooked step that does not say when it has work is looked at in every cycle.
TEST(CyclePace, AStepWithoutItsRuleIsLookedAtInEveryCycle) {
  TestApp t;
  make_ready(t, false);
  (void)supervise_round(t.app);
  CycleMemory memory;
  CycleHooks hooks;
  hooks.move_steps = [](SharedApp&) { return false; };
  EXPECT_TRUE(cycle_pace(t.app, memory, hooks, 1000).in_motion);
  hooks.move_due = nothing_by_time;
  EXPECT_FALSE(cycle_pace(t.app, memory, hooks, 1000).in_motion);
}

// An act of the owner is carried out without further news, however the steps that carry it out
// fall into cycles: the box runs with the application's own steps, the owner acts at 20 s, and
// at 149.999 s (before the next instant time alone would bring, a stale activity reading at
// 180 s) the act is done.
TEST(CyclePace, AnActOfTheOwnerIsCarriedOutWithoutFurtherNews) {
  struct Case {
    std::string what;
    std::function<void(App&, AppSteps&)> before;
    std::function<void(App&)> act;  // none: the act was made before the start
    std::function<bool(App&, AppSteps&)> done;
  };
  const std::vector<Case> cases = {
      {"Install now pressed while a check is pending",
       [](App& a, AppSteps& steps) { steps.downloaded(a); },
       [](App& a) {
         update::request_update_check(a);
         update::ask_for_install(a);
       },
       [](App&, AppSteps& steps) {
         return steps.facility->checks() == 1 && steps.facility->install_count() == 1;
       }},
      {"Check now",
       [](App& a, AppSteps&) {
         a.update.built_in = true;
         a.update.next_check = update::default_check_interval_ms;
       },
       [](App& a) { update::request_update_check(a); },
       [](App&, AppSteps& steps) { return steps.facility->checks() == 1; }},
      {"a restart asked for", [](App&, AppSteps&) {}, [](App& a) { request_restart(a); },
       [](App& a, AppSteps&) {
         return dynamic_cast<testing::FakeChildHost&>(*a.children)
                    .entries[ChildKind::server]
                    .spawns.size() == 2;
       }},
      {"the account listing, which failed once",
       [](App&, AppSteps& steps) { steps.listing_answers = {false}; }, nullptr,
       [](App&, AppSteps& steps) { return steps.listings == 2; }},
  };
  for (const Case& c : cases) {
    PacedBox box(150000);
    AppSteps steps(box.gui);
    box.hooks = steps.hooks;
    c.before(*box.shared.lock(), steps);
    if (c.act) box.waits.news_at(20000, c.act);
    bool done = false;
    box.waits.quietly_at(149999, [&](App& a) { done = c.done(a, steps); });
    box.run();
    EXPECT_TRUE(done) << c.what;
  }
}

// A copy pass that runs on after Copy was answered "not now" (an install, since called off)
// rings nobody when it writes or ends: the cycle follows it to its end, then rests.
TEST(CyclePace, ACopyPassLeftRunningUnderNotNowIsFollowedToItsEnd) {
  PacedBox box(100000);
  AppSteps steps(box.gui);
  box.hooks = steps.hooks;
  auto script = std::make_shared<testing::PassScript>();
  {
    auto app = box.shared.lock();
    app->storage.move.pass_program = std::make_unique<testing::ScriptedRun>(script);
    app->storage.move.stage = MoveStage::not_now;
  }
  box.waits.quietly_at(20000, [&](App&) {
    script->out.push_back("migrate: done copied=2 skipped=0 failed=0");
    script->code = 0;
  });
  bool taken = false;
  box.waits.quietly_at(21000, [&](App&) { taken = script->dropped; });
  box.run();
  EXPECT_TRUE(taken) << "its end was taken within a cycle";
  const std::string log = testing::read_file(box.shared.lock()->paths.logs / "tessari-app.log");
  EXPECT_NE(log.find("storage: move: migrate: done copied=2 skipped=0 failed=0"),
            std::string::npos);
  const auto waits = box.waits.before_end();
  ASSERT_FALSE(waits.empty());
  EXPECT_TRUE(waits.back().listening && !waits.back().until) << "then the cycle rests";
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
