// free_space: the bytes free to the current user on the file system that holds a folder, or
// its nearest existing parent when the folder does not exist yet.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace tessari::platform {

// statvfs's f_bavail × f_frsize of the first of `folder` and its parents that exists (links
// followed). Errors: no such folder or parent, or the statvfs failure.
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

}  // namespace tessari::platform
