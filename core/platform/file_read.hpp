// Reading a whole file: its bytes, or the errno of the failure (the caller words it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "core/result.hpp"

namespace tessari::platform {

// Reads the file to its end, or stops once more than `limit` bytes were read (a file that
// grew while it was read). The error is the errno of the open or read that failed.
Result<std::string, int> read_whole_file(
    const std::filesystem::path& path,
    std::uintmax_t limit = std::numeric_limits<std::uintmax_t>::max());

}  // namespace tessari::platform
