// The set-up command and its job.
#include "core/storage/setup_store.hpp"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <thread>
#include <utility>

#include "core/config/setup_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/server/companion_programs.hpp"
#include "core/server/env_error.hpp"
#include "core/server/migrate_command.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "core/state/page_events.hpp"
#include "core/storage/check_picked.hpp"
#include "core/storage/credential_slots.hpp"
#include "core/storage/pick_store.hpp"
#include "core/storage/switch_store.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

// Reports of a conversation: each takes the lock for one short step.
class JobProgress final : public SetupProgress {
 public:
  JobProgress(SharedApp& shared, GuiHost& gui, std::string_view label)
      : shared_(shared), gui_(gui), label_(label) {}

  void phase(SetupStep step) override {
    {
      auto app = shared_.lock();
      app->storage.setup.step = step;
      log_line(*app, "storage: set up: " + std::string(label_) + ": " +
                         std::string(setup_word(app->storage.setup)));
    }
    emit_changed(gui_);
  }
  void log(const std::string& line) override {
    auto app = shared_.lock();
    log_line(*app, line);
  }

 private:
  SharedApp& shared_;
  GuiHost& gui_;
  std::string_view label_;
};

// A failure once the made bucket is the live store or the picked card, where it is named; the
// caller holds the lock.
void setup_failed(App& app, std::string_view text) {
  log_line(app, "storage: set up: " + std::string(text));
  if (setup_working(app.storage.setup)) setup_fail(app.storage.setup, StoreVerdict::unavailable);
}

std::string credential_text(const credentials::CredentialError& error) {
  return error.text();
}

// What an entry of a key pair holds after a failed write or put-back.
enum class SlotEntry { earlier, made, emptied };

// Says what the two entries of a pair hold, e.g. "s3-access was emptied and s3-secret keeps its
// earlier value".
std::string slot_words(std::string_view access_entry, SlotEntry access,
                       std::string_view secret_entry, SlotEntry secret) {
  const std::string a(access_entry);
  const std::string s(secret_entry);
  if (access == SlotEntry::emptied && secret == SlotEntry::emptied) {
    return a + " and " + s + " were emptied";
  }
  if (access == SlotEntry::made && secret == SlotEntry::earlier) {
    return a + " holds the new access key beside the earlier value of " + s;
  }
  const auto words = [](const std::string& entry, SlotEntry held, const char* key) {
    switch (held) {
      case SlotEntry::emptied:
        return entry + " was emptied";
      case SlotEntry::made:
        return entry + " holds the new " + key;
      case SlotEntry::earlier:
        break;
    }
    return entry + " keeps its earlier value";
  };
  return words(a, access, "access key") + " and " + words(s, secret, "secret key");
}

// Writes the access key, then the secret key; the first failure's text. The slot is never left
// with a new access key beside an earlier secret key that the keyring kept: when the secret key
// cannot be written, the earlier access key is put back (or the entry removed when there was
// none); when that is refused, or the earlier access key could not be read, both entries are
// removed; and when the keyring refuses that too, the text says what the slot holds.
// `before` is the access entry as read before: one that could not be read does not stop the
// writing; it is only never put back.
std::optional<std::string> write_keys(
    credentials::CredentialStore& store, std::string_view access_entry,
    std::string_view secret_entry, const MadeBucket& made,
    const Result<std::optional<SecretString>, credentials::CredentialError>& before) {
  if (auto written = store.set(access_entry, made.access_key); !written) {
    return credential_text(written.error());
  }
  auto written = store.set(secret_entry, made.secret_key);
  if (written) return std::nullopt;
  const std::string failed = credential_text(written.error());
  if (before) {
    const bool put_back =
        *before ? store.set(access_entry, **before).ok() : store.remove(access_entry).ok();
    if (put_back) return failed;
  }
  const SlotEntry access = store.remove(access_entry).ok() ? SlotEntry::emptied : SlotEntry::made;
  const SlotEntry secret =
      store.remove(secret_entry).ok() ? SlotEntry::emptied : SlotEntry::earlier;
  return failed + "; " + slot_words(access_entry, access, secret_entry, secret);
}

// A store is live: configured, and a folder or a bucket with both keys stored.
bool store_live(App& app) {
  const Storage& live = app.config.storage;
  return store_is_configured(live) && (live.provider == Provider::local || has_s3_keys(app));
}

// What a made bucket becomes: the live store, the picked card (its keys in the next slot), or
// neither, left at the provider and named.
enum class BucketUse { live, picked, left };

struct UseDecision {
  BucketUse use = BucketUse::left;
  std::string why;  // for a bucket left
};

