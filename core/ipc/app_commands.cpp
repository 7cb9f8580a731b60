// App-control and settings commands.
#include "core/ipc/app_commands.hpp"

#include "core/ipc/open_place.hpp"
#include "core/ipc/page_settings.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari::ipc {

void ui_state_command(CommandContext& context, const NoArgs&, Reply& reply) {
  answer_state(context, reply);
}

void start_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) {
    take_back_quit(app);
    start_children(app);
    log_line(app, "supervisor: start");
  });
}

void stop_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) {
    request_stop(app);
    log_line(app, "supervisor: stop");
  });
}

void quit_command(CommandContext& context, const NoArgs&, Reply& reply) {
  {
    auto app = context.shared.lock();
    log_line(*app, "supervisor: quit requested");
    request_quit(*app);
  }
  reply_unit(reply, {});
}

void open_command(CommandContext& context, const OpenArgs& args, Reply& reply) {
  reply_unit(reply, open_place(args.place, context.gui, context.shared));
}

void save_settings_command(CommandContext& context, const CommandArgs& args, Reply& reply) {
  // The save and the state it answers in one hold of the lock: no other change comes between.
  act_then_answer_state(context, reply, [&](App& app) {
    return save_page_settings(app, context.gui, PagePart::settings, args);
  });
}

}  // namespace tessari::ipc
