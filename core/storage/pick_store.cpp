// The picked card and the kept store.
#include "core/storage/pick_store.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/credential_slots.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

void clear_move_markers(const std::filesystem::path& folder) {
  for (const char* marker : {"move.manifest", "move.stop"}) {
    std::error_code ignored;
    std::filesystem::remove(folder / marker, ignored);
  }
}

Status check_no_move(StorageState& storage, Provider live, Provider chosen,
                     credentials::CredentialStore& store, const std::filesystem::path& state_dir) {
  if (move_under_way(storage.move.stage)) return err("a move is under way");
  if (setup_working(storage.setup)) return err("not now");
  if (storage.setup.provider && *storage.setup.provider != chosen) storage.setup = SetupState{};

  const bool same_card = storage.picked_card && storage.picked_card->provider == chosen;
  if (chosen != live && same_card) return {};  // the card and all about it stay

  bool reset_move = !(chosen == live && storage.move.stage == MoveStage::switched);
  if (chosen == live) {
    if (storage.picked_card) {
      clear_next_keys(store);
      clear_move_markers(state_dir);
      storage.picked_card.reset();
    }
  } else {
    clear_next_keys(store);
    clear_move_markers(state_dir);
    Storage card;
    card.provider = chosen;
    storage.picked_card = std::move(card);
    reset_move = true;
  }
  storage.picked_check.reset();
  storage.folder_check = FolderCheck{};
  if (reset_move) reset_move_state(storage.move);
  return {};
}

void fill_card_from_kept(Storage& card, const Config& config) {
  if (!config.kept) return;
  const Storage& kept = *config.kept;
  if (kept.provider == Provider::local || kept.provider == config.storage.provider ||
      kept.provider != card.provider) {
    return;
  }
  if (text::trim(card.endpoint).empty() && text::trim(card.bucket).empty()) {
    card.endpoint = kept.endpoint;
    card.bucket = kept.bucket;
    card.force_path_style = kept.force_path_style;
  }
  if (text::trim(card.endpoint) == text::trim(kept.endpoint) &&
      text::trim(card.bucket) == text::trim(kept.bucket)) {
    card.region = kept.region;
  }
}

Status pick_store(App& app, std::string_view provider) {
  const auto chosen = parse_provider(provider);
  if (!chosen) return err(std::string(provider) + " is not a card");
  const Config config = clone_config(app.config);
  if (Status guarded = check_no_move(app.storage, config.storage.provider, *chosen,
                                     *app.credentials, app.paths.state);
      !guarded) {
    return guarded;
  }
  if (app.storage.picked_card) fill_card_from_kept(*app.storage.picked_card, config);
  return {};
}

Status remove_kept(App& app) {
  Config next = clone_config(app.config);
  for (const std::string_view entry : {credentials::s3_access_kept, credentials::s3_secret_kept}) {
    if (auto removed = app.credentials->remove(entry); !removed) {
      return err(removed.error().text());
    }
  }
  next.kept.reset();
  if (Status saved = commit_config(app, std::move(next)); !saved) return saved;
  log_line(app, "storage: the kept bucket keys were removed");
  return {};
}

std::filesystem::path default_card_folder(const StorageState& storage, const Config& config,
                                          const std::filesystem::path& capture_dir) {
  if (storage.picked_card && storage.picked_card->provider == Provider::local) {
    const std::string_view folder = text::trim(storage.picked_card->dir);
    if (!folder.empty()) return std::filesystem::path(std::string(folder));
  }
  if (config.storage.provider == Provider::local) {
    const std::string_view folder = text::trim(config.storage.dir);
    if (!folder.empty()) return std::filesystem::path(std::string(folder));
  }
  return capture_dir;
}

}  // namespace tessari
