// The command dispatcher: refuses every view but "main", finds the command in the table,
// answers the four small commands on the calling (GUI) thread and runs the others as tasks on
// the runtime (the slow ones on its blocking pool), each reading and checking its arguments
// before its body runs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/ipc/command_context.hpp"
#include "core/ipc/command_table.hpp"
#include "core/ipc/dispatch.hpp"
#include "core/ipc/runtime.hpp"

namespace tessari::ipc {

// Reads the call's arguments, checks them against `entry` and runs its body; a body that
// throws is answered with the runtime's sentence for it (see task_failure_text) and nothing is
// logged. Exactly one answer is sent.
void run_command(CommandContext& context, const CommandEntry& entry, std::string_view args_json,
                 Reply& reply);

// The runtime's sentence for a command whose task ended by throwing `what`.
std::string task_failure_text(std::string_view command, std::string_view what);

// The answer of a slow command refused because the blocking pool is full.
std::string too_busy_text(std::size_t limit);

class Dispatcher final : public CommandDispatcher {
 public:
  // The App, the host and the runtime must outlive every task: shut the runtime down first.
  Dispatcher(SharedApp& shared, GuiHost& gui, Runtime& runtime, UiStateBuilder build_state);

  // Answers "not allowed" for any label but "main" and "Command {name} not found" for a name
  // outside the table; never waits for a runtime task. A slow command that finds the blocking
  // pool full is answered too_busy_text at once.
  void dispatch_command(const std::string& label, const std::string& name,
                        const std::string& args_json, Resolve resolve) override;

 private:
  std::shared_ptr<CommandContext> context_;
  Runtime& runtime_;
};

}  // namespace tessari::ipc
