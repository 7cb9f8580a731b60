// newest_age: how long ago anything at or under a path last changed, bounded by a depth and an
// entry budget shared by all calls of one scan. Times are file times as on the other platform:
// 100 ns units since 1601-01-01 UTC.
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessari::platform {

// 100 ns units since 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;

// The file time of 1970-01-01 00:00 UTC.
inline constexpr FileTime unix_epoch_file_time = 116444736000000000ULL;

// The file time of a timespec since 1970 (0 for a time before 1601).
FileTime file_time_of(const timespec& since_1970);
// The wall clock now as a file time.
FileTime file_time_now();

// The age in milliseconds of the most recently modified entry at or under `path`, looking at
// most `depth` folder levels down; symbolic links are never followed. Each look takes one from
// `budget`; with the budget spent the answer is 0 (as if something changed just now). None
// when the path itself cannot be read. A last change after `now` counts as age 0.
std::optional<std::uint64_t> newest_age(const std::filesystem::path& path, FileTime now,
                                        std::uint32_t depth, std::uint64_t& budget);

}  // namespace tessari::platform
