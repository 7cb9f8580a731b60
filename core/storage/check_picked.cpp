// Checking the picked card.
#include "core/storage/check_picked.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/os_error.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/file_write.hpp"
#include "core/platform/free_space.hpp"
#include "core/server/admin_words.hpp"
#include "core/server/companion_programs.hpp"
#include "core/server/migrate_command.hpp"
#include "core/server/migrate_output.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/credential_slots.hpp"
#include "core/storage/pick_store.hpp"
#include "core/storage/store_checks.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

const std::string_view plan_came_back_empty = "the plan came back empty; the log has the whole run";

namespace {

// Runs a blocking job; an exception becomes its text.
template <typename F>
auto guarded(F&& job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  } catch (...) {
    return err(std::string("the check failed"));
  }
}

// The bucket card's store: the endpoint and bucket trimmed, no region or folder, the live
// store's key prefix, and path style only for another bucket.
Storage card_bucket_store(const CardForm& form, Provider provider, std::string_view key_prefix) {
  Storage s;
  s.provider = provider;
  s.endpoint = std::string(text::trim(form.endpoint));
  s.bucket = std::string(text::trim(form.bucket));
  s.key_prefix = std::string(text::trim(key_prefix));
  s.force_path_style = provider == Provider::other && form.force_path_style;
  return s;
}

bool same_text(std::string_view a, std::string_view b) {
  return text::trim(a) == text::trim(b);
}

// The picked card of this provider names another destination than `record`.
bool destination_changes(const StorageState& storage, const Storage& record) {
  if (!storage.picked_card || storage.picked_card->provider != record.provider) return false;
  return !same_destination(*storage.picked_card, record);
}

// A check of another card or other keys than those checked before: the earlier verdict and plan
// go at once, so that a check that fails on its way leaves nothing offered for what was never
// checked.
void forget_earlier_verdict(App& app) {
  app.storage.picked_check.reset();
  app.storage.folder_check = FolderCheck{};
  reset_move_state(app.storage.move);
}

// A check of another destination: besides, the manifest of a copy there says nothing of this one.
void forget_earlier_destination(App& app) {
  clear_move_markers(app.paths.state);
  forget_earlier_verdict(app);
}

// The dry run's lines in the log, when the owner is told to look there (at most 40).
void log_dry_run(App& app, const platform::Output& output) {
  std::size_t logged = 0;
  for (const std::string_view text :
       {std::string_view(output.stdout), std::string_view(output.stderr)}) {
    for (const auto line : admin::split_lines(text)) {
      const std::string_view trimmed = text::trim(line);
      if (trimmed.empty()) continue;
      if (++logged > 40) return;
      log_line(app, "storage: the dry run said: " + std::string(trimmed));
    }
  }
}

// move_outcome_text, with the run logged when its sentence points at the log.
std::optional<std::string> judge_dry_run(App& app, const platform::Output& output) {
  auto text = move_outcome_text(app.storage.move, output);
  if (text && *text == plan_came_back_empty) log_dry_run(app, output);
  return text;
}

std::filesystem::path server_path(const App& app) {
  return app.paths.app_dir / server_program;
}

Result<std::string> check_folder(SharedApp& shared, const CardForm& form, const PickedJobs& jobs,
                                 const std::function<std::string(App&)>& answer) {
  Storage record;
  platform::EnvMap env;
  std::filesystem::path program;
  std::filesystem::path state;
  std::shared_ptr<platform::HiddenRuns> runs;
  MoveStage stage = MoveStage::none;  // the move's stage as this check left it
  {
    auto app = shared.lock();
    const Config config = clone_config(app->config);
    std::string folder(text::trim(form.folder));
    if (folder.empty()) {
      folder = text::to_valid_utf8(
          default_card_folder(app->storage, config, app->paths.capture_dir).native());
    }
    if (config.storage.provider == Provider::local) return err(std::string("on now"));
    record = folder_storage(folder, config.storage.key_prefix);
    const bool changed = destination_changes(app->storage, record);
    if (Status guard = check_no_move(app->storage, config.storage.provider, Provider::local,
                                     *app->credentials, app->paths.state);
        !guard) {
      return err(guard.error());
    }
    if (changed) forget_earlier_destination(*app);
    app->storage.picked_card = record;
    stage = app->storage.move.stage;
    log_line(*app, "storage: checking a folder");
    auto built = migrate_env(config, app->paths, *app->credentials, app->gpu.admin_encoder, record);
    if (!built) return err(fmt_env_error(built.error()));
    env = std::move(built).value();
    program = server_path(*app);
    state = app->paths.state;
    runs = app->hidden_runs;
  }
  auto probe = guarded(
      [&] { return jobs.probe_folder(record, program, state, std::move(env), runs.get()); });
  if (!probe) return err(std::move(probe).error());
  auto app = shared.lock();
  FolderCheck check = judge_picked_folder(*probe);
  if (auto outdated = check_outdated(app->storage, record, stage)) {
    log_line(*app, "storage: the check of the folder was dropped: " + *outdated);
    return answer(*app);
  }
  log_line(*app, "storage: the folder is " + std::string(store_verdict_word(*check.verdict)));
  app->storage.picked_check = check.verdict;
  reset_move_state(app->storage.move);
  if (check.verdict == StoreVerdict::writable) {
    if (auto text = judge_dry_run(*app, probe->output)) {
      keep_dry_run_refusal(app->storage, *text, check.free);
      return err(*text);
    }
  }
  app->storage.folder_check = std::move(check);
  return answer(*app);
}

