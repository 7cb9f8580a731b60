// Where a dialog starts: the folder it was given when that is there, else the nearest folder
// above it that is, so that the dialog can always choose.
#pragma once

#include <filesystem>

namespace tessari::platform {

// `start` when it is a folder; else its nearest parent that is one; `start` unchanged when none
// is (a relative path, an empty one).
std::filesystem::path nearest_existing_folder(const std::filesystem::path& start);

}  // namespace tessari::platform
