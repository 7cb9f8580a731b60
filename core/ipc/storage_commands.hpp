// The storage commands of the page: save_storage, check_storage, pick_store, remove_kept,
// choose_folder, save_cap, setup_store, check_picked, start_move, stop_move, switch_store and
// restore_from_store. Each runs on the runtime; see core/storage for what they do.
#pragma once

#include "core/ipc/command_record.hpp"
#include "core/storage/setup_store.hpp"
#include "core/storage/store_forms.hpp"

namespace tessari::ipc {

struct StorageFormArgs {
  StorageForm form;
};
struct CardFormArgs {
  CardForm form;
};
struct ProviderArgs {
  std::string provider;
};
struct SaveCapArgs {
  double gb = 0;
  bool hard = false;
};

// The store forms read by their own readers (an object, or an array of their values).
template <>
struct ArgRecord<StorageForm> {
  static constexpr std::string_view name = "StorageForm";
  static Status check(const json::Value& value) { return check_storage_form(value); }
  static Result<StorageForm> read(const json::Value& value) { return read_storage_form(value); }
};
template <>
struct ArgRecord<CardForm> {
  static constexpr std::string_view name = "CardForm";
  static Status check(const json::Value& value) { return check_card_form(value); }
  static Result<CardForm> read(const json::Value& value) { return read_card_form(value); }
};

}  // namespace tessari::ipc

template <>
struct tessari::json::Describe<tessari::ipc::StorageFormArgs> {
  static constexpr std::tuple fields = {json::field("form", &ipc::StorageFormArgs::form)};
};
template <>
struct tessari::json::Describe<tessari::ipc::CardFormArgs> {
  static constexpr std::tuple fields = {json::field("form", &ipc::CardFormArgs::form)};
};
template <>
struct tessari::json::Describe<tessari::ipc::ProviderArgs> {
  static constexpr std::tuple fields = {json::field("provider", &ipc::ProviderArgs::provider)};
};
template <>
struct tessari::json::Describe<tessari::ipc::SaveCapArgs> {
  static constexpr std::tuple fields = {
      json::field("gb", &ipc::SaveCapArgs::gb),
      json::field("hard", &ipc::SaveCapArgs::hard),
  };
};
template <>
struct tessari::json::Describe<tessari::SetupArgs> {
  static constexpr std::tuple fields = {
      json::field("provider", &SetupArgs::provider),
      json::field("token", &SetupArgs::token),
      json::field("keyId", &SetupArgs::key_id),
      json::field("key", &SetupArgs::key),
  };
};

namespace tessari::ipc {

// Saves the live store from `form` (a StorageForm); the UiState or the refusal's sentence.
void save_storage_command(CommandContext& context, const StorageFormArgs& args, Reply& reply);
// Checks the live store with the server, the lock released while it runs; the UiState.
void check_storage_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Picks the card of `provider`; the UiState or the guard's sentence.
void pick_store_command(CommandContext& context, const ProviderArgs& args, Reply& reply);
// Forgets the kept store and its keys; the UiState.
void remove_kept_command(CommandContext& context, const NoArgs& args, Reply& reply);
// The folder picker titled "Folder", shown without the lock: the folder as a string, or null.
void choose_folder_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Sets up a bucket at `provider` ("r2" or "b2") from the pasted `token`, or `keyId` and `key`;
// answers the UiState once the set-up ended, or the sentence of why it did not start.
void setup_store_command(CommandContext& context, const SetupArgs& args, Reply& reply);
// Checks the picked card from `form` (a CardForm), the server run without the lock; the UiState.
void check_picked_command(CommandContext& context, const CardFormArgs& args, Reply& reply);
// Copy: starts a pass to the picked card; the UiState or the sentence why it could not start.
void start_move_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Stop: asks the running pass to end; the UiState.
void stop_move_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Switch: the move waits for a quiet server, then the supervisor switches; the UiState.
void switch_store_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Restore: the database from the store's last snapshot, the children stopped meanwhile.
void restore_from_store_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Saves the cap from `gb` and `hard`; the UiState.
void save_cap_command(CommandContext& context, const SaveCapArgs& args, Reply& reply);

}  // namespace tessari::ipc
