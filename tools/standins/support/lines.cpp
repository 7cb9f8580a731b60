// write(2) loops for whole lines.
#include "tools/standins/support/lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessari::standin {

void write_line(int fd, std::string_view line) {
  std::string buffer(line);
  buffer.push_back('\n');
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void out_line(std::string_view line) {
  write_line(STDOUT_FILENO, line);
}
void err_line(std::string_view line) {
  write_line(STDERR_FILENO, line);
}

}  // namespace tessari::standin