Result<std::string> check_bucket(SharedApp& shared, const CardForm& form, Provider provider,
                                 const PickedJobs& jobs,
                                 const std::function<std::string(App&)>& answer) {
  Storage record;
  std::optional<AdminCommand> server;
  const std::string label(provider_label(provider));
  MoveStage stage = MoveStage::none;  // the move's stage as this check left it
  {
    auto app = shared.lock();
    const Config config = clone_config(app->config);
    record = card_bucket_store(form, provider, config.storage.key_prefix);
    fill_card_from_kept(record, config);
    if (Status plain = check_config(record); !plain) return err(plain.error());
    const bool changed = destination_changes(app->storage, record);
    if (Status guard = check_no_move(app->storage, config.storage.provider, provider,
                                     *app->credentials, app->paths.state);
        !guard) {
      return err(guard.error());
    }
    if (changed) forget_earlier_destination(*app);
    const std::pair<std::string_view, const SecretString*> typed[] = {
        {credentials::s3_access_next, &form.access_key},
        {credentials::s3_secret_next, &form.secret_key}};
    const bool other_keys = std::any_of(std::begin(typed), std::end(typed), [&](const auto& t) {
      const std::string_view key = text::trim(t.second->expose());
      if (key.empty()) return false;
      auto stored = app->credentials->get(t.first);
      return !stored || !*stored || (**stored).expose() != key;
    });
    // Another card or other keys: the earlier verdict goes before anything can fail.
    const bool same_card = app->storage.picked_card && *app->storage.picked_card == record;
    if (other_keys || !same_card) forget_earlier_verdict(*app);
    for (const auto& [entry, value] : typed) {
      const SecretString key(text::trim(value->expose()));
      if (key.empty()) continue;
      if (auto written = app->credentials->set(entry, key); !written) {
        return err(written.error().text());
      }
    }
    auto reused = reuse_kept_keys(*app->credentials, config, provider);
    if (!reused) return err(std::move(reused).error());
    if (*reused) {
      forget_earlier_verdict(*app);
      log_line(*app, "storage: the kept bucket keys are this Check's");
    }
    app->storage.picked_card = record;
    stage = app->storage.move.stage;
    log_line(*app, "storage: checking " + label);
    auto env = store_env(config, app->paths, *app->credentials, record, app->gpu.admin_encoder);
    if (!env) return err(std::move(env).error());
    server = AdminCommand{server_path(*app), std::move(env).value(), app->paths.scratch,
                          app->hidden_runs};
  }
  auto report = guarded([&] { return jobs.doctor(*server); });
  server.reset();  // its environment's secrets are wiped here
  if (!report) return err("could not run the check: " + report.error());
  const admin::DoctorCheck* line = admin::worst_check_result(report->checks, "bucket");
  const StoreVerdict word = line ? admin::bucket_verdict(*line) : StoreVerdict::unavailable;

  std::filesystem::path program;
  std::vector<std::string> args;
  platform::EnvMap env;
  std::shared_ptr<platform::HiddenRuns> runs;
  const std::string dropped = "storage: the check of " + label + " was dropped: ";
  {
    auto app = shared.lock();
    if (auto outdated = check_outdated(app->storage, record, stage)) {
      log_line(*app, dropped + *outdated);
      return answer(*app);
    }
    log_line(*app, "storage: " + label + " is " + std::string(store_verdict_word(word)));
    app->storage.picked_check = word;
    app->storage.folder_check = FolderCheck{};
    reset_move_state(app->storage.move);
    stage = app->storage.move.stage;
    if (word != StoreVerdict::writable) return answer(*app);
    const Config config = clone_config(app->config);
    auto built = migrate_env(config, app->paths, *app->credentials, app->gpu.admin_encoder, record);
    if (!built) return err(fmt_env_error(built.error()));
    env = std::move(built).value();
    args = migrate_args(app->paths.state, destination_kind(provider), true);
    program = server_path(*app);
    runs = app->hidden_runs;
  }
  auto output = guarded([&] { return jobs.run(program, args, std::move(env), runs.get()); });
  if (!output) return err(std::move(output).error());
  auto app = shared.lock();
  if (auto outdated = check_outdated(app->storage, record, stage)) {
    log_line(*app, dropped + *outdated);
    return answer(*app);
  }
  if (auto text = judge_dry_run(*app, *output)) {
    keep_dry_run_refusal(app->storage, *text);
    return err(*text);
  }
  return answer(*app);
}

}  // namespace

bool same_destination(const Storage& a, const Storage& b) {
  if (a.provider != b.provider) return false;
  if (a.provider == Provider::local) return same_text(a.dir, b.dir);
  return same_text(a.endpoint, b.endpoint) && same_text(a.bucket, b.bucket);
}

