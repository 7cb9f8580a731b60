// The placeholder test for built-in texts.
#include "core/credentials/real_value.hpp"

#include "core/text/unicode.hpp"

namespace tessari::credentials {

bool is_real_value(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  return !trimmed.empty() && !trimmed.starts_with("REPLACE_ME_");
}

}  // namespace tessari::credentials
