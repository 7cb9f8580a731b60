// The update commands of the page: check_update and apply_update.
#pragma once

#include "core/ipc/command_args.hpp"
#include "core/ipc/command_record.hpp"
#include "core/ipc/replies.hpp"

namespace tessari::ipc {

// Asks for a check now, then answers the UiState.
void check_update_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Asks for the install of the downloaded update, then answers the UiState.
void apply_update_command(CommandContext& context, const NoArgs& args, Reply& reply);

}  // namespace tessari::ipc
