// The texts and tests of the update bookkeeping: "checked 2 min ago", the status sentence,
// and whether an automatic install is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/state/update_state.hpp"

namespace tessari::update {

// What the Updates panel's state cell tells: the owner's check under way, a check that found
// nothing just now ("up to date") or earlier ("checked … ago"), else the phase.
enum class UpdateStage : std::uint8_t {
  quiet = 0,
  checking = 1,
  up_to_date = 2,
  checked = 3,
  ready = 4,
  applying = 5,
  failed = 6,
};

// The stage and its words, decided together.
struct UpdateStageText {
  UpdateStage stage = UpdateStage::quiet;
  std::string words;
};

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

// The state cell's stage and words: "Checking…", "up to date", "checked 2 min ago", "quiet",
// "ready", "applying" or "failed".
UpdateStageText update_stage(const UpdateState& state, std::uint64_t now);

// The update's status sentence; empty while Quiet.
std::string update_status_text(const UpdateState& state);

// Whether a downloaded update may be installed automatically now.
bool auto_install_due(const UpdateState& state, std::uint64_t now, bool enabled,
                      bool apply_automatically);

}  // namespace tessari::update

// The stage's names are the kinds the page acts on; the words come with the stage.
template <>
struct tessari::json::Describe<tessari::update::UpdateStage> {
  static constexpr std::string_view name = "enum UpdateStage";
  static constexpr std::array<std::string_view, 7> values = {
      "quiet", "checking", "up_to_date", "checked", "ready", "applying", "failed",
  };
};