void keep_dry_run_refusal(StorageState& storage, std::string said,
                          std::optional<std::uint64_t> free) {
  storage.picked_check = StoreVerdict::refused;
  storage.folder_check = FolderCheck{free, 0, std::move(said), StoreVerdict::refused};
}

std::optional<std::string> check_outdated(const StorageState& storage, const Storage& checked,
                                          MoveStage stage) {
  if (move_under_way(storage.move.stage)) return std::string("a move is under way");
  if (storage.move.stage != stage) return std::string("the move changed meanwhile");
  if (!storage.picked_card || !same_destination(*storage.picked_card, checked)) {
    return std::string("another card is picked");
  }
  return std::nullopt;
}

DestinationCheck check_move_destination(std::int32_t code, std::string_view stderr_text) {
  using K = DestinationCheck::Kind;
  if (code == 0 || code == 3) return {K::passed, {}};
  if (stderr_text.find("flag provided but not defined") != std::string_view::npos ||
      stderr_text.find("is the store this instance already uses") != std::string_view::npos) {
    return {K::unavailable, {}};
  }
  if (stderr_text.find("opening the destination (fs)") != std::string_view::npos) {
    return {K::refused, {}};
  }
  return {K::line, std::string(admin::first_line(stderr_text))};
}

FolderCheck judge_picked_folder(const ProbeResult& probe) {
  using K = DestinationCheck::Kind;
  FolderCheck check;
  check.free = probe.free;
  const DestinationCheck dest = check_move_destination(probe.output.code, probe.output.stderr);
  switch (dest.kind) {
    case K::passed: {
      if (!probe.writable) {
        check.verdict = StoreVerdict::not_writable;
        break;
      }
      MovePass pass;
      read_migrate_text(pass, probe.output.stdout);
      check.needed = pass.plan_bytes > probe.already ? pass.plan_bytes - probe.already : 0;
      check.verdict = probe.free && check.needed > *probe.free ? StoreVerdict::would_not_fit
                                                               : StoreVerdict::writable;
      break;
    }
    case K::unavailable:
      check.verdict = StoreVerdict::unavailable;
      break;
    case K::refused:
      check.verdict = StoreVerdict::not_writable;
      break;
    case K::line:
      check.verdict = StoreVerdict::refused;
      check.said = dest.line;
      break;
  }
  return check;
}

std::optional<std::string> move_outcome_text(MoveRun& move, const platform::Output& output) {
  using K = DestinationCheck::Kind;
  const DestinationCheck dest = check_move_destination(output.code, output.stderr);
  switch (dest.kind) {
    case K::passed: {
      MovePass pass;
      read_migrate_text(pass, output.stdout);
      if (pass.planned) {
        move.checked_plan_clips = pass.plan_clips;
        move.checked_plan_bytes = pass.plan_bytes;
        move.stage = MoveStage::ready;
        return std::nullopt;
      }
      move.stage = MoveStage::none;
      return std::string(plan_came_back_empty);
    }
    case K::unavailable:
      move.stage = MoveStage::unavailable;
      return std::nullopt;
    case K::refused:
      return std::string("the destination refused");
    case K::line:
      move.stage = MoveStage::none;
      return dest.line;
  }
  return std::nullopt;
}

Result<ProbeResult> probe_picked_folder_job(const Storage& card,
                                            const std::filesystem::path& program,
                                            const std::filesystem::path& state_dir,
                                            platform::EnvMap env, platform::HiddenRuns* runs,
                                            const platform::NameDraw& draw) {
  const std::filesystem::path folder(std::string(text::trim(card.dir)));
  ProbeResult probe;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec)
    probe.writable = platform::probe_folder_write(folder, ".tessari-probe", "probe", draw).ok();
  if (auto free = platform::free_space(folder)) probe.free = *free;
  auto output = platform::run_hidden(program, migrate_args(state_dir, "fs", true), env, runs);
  if (!output) return err(std::move(output).error());
  probe.output = std::move(output).value();
  if (auto manifest = platform::read_whole_file(state_dir / move_manifest_file)) {
    probe.already = manifest_bytes(*manifest);
  }
  return probe;
}

PickedJobs real_picked_jobs() {
  PickedJobs jobs;
  jobs.probe_folder = [](const Storage& card, const std::filesystem::path& program,
                         const std::filesystem::path& state_dir, platform::EnvMap env,
                         platform::HiddenRuns* runs) {
    return probe_picked_folder_job(card, program, state_dir, std::move(env), runs);
  };
  jobs.doctor = admin::admin_doctor;
  jobs.run = run_server_cli_job;
  return jobs;
}

Result<std::string> check_picked(SharedApp& shared, const CardForm& form, const PickedJobs& jobs,
                                 const std::function<std::string(App&)>& answer) {
  const auto provider = parse_provider(form.provider);
  if (!provider) return err(form.provider + " is not a card");
  if (*provider == Provider::local) return check_folder(shared, form, jobs, answer);
  return check_bucket(shared, form, *provider, jobs, answer);
}

}  // namespace tessari
