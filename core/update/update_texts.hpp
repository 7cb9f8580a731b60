// The texts and tests of the update bookkeeping: "checked 2 min ago", the status sentence,
// and whether an automatic install is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/state/update_state.hpp"

namespace tessari::update {

// The last check found nothing less than CHECKED_HOLD_MS ago (the phase is Quiet and the
// check's time is known).
bool found_nothing_just_now(const UpdateState& state, std::uint64_t now);

// "up to date" for CHECKED_HOLD_MS after a check that found nothing, then "checked just now",
// "checked {n} min ago", "checked {n} h ago", "checked {n} d ago"; none unless the phase is
// Quiet, the last check found nothing and its time is known.
std::optional<std::string> update_checked_text(const UpdateState& state, std::uint64_t now);
// The first instant after `now` at which update_checked_text reads otherwise; none while it
// reads nothing.
std::optional<std::uint64_t> update_checked_text_changes_at(const UpdateState& state,
                                                            std::uint64_t now);

// The update's status sentence; empty while Quiet.
std::string update_status_text(const UpdateState& state);

// Whether a downloaded update may be installed automatically now.
bool auto_install_due(const UpdateState& state, std::uint64_t now, bool enabled,
                      bool apply_automatically);

}  // namespace tessari::update
