// The supervisor thread: the cycle with the application's own hooks (the account listing on a
// short thread of its own, the update step and the install), run until the quit action.
#pragma once

#include <memory>

#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "core/supervisor/status_poller.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "core/update/update_driver.hpp"

namespace tessari {

// The account listing's hook and the storage move step.
CycleHooks application_cycle_hooks();
// The same with the update step and the install over one update driver.
CycleHooks application_cycle_hooks(std::shared_ptr<update::UpdateDriver> driver);

// The body of the supervisor thread; returns after the quit action. Its cycles ring `poller`
// when the status poller's turn is due.
void supervisor_thread(SharedApp& shared, GuiHost& gui, std::shared_ptr<PollerBell> poller);

}  // namespace tessari
