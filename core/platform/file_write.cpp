// Writing files over open, write, fdatasync and rename.
#include "core/platform/file_write.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace tessari::platform {

namespace {

// Writes the bytes to the open file, syncing them first when asked, and closes it.
Result<void, int> write_and_close(int fd, std::string_view bytes, bool sync) {
  auto written = write_all(fd, bytes);
  if (written && sync && ::fdatasync(fd) != 0) written = err(errno);
  if (!written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return err(errno);
  return {};
}

// Twelve hex digits from the system's random source.
Result<std::string, int> random_suffix() {
  std::uint8_t bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Creates a new file "{name}.{random}.tmp" beside `path` with `mode`; a name already taken by
// anything (a file, a link) is never opened, another is drawn.
Result<std::pair<int, std::filesystem::path>, int> create_temp_beside(
    const std::filesystem::path& path, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = random_suffix();
    if (!suffix) return err(suffix.error());
    std::filesystem::path temp = path;
    temp.replace_filename(path.filename().string() + "." + *suffix + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return std::pair{fd, std::move(temp)};
    if (errno != EEXIST) return err(errno);
  }
  return err(EEXIST);
}

}  // namespace

Result<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, int> write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return err(errno);
  return write_and_close(fd, bytes, false);
}

Result<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode) {
  auto created = create_temp_beside(path, mode);
  if (!created) return err(created.error());
  const auto& [fd, temp] = *created;
  // The bytes reach the disk before the rename makes them the file.
  if (auto written = write_and_close(fd, bytes, true); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return err(error);
  }
  return {};
}

}  // namespace tessari::platform
