// write(2) loops for whole lines.
#include "tools/standins/support/lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessari::standin {

namespace {

// Loops because write may take fewer bytes than asked. It stops quietly on an error or a zero-byte
// write, so output to a closed pipe is lost without failing the caller.
void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_line(int fd, std::string_view line) {
  // The line feed goes into the same buffer, so a line a pipe accepts whole arrives in a single
  // write.
  std::string buffer(line);
  buffer.push_back('\n');
  write_all(fd, buffer);
}

void out_text(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}

void out_line(std::string_view line) {
  write_line(STDOUT_FILENO, line);
}
void err_line(std::string_view line) {
  write_line(STDERR_FILENO, line);
}

}  // namespace tessari::standin
