// The update bookkeeping's own steps: the phase's word, times that never overflow, and a failed
// install.
#include "core/state/update_state.hpp"

#include <limits>

namespace tessari::update {

std::string_view phase_word(const UpdatePhase& phase) {
  switch (phase.kind) {
    case UpdatePhase::Kind::Quiet:
      return "quiet";
    case UpdatePhase::Kind::Ready:
      return "ready";
    case UpdatePhase::Kind::Applying:
      return "applying";
    case UpdatePhase::Kind::Failed:
      return "failed";
  }
  return "quiet";
}

std::uint64_t later(std::uint64_t time, std::uint64_t duration) {
  if (duration > std::numeric_limits<std::uint64_t>::max() - time) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return time + duration;
}

void note_failed_attempt(UpdateState& state, std::uint64_t now, std::string_view message) {
  if (auto version = state.phase.version()) {
    state.phase = UpdatePhase::ready(std::move(*version));
    state.note = "the last attempt did not work: " + std::string(message);
  } else {
    state.phase = UpdatePhase::failed(std::string(message));
  }
  state.install_not_before = later(now, state.retry_interval);
}

}  // namespace tessari::update
