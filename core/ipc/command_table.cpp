// The command table.
#include "core/ipc/command_table.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "core/ipc/account_commands.hpp"
#include "core/ipc/app_commands.hpp"
#include "core/ipc/capture_commands.hpp"
#include "core/ipc/host_commands.hpp"
#include "core/ipc/page_settings.hpp"
#include "core/ipc/storage_commands.hpp"
#include "core/ipc/update_commands.hpp"

namespace tessari::ipc {

namespace {

constexpr RunsOn inline_ = RunsOn::Inline;
constexpr RunsOn runtime = RunsOn::Runtime;
constexpr RunsOn blocking = RunsOn::Blocking;

// An entry whose body takes a described record: its arguments come from the description.
template <auto Body>
constexpr CommandEntry command(std::string_view name, RunsOn runs_on) {
  using Args = typename detail::BodyArgs<decltype(Body)>::type;
  return {name, arg_rules<Args>, runs_on, &run_described<Body>};
}

// An entry that saves the page settings of record S (settable_args<S>).
template <class S>
constexpr CommandEntry settings_save(std::string_view name, CommandBody body) {
  return {name, settable_args<S>, runtime, body};
}

constexpr std::array table = {
    command<add_account_command>("add_account", blocking),
    command<apply_update_command>("apply_update", runtime),
    command<bind_discord_command>("bind_discord", blocking),
    command<capture_obs_command>("capture_obs", blocking),
    command<capture_sharex_command>("capture_sharex", blocking),
    command<check_picked_command>("check_picked", blocking),
    command<check_storage_command>("check_storage", blocking),
    command<check_update_command>("check_update", runtime),
    command<choose_folder_command>("choose_folder", blocking),
    command<hide_window_command>("hide_window", inline_),
    command<link_discord_user_command>("link_discord_user", blocking),
    command<list_accounts_command>("list_accounts", blocking),
    command<list_tokens_command>("list_tokens", blocking),
    command<make_auto_url_command>("make_auto_url", blocking),
    command<open_command>("open", runtime),
    command<pick_store_command>("pick_store", runtime),
    command<providers_command>("providers", inline_),
    command<quit_command>("quit", runtime),
    command<remove_kept_command>("remove_kept", runtime),
    command<restore_from_store_command>("restore_from_store", blocking),
    command<revoke_token_command>("revoke_token", blocking),
    command<save_cap_command>("save_cap", runtime),
    settings_save<Discord>("save_discord_switches", save_discord_switches_command),
    command<save_registration_command>("save_registration", runtime),
    settings_save<Config>("save_settings", save_settings_command),
    command<save_storage_command>("save_storage", runtime),
    command<save_token_command>("save_token", runtime),
    command<set_capture_account_command>("set_capture_account", runtime),
    command<set_drop_watch_command>("set_drop_watch", blocking),
    command<setup_store_command>("setup_store", blocking),
    command<shaped_command>("shaped", inline_),
    command<start_command>("start", runtime),
    command<start_move_command>("start_move", runtime),
    command<stop_command>("stop", runtime),
    command<stop_move_command>("stop_move", runtime),
    command<switch_store_command>("switch_store", runtime),
    command<ui_state_command>("ui_state", runtime),
    command<unlink_discord_user_command>("unlink_discord_user", blocking),
    command<version_command>("version", inline_),
};

// Names are looked up by exact match: kept in order, each once.
static_assert(std::ranges::adjacent_find(table, std::ranges::greater_equal{},
                                         &CommandEntry::name) == table.end(),
              "command names must be in strict alphabetical order");

}  // namespace

std::span<const CommandEntry> command_table() {
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  const auto it = std::ranges::lower_bound(table, name, {}, &CommandEntry::name);
  return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace tessari::ipc