// Decided when the provider answered, from the state as it is then: the owner's choices made
// meanwhile stand. `start` is the live store as the set-up found it, `was_live` whether it was
// live then. The caller holds the lock.
UseDecision decide_use(App& app, Provider made, const Storage& start, bool was_live) {
  const Storage& live = app.config.storage;
  if (!store_live(app)) {
    if (!was_live && live == start) return {BucketUse::live, {}};
    return {BucketUse::left, "the live store was changed meanwhile"};
  }
  if (live.provider == made) {
    return {BucketUse::left, std::string(provider_label(made)) + " is the live store now"};
  }
  if (move_under_way(app.storage.move.stage)) return {BucketUse::left, "a move is under way"};
  if (app.storage.picked_card && app.storage.picked_card->provider != made) {
    return {BucketUse::left, "another card is picked now"};
  }
  return {BucketUse::picked, {}};
}

// A made bucket that is used nowhere, because the owner chose otherwise meanwhile or because a
// step that would have used it failed (settling the held keys, storing its key, saving the
// settings; `why` is then that failure's text): its name and its key's id (never the secret) for
// the owner to use or delete it. The caller holds the lock.
void leave_bucket(App& app, const MadeBucket& made, std::string_view label, std::string_view why) {
  SetupState& setup = app.storage.setup;
  setup.left = "the bucket " + made.bucket + " and its key " +
               std::string(made.access_key.expose()) + " were made at " + std::string(label) +
               " and left unused (" + std::string(why) + "); delete them there, or use them";
  log_line(app, "storage: set up: " + setup.left);
  setup_fail(setup, StoreVerdict::unavailable);
}

