// Where the running stand-in lives: its own executable through /proc/self/exe and the folder
// that holds it, where its control file and record file are kept.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace tessari::standin {

// The running program's own executable, without a trailing " (deleted)".
Result<std::filesystem::path> own_executable();

// The folder that holds the running program's executable.
Result<std::filesystem::path> own_folder();

}  // namespace tessari::standin
