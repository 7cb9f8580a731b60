// Byte-wise checks: every accepted character is ASCII, so lengths in bytes are exact.
#include "core/checks/shape_checks.hpp"

#include <algorithm>
#include <cstddef>

#include "core/build_settings.hpp"
#include "core/text/unicode.hpp"

namespace tessari::checks {
namespace {

bool is_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
}

// Bounds on the characters after the prefix, not on the whole token.
constexpr std::size_t token_min_tail = 20;
constexpr std::size_t token_max_tail = 200;

}  // namespace

bool is_pass_name(std::string_view text) {
  const std::string_view name = text::trim(text);
  // Sizes are in bytes. The all_of below admits ASCII only, so any name that passes has as many
  // characters as bytes.
  if (name.size() < 3 || name.size() > 24) return false;
  if (!is_lower_or_digit(name.front()) || !is_lower_or_digit(name.back())) return false;
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return is_lower_or_digit(c) || c == '-'; }))
    return false;
  // Example: "xn--abc" has '-' at indexes 2 and 3 and is refused, while "ab-c" passes. The size
  // test keeps index 3 in range.
  if (name.size() >= 4 && name[2] == '-' && name[3] == '-') return false;
  // Example: "123" is refused and "12a" accepted.
  return !std::all_of(name.begin(), name.end(), is_digit);
}

bool is_discord_id(std::string_view text) {
  const std::string_view id = text::trim(text);
  // Example: an 18-digit id passes, while 16 digits or a space inside fails.
  return id.size() >= 17 && id.size() <= 20 && std::all_of(id.begin(), id.end(), is_digit);
}

bool is_pass_token(std::string_view text) {
  const std::string_view token = text::trim(text);
  const std::string_view prefix = build::pass_token_prefix;
  if (!token.starts_with(prefix)) return false;
  // Example: the prefix followed by 19 allowed characters is refused, and by 20 accepted. Any
  // other byte in the tail refuses it.
  const std::string_view tail = token.substr(prefix.size());
  return tail.size() >= token_min_tail && tail.size() <= token_max_tail &&
         std::all_of(tail.begin(), tail.end(), is_token_char);
}

// Only two field names are known, and an unknown field is never accepted.
bool secret_value_ok(std::string_view field, std::string_view value) {
  if (field == "key") {
    const std::string_view key = text::trim(value);
    // The key is trimmed first, so white space is refused only inside it, not at its ends.
    return !key.empty() && !text::contains_white_space(key);
  }
  if (field == "token") return is_pass_token(value);
  return false;
}

}  // namespace tessari::checks
