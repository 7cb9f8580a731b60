// Writing files over open, write, fdatasync and rename.
#include "core/platform/file_write.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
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

// Creates a new file at `name_for(drawn)` with `mode`; a name already taken by anything (a file,
// a link, a pipe) is never opened, another is drawn.
Result<std::pair<int, std::filesystem::path>, int> create_new_file(
    const std::function<std::filesystem::path(const std::string&)>& name_for, mode_t mode,
    const NameDraw& draw) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto drawn = draw();
    if (!drawn) return err(drawn.error());
    std::filesystem::path file = name_for(*drawn);
    const int fd = ::open(file.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, std::move(file)};
    if (errno != EEXIST) return err(errno);
  }
  return err(EEXIST);
}

}  // namespace

Result<std::string, int> random_name_part() {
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
                               mode_t mode, const NameDraw& draw) {
  auto created = create_new_file(
      [&](const std::string& drawn) {
        std::filesystem::path temp = path;
        temp.replace_filename(path.filename().string() + "." + drawn + ".tmp");
        return temp;
      },
      mode, draw);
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

Result<void, int> probe_folder_write(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view bytes, const NameDraw& draw) {
  auto created = create_new_file(
      [&](const std::string& drawn) { return folder / (std::string(stem) + "." + drawn); }, 0600,
      draw);
  if (!created) return err(created.error());
  const auto& [fd, file] = *created;
  if (auto written = write_and_close(fd, bytes, false); !written) {
    ::unlink(file.c_str());
    return written;
  }
  if (::unlink(file.c_str()) != 0) return err(errno);
  return {};
}

}  // namespace tessari::platform
