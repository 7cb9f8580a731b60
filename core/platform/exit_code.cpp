// Mapping of wait statuses to exit codes.
#include "core/platform/exit_code.hpp"

#include <signal.h>
#include <sys/wait.h>

namespace tessari::platform {

int exit_code_from_wait_status(int wait_status, bool terminated_by_us) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    if (terminated_by_us && sig == SIGKILL) return terminated_exit_code;
    // Never the bare signal number: small codes carry meaning of their own for some programs.
    return 128 + sig;
  }
  return -1;
}

}  // namespace tessari::platform
