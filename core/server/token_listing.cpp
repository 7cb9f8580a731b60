// Reading the server's upload-token listing.
#include "core/server/token_listing.hpp"

#include "core/server/admin_checks.hpp"
#include "core/server/admin_words.hpp"
#include "core/text/unicode.hpp"

namespace tessari::admin {
namespace {

std::string name_value(std::string_view line) {
  constexpr std::string_view key = "name=";
  const auto at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + key.size());
  if (rest.starts_with('"')) {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  const auto words = text::split_words(rest);
  return words.empty() ? std::string() : std::string(words.front());
}

std::string word_text(std::string_view line, std::string_view prefix, std::string_view absent) {
  const auto value = word_value(line, prefix);
  return std::string(value ? *value : absent);
}

}  // namespace

std::optional<TokenRow> read_token_line(std::string_view line, std::string_view prefix) {
  const auto words = text::split_words(line);
  if (words.size() < 2 || !is_token_id(words[0])) return std::nullopt;
  if (words[1].size() < 3 || !words[1].starts_with(prefix)) return std::nullopt;
  TokenRow row;
  row.id = std::string(words[0]);
  row.name = name_value(line);
  row.scopes = word_text(line, "scopes=", "");
  row.created = word_text(line, "created=", "");
  row.last_used = word_text(line, "last_used=", "never");
  return row;
}

std::vector<TokenRow> read_token_listing(std::string_view output, std::string_view prefix) {
  std::vector<TokenRow> rows;
  for (const auto line : split_lines(output)) {
    if (auto row = read_token_line(line, prefix)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace tessari::admin
