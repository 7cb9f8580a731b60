// The storage commands' bodies.
#include "core/ipc/storage_commands.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "core/ipc/pick_folder.hpp"
#include "core/server/doctor_report.hpp"
#include "core/storage/check_picked.hpp"
#include "core/storage/move_clips.hpp"
#include "core/storage/pick_store.hpp"
#include "core/storage/restore_store.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/setup_store.hpp"
#include "core/storage/storage_cap.hpp"
#include "core/storage/store_checks.hpp"
#include "core/storage/store_forms.hpp"
#include "core/storage/switch_store.hpp"
#include "core/text/unicode.hpp"

namespace tessari::ipc {

void save_storage_command(CommandContext& context, const StorageFormArgs& args, Reply& reply) {
  act_then_answer_state(context, reply, [&](App& app) { return save_storage(app, args.form); });
}

void check_storage_command(CommandContext& context, const NoArgs&, Reply& reply) {
  reply_ui_state(reply, check_live_store(context.shared, admin::admin_doctor, context.build_state));
}

void pick_store_command(CommandContext& context, const ProviderArgs& args, Reply& reply) {
  const std::string& provider = args.provider;
  act_then_answer_state(context, reply, [&](App& app) { return pick_store(app, provider); });
}

void remove_kept_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { return remove_kept(app); });
}

void choose_folder_command(CommandContext& context, const NoArgs&, Reply& reply) {
  std::filesystem::path start;
  {
    auto app = context.shared.lock();
    start = default_card_folder(app->storage, app->config, app->paths.capture_dir);
  }
  const std::optional<std::filesystem::path> picked = pick_folder(context.gui, start, "Folder");
  reply.ok(picked ? json_string(text::to_valid_utf8(picked->native())) : "null");
}

void save_cap_command(CommandContext& context, const SaveCapArgs& args, Reply& reply) {
  const double gb = args.gb;
  const bool hard = args.hard;
  act_then_answer_state(context, reply, [&](App& app) { return save_cap(app, gb, hard); });
}

void check_picked_command(CommandContext& context, const CardFormArgs& args, Reply& reply) {
  reply_ui_state(reply,
                 check_picked(context.shared, args.form, real_picked_jobs(), context.build_state));
}

void start_move_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { return start_move(app); });
}

void stop_move_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { return stop_move(app); });
}

void switch_store_command(CommandContext& context, const NoArgs&, Reply& reply) {
  act_then_answer_state(context, reply, [](App& app) { return switch_store(app); });
}

void restore_from_store_command(CommandContext& context, const NoArgs&, Reply& reply) {
  reply_ui_state(reply,
                 restore_from_store(context.shared, real_restore_jobs(), context.build_state));
}

}  // namespace tessari::ipc

namespace tessari::ipc {

void setup_store_command(CommandContext& context, const SetupArgs& args, Reply& reply) {
  reply_ui_state(reply, setup_store(context.shared, context.gui, args,
                                    context.setup_deps ? *context.setup_deps : real_setup_deps(),
                                    context.build_state));
}

}  // namespace tessari::ipc
