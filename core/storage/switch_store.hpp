// Switching the live store to the picked card: the page's request, which sends the move to
// wait for a quiet server, and the switch itself, made by the move step after the last final
// pass: settings, the bucket keys' slots, the last move's record and the restart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/state/app.hpp"

namespace tessari {

// Switch pressed: ready or copied become waiting (not-now while an update is being installed,
// unless the switch is made already); other stages stay. "not now" while a set-up works. The
// caller holds the lock.
Status switch_store(App& app);

// Makes `picked` the live store (the caller holds the lock). On failure nothing of the old
// store's settings or keys is lost and the error is answered. A switch to a folder whose kept
// slot cannot take the old bucket's keys leaves them in the current slot and records that bucket
// as `held` in the settings; a kept slot that cannot be read stops the switch.
Status switch_store_now(App& app, const std::optional<Storage>& picked, std::uint64_t plan_clips);

// Keys still held since a switch to a folder (the settings' `held`) move into the kept slot,
// `kept` becomes that bucket, and the current slot is emptied; without held keys nothing
// happens. On failure nothing changes and the error says whose keys they are. Every change of
// the current slot runs this first and stops on its error. The caller holds the lock.
Status settle_held_keys(App& app);

// What the page's problems line says while keys are held.
std::string held_keys_sentence(const Storage& held);

}  // namespace tessari
