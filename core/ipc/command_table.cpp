// The command table.
#include "core/ipc/command_table.hpp"

#include <array>

namespace tessari::ipc {

namespace {

using enum ArgType;

constexpr ArgSpec no_args[] = {{"", String}};
constexpr std::span<const ArgSpec> none = std::span(no_args).first(0);

constexpr ArgSpec add_account_args[] = {{"name", String}, {"password", String}};
constexpr ArgSpec bind_discord_args[] = {
    {"guild", String}, {"account", String}, {"justMe", Boolean}};
constexpr ArgSpec check_picked_args[] = {{"form", Object, "CardForm"}};
constexpr ArgSpec id_args[] = {{"id", String}};
constexpr ArgSpec open_args[] = {{"place", String}};
constexpr ArgSpec provider_args[] = {{"provider", String}};
constexpr ArgSpec save_cap_args[] = {{"gb", Number}, {"hard", Boolean}};
constexpr ArgSpec save_discord_switches_args[] = {{"uploadForm", Boolean},
                                                  {"enrichUpload", Boolean}};
constexpr ArgSpec save_registration_args[] = {{"mode", String}, {"role", String}};
constexpr ArgSpec save_settings_args[] = {{"updatesEnabled", Boolean},
                                          {"applyAutomatically", Boolean},
                                          {"keepAwake", Boolean},
                                          {"openHidden", Boolean}};
constexpr ArgSpec save_storage_args[] = {{"form", Object, "StorageForm"}};
constexpr ArgSpec save_token_args[] = {{"token", String}};
constexpr ArgSpec set_capture_account_args[] = {{"account", String}};
constexpr ArgSpec set_drop_watch_args[] = {{"on", Boolean}};
constexpr ArgSpec setup_store_args[] = {
    {"provider", String}, {"token", String}, {"keyId", String}, {"key", String}};
constexpr ArgSpec shaped_args[] = {{"field", String}, {"value", String}};

constexpr RunsOn inline_ = RunsOn::Inline;
constexpr RunsOn runtime = RunsOn::Runtime;

constexpr std::array<CommandSpec, 39> table = {{
    {"add_account", add_account_args, runtime},
    {"apply_update", none, runtime},
    {"bind_discord", bind_discord_args, runtime},
    {"capture_obs", none, runtime},
    {"capture_sharex", none, runtime},
    {"check_picked", check_picked_args, runtime},
    {"check_storage", none, runtime},
    {"check_update", none, runtime},
    {"choose_folder", none, runtime},
    {"hide_window", none, inline_},
    {"link_discord_user", id_args, runtime},
    {"list_accounts", none, runtime},
    {"list_tokens", none, runtime},
    {"make_auto_url", none, runtime},
    {"open", open_args, runtime},
    {"pick_store", provider_args, runtime},
    {"providers", none, inline_},
    {"quit", none, runtime},
    {"remove_kept", none, runtime},
    {"restore_from_store", none, runtime},
    {"revoke_token", id_args, runtime},
    {"save_cap", save_cap_args, runtime},
    {"save_discord_switches", save_discord_switches_args, runtime},
    {"save_registration", save_registration_args, runtime},
    {"save_settings", save_settings_args, runtime},
    {"save_storage", save_storage_args, runtime},
    {"save_token", save_token_args, runtime},
    {"set_capture_account", set_capture_account_args, runtime},
    {"set_drop_watch", set_drop_watch_args, runtime},
    {"setup_store", setup_store_args, runtime},
    {"shaped", shaped_args, inline_},
    {"start", none, runtime},
    {"start_move", none, runtime},
    {"stop", none, runtime},
    {"stop_move", none, runtime},
    {"switch_store", none, runtime},
    {"ui_state", none, runtime},
    {"unlink_discord_user", none, runtime},
    {"version", none, inline_},
}};

}  // namespace

std::span<const CommandSpec> command_table() {
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tessari::ipc
