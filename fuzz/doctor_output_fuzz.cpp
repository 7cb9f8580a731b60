// Fuzzes the check-output reader: any standard output and error give checks of the grammar
// and other lines without trailing blanks; every check reads back from its own line, and the
// live store's verdict is always one a live store can have.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server/admin_words.hpp"
#include "core/server/doctor_report.hpp"
#include "core/server/store_summary.hpp"
#include "core/text/unicode.hpp"

namespace {

// A verdict the live store can have: never one that only a picked card's check gives.
bool is_live_verdict(tessari::StoreVerdict verdict) {
  return static_cast<std::size_t>(verdict) <
             tessari::json::Describe<tessari::StoreVerdict>::values.size() &&
         verdict != tessari::StoreVerdict::would_not_fit &&
         verdict != tessari::StoreVerdict::refused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first NUL (if any) splits standard output from standard error.
  const auto cut = all.find('\0');
  const std::string_view out = all.substr(0, cut);
  const std::string_view err = cut == std::string_view::npos ? "" : all.substr(cut + 1);
  const auto report = admin::read_doctor_output(out, err, 7);
  if (report.exit_code != 7) std::abort();
  if (report.checks.size() + report.other_lines.size() >
      admin::split_lines(out).size() + admin::split_lines(err).size()) {
    std::abort();
  }
  for (const auto& check : report.checks) {
    if (check.name.empty() || !std::all_of(check.name.begin(), check.name.end(), [](char ch) {
          return (ch >= 'a' && ch <= 'z') || ch == '_';
        })) {
      std::abort();
    }
    if (text::trim(check.detail) != check.detail) std::abort();
    std::string line = check.name + " " + std::string(admin::verdict_word(check.verdict));
    if (!check.detail.empty()) line += " " + check.detail;
    const auto again = admin::read_check_line(line);
    if (!again || !(*again == check)) std::abort();
  }
  for (const auto& line : report.other_lines) {
    if (line.empty() || admin::trim_end(line) != line) std::abort();
  }
  for (const Provider p : {Provider::local, Provider::r2}) {
    const auto verdict = admin::store_summary(p, report.checks);
    if (verdict && !is_live_verdict(*verdict)) std::abort();
  }
  return 0;
}
