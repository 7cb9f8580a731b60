// Writing files: every byte to a descriptor, a whole file, and replacing a file in one step
// through a temporary file beside it. Errors are the errno of the call that failed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari::platform {

// Draws the varying part of a new file's name.
using NameDraw = std::function<Result<std::string, int>()>;

// Twelve hex digits from the system's random source.
Result<std::string, int> random_name_part();

// Writes every byte, again after an interruption.
Result<void, int> write_all(int fd, std::string_view bytes);

// Creates or truncates the file with `mode` (a link there is refused) and writes the bytes.
Result<void, int> write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode);

// Writes the bytes to a new file "{name}.{drawn}.tmp" beside `path`, made by this call alone
// (exclusively, with `mode` from its creation; a name already taken is passed over and another
// drawn), syncs them to the disk and renames that file over `path`: a reader sees the old bytes
// or the new ones, never a part, and overlapping calls each replace the file whole. A temporary
// file that could not be finished is removed.
Result<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode, const NameDraw& draw = random_name_part);

// Proves that the folder takes a new file: writes the bytes to a new file "{stem}.{drawn}" made
// by this call alone (0600, exclusively, never through a link or a pipe already there; a name
// already taken is passed over and another drawn) and removes it again.
Result<void, int> probe_folder_write(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view bytes,
                                     const NameDraw& draw = random_name_part);

}  // namespace tessari::platform
