// The app-control and settings commands: ui_state, start, stop, quit, open and save_settings.
// Each runs on the runtime and holds the App lock only for its own short steps.
#pragma once

#include "core/ipc/command_record.hpp"

namespace tessari::ipc {

struct OpenArgs {
  std::string place;
};

}  // namespace tessari::ipc

template <>
struct tessari::json::Describe<tessari::ipc::OpenArgs> {
  static constexpr std::tuple fields = {json::field("place", &ipc::OpenArgs::place)};
};

namespace tessari::ipc {

// The UiState.
void ui_state_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Arms the supervisor; the UiState.
void start_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Drops a pending restart and begins the orderly stop; the UiState.
void stop_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Asks for the orderly stop that ends the application; null at once.
void quit_command(CommandContext& context, const NoArgs& args, Reply& reply);
// Opens the named `place`; null or open_place's sentence.
void open_command(CommandContext& context, const OpenArgs& args, Reply& reply);
// Saves the settings the settings panel sets (settable_args<Config>); the UiState, or the save's
// sentence with nothing changed.
void save_settings_command(CommandContext& context, const CommandArgs& args, Reply& reply);

}  // namespace tessari::ipc
