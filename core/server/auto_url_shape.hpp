// The Tessari Auto URL that "admin tokens mint <account> --scopes autofetch" prints: the shape
// it must have before it is handed to the page.
#pragma once

#include <string_view>

namespace tessari::admin {

// True for a text without any Unicode white space that begins "https://" and holds "/in/auto/".
bool is_auto_url(std::string_view text);

}  // namespace tessari::admin
