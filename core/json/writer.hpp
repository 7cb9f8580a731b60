// Writing JSON strings: the text in quotes, with the quotation mark, the backslash and the
// control characters escaped (\b \t \n \f \r by letter, others as \u00xx); all else as it stands.
#pragma once

#include <string>
#include <string_view>

namespace tessari::json {

void append_string(std::string& out, std::string_view text);

}  // namespace tessari::json
