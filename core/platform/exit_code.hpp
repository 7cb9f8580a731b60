// The exit code the application reports for a program it started, from the kernel's wait
// status: a normal exit gives its code, death by signal N gives 128+N, our own kill gives 1.
#pragma once

namespace tessari::platform {

// The code our own termination reports (as a process ended with exit code 1).
inline constexpr int terminated_exit_code = 1;

// The code for a wait status. `terminated_by_us` is true when the application itself sent the
// kill that ended the program; only a death by SIGKILL is then reported as 1.
int exit_code_from_wait_status(int wait_status, bool terminated_by_us);

}  // namespace tessari::platform
