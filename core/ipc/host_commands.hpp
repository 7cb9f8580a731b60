// The four commands answered on the GUI thread: version, hide_window, providers and shaped.
// None of them takes the App lock.
#pragma once

#include <string>

#include "core/ipc/command_record.hpp"

namespace tessari::ipc {

struct ShapedArgs {
  std::string field;
  SecretString value;
};

}  // namespace tessari::ipc

template <>
struct tessari::json::Describe<tessari::ipc::ShapedArgs> {
  static constexpr std::tuple fields = {
      json::field("field", &ipc::ShapedArgs::field),
      json::field("value", &ipc::ShapedArgs::value),
  };
};

namespace tessari::ipc {

// "Tessari {version} · server {server version}".
std::string version_text();
// [["r2","Cloudflare R2"],["b2","Backblaze B2"],["s3","Amazon S3"],["other","Another bucket"]].
std::string providers_json();

void version_command(CommandContext& context, const NoArgs& args, Reply& reply);
void hide_window_command(CommandContext& context, const NoArgs& args, Reply& reply);
void providers_command(CommandContext& context, const NoArgs& args, Reply& reply);
// true when `value` has the shape of a stored secret of kind `field`; the value is wiped with
// the arguments.
void shaped_command(CommandContext& context, const ShapedArgs& args, Reply& reply);

}  // namespace tessari::ipc
