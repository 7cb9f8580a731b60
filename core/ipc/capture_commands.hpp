// The capture commands: upload tokens, the Auto URL, the ShareX file, the OBS profile, the
// capture account and the drop-folder watch. Server runs, dialogs and file writes happen with
// the App lock released.
#pragma once

#include "core/ipc/command_record.hpp"

namespace tessari::ipc {

struct CaptureAccountArgs {
  std::string account;
};
struct DropWatchArgs {
  bool on = false;
};

}  // namespace tessari::ipc

template <>
struct tessari::json::Describe<tessari::ipc::CaptureAccountArgs> {
  static constexpr std::tuple fields = {json::field("account", &ipc::CaptureAccountArgs::account)};
};
template <>
struct tessari::json::Describe<tessari::ipc::DropWatchArgs> {
  static constexpr std::tuple fields = {json::field("on", &ipc::DropWatchArgs::on)};
};

namespace tessari::ipc {

// Lists the capture account's upload tokens and keeps them.
void list_tokens_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Revokes the token `id` of the capture account.
void revoke_token_command(CommandContext& context, const IdArgs& args, Reply& reply);
// Answers a fresh Auto URL as a JSON string; nothing keeps it.
void make_auto_url_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Mints the ShareX file, asks where to save it, writes it and opens it.
void capture_sharex_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Asks where the OBS profile goes, writes it and shows its folder.
void capture_obs_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Sets the capture account (`account`).
void set_capture_account_command(CommandContext& context, const CaptureAccountArgs& args,
                                 Reply& reply);
// Switches the drop-folder watch (`on`).
void set_drop_watch_command(CommandContext& context, const DropWatchArgs& args, Reply& reply);

}  // namespace tessari::ipc
