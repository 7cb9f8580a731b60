// The command table.
#include "core/ipc/command_table.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "core/ipc/account_commands.hpp"
#include "core/ipc/app_commands.hpp"
#include "core/ipc/capture_commands.hpp"
#include "core/ipc/host_commands.hpp"
#include "core/ipc/storage_commands.hpp"
#include "core/ipc/update_commands.hpp"
#include "core/storage/store_forms.hpp"

namespace tessari::ipc {

namespace {

using enum ArgType;

constexpr std::span<const ArgSpec> none = {};

constexpr ArgSpec add_account_args[] = {{"name", String}, {"password", String}};
constexpr ArgSpec bind_discord_args[] = {
    {"guild", String}, {"account", String}, {"justMe", Boolean}};
constexpr ArgSpec check_picked_args[] = {{"form", Object, "CardForm", check_card_form}};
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
constexpr ArgSpec save_storage_args[] = {{"form", Object, "StorageForm", check_storage_form}};
constexpr ArgSpec save_token_args[] = {{"token", String}};
constexpr ArgSpec set_capture_account_args[] = {{"account", String}};
constexpr ArgSpec set_drop_watch_args[] = {{"on", Boolean}};
constexpr ArgSpec setup_store_args[] = {
    {"provider", String}, {"token", String}, {"keyId", String}, {"key", String}};
constexpr ArgSpec shaped_args[] = {{"field", String}, {"value", String}};

constexpr RunsOn inline_ = RunsOn::Inline;
constexpr RunsOn runtime = RunsOn::Runtime;
constexpr RunsOn blocking = RunsOn::Blocking;

constexpr std::array<CommandSpec, 39> table = {{
    {"add_account", add_account_args, blocking, add_account_command},
    {"apply_update", none, runtime, apply_update_command},
    {"bind_discord", bind_discord_args, blocking, bind_discord_command},
    {"capture_obs", none, blocking, capture_obs_command},
    {"capture_sharex", none, blocking, capture_sharex_command},
    {"check_picked", check_picked_args, blocking, check_picked_command},
    {"check_storage", none, blocking, check_storage_command},
    {"check_update", none, runtime, check_update_command},
    {"choose_folder", none, blocking, choose_folder_command},
    {"hide_window", none, inline_, hide_window_command},
    {"link_discord_user", id_args, blocking, link_discord_user_command},
    {"list_accounts", none, blocking, list_accounts_command},
    {"list_tokens", none, blocking, list_tokens_command},
    {"make_auto_url", none, blocking, make_auto_url_command},
    {"open", open_args, runtime, open_command},
    {"pick_store", provider_args, runtime, pick_store_command},
    {"providers", none, inline_, providers_command},
    {"quit", none, runtime, quit_command},
    {"remove_kept", none, runtime, remove_kept_command},
    {"restore_from_store", none, blocking, restore_from_store_command},
    {"revoke_token", id_args, blocking, revoke_token_command},
    {"save_cap", save_cap_args, runtime, save_cap_command},
    {"save_discord_switches", save_discord_switches_args, runtime, save_discord_switches_command},
    {"save_registration", save_registration_args, runtime, save_registration_command},
    {"save_settings", save_settings_args, runtime, save_settings_command},
    {"save_storage", save_storage_args, runtime, save_storage_command},
    {"save_token", save_token_args, runtime, save_token_command},
    {"set_capture_account", set_capture_account_args, runtime, set_capture_account_command},
    {"set_drop_watch", set_drop_watch_args, blocking, set_drop_watch_command},
    {"setup_store", setup_store_args, blocking, setup_store_command},
    {"shaped", shaped_args, inline_, shaped_command},
    {"start", none, runtime, start_command},
    {"start_move", none, runtime, start_move_command},
    {"stop", none, runtime, stop_command},
    {"stop_move", none, runtime, stop_move_command},
    {"switch_store", none, runtime, switch_store_command},
    {"ui_state", none, runtime, ui_state_command},
    {"unlink_discord_user", none, blocking, unlink_discord_user_command},
    {"version", none, inline_, version_command},
}};

// Names are looked up by exact match: kept in order, each once.
static_assert(std::ranges::adjacent_find(table, std::ranges::greater_equal{}, &CommandSpec::name) ==
                  table.end(),
              "command names must be in strict alphabetical order");

}  // namespace

std::span<const CommandSpec> command_table() {
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  const auto it = std::ranges::lower_bound(table, name, {}, &CommandSpec::name);
  return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace tessari::ipc
