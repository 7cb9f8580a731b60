// Wiring of the supervisor thread.
#include "core/desktop/supervisor_thread.hpp"

#include <thread>
#include <utility>

#include "core/accounts/account_refresh.hpp"
#include "core/storage/move_clips.hpp"
#include "core/update/update_install.hpp"
#include "core/update/update_step.hpp"

namespace tessari {

CycleHooks application_cycle_hooks() {
  CycleHooks hooks;
  hooks.start_listing = [](SharedApp& shared, GuiHost& gui, AdminCommand server,
                           std::promise<bool> answer) {
    std::thread([&shared, &gui, server = std::move(server), answer = std::move(answer)]() mutable {
      accounts::refresh_own_accounts(shared, gui, std::move(server), std::move(answer));
    }).detach();
  };
  hooks.move_steps = [ask = real_move_asking()](SharedApp& shared) {
    return advance_move(shared, ask);
  };
  hooks.move_due = move_due_at;
  return hooks;
}

CycleHooks application_cycle_hooks(std::shared_ptr<update::UpdateDriver> driver) {
  CycleHooks hooks = application_cycle_hooks();
  hooks.update_step = [driver](SharedApp& shared, std::uint64_t now) {
    update::update_step(shared, *driver, now);
  };
  hooks.install = [driver](SharedApp& shared, std::uint64_t now) {
    update::install_when_applying(shared, *driver, now);
  };
  hooks.update_due = [driver](const App& app, std::uint64_t now) {
    return update::update_due_at(app, *driver, now);
  };
  return hooks;
}

void supervisor_thread(SharedApp& shared, GuiHost& gui, std::shared_ptr<PollerBell> poller) {
  Paths paths;
  const platform::SystemClock* clock = nullptr;
  {
    auto app = shared.lock();
    paths = app->paths;
    clock = app->clock.get();
  }
  // Without an update key the step only keeps the update window; it never checks.
  CycleHooks hooks = application_cycle_hooks(update::application_update_driver(gui, paths, *clock));
  hooks.wake_poller = [poller = std::move(poller)] { poller->ring(); };
  run_supervisor(shared, gui, hooks);
}

}  // namespace tessari