void setup_store_job(SharedApp& shared, GuiHost& gui, Provider provider, const SecretString& key_id,
                     const SecretString& secret, const Storage& start, bool was_live,
                     const SetupDeps& deps) {
  const std::string label(provider_label(provider));
  const std::string bucket = new_bucket_name();
  ProviderHosts hosts;
  {
    auto app = shared.lock();
    hosts = app->storage.provider_hosts;
  }
  const SetupClient client(hosts, deps.request_limit);
  JobProgress progress(shared, gui, label);
  auto outcome = provider == Provider::b2
                     ? setup_b2(client, hosts, key_id, secret, bucket, progress)
                     : setup_r2(client, hosts, secret, bucket, progress);
  if (!outcome) {
    const SetupError& error = outcome.error();
    {
      auto app = shared.lock();
      SetupState& setup = app->storage.setup;
      if (error.kind == SetupError::Kind::unreachable) {
        setup_fail(setup, StoreVerdict::unreachable);
        setup.said.clear();
        log_line(*app, "storage: set up: " + label + " did not answer: " + error.text);
      } else {
        setup_fail(setup, StoreVerdict::refused);
        setup.said = error.text;
        log_line(*app, "storage: set up: " + label + " refused: " + error.text);
      }
    }
    emit_changed(gui);
    return;
  }
  MadeBucket made = std::move(outcome).value();

  std::optional<AdminCommand> check;
  std::optional<Storage> card;
  std::optional<Storage> made_live;   // the live store the set-up saved
  MoveStage stage = MoveStage::none;  // the move's stage as the job left it
  {
    auto app = shared.lock();
    SetupState& setup = app->storage.setup;
    setup.deleted = made.pasted_delete.kind == DeleteOutcome::Kind::deleted;
    setup.unanswered = made.pasted_delete.kind == DeleteOutcome::Kind::unanswered;
    setup.said =
        made.pasted_delete.kind == DeleteOutcome::Kind::refused ? made.pasted_delete.text : "";
    Config settings = clone_config(app->config);
    const UseDecision decided = decide_use(*app, made.provider, start, was_live);
    if (decided.use == BucketUse::left) {
      // A move, a card or a live store chosen meanwhile keeps its card, keys and markers.
      leave_bucket(*app, made, label, decided.why);
      return;
    }
    if (decided.use == BucketUse::picked) {
      if (auto failed = write_keys(*app->credentials, credentials::s3_access_next,
                                   credentials::s3_secret_next, made,
                                   app->credentials->get(credentials::s3_access_next))) {
        leave_bucket(*app, made, label, *failed);
        return;
      }
      if (!was_live) {
        log_line(*app, "storage: set up: " + made.bucket + " becomes the picked card; " +
                           std::string(provider_label(settings.storage.provider)) +
                           " became the live store meanwhile");
      }
      app->storage.picked_card = bucket_target(made.provider, made.endpoint, made.bucket, false,
                                               settings.storage.key_prefix);
      // A new bucket: what an earlier copy wrote into the manifest was written elsewhere.
      clear_move_markers(app->paths.state);
      app->storage.picked_check.reset();
      app->storage.folder_check = FolderCheck{};
      reset_move_state(app->storage.move);
      stage = app->storage.move.stage;
      card = *app->storage.picked_card;
    } else {
      if (Status settled = settle_held_keys(*app); !settled) {
        leave_bucket(*app, made, label, settled.error());
        return;
      }
      // What the current slot holds now, to be put back when the settings cannot be saved.
      const auto was_access = app->credentials->get(credentials::s3_access);
      const auto was_secret = app->credentials->get(credentials::s3_secret);
      if (auto failed = write_keys(*app->credentials, credentials::s3_access,
                                   credentials::s3_secret, made, was_access)) {
        leave_bucket(*app, made, label, *failed);
        return;
      }
      Storage next = bucket_target(made.provider, made.endpoint, made.bucket, false,
                                   text::trim(settings.storage.key_prefix));
      settings.storage = std::move(next);
      if (Status saved = commit_config(*app, std::move(settings)); !saved) {
        // The settings still describe the earlier store: so do the keys again. Where they cannot
        // be put back whole, or the earlier ones could not be read, the slot is emptied rather
        // than left with a pair that belongs to no store.
        std::string why = saved.error();
        const bool known = was_access && was_secret;
        KeysPutBack put;
        if (known) put = take_current_keys(*app->credentials, *was_access, *was_secret);
        if (!put.both()) {
          const auto empty = [&](std::string_view entry, bool put_back) {
            if (app->credentials->remove(entry).ok()) return SlotEntry::emptied;
            return put_back ? SlotEntry::earlier : SlotEntry::made;
          };
          const SlotEntry access_held = empty(credentials::s3_access, put.access);
          const SlotEntry secret_held = empty(credentials::s3_secret, put.secret);
          why += known ? "; the keyring did not take the earlier keys back: "
                       : "; the earlier keys could not be read: ";
          const bool emptied =
              access_held == SlotEntry::emptied && secret_held == SlotEntry::emptied;
          why += !known && emptied ? "the current slot was emptied"
                                   : slot_words(credentials::s3_access, access_held,
                                                credentials::s3_secret, secret_held);
        }
        leave_bucket(*app, made, label, why);
        return;
      }
      made_live = app->config.storage;
      if (!update::installing(app->update)) request_restart(*app);
    }
    setup.step = SetupStep::checking;
    log_line(*app, "storage: set up: " + label + ": " + made.bucket + " and its key made; " +
                       std::string(setup_word(setup)));
    if (card) {
      auto env =
          store_env(app->config, app->paths, *app->credentials, *card, app->gpu.admin_encoder);
      if (!env) {
        setup_failed(*app, env.error());
        return;
      }
      check = AdminCommand{app->paths.app_dir / server_program, std::move(env).value(),
                           app->paths.scratch, app->hidden_runs};
    } else {
      auto command = admin_command(*app);
      if (!command) {
        setup_failed(*app, command.error());
        return;
      }
      check = std::move(command).value();
    }
  }
  emit_changed(gui);

  Result<admin::DoctorReport> report = err(std::string());
  StoreVerdict word = StoreVerdict::unavailable;
  for (int run = 0; run < 4; ++run) {
    if (run > 0) deps.sleep(std::chrono::seconds(3));
    report = deps.doctor(*check);
    if (!report) break;
    const admin::DoctorCheck* line = admin::worst_check_result(report->checks, "bucket");
    word = line != nullptr ? admin::bucket_verdict(*line) : StoreVerdict::unavailable;
    if (word != StoreVerdict::denied) break;
  }
  check.reset();  // its environment's secrets are wiped here
  if (!report) {
    auto app = shared.lock();
    setup_failed(*app, "could not run the check: " + report.error());
    return;
  }

  {
    auto app = shared.lock();
    SetupState& setup = app->storage.setup;
    if (made_live) {
      // A live store saved meanwhile is not the one checked.
      if (!(app->config.storage == *made_live)) {
        setup_failed(*app,
                     "the check of " + label + " was dropped: the live store changed meanwhile");
        return;
      }
      report_storage_check(*app, *report);
      if (app->storage.live_check && app->storage.live_check->verdict == admin::CheckVerdict::ok) {
        setup_ready(setup);
      } else {
        setup_fail(setup, word);
      }
      return;
    }
    if (auto outdated = check_outdated(app->storage, *card, stage)) {
      setup_failed(*app, "the check of " + label + " was dropped: " + *outdated);
      return;
    }
    log_line(*app, "storage: " + label + " is " + std::string(store_verdict_word(word)));
    app->storage.picked_check = word;
    reset_move_state(app->storage.move);
    stage = app->storage.move.stage;
    if (word != StoreVerdict::writable) {
      setup_fail(setup, word);
      return;
    }
  }
  // The dry-run plan of the move to the new bucket.
  std::filesystem::path program;
  std::vector<std::string> args;
  platform::EnvMap env;
  std::shared_ptr<platform::HiddenRuns> runs;
  {
    auto app = shared.lock();
    const Config config = clone_config(app->config);
    auto built = migrate_env(config, app->paths, *app->credentials, app->gpu.admin_encoder, *card);
    if (!built) {
      setup_failed(*app, fmt_env_error(built.error()));
      return;
    }
    env = std::move(built).value();
    args = migrate_args(app->paths.state, "s3", true);
    program = app->paths.app_dir / server_program;
    runs = app->hidden_runs;
  }
  auto output = deps.run(program, args, std::move(env), runs.get());
  auto app = shared.lock();
  if (!output) {
    setup_failed(*app, output.error());
    return;
  }
  if (auto outdated = check_outdated(app->storage, *card, stage)) {
    setup_failed(*app, "the check of " + label + " was dropped: " + *outdated);
    return;
  }
  if (auto text = move_outcome_text(app->storage.move, *output)) {
    keep_dry_run_refusal(app->storage, *text);
    setup_failed(*app, *text);
    return;
  }
  setup_ready(app->storage.setup);
}

}  // namespace

