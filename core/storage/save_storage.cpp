// save_storage and the folder comparison.
#include "core/storage/save_storage.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

// The comparison key for folders is trimmed, with every trailing "/" dropped, so "/data/clips/ "
// and "/data/clips" match, and a bare "/" becomes empty.
std::string_view folder_key(std::string_view folder) {
  folder = text::trim(folder);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// Puts the access key back as it was before this save wrote it; a failure is ignored.
void take_back_access(App& app, const std::optional<SecretString>& earlier) {
  // This is called only after the access key was written with both keys typed, so the earlier
  // value was read; nullopt then means no access key was stored, and the entry is removed.
  if (earlier) {
    (void)app.credentials->set(credentials::s3_access, *earlier);
  } else {
    (void)app.credentials->remove(credentials::s3_access);
  }
}

Status save_folder(App& app, const StorageForm& form) {
  if (text::trim(form.dir).empty()) return err("not set");
  Config next = clone_config(app.config);
  // Before another folder is refused, the live folder is looked at again on disk, so a folder
  // removed since the last check lets the save through.
  if (auto refused = folder_move_refusal(next.storage, form.dir)) {
    // A folder that is not there, or that the server cannot write, holds no clips to move.
    app.storage.live_folder_missing = folder_missing(next.storage.dir);
    if (!live_folder_holds_no_clips(app)) return err(std::move(*refused));
  }
  // The existing key prefix is kept across the folder change.
  next.storage = folder_storage(form.dir, next.storage.key_prefix);
  if (Status saved = commit_config(app, std::move(next)); !saved) return saved;
  // This is recomputed for the newly saved folder, which may differ from the one looked at above.
  app.storage.live_folder_missing = folder_missing(app.config.storage.dir);
  log_line(app, "storage: saved (a folder)");
  return {};
}

Status save_bucket(App& app, const StorageForm& form) {
  Storage target = bucket_target(form);
  // The target is checked before any key is written, so a refused form leaves the keyring
  // untouched.
  if (Status plain = check_config(target); !plain) return plain;
  // Keys are trimmed; a blank field leaves the stored key as it is.
  const SecretString access(text::trim(form.access_key.expose()));
  const SecretString secret(text::trim(form.secret_key.expose()));
  // With both keys typed, the stored access key is remembered first: a refused secret puts it
  // back, so the stored pair is never half new.
  std::optional<SecretString> earlier_access;
  if (!access.empty() && !secret.empty()) {
    auto earlier = app.credentials->get(credentials::s3_access);
    if (!earlier) return err(earlier.error().text());
    earlier_access = std::move(earlier).value();
  }
  bool keys_written = false;
  if (!access.empty()) {
    auto written = app.credentials->set(credentials::s3_access, access);
    if (!written) return err(written.error().text());
    keys_written = true;
  }
  if (!secret.empty()) {
    auto written = app.credentials->set(credentials::s3_secret, secret);
    if (!written) {
      if (keys_written) take_back_access(app, earlier_access);
      return err(written.error().text());
    }
    keys_written = true;
  }
  Config next = clone_config(app.config);
  next.storage = std::move(target);
  if (Status saved = commit_config(app, std::move(next)); !saved) return saved;
  log_line(app, "storage: saved");
  // A restart follows only a save that wrote a key, and not while an update installs.
  if (keys_written && ready_to_run(app) && !update::installing(app.update)) {
    request_restart(app);
    log_line(app, "supervisor: restarting on the new keys");
  }
  return {};
}

}  // namespace

const std::string_view folder_move_sentence = "move to another folder: not in this server build";

std::optional<std::string> folder_move_refusal(const Storage& saved, std::string_view folder) {
  // Only a saved local store with a non-empty folder can refuse; a bucket store or an unset folder
  // accepts any folder.
  if (saved.provider != Provider::local || text::trim(saved.dir).empty()) return std::nullopt;
  if (folder_key(saved.dir) == folder_key(folder)) return std::nullopt;
  return std::string(folder_move_sentence);
}

bool folder_missing(std::string_view folder) {
  folder = text::trim(folder);
  if (folder.empty()) return false;
  std::error_code error;
  // Errors go into `error` instead of throwing, so a status that cannot be read is not reported
  // missing; only not_found gives true.
  const auto status = std::filesystem::status(std::filesystem::path(folder), error);
  return status.type() == std::filesystem::file_type::not_found;
}

bool live_folder_holds_no_clips(const App& app) {
  const Storage& saved = app.config.storage;
  if (saved.provider != Provider::local || text::trim(saved.dir).empty()) return false;
  return app.storage.live_folder_missing || app.storage.live_verdict == "not writable";
}

Status save_storage(App& app, const StorageForm& form) {
  // A provider that does not parse is treated as r2 and saved as a bucket.
  const Provider provider = parse_provider(form.provider).value_or(Provider::r2);
  return provider == Provider::local ? save_folder(app, form) : save_bucket(app, form);
}

}  // namespace tessari
