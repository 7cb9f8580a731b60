// The nearest folder that is there, walking up from the one asked for.
#include "core/platform/nearest_folder.hpp"

#include <system_error>

namespace tessari::platform {

std::filesystem::path nearest_existing_folder(const std::filesystem::path& start) {
  std::filesystem::path at = start;
  for (;;) {
    std::error_code error;
    if (!at.empty() && std::filesystem::is_directory(at, error)) return at;
    if (!at.has_relative_path()) return start;
    at = at.parent_path();
  }
}

}  // namespace tessari::platform
