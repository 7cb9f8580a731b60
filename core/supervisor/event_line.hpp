// The Pass connector's event lines: one JSON object with exactly the keys "event", "outcome"
// and "ms", read strictly; any other line is not an event line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessari {

struct Line {
  std::string event;     // what happened
  std::string outcome;   // how it went
  std::uint64_t ms = 0;  // a duration the connector reports; read and not used

  friend bool operator==(const Line&, const Line&) = default;
};

// The event line that `text` holds, or nothing: trimmed of white space it must be one JSON object
// with the keys "event" and "outcome" (strings) and "ms" (0 to 2^64 - 1), each once and no other.
std::optional<Line> parse_event_line(std::string_view text);

}  // namespace tessari
