// The copy passes and the supervisor's move step.
#include "core/storage/move_clips.hpp"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/os_error.hpp"
#include "core/platform/file_write.hpp"
#include "core/server/companion_programs.hpp"
#include "core/server/migrate_command.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/check_picked.hpp"
#include "core/storage/switch_store.hpp"
#include "core/supervisor/status.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

void remove_stop_file(const App& app) {
  std::error_code ignored;
  std::filesystem::remove(app.paths.state / move_stop_file, ignored);
}

void store_progress(App& app) {
  app.storage.progress = move_progress(app.storage.move, app.storage.picked_card);
}

// A new pass replaces the one before: its program, its record and its FAILED count.
void take_pass(MoveRun& move, std::unique_ptr<platform::Run> run) {
  move.pass_program.reset();
  move.pass_program = std::move(run);
  move.pass = MovePass{};
  move.pass_errors.clear();
  move.failed_lines = 0;
  move.more_failed_noted = false;
}

// The most error lines of one pass kept for its verdict.
constexpr std::size_t kept_error_lines = 256;

// Error lines of a pass are kept from round to round: a server that refuses its options
// writes them before it ends, often in an earlier round than the one that sees the end.
void keep_errors(MoveRun& move, std::vector<std::string> lines) {
  for (auto& line : lines) {
    if (move.pass_errors.size() >= kept_error_lines) return;
    move.pass_errors.push_back(std::move(line));
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// One more final pass, unless three were repeated already.
template <typename Repeat>
void repeat_final(App& app, Repeat&& repeat) {
  MoveRun& move = app.storage.move;
  if (move.final_repeats >= final_repeats_allowed) {
    log_line(app, "storage: move: not switched: clips kept arriving during the final pass");
    move.stage = MoveStage::incomplete;
    return;
  }
  ++move.final_repeats;
  log_line(app, "storage: move: clips arrived during the final pass; one more pass");
  repeat();
}

// A final pass ended done without failed objects: switch when the server stayed quiet and its
// clips and bytes did not change during the pass, else pass again.
void final_decision(App& app, const Activity& activity,
                    const std::optional<admin::ServerStats>& stats) {
  MoveRun& move = app.storage.move;
  if (!is_quiet(activity)) {
    repeat_final(app, [&] {
      move.said = activity_text(activity);
      move.next_quiet_check = 0;
      move.stage = MoveStage::waiting;
    });
    return;
  }
  if (move.baseline && stats && move.baseline->clips == stats->clips &&
      move.baseline->used == stats->used) {
    const std::optional<Storage> picked = app.storage.picked_card;
    if (Status switched = switch_store_now(app, picked, move.pass.plan_clips); switched) {
      move.stage = MoveStage::dark;
    } else {
      log_line(app, "storage: move: not switched: " + switched.error());
      move.stage = update::installing(app.update) ? MoveStage::not_now : MoveStage::incomplete;
    }
    return;
  }
  repeat_final(app, [&] { move.stage = start_move_pass(app, stats); });
}

// Applies a running pass's new output lines (`changed` says whether there were any) and keeps
// its error lines. Once the program ended, and `may_end`, the lines that came with the end are
// applied too, the program is dropped and its exit code answered; none while it runs on.
std::optional<std::int32_t> take_pass_output(App& app, bool may_end, bool& changed) {
  MoveRun& move = app.storage.move;
  platform::Run& run = *move.pass_program;
  for (const auto& line : run.run_take_stdout()) {
    run_migrate_pass(app, line);
    changed = true;
  }
  keep_errors(move, run.run_take_stderr());
  const std::optional<std::int32_t> code = run.run_try_wait();
  if (!code || !may_end) return std::nullopt;
  for (const auto& line : run.run_take_stdout()) run_migrate_pass(app, line);
  // Lines written on standard error just before the end arrive with the end.
  keep_errors(move, run.run_take_stderr());
  note_more_failed(app);
  move.pass_program.reset();
  return code;
}

// Reads a running pass's new lines and, once it ended, judges it. Answers whether anything
// changed.
bool follow_pass(App& app, bool ended_at_first_look, const Activity& activity,
                 const std::optional<admin::ServerStats>& stats) {
  MoveRun& move = app.storage.move;
  // A final pass counts as ended only once the first look saw it ended, so that the server's
  // activity was read after it.
  const bool final_pass = move.stage == MoveStage::final;
  bool changed = false;
  const auto code = take_pass_output(app, !final_pass || ended_at_first_look, changed);
  if (!code) return changed;
  const DestinationCheck dest = check_move_destination(*code, joined(move.pass_errors));
  move.pass_errors.clear();
  if (dest.kind == DestinationCheck::Kind::unavailable) {
    move.stage = MoveStage::unavailable;
    return true;
  }
  const std::optional<PassEnd>& end = move.pass.end;
  if (end && end->kind == PassEnd::Kind::done) {
    if (end->failed > 0) {
      move.stage = MoveStage::incomplete;
    } else if (final_pass) {
      final_decision(app, activity, stats);
    } else {
      move.stage = MoveStage::copied;
    }
  } else {
    move.stage = final_pass ? MoveStage::incomplete : MoveStage::stopped;
  }
  return true;
}

// A pass left running by a stage that does not judge passes (not-now: Copy or Switch asked while
// an update installs): its output is still read and logged, and its end is taken, so nothing
// piles up; the stage stays. Answers whether anything changed.
bool drain_pass(App& app) {
  bool changed = false;
  if (!take_pass_output(app, true, changed)) return changed;
  app.storage.move.pass_errors.clear();
  return true;
}

}  // namespace

Status start_move(App& app) {
  MoveRun& move = app.storage.move;
  // A set-up is about to replace the picked card: its steps wait for it.
  if (setup_working(app.storage.setup)) return err(std::string("not now"));
  // A click from before the switch was made: the switch stands.
  if (switch_made(move.stage)) return {};
  if (update::installing(app.update)) {
    move.stage = MoveStage::not_now;
    store_progress(app);
    return {};
  }
  remove_stop_file(app);
  auto run = begin_move(app, app.storage.picked_card);
  if (!run) return err(std::move(run).error());
  take_pass(move, std::move(run).value());
  move.stage = MoveStage::copying;
  store_progress(app);
  return {};
}

Status stop_move(App& app) {
  if (auto written = platform::write_whole_file(app.paths.state / move_stop_file, "stop\n", 0600);
      !written) {
    return err(os_error_text(written.error()));
  }
  log_line(app, "storage: move: stop asked for");
  return {};
}

Result<std::unique_ptr<platform::Run>> begin_move(App& app, const std::optional<Storage>& picked) {
  if (!picked) return err(std::string("no card is picked"));
  auto env =
      migrate_env(clone_config(app.config), app.paths, *app.credentials, app.gpu.encoder, *picked);
  if (!env) return err(fmt_env_error(env.error()));
  const std::string_view kind = destination_kind(picked->provider);
  log_line(app, "storage: move: a migrate pass to " + std::string(kind) + " started");
  if (!app.spawner) return err(std::string("no program runner"));
  return app.spawner->spawn_hidden(app.paths.app_dir / server_program,
                                   migrate_args(app.paths.state, kind, false), *env);
}

MoveStage start_move_pass(App& app, const std::optional<admin::ServerStats>& stats) {
  MoveRun& move = app.storage.move;
  move.baseline = stats;
  remove_stop_file(app);
  auto run = begin_move(app, app.storage.picked_card);
  if (!run) return MoveStage::incomplete;
  take_pass(move, std::move(run).value());
  return MoveStage::final;
}

void run_migrate_pass(App& app, std::string_view line) {
  MoveRun& move = app.storage.move;
  read_migrate_output(move.pass, line);
  // Most lines are progress lines: a look at the words after the prefix decides before the
  // line is trimmed for the log.
  const std::size_t at = line.find("migrate: ");
  if (at == std::string_view::npos) return;
  const std::string_view rest = line.substr(at + 9);
  if (!rest.starts_with("FAILED ") && !rest.starts_with("done ") && !rest.starts_with("stopped ")) {
    return;
  }
  const std::string_view trimmed = text::trim(line);
  constexpr std::string_view prefix = "migrate: ";
  if (!trimmed.starts_with(prefix)) return;
  const std::string_view r = trimmed.substr(prefix.size());
  if (r.starts_with("FAILED ")) {
    if (++move.failed_lines > logged_failed_lines) return;
  } else if (r.starts_with("done ") || r.starts_with("stopped ")) {
    note_more_failed(app);
  } else {
    return;
  }
  log_line(app, "storage: move: " + std::string(trimmed));
}

void note_more_failed(App& app) {
  MoveRun& move = app.storage.move;
  if (move.failed_lines <= logged_failed_lines || move.more_failed_noted) return;
  move.more_failed_noted = true;
  log_line(app, "storage: move: \u2026 and " +
                    std::to_string(move.failed_lines - logged_failed_lines) + " more FAILED lines");
}

MoveAsking real_move_asking() {
  MoveAsking ask;
  ask.activity = read_activity;
  ask.stats = admin::admin_stats;
  return ask;
}

std::optional<std::uint64_t> move_due_at(const App& app, std::uint64_t now) {
  const MoveRun& move = app.storage.move;
  if (move.pass_program) return now;
  switch (move.stage) {
    case MoveStage::waiting:
      return update::installing(app.update) ? now : move.next_quiet_check;
    case MoveStage::dark:
      return now;
    case MoveStage::switched:
      if (app.storage.picked_card) return now;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool advance_move(SharedApp& shared, const MoveAsking& ask) {
  std::uint64_t now = 0;
  bool asking = false;
  bool ended_at_first_look = false;
  Result<AdminCommand> command = err(std::string());
  const platform::SystemClock* clock = nullptr;
  {
    auto app = shared.lock();
    now = app->clock->clock_now_ms();
    clock = app->clock.get();
    if (const auto due = move_due_at(*app, now); !due || *due > now) return false;
    MoveRun& move = app->storage.move;
    if (move.stage == MoveStage::waiting && now >= move.next_quiet_check) {
      asking = true;
    } else if (move.stage == MoveStage::final && move.pass_program &&
               move.pass_program->run_try_wait()) {
      asking = true;
      ended_at_first_look = true;
    }
    if (asking) command = admin_command(*app);
  }
  Activity activity = Activity::could_not_ask({});
  std::optional<admin::ServerStats> stats;
  if (asking) {
    activity = ask.activity(command, *clock);
    if (command && is_quiet(activity)) stats = ask.stats(*command);
  }
  command = err(std::string());  // the environment's secrets are wiped here

  auto app = shared.lock();
  MoveRun& move = app->storage.move;
  bool changed = false;
  switch (move.stage) {
    case MoveStage::copying:
    case MoveStage::final:
      if (move.pass_program) changed = follow_pass(*app, ended_at_first_look, activity, stats);
      break;
    case MoveStage::waiting:
      if (update::installing(app->update)) {
        move.stage = MoveStage::not_now;
        changed = true;
      } else if (asking) {
        move.next_quiet_check = now + quiet_check_every_ms;
        if (is_quiet(activity)) {
          move.stage = start_move_pass(*app, stats);
          changed = true;
        } else if (std::string said = activity_text(activity); said != move.said) {
          move.said = std::move(said);
          changed = true;
        }
      }
      break;
    case MoveStage::dark:
      if (status_view(*app).code == StatusCode::online) {
        move.stage = MoveStage::switched;
        changed = true;
      }
      break;
    default:
      if (move.pass_program) changed = drain_pass(*app);
      break;
  }
  if (move.stage == MoveStage::switched && app->storage.picked_card) {
    app->storage.picked_card.reset();
    app->storage.folder_check = FolderCheck{};
    app->storage.picked_check.reset();
    app->storage.live_free.reset();
    app->storage.check_wanted = true;
  }
  store_progress(*app);
  return changed;
}

}  // namespace tessari
