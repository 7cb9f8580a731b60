// Programs started apart from the application, to outlive it: the desktop's opener and the update
// installer. No descriptor, signal setting or job of the application's reaches them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tessari::platform {

// The program `name` as the PATH value `folders` finds it: the first of its full folder paths
// that holds an executable file of that name. None when no folder does.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view folders);

// The same in the PATH the application was started with, which is the one a detached start gives.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Starts `program` (a full path, also its argv[0]) with `args` and the environment the
// application was started with (start_environment: nothing it set for itself since, nor the
// desktop's start-up notice it took), in a session of its own, with its standard streams on
// /dev/null and no other descriptor, default signal actions (but the C library's own two, which its
// spawn leaves ignored and a program's C library sets itself) and nothing blocked; no shell, no
// death signal, no job. Its end is reaped by the orphan reaper, which this makes when it is not
// there yet. The error is the system's.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tessari::platform
