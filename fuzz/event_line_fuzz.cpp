// Fuzzes the event-line reader: any bytes give an event line or nothing, never a crash, and an
// event line written back as JSON reads the same again.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/supervisor/event_line.hpp"
#include "core/text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto line = tessari::parse_event_line(text);
  if (!line) return 0;
  if (tessari::text::trim(text).front() != '{') std::abort();
  const nlohmann::json written = {
      {"event", line->event}, {"outcome", line->outcome}, {"ms", line->ms}};
  const auto again = tessari::parse_event_line(written.dump());
  if (!again || !(*again == *line)) std::abort();
  return 0;
}
