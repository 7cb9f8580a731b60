// The Auto URL's shape check.
#include "core/server/auto_url_shape.hpp"

#include "core/text/unicode.hpp"

namespace tessari::admin {

bool is_auto_url(std::string_view text) {
  if (text.empty() || text::contains_white_space(text)) return false;
  return text.starts_with("https://") && text.find("/in/auto/") != std::string_view::npos;
}

}  // namespace tessari::admin
