// The table of the 39 page commands: each command's name, its arguments in reading order
// with their JSON types, and whether it is answered on the GUI thread or on the runtime.
#pragma once

#include <span>
#include <string_view>

namespace tessari::ipc {

enum class ArgType { String, Boolean, Number, Object };

struct ArgSpec {
  std::string_view key;  // the page's (camelCase) name
  ArgType type;
  std::string_view object_type = {};  // the record an Object argument holds ("CardForm")
};

enum class RunsOn { Inline, Runtime };

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  RunsOn runs_on;
};

// Every command, in the table's (alphabetical) order.
std::span<const CommandSpec> command_table();

// The command of exactly that name (case-sensitive), or null.
const CommandSpec* find_command(std::string_view name);

}  // namespace tessari::ipc
