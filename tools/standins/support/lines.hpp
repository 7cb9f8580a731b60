// Unbuffered line output, so that a parent reading a pipe sees each line as soon as it is printed.
#pragma once

#include <string_view>

namespace tessari::standin {

// Writes `line` and a line feed to `fd` in one write; errors (a closed pipe) are ignored.
void write_line(int fd, std::string_view line);
void out_line(std::string_view line);  // standard output
void err_line(std::string_view line);  // standard error
// Writes `text` to standard output exactly, without a line end.
void out_text(std::string_view text);

}  // namespace tessari::standin
