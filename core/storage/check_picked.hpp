// Checking the picked card, the store the clips are to move to: a folder is probed here and by
// a dry run of the migrate pass; a bucket is checked by the server's "admin doctor" with the
// next keys and then by the same dry run. The dry run's plan becomes the move's first step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/platform/file_write.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/server/doctor_report.hpp"
#include "core/state/app.hpp"
#include "core/storage/store_forms.hpp"

namespace tessari {

// "the plan came back empty; the log has the whole run"
extern const std::string_view plan_came_back_empty;

// Both name the same destination: the provider and the folder, or the endpoint and bucket
// (white space trimmed).
bool same_destination(const Storage& a, const Storage& b);

// Keeps the dry run's refusal (or its empty plan) as the picked card's verdict, "refused", and
// its sentence (the `said` of folder_check), so
// that the card shows it after every repaint and no step is offered until a plan exists.
void keep_dry_run_refusal(StorageState& storage, std::string said,
                          std::optional<std::uint64_t> free = std::nullopt);

// Why a check's result, found with the lock released, no longer applies: a move started or went
// on meanwhile (its stage is not `stage`, the stage the check left), or another card is picked
// now. None when it still applies.
std::optional<std::string> check_outdated(const StorageState& storage, const Storage& checked,
                                          MoveStage stage);

// The reading of a migrate run's exit code and standard error.
struct DestinationCheck {
  enum class Kind { passed, unavailable, refused, line };
  Kind kind = Kind::passed;
  std::string line;  // Kind::line: the first non-empty line of standard error, trimmed

  friend bool operator==(const DestinationCheck&, const DestinationCheck&) = default;
};

// Exit 0 or 3 passed; an unknown flag or the live store as destination unavailable; a
// destination that could not be opened refused; else the first non-empty error line.
DestinationCheck check_move_destination(std::int32_t code, std::string_view stderr_text);

// What the folder probe found.
struct ProbeResult {
  std::optional<std::uint64_t> free;
  platform::Output output;
  std::uint64_t already = 0;  // bytes listed in the pass's manifest
  bool writable = false;
};

// The folder card's verdict, free space, needed bytes and the server's refusal line.
FolderCheck judge_picked_folder(const ProbeResult& probe);

// Applies a dry run to the move: stage ready with the plan's totals, none, or unavailable;
// answers the sentence for the owner when there is one.
std::optional<std::string> move_outcome_text(MoveRun& move, const platform::Output& output);

// The blocking work of a check, replaceable in tests.
struct PickedJobs {
  // The folder probe: the folder made, written and cleaned, its free space, the dry run and the
  // manifest's bytes. The error is the system's error of starting the server.
  std::function<Result<ProbeResult>(const Storage& card, const std::filesystem::path& program,
                                    const std::filesystem::path& state_dir, platform::EnvMap env,
                                    platform::HiddenRuns* runs)>
      probe_folder;
  // "admin doctor" with the card's environment.
  std::function<Result<admin::DoctorReport>(const AdminCommand& server)> doctor;
  // A hidden run of the server with arguments and an environment.
  std::function<Result<platform::Output>(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, platform::EnvMap env,
                                         platform::HiddenRuns* runs)>
      run;
};

// The real jobs.
PickedJobs real_picked_jobs();

// The real folder probe; its probe file is ".tessari-probe.{drawn}", a fresh name.
Result<ProbeResult> probe_picked_folder_job(
    const Storage& card, const std::filesystem::path& program,
    const std::filesystem::path& state_dir, platform::EnvMap env, platform::HiddenRuns* runs,
    const platform::NameDraw& draw = platform::random_name_part);

// The page's check_picked: the card recorded as picked, checked with the lock released while
// the server runs, and `answer` made in the last hold of the lock; or the failure's sentence.
Result<std::string> check_picked(SharedApp& shared, const CardForm& form, const PickedJobs& jobs,
                                 const std::function<std::string(App&)>& answer);

}  // namespace tessari
