// Version texts.
#include "core/update/version.hpp"

#include <algorithm>
#include <limits>

#include "core/text/unicode.hpp"

namespace tessari::update {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::string_view rest = text::trim(text);
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = rest.find('.', start);
    const std::string_view group =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (group.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : group) {
      if (!is_digit(c)) return std::nullopt;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    numbers.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return numbers;
}

bool is_newer_version(std::string_view current, std::string_view candidate) {
  const auto a = parse_version(current);
  const auto b = parse_version(candidate);
  if (!a || !b) return false;
  if (a->front() <= 999 && b->front() > 999) return false;
  const std::size_t n = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

bool is_version(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  bool group_empty = true;
  for (const char c : text) {
    if (c == '.') {
      if (group_empty) return false;
      group_empty = true;
    } else if (is_digit(c)) {
      group_empty = false;
    } else {
      return false;
    }
  }
  return !group_empty;
}

}  // namespace tessari::update
