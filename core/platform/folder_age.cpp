// newest_age over lstat and readdir.
#include "core/platform/folder_age.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace tessari::platform {
namespace {

constexpr std::uint64_t units_per_second = 10000000;
constexpr std::uint64_t units_per_ms = 10000;

std::uint64_t age_ms(FileTime now, FileTime changed) {
  if (changed >= now) return 0;
  const std::uint64_t units = now - changed;
  return units / units_per_second * 1000 + units % units_per_second / units_per_ms;
}

}  // namespace

FileTime file_time_of(const timespec& since_1970) {
  const std::int64_t seconds_since_1601 =
      static_cast<std::int64_t>(since_1970.tv_sec) +
      static_cast<std::int64_t>(unix_epoch_file_time / units_per_second);
  if (seconds_since_1601 < 0) return 0;
  return static_cast<FileTime>(seconds_since_1601) * units_per_second +
         static_cast<FileTime>(since_1970.tv_nsec) / 100;
}

FileTime file_time_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return file_time_of(now);
}

std::optional<std::uint64_t> newest_age(const std::filesystem::path& path, FileTime now,
                                        std::uint32_t depth, std::uint64_t& budget) {
  if (budget == 0) return 0;
  --budget;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  std::uint64_t newest = age_ms(now, file_time_of(info.st_mtim));
  if (depth == 0 || !S_ISDIR(info.st_mode)) return newest;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return newest;
  // An entry is looked at even with the budget spent by the folder itself (it then counts as
  // just changed); the listing stops after any entry that spent the budget.
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (const auto age = newest_age(path / entry->d_name, now, depth - 1, budget)) {
      newest = std::min(newest, *age);
    }
    if (budget == 0) break;
  }
  closedir(folder);
  return newest;
}

}  // namespace tessari::platform
