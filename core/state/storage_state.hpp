// The storage part of App: what the status poller last saw of the live store, the live store's
// last check, the picked card with its check results, the move's record and the set-up's record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_settings.hpp"
#include "core/config/config.hpp"
#include "core/json/record.hpp"
#include "core/platform/spawner.hpp"
#include "core/server/doctor_report.hpp"
#include "core/server/migrate_output.hpp"
#include "core/server/server_stats.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/status_view.hpp"

namespace tessari {

// Where a move of the clips to the picked card stands; the page receives the word and acts on
// the kind.
enum class MoveStage : std::uint8_t {
  none = 0,
  ready = 1,
  copying = 2,
  copied = 3,
  waiting = 4,
  final = 5,
  dark = 6,
  switched = 7,
  incomplete = 8,
  stopped = 9,
  not_now = 10,
  unavailable = 11,
};

template <>
struct json::Describe<MoveStage> {
  static constexpr std::string_view name = "enum MoveStage";
  static constexpr std::array<std::string_view, 12> values = {
      "none", "ready",    "copying",    "copied",  "waiting", "final",
      "dark", "switched", "incomplete", "stopped", "not-now", "unavailable",
  };
  static constexpr std::array<std::string_view, 12> kinds = {
      "none", "ready",    "copying",    "copied",  "waiting", "final",
      "dark", "switched", "incomplete", "stopped", "not_now", "unavailable",
  };
};

std::string_view move_stage_word(MoveStage stage);

// True while a move copies, waits for a quiet server, runs its final pass or is dark: the cards
// stay as they are and no other card is picked or set up.
bool move_under_way(MoveStage stage);

// True once the switch is made (dark) or done (switched): a later Copy or Switch changes nothing.
bool switch_made(MoveStage stage);

// The move's record: its stage, the running pass and its record, the plan of the picked card's
// last usable dry run, and what the switch's waiting and final passes keep between rounds.
struct MoveRun {
  // The server's statistics read in the round in which the current final pass started.
  std::optional<admin::ServerStats> baseline;
  std::string said;  // what the server was busy with while the switch waited
  MovePass pass;     // the current or last real pass
  // The running pass; dropping it ends a program that still runs.
  std::unique_ptr<platform::Run> pass_program;
  // The running pass's standard error so far (its first lines), read when the pass ends.
  std::vector<std::string> pass_errors;
  std::uint64_t checked_plan_clips = 0;
  std::uint64_t checked_plan_bytes = 0;
  std::uint64_t next_quiet_check = 0;  // supervisor ms: when the activity is next read
  std::uint64_t failed_lines = 0;      // FAILED lines of the current pass
  std::uint32_t final_repeats = 0;     // final passes repeated because clips kept arriving
  bool more_failed_noted = false;
  MoveStage stage = MoveStage::none;
};

// Puts the move's record back to its first values; a running pass is ended.
void reset_move_state(MoveRun& move);

// The move's progress for the status: the copy's percentage while copying, the picked card's
// label while waiting, in the final pass or dark, none otherwise.
MoveProgress move_progress(const MoveRun& move, const std::optional<Storage>& picked);

// done of total as a whole percentage: rounded half away from zero, at most 100, 0 for no total.
std::uint64_t whole_percent(std::uint64_t done, std::uint64_t total);

// The last check of the picked card beyond its word: for a folder its free space and the bytes
// needed, and for either kind the server's sentence when it refused the card or its dry run.
struct FolderCheck {
  std::optional<std::uint64_t> free;  // bytes free where the folder is (or would be)
  std::uint64_t needed = 0;           // bytes the clips need there
  std::string said;
  std::optional<StoreVerdict> verdict;

  friend bool operator==(const FolderCheck&, const FolderCheck&) = default;
};

// Where the last bucket set-up stands. The page receives the step's word, or for `failed` the
// word of what it came to.
enum class SetupStep : std::uint8_t {
  none = 0,
  making_bucket = 1,
  making_key = 2,
  checking = 3,
  ready = 4,
  failed = 5,
};

template <>
struct json::Describe<SetupStep> {
  static constexpr std::string_view name = "enum SetupStep";
  static constexpr std::array<std::string_view, 6> values = {
      "", "making the bucket", "making a key", "checking", "ready", "failed",
  };
};

// The record of the last provider set-up; its first value is "nothing set up".
struct SetupState {
  std::optional<Provider> provider;
  SetupStep step = SetupStep::none;
  StoreVerdict failure = StoreVerdict::unavailable;  // what a failed set-up came to
  std::string said;
  bool deleted = false;
  bool unanswered = false;
  // The bucket and key made but left unused (named by the bucket and the key id, never the
  // secret), and why; empty otherwise.
  std::string left;

  friend bool operator==(const SetupState&, const SetupState&) = default;
};

// The step's word ("making the bucket", ..., "ready"), the failure's for a failed set-up, or
// empty before any set-up.
std::string_view setup_word(const SetupState& setup);

// The set-up ends: ready, or failed with `failure`.
void setup_ready(SetupState& setup);
void setup_fail(SetupState& setup, StoreVerdict failure);

// Where a bucket set-up sends its requests: the build's public hosts; a test build may point
// them at loopback stand-ins with a CA of their own (the composition root decides, never a page).
struct ProviderHosts {
  std::string cloudflare_api{build::cloudflare_api_host};
  std::string r2_s3{build::r2_s3_host};
  std::string backblaze_api{build::backblaze_api_host};
  // The CA certificates to trust; none: the system's store.
  std::optional<std::filesystem::path> ca_file;
};

// True while a set-up makes the bucket, makes a key or checks.
bool setup_working(const SetupState& setup);

// True once a set-up ended ready.
bool setup_done(const SetupState& setup);

// What a failed set-up came to; none unless it failed.
std::optional<StoreVerdict> setup_failure(const SetupState& setup);

// The live store's last check: the verdict of its line and the line's detail.
struct LiveCheck {
  admin::CheckVerdict verdict = admin::CheckVerdict::fail;
  std::string message;

  friend bool operator==(const LiveCheck&, const LiveCheck&) = default;
};

struct StorageState {
  // The server's last statistics; kept when a later reading gives nothing.
  std::optional<admin::ServerStats> live_stats;
  std::optional<std::uint64_t> live_free;
  std::optional<std::uint64_t> checked_start;
  std::optional<LiveCheck> live_check;
  // The live store's verdict, set with live_checked_at.
  std::optional<StoreVerdict> live_verdict;
  std::uint64_t live_checked_at = 0;  // supervisor ms
  // The saved folder store's folder was missing when last looked at (start-up, a save, a check).
  bool live_folder_missing = false;
  std::uint64_t next_stats_at = 0;  // supervisor ms
  bool cap_saved = false;
  // The saved cap's restart was held off by a restore: it applies when the restore ends.
  bool cap_after_restore = false;
  // The saved cap's restart was asked for at once.
  bool cap_restarted = false;
  bool check_wanted = true;
  // A restore has stopped the children; starts and restarts wait for its end.
  bool restoring = false;
  MoveProgress progress;

  // The card picked as the next store, and what its checks found.
  std::optional<Storage> picked_card;
  std::optional<StoreVerdict> picked_check;  // none before a check
  FolderCheck folder_check;
  MoveRun move;
  SetupState setup;
  ProviderHosts provider_hosts;
};

}  // namespace tessari
