// Fuzzes the credential.json reader and the name rule: any bytes give a record or a refusal,
// never a crash; a record written back reads the same; a queued name always passes the
// Pass-name rule and differs from the configured one.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/checks/shape_checks.hpp"
#include "core/supervisor/pass_credential.hpp"
#include "core/text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cached = tessari::parse_cached(text);
  for (const std::string_view current : {"", "mybox", " newbox "}) {
    const auto name = tessari::pass_name_in(text, current);
    if (!name) continue;
    if (!cached) std::abort();
    if (!tessari::checks::is_pass_name(*name) || tessari::text::trim(*name) != *name ||
        *name == tessari::text::trim(current)) {
      std::abort();
    }
  }
  if (!cached) return 0;
  const nlohmann::json written = {{"received_at", cached->received_at},
                                  {"response",
                                   {{"substrate", std::string(cached->response.substrate.expose())},
                                    {"issued_at", cached->response.issued_at},
                                    {"name", cached->response.name}}}};
  const auto again = tessari::parse_cached(written.dump());
  if (!again || again->received_at != cached->received_at ||
      !(again->response.substrate == cached->response.substrate) ||
      again->response.issued_at != cached->response.issued_at ||
      again->response.name != cached->response.name) {
    std::abort();
  }
  return 0;
}
