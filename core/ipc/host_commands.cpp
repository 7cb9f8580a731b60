// The GUI thread's small commands.
#include "core/ipc/host_commands.hpp"

#include "core/build_settings.hpp"
#include "core/checks/shape_checks.hpp"
#include "core/config/config.hpp"
#include "core/json/writer.hpp"

namespace tessari::ipc {

std::string version_text() {
  return "Tessari " + std::string(build::version) + " \u00b7 server " +
         std::string(build::server_version);
}

std::string providers_json() {
  std::string out = "[";
  for (const Provider provider : {Provider::r2, Provider::b2, Provider::s3, Provider::other}) {
    if (out.size() > 1) out += ',';
    out += '[';
    json::append_string(out, provider_name(provider));
    out += ',';
    json::append_string(out, provider_label(provider));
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
