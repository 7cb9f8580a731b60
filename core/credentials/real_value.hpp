// is_real_value: whether a text built into the application (such as the update key) has been
// filled in, rather than left empty or as a "REPLACE_ME_" placeholder.
#pragma once

#include <string_view>

namespace tessari::credentials {

// True when the text, trimmed of white space, is not empty and does not begin "REPLACE_ME_".
bool is_real_value(std::string_view text);

}  // namespace tessari::credentials
