// The switch of the live store.
#include "core/storage/switch_store.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/credential_slots.hpp"
#include "core/storage/pick_store.hpp"
#include "core/storage/utc_minute_text.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari {

namespace {

namespace entry = credentials;

// Writes back what was remembered, or deletes the entry; errors are ignored.
void put_back(credentials::CredentialStore& store, std::string_view name,
              const std::optional<SecretString>& value) {
  if (value) {
    (void)store.set(name, *value);
  } else {
    (void)store.remove(name);
  }
}

bool stored(credentials::CredentialStore& store, std::string_view name) {
  auto len = store.len(name);
  return len && *len > 0;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

// Bucket keys of the old live bucket into the kept slot; a failure puts the slot back and
// answers the credential store's error.
std::optional<std::string> keep_bucket_keys(credentials::CredentialStore& store,
                                            const std::optional<SecretString>& kept_access,
                                            const std::optional<SecretString>& kept_secret) {
  const std::pair<std::string_view, std::string_view> moves[] = {
      {entry::s3_access, entry::s3_access_kept}, {entry::s3_secret, entry::s3_secret_kept}};
  for (const auto& [from, to] : moves) {
    auto value = store.get(from);
    std::optional<std::string> failure;
    if (!value) {
      failure = value.error().text();
    } else {
      const SecretString key = *value ? std::move(**value) : SecretString();
      if (auto written = store.set(to, key); !written) failure = written.error().text();
    }
    if (failure) {
      put_back(store, entry::s3_access_kept, kept_access);
      put_back(store, entry::s3_secret_kept, kept_secret);
      return failure;
    }
  }
  return std::nullopt;
}

// What the kept slot holds now, to be put back if keeping fails; a slot that cannot be read
// stops the caller with its error, so that nothing is deleted on the way back.
struct KeptSlot {
  std::optional<SecretString> access;
  std::optional<SecretString> secret;
};

Result<KeptSlot> read_kept_slot(credentials::CredentialStore& store) {
  KeptSlot slot;
  for (auto [name, value] : {std::pair{entry::s3_access_kept, &slot.access},
                             std::pair{entry::s3_secret_kept, &slot.secret}}) {
    auto read = store.get(name);
    if (!read) return err(read.error().text());
    if (*read) *value = std::move(**read);
  }
  return slot;
}

// Deletes the current pair once its keys are kept; the failures as one note, if any.
std::optional<std::string> remove_current_keys(credentials::CredentialStore& store) {
  std::vector<std::string> failures;
  for (const std::string_view name : {entry::s3_access, entry::s3_secret}) {
    if (auto removed = store.remove(name); !removed) {
      failures.push_back("Tessari/" + std::string(name) + ": " + removed.error().text());
    }
  }
  if (failures.empty()) return std::nullopt;
  return "the old bucket keys were not removed (" + joined(failures) + ")";
}

Status switch_to_folder(App& app, const Config& old, Config next) {
  credentials::CredentialStore& store = *app.credentials;
  std::vector<std::string> notes;
  std::optional<KeptSlot> kept_before;
  // The current keys may go only once they are kept, or when there was nothing to keep.
  bool keys_safe = true;
  if (old.storage.provider != Provider::local && stored(store, entry::s3_access) &&
      stored(store, entry::s3_secret)) {
    auto slot = read_kept_slot(store);
    if (!slot) return err(std::move(slot).error());
    kept_before = std::move(slot).value();
    if (auto failed = keep_bucket_keys(store, kept_before->access, kept_before->secret)) {
      // Keys a provider never shows again stay where they are, and the settings say whose
      // they are until they can be kept.
      notes.push_back("the bucket keys could not be kept (" + *failed + "); they stay held");
      next.held = old.storage;
      keys_safe = false;
    } else {
      next.kept = old.storage;
    }
  }
  if (Status saved = try_save_config(app.paths.config_file, next); !saved) {
    if (kept_before) {
      put_back(store, entry::s3_access_kept, kept_before->access);
      put_back(store, entry::s3_secret_kept, kept_before->secret);
    }
    return saved;
  }
  clear_next_keys(store);
  if (keys_safe) {
    if (auto failed = remove_current_keys(store)) notes.push_back(std::move(*failed));
  }
  if (!notes.empty()) log_line(app, "storage: switched to the folder; " + joined(notes));
  app.config = std::move(next);
  return {};
}

Status switch_to_bucket(App& app, const Config& old, Config next, const Storage& card) {
  credentials::CredentialStore& store = *app.credentials;
  auto next_access = read_stored_key(store, entry::s3_access_next);
  if (!next_access) return err(std::move(next_access).error());
  auto next_secret = read_stored_key(store, entry::s3_secret_next);
  if (!next_secret) return err(std::move(next_secret).error());
  auto current_access = store.get(entry::s3_access);
  if (!current_access) return err(current_access.error().text());
  auto current_secret = store.get(entry::s3_secret);
  if (!current_secret) return err(current_secret.error().text());
  const std::optional<SecretString> was_access = std::move(*current_access);
  const std::optional<SecretString> was_secret = std::move(*current_secret);

  const bool forget_kept = old.kept && old.kept->provider == card.provider &&
                           card.provider != Provider::local &&
                           old.kept->provider != old.storage.provider;
  if (forget_kept) next.kept.reset();
  for (const auto& [name, value] :
       {std::pair{entry::s3_access, &*next_access}, std::pair{entry::s3_secret, &*next_secret}}) {
    if (auto written = store.set(name, *value); !written) {
      take_current_keys(store, was_access, was_secret);
      return err(written.error().text());
    }
  }
  if (Status saved = try_save_config(app.paths.config_file, next); !saved) {
    take_current_keys(store, was_access, was_secret);
    return saved;
  }
  clear_next_keys(store);
  if (forget_kept) remove_kept_keys(store);
  app.config = std::move(next);
  return {};
}

}  // namespace

Status switch_store(App& app) {
  MoveRun& move = app.storage.move;
  // A set-up is about to replace the picked card: its steps wait for it.
  if (setup_working(app.storage.setup)) return err(std::string("not now"));
  if (update::installing(app.update)) {
    // A click from before the switch was made: the switch stands.
    if (!switch_made(move.stage)) move.stage = MoveStage::not_now;
  } else if (move.stage == MoveStage::ready || move.stage == MoveStage::copied) {
    move.stage = MoveStage::waiting;
    move.next_quiet_check = 0;
    move.said.clear();
    move.final_repeats = 0;
  }
  log_line(app, "storage: switch asked for; waiting for a quiet box");
  app.storage.progress = move_progress(move, app.storage.picked_card);
  return {};
}

std::string held_keys_sentence(const Storage& held) {
  return "the bucket keys of " + held.bucket + " (" + std::string(provider_label(held.provider)) +
         ") are still held: the keyring did not take them when the folder became the store";
}

Status settle_held_keys(App& app) {
  if (!app.config.held) return {};
  credentials::CredentialStore& store = *app.credentials;
  const Storage held = *app.config.held;
  const std::string refused = held_keys_sentence(held) + "; nothing was changed: ";
  Config next = clone_config(app.config);
  next.held.reset();
  std::optional<KeptSlot> kept_before;
  const bool keys_there = stored(store, entry::s3_access) && stored(store, entry::s3_secret);
  if (keys_there) {
    auto slot = read_kept_slot(store);
    if (!slot) return err(refused + slot.error());
    kept_before = std::move(slot).value();
    if (auto failed = keep_bucket_keys(store, kept_before->access, kept_before->secret)) {
      return err(refused + *failed);
    }
    next.kept = held;
  }
  if (Status saved = commit_config(app, std::move(next)); !saved) {
    if (kept_before) {
      put_back(store, entry::s3_access_kept, kept_before->access);
      put_back(store, entry::s3_secret_kept, kept_before->secret);
    }
    return err(refused + saved.error());
  }
  if (!keys_there) {
    log_line(app, "storage: the held bucket keys of " + held.bucket + " are gone");
    return {};
  }
  std::string line = "storage: the bucket keys of " + held.bucket + " are kept now";
  if (auto failed = remove_current_keys(store)) line += "; " + *failed;
  log_line(app, line);
  return {};
}

Status switch_store_now(App& app, const std::optional<Storage>& picked, std::uint64_t plan_clips) {
  if (update::installing(app.update)) return err(std::string("an update is installing"));
  if (!picked) return err(std::string("no card is picked"));
  // Held keys are kept before any slot changes, or the switch waits.
  if (Status settled = settle_held_keys(app); !settled) return settled;
  const Config old = clone_config(app.config);
  Config next = clone_config(old);
  next.last_move.at = utc_minute_text(app.clock->clock_unix_secs());
  next.last_move.from = std::string(provider_name(old.storage.provider));
  next.last_move.clips = plan_clips;
  next.storage = *picked;
  const bool to_folder = picked->provider == Provider::local;
  Status switched = to_folder ? switch_to_folder(app, old, std::move(next))
                              : switch_to_bucket(app, old, std::move(next), *picked);
  if (!switched) return switched;
  clear_move_markers(app.paths.state);
  log_line(app, std::string("storage: switched; restarting on ") + (to_folder ? "fs" : "s3"));
  if (!update::installing(app.update)) request_restart(app);
  return {};
}

}  // namespace tessari
