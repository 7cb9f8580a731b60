// The path comparison by which a process's image path is recognised as one of the
// application's own programs.
#pragma once

#include <string>
#include <string_view>

namespace tessari::platform {

// Every "/" replaced by "\", then a leading "\\?\" dropped.
std::string strip_verbatim_prefix(std::string_view path);

// True when both paths are byte for byte the same after strip_verbatim_prefix (case counts).
bool same_path(std::string_view a, std::string_view b);

}  // namespace tessari::platform
