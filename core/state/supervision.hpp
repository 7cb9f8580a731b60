// The supervisor's part of App: per-child restart records, the orderly stop as a state, what
// the end of a stop leads to, the Pass connector's facts, and the timing settings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/system_probe.hpp"
#include "core/server/companion_programs.hpp"
#include "core/state/status_view.hpp"

namespace tessari {

// Why a child is not started again.
enum class HoldReason { crash_loop, pass_unreachable, disabled, stopped, could_not_start };

struct ChildRecord {
  std::optional<std::uint64_t>
      started_at;  // supervisor-clock ms of the last start; none while not running
  std::deque<std::uint64_t> exit_times;   // one per counted crash, oldest first
  std::optional<std::string> last_error;  // why it last could not be started
  std::uint64_t next_start = 0;           // not started before this time
  std::uint32_t attempts = 0;             // back-off delays applied since the last reset
  bool running = false;
  std::optional<HoldReason> hold;

  friend bool operator==(const ChildRecord&, const ChildRecord&) = default;
};

// The orderly stop: the connector goes first, then the server. Once both are gone the stop is
// `stopped` until its final step (quit, restart or the hand-over to the install) was taken,
// then `settled`.
enum class StopPhase { none, stopping_connector, stopping_server, stopped, settled };

// True while a child is being stopped.
inline bool stop_under_way(StopPhase phase) {
  return phase == StopPhase::stopping_connector || phase == StopPhase::stopping_server;
}
// True once both children are gone.
inline bool stop_ended(StopPhase phase) {
  return phase == StopPhase::stopped || phase == StopPhase::settled;
}

// What the end of a stop leads to: the children stay down (and a pending install may run),
// they start again on the saved values, or the application ends.
enum class AfterStop { stay_down, restart, quit };

struct SupervisorTiming {
  std::uint64_t backoff_base_ms = 1000;
  std::uint64_t backoff_cap_ms = 30000;
  std::uint64_t healthy_run_ms = 60000;
  std::uint64_t crash_window_ms = 300000;
  std::uint64_t crash_limit = 5;
  std::uint64_t connector_stop_ms = 15000;
  std::uint64_t server_stop_ms = 40000;
  std::uint64_t unreachable_notice_ms = 300000;
  std::uint64_t sleep_gap_s = 60;
};

// The Pass's last answer on the box's token.
enum class PassVerdict { none, other, accepted, refused };

// What the Pass connector has told about the box and its tunnel.
struct PassState {
  PassVerdict verdict = PassVerdict::none;
  bool has_token = false;  // a Pass token was stored when the children were armed
  bool tunnel_up = false;
  bool attached = false;   // the Pass accepted the box
  bool bad_build = false;  // the Pass withdrew this build
  bool unreachable_notified = false;
  std::optional<std::uint64_t> unreachable_since;  // supervisor ms
  std::optional<std::string> pending_name;         // a new name from credential.json
};

struct Supervision {
  ChildRecord server;
  ChildRecord connector;
  bool wanted = false;  // the children are armed: the cycle starts what is due
  StopPhase stop = StopPhase::none;
  AfterStop after_stop = AfterStop::stay_down;
  std::uint64_t stop_deadline = 0;  // supervisor ms by which the child being stopped must be gone
  bool updating = false;            // the children are down for an update install
  std::vector<platform::BusyPort> busy_ports;
  std::vector<std::string> start_notes;       // lines the next cycle logs
  std::vector<std::string> missing_programs;  // companion programs not in the install folder
  CompanionWatch companion_watch;             // when to look for them again
  std::optional<StatusView> last_view;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_clocks;  // (supervisor ms, wall s)
  std::uint64_t server_starts = 0;
  SupervisorTiming timing;
};

}  // namespace tessari
