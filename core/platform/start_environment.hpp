// The environment the application was started with, kept before anything changes it: what the
// programs it opens and the installer are given, whatever the process set for itself since.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessari::platform {

// Names the application takes out of what it passes on: the desktop's start-up notice, which was
// this program's own (the window system takes it as the program starts).
inline constexpr std::string_view consumed_variables[]{"DESKTOP_STARTUP_ID",
                                                       "XDG_ACTIVATION_TOKEN"};

// Takes the copy. Call it while the process has one thread and before anything writes the
// environment (the web engine sets variables of its own as it starts); a later call keeps the
// first copy.
void keep_start_environment();

// The kept "NAME=value" entries in their order, without the consumed variables; taken at the
// first call when keep_start_environment never was.
const std::vector<std::string>& start_environment();

// The kept entries as a null-terminated array for exec and spawn; valid until the process ends.
char* const* start_environment_block();

// The value of `name` in the kept environment; null when it was not set.
const char* start_variable(std::string_view name);

}  // namespace tessari::platform
