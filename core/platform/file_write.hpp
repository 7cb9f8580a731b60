// Writing files: every byte to a descriptor, a whole file, and replacing a file in one step
// through a temporary file beside it. Errors are the errno of the call that failed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tessari::platform {

// Writes every byte, again after an interruption.
Result<void, int> write_all(int fd, std::string_view bytes);

// Creates or truncates the file with `mode` (a link there is refused) and writes the bytes.
Result<void, int> write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode);

// Writes the bytes to a new file "{name}.{random}.tmp" beside `path`, made by this call alone
// (exclusively, with `mode` from its creation), syncs them to the disk and renames that file over
// `path`: a reader sees the old bytes or the new ones, never a part, and overlapping calls each
// replace the file whole. A temporary file that could not be finished is removed.
Result<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode);

}  // namespace tessari::platform
