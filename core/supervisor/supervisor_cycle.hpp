// The supervisor cycle: every 500 ms, read the children's lines and exits, apply the crash
// policy, carry a stop or start what is due, apply a name from the Pass, watch reachability,
// snapshot the status, then act on what was collected with the App lock released.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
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
};

// The parts of a cycle that other areas provide. Each is optional.
struct CycleHooks {
  // The update step; takes the App lock itself.
  std::function<void(SharedApp&, std::uint64_t cycle_ms)> update_step;
  // The install action, when the update phase is Applying; answers whether that was so.
  std::function<void(SharedApp&, std::uint64_t cycle_ms)> install;
  // The storage move steps; answer true when the move's state changed.
  std::function<bool(SharedApp&)> move_steps;
  // Starts the account listing on a thread of its own, answering on the promise.
  std::function<void(SharedApp&, GuiHost&, AdminCommand, std::promise<bool>)> start_listing;
  // Wakes the status poller; called after a round that found its turn due.
  std::function<void()> wake_poller;
};

// The locked part of a cycle: takes the children's lines and exits, applies the crash policy,
// carries a stop or starts what is due, applies a name from the Pass, watches reachability and
// takes the status snapshot. Answers the actions to carry out once the lock is released.
std::vector<RoundAction> supervise_round(App& app);

// One whole cycle. Answers false once the quit action was carried out.
bool run_cycle(SharedApp& shared, GuiHost& gui, CycleMemory& memory, const CycleHooks& hooks);

// The supervisor thread's body: cycles with `pause` between them until the quit.
void run_supervisor(SharedApp& shared, GuiHost& gui, const CycleHooks& hooks,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(500));

// Tooltip, menu and icon from a snapshot, then the page's changed event.
void refresh_tray_and_page(SharedApp& shared, GuiHost& gui);

// After a crash: back-off before the next start (doubling from the base up to the cap), or a
// hold once the crash limit is reached within the crash window.
void crash_policy(App& app, ChildRecord& record, std::string_view name, std::uint64_t now,
                  std::vector<RoundAction>& actions);

}  // namespace tessari
