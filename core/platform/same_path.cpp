// same_path and strip_verbatim_prefix.
#include "core/platform/same_path.hpp"

#include <algorithm>

namespace tessari::platform {

std::string strip_verbatim_prefix(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  constexpr std::string_view verbatim = "\\\\?\\";
  if (out.starts_with(verbatim)) out.erase(0, verbatim.size());
  return out;
}

bool same_path(std::string_view a, std::string_view b) {
  return strip_verbatim_prefix(a) == strip_verbatim_prefix(b);
}

}  // namespace tessari::platform
