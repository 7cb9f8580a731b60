// The application log tessari-app.log: opening, masked line writes and rotation into
// numbered older copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tessari::logs {

inline constexpr std::string_view app_log_file_name = "tessari-app.log";
// Rotation threshold in bytes (10 MiB) and the number of older copies kept.
inline constexpr std::uint64_t default_log_limit = 10'485'760;
inline constexpr std::uint64_t default_log_keep = 3;

// The open log. Moving hands over the file; destruction closes it.
struct Log {
  std::filesystem::path path;  // tessari-app.log in the logs folder
  int file = -1;               // open descriptor, -1 while the log is closed
  std::uint64_t limit = default_log_limit;
  std::uint64_t keep = default_log_keep;
  std::uint64_t size = 0;  // bytes the current file is believed to hold

  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  Log(Log&& other) noexcept;
  Log& operator=(Log&& other) noexcept;
  ~Log();

  bool is_open() const { return file >= 0; }
  void close();
};

// The name of older copy n: the file name, ".", n, in the same folder.
std::filesystem::path rotated_log_name(const std::filesystem::path& path, std::uint64_t n);

// Creates the logs folder with its parents and opens tessari-app.log in it for appending.
Result<Log> open_app_log(const std::filesystem::path& logs_folder);

// Masks the text, rotates when the line would cross the limit, and appends the masked
// text and one line feed.
Status write_log(Log& log, std::string_view text);

}  // namespace tessari::logs
