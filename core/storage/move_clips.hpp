// Moving the clips to the picked card: the copy pass started by Copy and ended by Stop, the
// pass's output applied and logged, and the supervisor's move step that judges a pass's end,
// waits for a quiet server, runs the final passes and has the switch made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/platform/spawner.hpp"
#include "core/platform/system_clock.hpp"
#include "core/result.hpp"
#include "core/server/activity.hpp"
#include "core/server/admin_command.hpp"
#include "core/server/server_stats.hpp"
#include "core/state/app.hpp"

namespace tessari {

// At most this many FAILED lines of one pass reach the log; the rest are counted in one line.
inline constexpr std::uint64_t logged_failed_lines = 20;
// While waiting, the server's activity is read at most this often.
inline constexpr std::uint64_t quiet_check_every_ms = 5000;
// Final passes repeated because clips kept arriving, at most.
inline constexpr std::uint32_t final_repeats_allowed = 3;

// Copy: a new pass to the picked card (a running one is ended), or not-now while an update is
// being installed; "not now" while a set-up works, and nothing once the switch is made. The
// caller holds the lock; the error is the sentence for the owner.
Status start_move(App& app);

// Stop: writes "stop\n" into move.stop for the running pass to end itself.
Status stop_move(App& app);

// Starts a real pass to `picked`: the environment, the log line, the program.
Result<std::unique_ptr<platform::Run>> begin_move(App& app, const std::optional<Storage>& picked);

// Starts the next final pass with this round's statistics as its baseline; final, or
// incomplete when it cannot start.
MoveStage start_move_pass(App& app, const std::optional<admin::ServerStats>& stats);

// Applies one output line of the pass and logs it when it is a FAILED (the first 20), done or
// stopped line.
void run_migrate_pass(App& app, std::string_view line);

// Logs how many FAILED lines were left out of the log, once per pass.
void note_more_failed(App& app);

// How the move step asks the server; the real readers unless a test gives others.
struct MoveAsking {
  std::function<Activity(const Result<AdminCommand>& command, const platform::SystemClock& clock)>
      activity;
  std::function<std::optional<admin::ServerStats>(const AdminCommand& server)> stats;
};
MoveAsking real_move_asking();

// The first instant at which the move step has work: at once while a pass runs (its output is
// read in every round, whatever the stage), while the dark switch waits for the server to come
// back, once an install stops a waiting switch, or while a switched store still has its card; the
// next look at the server's activity while the switch waits for a quiet moment; none: only news
// gives it work. The step does nothing before it. Lock held.
std::optional<std::uint64_t> move_due_at(const App& app, std::uint64_t now);

// The supervisor's move step, once per round; holds the lock except while it asks the server.
// Answers whether the move's state changed.
bool advance_move(SharedApp& shared, const MoveAsking& ask);

}  // namespace tessari
