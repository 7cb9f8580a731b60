// Wiring of the supervisor thread.
#include "core/supervisor/supervisor_thread.hpp"

#include <thread>

#include "core/admin/account_refresh.hpp"
#include "core/update/update_hooks.hpp"

namespace tessari {

CycleHooks application_cycle_hooks() {
  CycleHooks hooks;
  hooks.start_listing = [](SharedApp& shared, GuiHost& gui, ServerProgram program,
                           std::promise<bool> answer) {
    std::thread([&shared, &gui, program = std::move(program), answer = std::move(answer)]() mutable {
      admin::refresh_own_accounts(shared, gui, std::move(program), std::move(answer));
    }).detach();
  };
  return hooks;
}

CycleHooks application_cycle_hooks(SharedApp& shared, GuiHost& gui) {
  CycleHooks hooks = application_cycle_hooks();
  Paths paths;
  {
    auto app = shared.lock();
    paths = app->paths;
  }
  // Without an update key the step only keeps the update window; it never checks.
  update::add_update_hooks(hooks, update::application_update_driver(gui, paths));
  return hooks;
}

void supervisor_thread(SharedApp& shared, GuiHost& gui) {
  run_supervisor(shared, gui, application_cycle_hooks(shared, gui));
}

}  // namespace tessari
