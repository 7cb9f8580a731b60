// Wiring of the supervisor thread.
#include "core/supervisor/supervisor_thread.hpp"

#include <thread>

#include "core/admin/account_refresh.hpp"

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

void supervisor_thread(SharedApp& shared, GuiHost& gui) {
  run_supervisor(shared, gui, application_cycle_hooks());
}

}  // namespace tessari
