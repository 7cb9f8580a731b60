// The storage part's small rules.
#include "core/state/storage_state.hpp"

#include <cmath>

namespace tessari {

std::string_view move_stage_word(MoveStage stage) {
  return json::name_of(stage);
}

bool move_under_way(MoveStage stage) {
  return stage == MoveStage::copying || stage == MoveStage::waiting || stage == MoveStage::final ||
         stage == MoveStage::dark;
}

void reset_move_state(MoveRun& move) {
  move.pass_program.reset();  // ends a pass that still runs and waits for it
  move = MoveRun{};
}

std::uint64_t whole_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  const double pct = std::round(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return pct >= 100.0 ? 100 : static_cast<std::uint64_t>(pct);
}

MoveProgress move_progress(const MoveRun& move, const std::optional<Storage>& picked) {
  switch (move.stage) {
    case MoveStage::copying:
      return MoveProgress::moving(
          static_cast<std::uint8_t>(whole_percent(bytes_so_far(move.pass), move.pass.plan_bytes)));
    case MoveStage::waiting:
    case MoveStage::final:
    case MoveStage::dark:
      return MoveProgress::switching(picked ? std::string(provider_label(picked->provider))
                                            : std::string());
    default:
      return MoveProgress::none();
  }
}

bool setup_working(const SetupState& setup) {
  return setup.step == SetupStep::making_bucket || setup.step == SetupStep::making_key ||
         setup.step == SetupStep::checking;
}

bool setup_done(const SetupState& setup) {
  return setup.step == SetupStep::ready;
}

std::optional<StoreVerdict> setup_failure(const SetupState& setup) {
  if (setup.step != SetupStep::failed) return std::nullopt;
  return setup.failure;
}

std::string_view setup_word(const SetupState& setup) {
  return setup.step == SetupStep::failed ? store_verdict_word(setup.failure)
                                         : json::name_of(setup.step);
}

void setup_ready(SetupState& setup) {
  setup.step = SetupStep::ready;
}

void setup_fail(SetupState& setup, StoreVerdict failure) {
  setup.step = SetupStep::failed;
  setup.failure = failure;
}

bool switch_made(MoveStage stage) {
  return stage == MoveStage::dark || stage == MoveStage::switched;
}

}  // namespace tessari
