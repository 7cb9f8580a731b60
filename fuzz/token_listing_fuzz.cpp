// Fuzzes the upload-token listing reader: any output gives rows that obey the grammar, and a
// row written back as a listing line reads back unchanged when its name can be written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server/admin_checks.hpp"
#include "core/server/admin_words.hpp"
#include "core/server/token_listing.hpp"
#include "core/text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = admin::read_token_listing(text, "tu_");
  if (rows.size() > admin::split_lines(text).size()) std::abort();
  for (const auto& row : rows) {
    if (!admin::is_token_id(row.id) || text::trim(row.id) != row.id) std::abort();
    for (const std::string* word : {&row.scopes, &row.created, &row.last_used}) {
      if (text::split_words(*word).size() > 1) std::abort();
    }
    if (row.name.find('"') != std::string::npos || row.name.find('\n') != std::string::npos ||
        row.name.find('=') != std::string::npos) {
      continue;
    }
    const std::string line = row.id + " tu_ name=\"" + row.name + "\" scopes=" + row.scopes +
                             " created=" + row.created + " last_used=" + row.last_used;
    const auto again = admin::read_token_line(line, "tu_");
    if (!again || !(*again == row)) std::abort();
  }
  return 0;
}
