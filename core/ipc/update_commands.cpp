// check_update and apply_update over the update state.
#include "core/ipc/update_commands.hpp"

#include "core/update/update_step.hpp"

namespace tessari::ipc {

// Each command ignores its NoArgs and passes act_then_answer_state a lambda that only asks the
// update code for its step; the reply comes from that helper.
void check_update_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { update::request_update_check(app); });
}

void apply_update_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { update::ask_for_install(app); });
}

}  // namespace tessari::ipc
