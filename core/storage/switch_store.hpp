// Switching the live store to the picked card: the page's request, which sends the move to
// wait for a quiet server, and the switch itself, made by the move step after the last final
// pass: settings, the bucket keys' slots, the last move's record and the restart.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "core/state/app.hpp"

namespace tessari {

// Switch pressed: ready or copied become waiting (not-now while an update is being installed);
// other stages stay. The caller holds the lock.
void switch_store(App& app);

// Makes `picked` the live store (the caller holds the lock). On failure nothing of the old
// store's settings or keys is lost and the error is answered.
Status switch_store_now(App& app, const std::optional<Storage>& picked, std::uint64_t plan_clips);

}  // namespace tessari
