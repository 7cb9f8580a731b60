// The supervisor thread: the cycle with the application's own hooks (the account listing on a
// short thread of its own), run until the quit action.
#pragma once

#include "core/app/app.hpp"
#include "core/app/gui_host.hpp"
#include "core/supervisor/supervisor_cycle.hpp"

namespace tessari {

// The hooks of the running application that exist so far.
CycleHooks application_cycle_hooks();
// The same with the update step and the install, over the window host and App's folders.
CycleHooks application_cycle_hooks(SharedApp& shared, GuiHost& gui);

// The body of the supervisor thread; returns after the quit action.
void supervisor_thread(SharedApp& shared, GuiHost& gui);

}  // namespace tessari
