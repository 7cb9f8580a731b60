// Starting this program again in place of the running process (the restart after an update), and
// the program's own executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessari::platform {

// The running program's executable as the system names it; a file replaced while the program
// runs is still named by its path.
Result<std::filesystem::path> own_executable();

// Replaces this process with `program` run with `arguments` (the whole argument list, its first
// entry included) and the environment the program was started with (start_environment). Every open
// file is closed on the way (locks held through them are released), signals get their default
// actions and none is blocked. Returns only when the system refused, with its reason.
std::string replace_process(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments);

}  // namespace tessari::platform
