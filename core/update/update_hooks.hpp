// The update's two parts of the supervisor cycle: the update step once per cycle, and the
// install when a stop begun for it has ended.
#pragma once

#include <memory>

#include "core/supervisor/supervisor_cycle.hpp"
#include "core/update/update_driver.hpp"

namespace tessari::update {

// Sets hooks.update_step and hooks.install over the one driver they share.
void add_update_hooks(CycleHooks& hooks, std::shared_ptr<UpdateDriver> driver);

}  // namespace tessari::update
