// Dispatching command calls.
#include "core/ipc/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>

#include "core/text/secret.hpp"

namespace tessari::ipc {

namespace {

// The answer of a call that arrives after the runtime was shut down.
constexpr std::string_view shutting_down = "Tessari is shutting down";

// A runtime call: its arguments' text is wiped once the task is done with it.
struct PendingCall {
  std::string args_json;
  Reply reply;

  PendingCall(std::string args, Resolve resolve)
      : args_json(std::move(args)), reply(std::move(resolve)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() { wipe(args_json); }
};

}  // namespace

std::string task_failure_text(std::string_view command, std::string_view what) {
  return fmt::format("{} failed: {}", command, what);
}

std::string too_busy_text(std::size_t limit) {
  return fmt::format("Tessari is busy with {} slow tasks; try again once one of them has ended",
                     limit);
}

void run_command(CommandContext& context, const CommandEntry& entry, std::string_view args_json,
                 Reply& reply) {
  try {
    const CommandArgs args(args_json);
    if (Status checked = args.check(entry.name, entry.args); !checked) {
      reply.error(checked.error());
      return;
    }
    entry.body(context, args, reply);
  } catch (const std::exception& e) {
    reply.error(task_failure_text(entry.name, e.what()));
  } catch (...) {
    reply.error(task_failure_text(entry.name, "an unknown exception"));
  }
}

Dispatcher::Dispatcher(SharedApp& shared, GuiHost& gui, Runtime& runtime,
                       UiStateBuilder build_state)
    : context_(
          std::make_shared<CommandContext>(CommandContext{shared, gui, std::move(build_state)})),
      runtime_(runtime) {}

void Dispatcher::dispatch_command(const std::string& label, const std::string& name,
                                  const std::string& args_json, Resolve resolve) {
  if (label != "main") {
    Reply(std::move(resolve)).error("not allowed");
    return;
  }
  const CommandEntry* entry = find_command(name);
  if (!entry) {
    Reply(std::move(resolve)).error("Command " + name + " not found");
    return;
  }
  if (entry->runs_on == RunsOn::Inline) {
    Reply reply(std::move(resolve));
    run_command(*context_, *entry, args_json, reply);
    return;
  }
  auto call = std::make_shared<PendingCall>(args_json, std::move(resolve));
  auto task = [context = context_, entry, call] {
    run_command(*context, *entry, call->args_json, call->reply);
  };
  if (entry->runs_on == RunsOn::Runtime) {
    if (!runtime_.spawn(std::move(task))) call->reply.error(shutting_down);
    return;
  }
  switch (runtime_.spawn_blocking(std::move(task))) {
    case Runtime::Blocking::started:
      return;
    case Runtime::Blocking::full:
      call->reply.error(too_busy_text(runtime_.blocking_limit()));
      return;
    case Runtime::Blocking::stopped:
      call->reply.error(shutting_down);
      return;
  }
}

}  // namespace tessari::ipc
