// The supervisor's bookkeeping records: per-child restart state, hold reasons, the orderly
// stop's phases, the actions a cycle performs after unlocking, and the timing settings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tessari {

// Why a child is not started again.
enum class HoldReason { crash_loop, pass_unreachable, disabled, stopped, could_not_start };

struct ChildRecord {
  std::optional<std::uint64_t> started_at;  // supervisor-clock ms of the last start; none while not running
  std::deque<std::uint64_t> exit_times;     // one per counted crash, oldest first
  std::optional<std::string> last_error;    // why it last could not be started
  std::uint64_t next_start = 0;             // not started before this time
  std::uint32_t attempts = 0;               // back-off delays applied since the last reset
  bool running = false;
  std::optional<HoldReason> hold;

  friend bool operator==(const ChildRecord&, const ChildRecord&) = default;
};

enum class StopPhase { none, stopping_sidecar, stopping_instance, stopped };

// One thing a cycle does after it has released the App lock.
struct RoundAction {
  enum class Kind { changed, log, notify, install, quit };
  Kind kind;
  std::string text;  // the line of `log`, the address of `notify`

  friend bool operator==(const RoundAction&, const RoundAction&) = default;
};

struct SupervisorTiming {
  std::uint64_t backoff_base_ms = 1000;
  std::uint64_t backoff_cap_ms = 30000;
  std::uint64_t healthy_run_ms = 60000;
  std::uint64_t crash_window_ms = 300000;
  std::uint64_t crash_limit = 5;
  std::uint64_t sidecar_stop_ms = 15000;
  std::uint64_t instance_stop_ms = 40000;
  std::uint64_t unreachable_notice_ms = 300000;
  std::uint64_t sleep_gap_s = 60;
};

// The Pass's last answer on the box's token.
enum class PassVerdict { none, other, accepted, refused };

}  // namespace tessari
