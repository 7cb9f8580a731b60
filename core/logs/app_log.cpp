// Log file handling on POSIX descriptors: O_APPEND writes, rename-based rotation.
#include "core/logs/app_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/logs/mask_secrets.hpp"
#include "core/os_error.hpp"
#include "core/platform/file_write.hpp"

namespace tessari::logs {
namespace {

constexpr mode_t log_mode = 0600;

bool file_info_readable(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Result<int> open_for_append(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, log_mode);
  if (fd < 0) return err(last_os_error_text());
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  if (auto written = platform::write_all(fd, bytes); !written) {
    return err(os_error_text(written.error()));
  }
  return {};
}

Status rotate(Log& log) {
  log.close();
  for (std::uint64_t n = log.keep; n >= 2; --n) {
    const auto from = rotated_log_name(log.path, n - 1);
    if (!file_info_readable(from)) continue;
    if (::rename(from.c_str(), rotated_log_name(log.path, n).c_str()) != 0) {
      return err(last_os_error_text());
    }
  }
  if (file_info_readable(log.path) &&
      ::rename(log.path.c_str(), rotated_log_name(log.path, 1).c_str()) != 0) {
    return err(last_os_error_text());
  }
  ::unlink(rotated_log_name(log.path, log.keep + 1).c_str());
  auto fd = open_for_append(log.path);
  if (!fd) return err(std::move(fd).error());
  log.file = *fd;
  log.size = 0;
  return {};
}

}  // namespace

Log::Log(Log&& other) noexcept
    : path(std::move(other.path)),
      file(std::exchange(other.file, -1)),
      limit(other.limit),
      keep(other.keep),
      size(other.size) {}

Log& Log::operator=(Log&& other) noexcept {
  if (this != &other) {
    close();
    path = std::move(other.path);
    file = std::exchange(other.file, -1);
    limit = other.limit;
    keep = other.keep;
    size = other.size;
  }
  return *this;
}

Log::~Log() {
  close();
}

void Log::close() {
  if (file >= 0) ::close(std::exchange(file, -1));
}

std::filesystem::path rotated_log_name(const std::filesystem::path& path, std::uint64_t n) {
  auto name = path.filename();
  name += '.' + std::to_string(n);
  return path.parent_path() / name;
}

Result<Log> open_app_log(const std::filesystem::path& logs_folder) {
  std::error_code ec;
  std::filesystem::create_directories(logs_folder, ec);
  if (ec) return err(os_error_text(ec.value()));

  Log log;
  log.path = logs_folder / app_log_file_name;
  struct stat info;
  log.size = ::stat(log.path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  auto fd = open_for_append(log.path);
  if (!fd) return err(std::move(fd).error());
  log.file = *fd;
  return log;
}

Status write_log(Log& log, std::string_view text) {
  const std::string masked = mask_secrets(text);
  const std::uint64_t line_size = masked.size() + 1;
  bool rotated = false;
  if (log.size != 0 && log.size + line_size > log.limit) {
    if (auto status = rotate(log); !status) return status;
    rotated = true;
  }
  if (!rotated && !log.is_open()) return err("the log is not open");

  if (auto status = write_all(log.file, masked); !status) return status;
  if (auto status = write_all(log.file, "\n"); !status) return status;
  log.size += line_size;
  return {};
}

}  // namespace tessari::logs
