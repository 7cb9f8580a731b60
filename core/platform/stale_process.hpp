// Ending a stale copy of one of the application's programs that still holds a port, through a
// pidfd so that a process id that has passed to another program is never signalled.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "core/result.hpp"

namespace tessari::platform {

// How long end_stale_process waits for the process to end after the kill.
inline constexpr int stale_end_wait_ms = 3000;

// Kills process `pid` when its executable is exactly `expected_path` and waits for it to end.
// Errors: a system error when the process cannot be opened or signalled, "not that process
// any more" when its executable is another (or unreadable), "still running" after the wait.
// Checking that the pid is not one of our live children is the caller's part.
Status end_stale_process(pid_t pid, std::string_view expected_path);

}  // namespace tessari::platform
