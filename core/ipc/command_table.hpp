// The table of the page commands: each command's name, its arguments in reading order with
// their JSON types (from the description of the record its body takes), where it runs (answered on
// the GUI thread, on a command worker of the runtime, or whole on the runtime's blocking pool) and
// its body.
#pragma once

#include <span>
#include <string_view>

#include "core/ipc/command_args.hpp"
#include "core/ipc/command_context.hpp"

namespace tessari::ipc {

// Inline: on the GUI thread, before the dispatcher returns. Runtime: a quick body on a command
// worker. Blocking: a body that runs the server, asks a provider, opens a dialog or sleeps; it
// runs whole on the blocking pool, so that no command worker waits for it.
enum class RunsOn { Inline, Runtime, Blocking };

struct CommandEntry {
  std::string_view name;
  std::span<const ArgRule> args;
  RunsOn runs_on;
  CommandBody body;
};

// Every command, in the table's (alphabetical) order.
std::span<const CommandEntry> command_table();

// The command of exactly that name (case-sensitive), or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace tessari::ipc
