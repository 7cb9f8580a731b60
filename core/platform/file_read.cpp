// open/read to the end with EINTR retried.
#include "core/platform/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessari::platform {

Result<std::string, int> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(errno);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return err(e);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) break;
  }
  ::close(fd);
  return bytes;
}

}  // namespace tessari::platform
