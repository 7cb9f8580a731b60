// check_update and apply_update over the update state.
#include "core/ipc/update_commands.hpp"

#include "core/update/update_step.hpp"

namespace tessari::ipc {

namespace {

template <class Change>
void change_then_answer(CommandContext& context, Reply& reply, Change change) {
  std::string state;
  {
    auto app = context.shared.lock();
    change(*app);
    state = context.build_state(*app);
  }
  reply_ui_state(reply, std::move(state));
}

}  // namespace

void check_update_command(CommandContext& context, const CommandArgs&, Reply& reply) {
  change_then_answer(context, reply, [](App& app) { update::request_update_check(app); });
}

void apply_update_command(CommandContext& context, const CommandArgs&, Reply& reply) {
  change_then_answer(context, reply, [](App& app) { update::ask_for_install(app); });
}

}  // namespace tessari::ipc
