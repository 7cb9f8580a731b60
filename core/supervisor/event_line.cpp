// Strict reading of one event line over the JSON reader.
#include "core/supervisor/event_line.hpp"

#include <array>
#include <limits>

#include "core/json/reader.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

std::optional<Line> parse_event_line(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  static constexpr std::array<json::Field, 3> fields{{
      {"event", true},
      {"outcome", true},
      {"ms", true},
  }};
  auto parsed = json::parse<Line>(trimmed, [](json::Reader& reader) {
    Line line;
    json::read_record(
        reader, "struct Line", fields, json::UnknownKeys::Refuse, [&](std::size_t index) {
          switch (index) {
            case 0:
              line.event = reader.read_string();
              break;
            case 1:
              line.outcome = reader.read_string();
              break;
            default:
              line.ms = reader.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
          }
        });
    return line;
  });
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace tessari
