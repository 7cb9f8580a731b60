// Single pass over the text, one character at a time; unmatched text is copied in stretches
// and a run that matches is replaced whole.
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
static_assert(build::pass_token_prefix.size() == 4, "the Pass-token prefix is four characters");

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
  const std::string_view prefix = build::pass_token_prefix;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this offset is already in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Neither pattern begins with a multi-byte character: step over it whole.
      i += text::decode_at(text, i).length;
      continue;
    }
    std::size_t run = 0;
    if (c == prefix.front()) run = run_length(text, i, prefix, token_min_tail);
    if (run == 0 && c == jwt_start.front()) run = run_length(text, i, jwt_start, jwt_min_tail);
    if (run == 0) {
      ++i;
      continue;
    }
    out.append(text, copied, i - copied);
    out += redacted;
    i += run;
    copied = i;
  }
  out.append(text, copied, text.size() - copied);
  return out;
}

}  // namespace tessari::logs
