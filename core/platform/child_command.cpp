// Texts of ChildKind.
#include "core/platform/child_command.hpp"

namespace tessari::platform {

std::string_view child_kind_text(ChildKind kind) {
  return kind == ChildKind::Instance ? "Instance" : "Sidecar";
}

std::string_view child_log_name(ChildKind kind) {
  return kind == ChildKind::Instance ? "instance" : "sidecar";
}

}  // namespace tessari::platform
