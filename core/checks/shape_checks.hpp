// Shape checks of typed and received values: Pass name, Discord id, Pass token, and the
// well-formedness of a secret while it is typed. Each works on the Unicode-trimmed text.
#pragma once

#include <string_view>

namespace tessari::checks {

// 3 to 24 of a-z 0-9 "-", a letter or digit at both ends, not all digits, and not "--" as
// the third and fourth characters (which refuses "xn--" names).
bool is_pass_name(std::string_view text);

// A Discord user or role id: 17 to 20 ASCII digits.
bool is_discord_id(std::string_view text);

// The Pass-token prefix followed by 20 to 200 of A-Z a-z 0-9 "-" "_".
bool is_pass_token(std::string_view text);

// Field "key": not blank and no white space inside. Field "token": is_pass_token.
// Any other field: false.
bool secret_value_ok(std::string_view field, std::string_view value);

}  // namespace tessari::checks
