// The status poller: while the server runs, its statistics every minute with the free space of a
// local store, and a check of the live store after every start or when one is wanted. It sleeps
// toward its next statistics by itself; the supervisor cycle wakes it when a check is due, the
// server started, or the statistics were brought forward.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "core/platform/env.hpp"
#include "core/result.hpp"
#include "core/server/doctor_report.hpp"
#include "core/server/server_stats.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"

namespace tessari {

inline constexpr std::uint64_t stats_interval_ms = 60000;

// What a turn asks of the server and the disk; the real ones unless replaced.
struct PollerRuns {
  std::function<std::optional<admin::ServerStats>(const AdminCommand& server)> stats =
      admin::admin_stats;
  std::function<Result<admin::DoctorReport>(const AdminCommand& server)> doctor =
      admin::admin_doctor;
  // Free bytes of the volume that holds the folder; none when it cannot be told.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)> free_space;

  PollerRuns();
};

// One turn: decides and copies under the App lock, asks the server and the disk without it,
// stores the answers under the lock again and emits the page's changed event when they changed.
// Answers whether it emitted.
bool poll_turn(SharedApp& shared, GuiHost& gui, const PollerRuns& runs);

// Whether a turn has work: the server runs, is not being stopped, and its statistics are due, its
// store was not checked since its last start, or a check is wanted.
bool poll_due(const App& app);

// The instant (supervisor ms) of the next statistics while the server runs and is not being
// stopped; none otherwise.
std::optional<std::uint64_t> poll_stats_at(const App& app);

// The poller's wake-up: the supervisor cycle rings it when a turn is due, so that the poller
// sleeps between turns instead of waking to ask. A ring is kept until the poller takes it.
class PollerBell {
 public:
  void ring();
  // Blocks until rung, then takes the ring.
  void wait();
  // Blocks until rung (then takes the ring) or until `deadline` (none: no limit).
  void wait_until(std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  std::mutex mutex_;
  std::condition_variable rung_cv_;
  bool rung_ = false;
};

// One wait of the poller, for the bell or its next statistics, and the turn after it.
void poll_once(SharedApp& shared, GuiHost& gui, PollerBell& bell, const PollerRuns& runs);

// The poller thread's body: waits for the bell or its next statistics and takes a turn, for as
// long as the process lives. Its locks ring nothing: the cycle does not depend on what it stores.
[[noreturn]] void poll_status(SharedApp& shared, GuiHost& gui, PollerBell& bell,
                              PollerRuns runs = {});

}  // namespace tessari
