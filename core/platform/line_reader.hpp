// The line reader of a started program's output pipe: splits the bytes into lines and hands
// each to a sink at once. One reader (and one thread) per captured pipe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/unique_fd.hpp"

namespace tessari::platform {

// Size of the reader's buffer.
inline constexpr std::size_t line_reader_buffer_size = 8192;

// Splits bytes into lines: a line ends at LF, which is removed together with one CR right
// before it; a CR elsewhere stays. Lines have no length limit. A line that is not valid UTF-8
// is delivered with U+FFFD in place of each invalid sequence.
class LineSplitter {
 public:
  // Appends bytes; returns the lines they completed, oldest first.
  std::vector<std::string> feed(std::string_view bytes);
  // At the end of the stream: the last piece without LF, unchanged (a trailing CR stays),
  // or none when it is empty.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// Receives one line; returns false when it wants no more (the reader then ends).
using LineSink = std::function<bool(std::string line)>;

// Reads `fd` to its end and hands every line to `sink`. An interrupted read is repeated; any
// other read error ends the reader and drops a partial line. When the reader ends for any
// reason the pipe is closed, so that further writes of the program to it fail at once.
void read_child_lines(UniqueFd fd, const LineSink& sink);

}  // namespace tessari::platform
