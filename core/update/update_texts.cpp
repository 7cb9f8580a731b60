// The texts and tests of the update bookkeeping.
#include "core/update/update_texts.hpp"

#include <fmt/format.h>

namespace tessari::update {

bool found_nothing_just_now(const UpdateState& state, std::uint64_t now) {
  return state.phase.is(UpdatePhase::Kind::Quiet) && state.found_nothing && state.last_check &&
         now >= *state.last_check && now - *state.last_check < CHECKED_HOLD_MS;
}

std::optional<std::string> update_checked_text(const UpdateState& state, std::uint64_t now) {
  if (!state.phase.is(UpdatePhase::Kind::Quiet) || !state.found_nothing || !state.last_check) {
    return std::nullopt;
  }
  if (found_nothing_just_now(state, now)) return "up to date";
  const std::uint64_t last = *state.last_check;
  const std::uint64_t e = now > last ? now - last : 0;
  if (e < 60000) return "checked just now";
  if (e < 3600000) return fmt::format("checked {} min ago", e / 60000);
  if (e < 86400000) return fmt::format("checked {} h ago", e / 3600000);
  return fmt::format("checked {} d ago", e / 86400000);
}

std::optional<std::uint64_t> update_checked_text_changes_at(const UpdateState& state,
                                                            std::uint64_t now) {
  if (!update_checked_text(state, now)) return std::nullopt;
  const std::uint64_t last = *state.last_check;
  if (now < last) return last;
  const std::uint64_t e = now - last;
  if (e < CHECKED_HOLD_MS) return later(last, CHECKED_HOLD_MS);
  // The text counts whole minutes, hours or days: it changes when the next one is full.
  const std::uint64_t unit = e < 3600000 ? 60000 : e < 86400000 ? 3600000 : 86400000;
  return later(last, (e / unit + 1) * unit);
}

UpdateStageText update_stage(const UpdateState& state, std::uint64_t now) {
  if (state.check_asked) return {UpdateStage::checking, "Checking\u2026"};
  if (auto checked = update_checked_text(state, now)) {
    const bool just_now = found_nothing_just_now(state, now);
    return {just_now ? UpdateStage::up_to_date : UpdateStage::checked, std::move(*checked)};
  }
  std::string word(phase_word(state.phase));
  switch (state.phase.kind) {
    case UpdatePhase::Kind::Quiet:
      return {UpdateStage::quiet, std::move(word)};
    case UpdatePhase::Kind::Ready:
      return {UpdateStage::ready, std::move(word)};
    case UpdatePhase::Kind::Applying:
      return {UpdateStage::applying, std::move(word)};
    case UpdatePhase::Kind::Failed:
      return {UpdateStage::failed, std::move(word)};
  }
  return {UpdateStage::quiet, std::move(word)};
}

std::string update_status_text(const UpdateState& state) {
  const std::string& v = state.phase.text;
  switch (state.phase.kind) {
    case UpdatePhase::Kind::Quiet:
      return {};
    case UpdatePhase::Kind::Ready:
      if (state.downloaded) {
        if (state.brake == v) return v + " not installed — no automatic retry";
        if (!state.note) return v + " is ready";
        return v + " is ready — " + *state.note;
      }
      if (!state.note) return "downloading " + v;
      if (*state.note == "Downloading…") return *state.note;
      return v + " — " + *state.note;
    case UpdatePhase::Kind::Applying:
      return "installing " + v;
    case UpdatePhase::Kind::Failed:
      return v;
  }
  return {};
}

bool auto_install_due(const UpdateState& state, std::uint64_t now, bool enabled,
                      bool apply_automatically) {
  if (!enabled || !apply_automatically) return false;
  if (!state.phase.is(UpdatePhase::Kind::Ready)) return false;
  if (now >= state.next_check || !state.downloaded || now < state.install_not_before) return false;
  if (state.install_now) return false;
  if (state.brake && *state.brake == state.phase.text) return false;
  return true;
}

}  // namespace tessari::update
