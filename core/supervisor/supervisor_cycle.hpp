// The supervisor cycle: read the children's lines and exits, apply the crash policy, carry a
// stop or start what is due, apply a name from the Pass, watch reachability, snapshot the status,
// then act on what was collected with the App lock released. Cycles follow each other 500 ms
// apart while something is in motion; at rest the thread sleeps until time or news gives it
// work, and the next cycle comes on the same 500 ms grid.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/app.hpp"
#include "core/state/app_ops.hpp"
#include "core/state/gui_host.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari {

// What the cycle keeps from one cycle to the next on its own thread.
struct CycleMemory {
  std::optional<std::future<bool>> listing;  // the running account listing's answer
  std::uint64_t listing_not_before = 0;      // cycle ms
  bool listing_started = false;
  // The last listing step found that a listing may start once listing_not_before has come.
  bool listing_waits = false;
  // The status poller's next statistics as last seen while the server ran; none otherwise.
  std::optional<std::uint64_t> stats_at;
};

// When a step has work, by the step's own rules: the first instant from which it has (at or
// before `now`: it has work now); none: only news gives it work. Lock held.
using StepDue = std::function<std::optional<std::uint64_t>(const App&, std::uint64_t now)>;

// The parts of a cycle that other areas provide. Each is optional; a step comes with the rule
// that tells when it has work (a step without one is looked at in every cycle).
struct CycleHooks {
  // The update step; takes the App lock itself.
  std::function<void(SharedApp&, std::uint64_t cycle_ms)> update_step;
  StepDue update_due;
  // The install action, when the update phase is Applying; answers whether that was so.
  std::function<void(SharedApp&, std::uint64_t cycle_ms)> install;
  // The storage move steps; answer true when the move's state changed.
  std::function<bool(SharedApp&)> move_steps;
  StepDue move_due;
  // Starts the account listing on a thread of its own, answering on the promise.
  std::function<void(SharedApp&, GuiHost&, AdminCommand, std::promise<bool>)> start_listing;
  // Wakes the status poller; called after a round that found its turn due, or its statistics
  // moved earlier than it sleeps for.
  std::function<void()> wake_poller;
};

// The account listing's rule, from what its step last found: at once while a listing runs (its
// answer is looked for in every cycle); from listing_not_before while one may start; none
// otherwise.
std::optional<std::uint64_t> listing_due_at(const CycleMemory& memory, std::uint64_t now);

// How the supervisor thread waits between cycles; a test may count the waits on a fake clock.
class CycleWaits {
 public:
  virtual ~CycleWaits() = default;
  // Whether a listening wait hears news; without, the cycle keeps its 500 ms grid.
  virtual bool hears_news() const { return true; }
  // Forgets the news so far: the cycle that follows sees what they told of.
  virtual void take_news() = 0;
  // Waits until `until` (supervisor ms; none: no limit, only while listening) or, when
  // `listening`, until news comes; the wait may end up to `slack` ms after `until`, so that the
  // kernel can end it with another wake-up. Answers true when news ended the wait.
  virtual bool wait(std::optional<std::uint64_t> until, bool listening,
                    std::uint64_t slack = 0) = 0;
};

// The waits on SharedApp's bell, timed by App's clock.
std::unique_ptr<CycleWaits> bell_waits(SharedApp& shared);

// When the next cycle is due: at once in motion (on the grid), else at the first instant that
// time gives the cycle work (none: only news). The cycle's own steps and each hooked step answer
// by their own rules. Lock held.
struct CyclePace {
  bool in_motion = false;
  std::optional<std::uint64_t> due;
};
CyclePace cycle_pace(const App& app, const CycleMemory& memory, const CycleHooks& hooks,
                     std::uint64_t now);

// The locked part of a cycle: takes the children's lines and exits, applies the crash policy,
// carries a stop or starts what is due, applies a name from the Pass, watches reachability and
// takes the status snapshot. Answers the actions to carry out once the lock is released.
std::vector<RoundAction> supervise_round(App& app);

// One whole cycle. Answers false once the quit action was carried out.
bool run_cycle(SharedApp& shared, GuiHost& gui, CycleMemory& memory, const CycleHooks& hooks);

// The supervisor thread's body: cycles until the quit, `pause` apart while in motion. At rest
// the next cycle comes where it would have with a cycle every `pause`: after news, at the first
// whole number of pauses after the last cycle's end; for an instant that time makes due, between
// that instant and the first such grid instant after it (a timer with that much slack). Waits
// through `waits` (none: the bell's).
void run_supervisor(SharedApp& shared, GuiHost& gui, const CycleHooks& hooks,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(500),
                    CycleWaits* waits = nullptr);

// Tooltip, menu and icon from a snapshot, then the page's changed event.
void refresh_tray_and_page(SharedApp& shared, GuiHost& gui);

// After a crash: back-off before the next start (doubling from the base up to the cap), or a
// hold once the crash limit is reached within the crash window.
void crash_policy(App& app, ChildRecord& record, std::string_view name, std::uint64_t now,
                  std::vector<RoundAction>& actions);

}  // namespace tessari
