// The GUI thread's small commands.
#include "core/ipc/host_commands.hpp"

#include "core/build_settings.hpp"
#include "core/checks/shape_checks.hpp"
#include "core/json/writer.hpp"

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
  std::string out = "[";
  for (const auto& card : cards) {
    if (out.size() > 1) out += ',';
    out += '[';
    json::append_string(out, card[0]);
    out += ',';
    json::append_string(out, card[1]);
    out += ']';
  }
  return out + "]";
}

void version_command(CommandContext&, const NoArgs&, Reply& reply) {
  reply.ok(json_string(version_text()));
}

void hide_window_command(CommandContext& context, const NoArgs&, Reply& reply) {
  context.gui.hide_main_window();
  reply.ok("null");
}

void providers_command(CommandContext&, const NoArgs&, Reply& reply) {
  reply.ok(providers_json());
}

void shaped_command(CommandContext&, const ShapedArgs& args, Reply& reply) {
  const bool shaped = checks::secret_value_ok(args.field, args.value.expose());
  reply.ok(shaped ? "true" : "false");
}

}  // namespace tessari::ipc
