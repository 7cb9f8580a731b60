#include "core/platform/exit_code.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace tessari::platform {
namespace {

int exited(int code) {
  return (code & 0xFF) << 8;
}
int signalled(int sig) {
  return sig & 0x7F;
}

TEST(ExitCode, MapsWaitStatuses) {
  struct Case {
    int status;
    bool ours;
    int code;
  } cases[] = {
      {exited(0), false, 0},
      {exited(3), false, 3},
      {exited(255), true, 255},          // exited before our kill landed: its own code
      {signalled(SIGINT), false, 130},   // never the bare 2
      {signalled(SIGQUIT), false, 131},  // never the bare 3
      {signalled(SIGKILL), false, 137},  // killed by someone else
      {signalled(SIGKILL), true, 1},     // our own termination
      {signalled(SIGTERM), true, 143},
      {signalled(SIGSEGV) | 0x80, false, 139},  // core dumped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exit_code_from_wait_status(c.status, c.ours), c.code) << c.status << " " << c.ours;
  }
}

}  // namespace
}  // namespace tessari::platform
