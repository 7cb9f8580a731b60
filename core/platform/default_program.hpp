// The desktop's program for a file or folder, found as the desktop's opener finds it: the type
// from the file name alone (a folder is inode/directory), then the default program for it.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tessari::platform {

// The name of the program the desktop would open `path` with; the error "no program is set to
// open {file name}" when there is none, or when the name says nothing sure of the type (as for
// a ShareX file here, which no program of this desktop knows); the system's error when `path`
// is not there.
Result<std::string> default_program_for(const std::filesystem::path& path);

}  // namespace tessari::platform
