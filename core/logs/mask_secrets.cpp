// Single pass over the text, one character at a time; a run that matches is replaced whole.
#include "core/logs/mask_secrets.hpp"

#include <cstddef>

#include "core/build_settings.hpp"
#include "core/text/unicode.hpp"

namespace tessari::logs {
namespace {

constexpr std::string_view redacted = "(redacted)";
constexpr std::string_view jwt_start = "eyJ";
constexpr std::size_t token_min_tail = 12;
constexpr std::size_t jwt_min_tail = 20;

bool is_run_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// The length of the run that begins with `start` at `at` and goes on with at least
// `min_tail` run characters, or 0 when there is none.
std::size_t run_length(std::string_view text, std::size_t at, std::string_view start,
                       std::size_t min_tail) {
  if (text.compare(at, start.size(), start) != 0) return 0;
  std::size_t end = at + start.size();
  while (end < text.size() && is_run_char(text[end])) ++end;
  return end - at - start.size() >= min_tail ? end - at : 0;
}

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      // Neither pattern begins with a multi-byte character: copy it whole.
      const std::size_t length = text::decode_at(text, i).length;
      out.append(text, i, length);
      i += length;
      continue;
    }
    std::size_t run = run_length(text, i, build::pass_token_prefix, token_min_tail);
    if (run == 0) run = run_length(text, i, jwt_start, jwt_min_tail);
    if (run != 0) {
      out += redacted;
      i += run;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

}  // namespace tessari::logs
