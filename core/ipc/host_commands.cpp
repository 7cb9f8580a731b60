// The GUI thread's small commands.
#include "core/ipc/host_commands.hpp"

#include <nlohmann/json.hpp>

#include "core/build_settings.hpp"
#include "core/checks/shape_checks.hpp"

namespace tessari::ipc {

std::string version_text() {
  return "Tessari " + std::string(build::version) + " \u00b7 server " +
         std::string(build::server_version);
}

std::string providers_json() {
  const char* const cards[][2] = {{"r2", "Cloudflare R2"},
                                  {"b2", "Backblaze B2"},
                                  {"s3", "Amazon S3"},
                                  {"other", "Another bucket"}};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& card : cards) list.push_back(nlohmann::json::array({card[0], card[1]}));
  return list.dump();
}

void version_command(CommandContext&, const CommandArgs&, Reply& reply) {
  reply.ok(json_string(version_text()));
}

void hide_window_command(CommandContext& context, const CommandArgs&, Reply& reply) {
  context.gui.hide_main_window();
  reply.ok("null");
}

void providers_command(CommandContext&, const CommandArgs&, Reply& reply) {
  reply.ok(providers_json());
}

void shaped_command(CommandContext&, const CommandArgs& args, Reply& reply) {
  const bool shaped = checks::secret_value_ok(args.string("field"), args.string("value"));
  reply.ok(shaped ? "true" : "false");
}

}  // namespace tessari::ipc