std::string new_bucket_name() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char key[crypto_shorthash_KEYBYTES];
  randombytes_buf(key, sizeof key);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0
                         ? std::uint64_t{0}
                         : static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  std::array<unsigned char, 20> input{};  // 16 bytes of nanoseconds, then 4 of the process id
  for (int i = 0; i < 8; ++i) input[static_cast<std::size_t>(i)] = (nanos >> (8 * i)) & 0xff;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (int i = 0; i < 4; ++i) input[16 + static_cast<std::size_t>(i)] = (pid >> (8 * i)) & 0xff;
  unsigned char hash[crypto_shorthash_BYTES];
  crypto_shorthash(hash, input.data(), input.size(), key);
  sodium_memzero(key, sizeof key);
  std::uint64_t h = 0;
  for (int i = 7; i >= 0; --i) h = (h << 8) | hash[i];
  std::string name = "tessari-";
  for (int i = 0; i < 6; ++i) {
    name += alphabet[h % 36];
    h /= 36;
  }
  return name;
}

Storage bucket_target(Provider provider, std::string_view endpoint, std::string_view bucket,
                      bool force_path_style, std::string_view key_prefix) {
  Storage storage;
  storage.provider = provider;
  storage.endpoint = std::string(text::trim(endpoint));
  storage.bucket = std::string(text::trim(bucket));
  storage.key_prefix = std::string(text::trim(key_prefix));
  storage.force_path_style = force_path_style && provider == Provider::other;
  return storage;
}

SetupDeps real_setup_deps() {
  SetupDeps deps;
  deps.doctor = admin::admin_doctor;
  deps.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  deps.run = run_server_cli_job;
  return deps;
}

Result<std::string> setup_store(SharedApp& shared, GuiHost& gui, const SetupArgs& args,
                                const SetupDeps& deps,
                                const std::function<std::string(App&)>& answer) {
  const auto provider = parse_cloud_provider(args.provider);
  if (!provider || (*provider != Provider::r2 && *provider != Provider::b2)) {
    return err(args.provider + " has no set up");
  }
  const bool b2 = *provider == Provider::b2;
  if (b2 ? text::trim(args.key_id.expose()).empty() || text::trim(args.key.expose()).empty()
         : text::trim(args.token.expose()).empty()) {
    return err("not set");
  }
  bool was_live = false;
  Storage start;
  {
    auto app = shared.lock();
    const Storage& live = app->config.storage;
    start = live;
    was_live = store_live(*app);
    if (was_live && live.provider == *provider) return err("on now");
    if (was_live) {
      if (Status guarded = check_no_move(app->storage, live.provider, *provider, *app->credentials,
                                         app->paths.state);
          !guarded) {
        return err(guarded.error());
      }
    }
    if (setup_working(app->storage.setup)) return err("not now");
    app->storage.setup = SetupState{};
    app->storage.setup.provider = *provider;
    app->storage.setup.step = SetupStep::making_bucket;
    log_line(*app, "storage: set up: " + std::string(provider_label(*provider)) + ": " +
                       std::string(setup_word(app->storage.setup)));
  }

  try {
    setup_store_job(shared, gui, *provider, args.key_id, b2 ? args.key : args.token, start,
                    was_live, deps);
  } catch (const std::exception& e) {
    auto app = shared.lock();
    log_line(*app, "storage: set up: the flow ended early: " + std::string(e.what()));
    if (setup_working(app->storage.setup))
      setup_fail(app->storage.setup, StoreVerdict::unavailable);
  } catch (...) {
    auto app = shared.lock();
    log_line(*app, "storage: set up: the flow ended early: an unknown error");
    if (setup_working(app->storage.setup))
      setup_fail(app->storage.setup, StoreVerdict::unavailable);
  }
  emit_changed(gui);
  auto app = shared.lock();
  return answer(*app);
}

}  // namespace tessari
