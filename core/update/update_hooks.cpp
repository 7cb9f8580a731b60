// The update's hooks of the supervisor cycle, and the running application's driver.
#include "core/update/update_hooks.hpp"

#include "core/platform/system_clock.hpp"
#include "core/update/signed_updater.hpp"
#include "core/update/update_install.hpp"
#include "core/update/update_step.hpp"

namespace tessari::update {

std::shared_ptr<UpdateDriver> application_update_driver(GuiHost& gui, const Paths& paths) {
  UpdaterSettings settings = application_updater_settings(paths);
  return std::make_shared<UpdateDriver>(UpdateDriver{
      gui,
      [settings]() { return build_signed_updater(settings); },
      [](const AdminCommand& command) { return read_activity(command); },
      [&gui]() { gui.exit_process(0); },
      [] { return platform::now_millis(); },
      std::nullopt,
      std::nullopt,
  });
}

void add_update_hooks(CycleHooks& hooks, std::shared_ptr<UpdateDriver> driver) {
  hooks.update_step = [driver](SharedApp& shared, std::uint64_t now) {
    update_step(shared, *driver, now);
  };
  hooks.install = [driver](SharedApp& shared, std::uint64_t now) {
    install_when_applying(shared, *driver, now);
  };
}

}  // namespace tessari::update
