// The server's upload-token listing ("admin tokens list <account>"): one TokenRow per line that
// fits the grammar, in the order of the lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"

namespace tessari::admin {

struct TokenRow {
  std::string id;
  std::string name;
  std::string scopes;
  std::string created;
  std::string last_used;  // "never" when the line has no last_used= word

  bool operator==(const TokenRow&) const = default;
};

}  // namespace tessari::admin

// As the settings page shows a row.
template <>
struct tessari::json::Describe<tessari::admin::TokenRow> {
  static constexpr std::tuple fields = {
      json::field("id", &admin::TokenRow::id),
      json::field("name", &admin::TokenRow::name),
      json::field("scopes", &admin::TokenRow::scopes),
      json::field("created", &admin::TokenRow::created),
      json::field("last_used", &admin::TokenRow::last_used),
  };
};

namespace tessari::admin {

// One line: "<id> <prefix…> [name=…] [scopes=…] [created=…] [last_used=…]", the id 1 to 64 ASCII
// letters or digits and the second word beginning with the upload-token prefix. `name` is the
// text after the line's first "name=": up to the next double quote when a quote follows it
// (or to the line's end without one), else its first word. Nothing when the line does not fit.
std::optional<TokenRow> read_token_line(std::string_view line, std::string_view prefix);

// The rows of every line that fits; the others are skipped.
std::vector<TokenRow> read_token_listing(std::string_view output, std::string_view prefix);

}  // namespace tessari::admin
