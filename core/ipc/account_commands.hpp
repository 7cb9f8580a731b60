// The commands of the Account, Pass and Discord screens: accounts, who may register, the
// owner's Discord link, the Discord binding and switches, and the Pass token. Admin runs happen
// without the App lock; each command answers the UiState or its sentence.
#pragma once

#include "core/ipc/command_record.hpp"

namespace tessari::ipc {

struct AddAccountArgs {
  std::string name;
  SecretString password;
};
struct RegistrationArgs {
  std::string mode;
  std::string role;
};
struct BindDiscordArgs {
  std::string guild;
  std::string account;
  bool just_me = false;
};
struct PassTokenArgs {
  SecretString token;
};

}  // namespace tessari::ipc

// The page's keys, in reading order.
template <>
struct tessari::json::Describe<tessari::ipc::AddAccountArgs> {
  static constexpr std::tuple fields = {
      json::field("name", &ipc::AddAccountArgs::name),
      json::field("password", &ipc::AddAccountArgs::password),
  };
};
template <>
struct tessari::json::Describe<tessari::ipc::RegistrationArgs> {
  static constexpr std::tuple fields = {
      json::field("mode", &ipc::RegistrationArgs::mode),
      json::field("role", &ipc::RegistrationArgs::role),
  };
};
template <>
struct tessari::json::Describe<tessari::ipc::BindDiscordArgs> {
  static constexpr std::tuple fields = {
      json::field("guild", &ipc::BindDiscordArgs::guild),
      json::field("account", &ipc::BindDiscordArgs::account),
      json::field("justMe", &ipc::BindDiscordArgs::just_me),
  };
};
template <>
struct tessari::json::Describe<tessari::ipc::PassTokenArgs> {
  static constexpr std::tuple fields = {
      json::field("token", &ipc::PassTokenArgs::token),
  };
};

namespace tessari::ipc {

// Reads the server's accounts and stores them.
void list_accounts_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Makes an account (`name`, `password` on the server's standard input), then reads the accounts.
void add_account_command(CommandContext& context, const AddAccountArgs& args, Reply& reply);
// Saves who may register (`mode`, `role`).
void save_registration_command(CommandContext& context, const RegistrationArgs& args, Reply& reply);
// Links the Discord user `id` to the first account.
void link_discord_user_command(CommandContext& context, const IdArgs& args, Reply& reply);
// Removes the first account's Discord link.
void unlink_discord_user_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Binds the Discord server `guild` for `account`, with or without `justMe`.
void bind_discord_command(CommandContext& context, const BindDiscordArgs& args, Reply& reply);
// Saves the bot's two switches (`uploadForm`, `enrichUpload`).
// Saves the Discord switches (settable_args<Discord>); the UiState or the save's sentence.
void save_discord_switches_command(CommandContext& context, const CommandArgs& args, Reply& reply);
// Stores the Pass `token` in the credential store.
void save_token_command(CommandContext& context, const PassTokenArgs& args, Reply& reply);

}  // namespace tessari::ipc
