#include "core/platform/child_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/hidden_run.hpp"
#include "integration/platform/process_support.hpp"

namespace tessari::platform {
namespace {

using testing::eventually;
using testing::TempDir;

ChildCommand script(const std::string& text, bool capture = true) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", text};
  command.working_folder = std::filesystem::temp_directory_path();
  command.capture_output = capture;
  return command;
}

std::optional<Exit> wait_exit(WindowsHost& host, ChildKind kind) {
  std::optional<Exit> exit;
  eventually([&] { return (exit = host.host_take_exit(kind)).has_value(); });
  return exit;
}

// The first line of a child that prints its pid first.
long first_line_number(WindowsHost& host, ChildKind kind) {
  std::vector<std::string> lines;
  eventually([&] { return !(lines = host.host_take_lines(kind)).empty(); });
  return lines.empty() ? -1 : std::stol(lines.front());
}

// The pipes this process holds open (the children's pidfds do not count).
std::size_t open_pipe_count() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone).string().starts_with("pipe:")) ++n;
  }
  return n;
}

class ChildTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The job's keeper pipe is made at the first start; count pipes after it.
    ASSERT_TRUE(run_hidden("/bin/true", {}, {}).ok());
    fds_before_ = open_pipe_count();
  }
  // Waits until every reader thread has closed its pipe.
  bool readers_done() {
    return eventually([this] { return open_pipe_count() <= fds_before_; });
  }

  LinuxHost host_;
  std::size_t fds_before_ = 0;
};

TEST_F(ChildTable, HandsOutTheExitOnceAndRefusesASecondStartUntilThen) {
  EXPECT_FALSE(host_.host_running(ChildKind::Instance));
  EXPECT_FALSE(host_.host_take_exit(ChildKind::Instance).has_value());
  EXPECT_TRUE(host_.host_take_lines(ChildKind::Instance).empty());

  ASSERT_TRUE(
      host_.host_spawn(ChildKind::Instance, script("echo first; echo to-err >&2; exit 3")).ok());
  ASSERT_TRUE(readers_done());
  // Ended, but the exit is not taken yet: still live.
  EXPECT_TRUE(host_.host_running(ChildKind::Instance));
  const Status again = host_.host_spawn(ChildKind::Instance, script("exit 0"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already running");
  EXPECT_FALSE(host_.host_running(ChildKind::Sidecar));

  EXPECT_EQ(host_.host_take_exit(ChildKind::Instance), Exit{3});
  EXPECT_FALSE(host_.host_take_exit(ChildKind::Instance).has_value());
  EXPECT_FALSE(host_.host_running(ChildKind::Instance));
  EXPECT_TRUE(host_.host_break(ChildKind::Instance).ok());
  EXPECT_TRUE(host_.host_kill(ChildKind::Instance).ok());
  // The lines stay takeable after the exit, until the next start.
  auto lines = host_.host_take_lines(ChildKind::Instance);
  std::sort(lines.begin(), lines.end());  // the two streams have no order between them
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "to-err"}));

  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, script("echo second")).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Instance), Exit{0});
  ASSERT_TRUE(readers_done());
  EXPECT_EQ(host_.host_take_lines(ChildKind::Instance), std::vector<std::string>{"second"});
}

TEST_F(ChildTable, KeepsTheFirst2000LinesAndReadsOnPastABadLine) {
  ASSERT_TRUE(
      host_
          .host_spawn(ChildKind::Sidecar,
                      script("printf 'ok\\nbad \\377\\376\\n';"
                             "i=3; while [ $i -le 2001 ]; do echo line$i; i=$((i+1)); done"))
          .ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Sidecar), Exit{0});
  ASSERT_TRUE(readers_done());
  const auto lines = host_.host_take_lines(ChildKind::Sidecar);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_EQ(lines[1], "bad \uFFFD\uFFFD");
  EXPECT_EQ(lines[2], "line3");
  EXPECT_EQ(lines[1999], "line2000");
  EXPECT_TRUE(host_.host_take_lines(ChildKind::Sidecar).empty());
}

TEST_F(ChildTable, InterruptReachesTheWholeGroupIncludingAGrandchild) {
  ASSERT_TRUE(host_
                  .host_spawn(ChildKind::Sidecar,
                              script("trap 'echo child-interrupted' INT;"
                                     "/bin/sh -c 'trap \"echo grandchild-interrupted; exit 5\" INT;"
                                     " echo ready; while :; do /bin/sleep 0.02; done';"
                                     "echo grandchild-status:$?"))
                  .ok());
  std::vector<std::string> lines;
  ASSERT_TRUE(eventually([&] {
    auto more = host_.host_take_lines(ChildKind::Sidecar);
    lines.insert(lines.end(), more.begin(), more.end());
    return !lines.empty();
  }));
  EXPECT_EQ(lines, std::vector<std::string>{"ready"});
  ASSERT_TRUE(host_.host_break(ChildKind::Sidecar).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Sidecar), Exit{0});
  ASSERT_TRUE(readers_done());
  auto more = host_.host_take_lines(ChildKind::Sidecar);
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ready", "grandchild-interrupted", "child-interrupted",
                                             "grandchild-status:5"}));
}

TEST_F(ChildTable, KillEndsTheChildWithCode1AndOtherSignalsGive128PlusN) {
  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, script("exec /bin/sleep 100", false)).ok());
  ASSERT_TRUE(host_.host_kill(ChildKind::Instance).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Instance), Exit{1});
  // Without capture nothing reaches the buffer.
  EXPECT_TRUE(host_.host_take_lines(ChildKind::Instance).empty());

  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, script("echo $$; exec /bin/sleep 100")).ok());
  const pid_t pid = static_cast<pid_t>(first_line_number(host_, ChildKind::Instance));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_exit(host_, ChildKind::Instance), Exit{143});
}

TEST_F(ChildTable, RunsInTheWorkingFolderAtLowerPriority) {
  const TempDir dir;
  ChildCommand command = script("pwd; /usr/bin/cut -d' ' -f19 /proc/$$/stat");
  command.working_folder = dir.path();
  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, command).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Instance), Exit{0});
  ASSERT_TRUE(readers_done());
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(
      host_.host_take_lines(ChildKind::Instance),
      (std::vector<std::string>{dir.path().string(), std::to_string(std::min(own + 10, 19))}));
}

TEST_F(ChildTable, AStartThatFailsLeavesTheEndedEntryAsItWas) {
  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, script("echo kept")).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::Instance), Exit{0});
  ASSERT_TRUE(readers_done());
  ChildCommand missing = script("");
  missing.program = "/nonexistent/tessari-server.exe";
  const Status started = host_.host_spawn(ChildKind::Instance, missing);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(host_.host_take_lines(ChildKind::Instance), std::vector<std::string>{"kept"});
}

TEST(ChildTableJob, AJobThatCouldNotBeMadeGivesEveryChildItsTextAsFirstLine) {
  JobObject broken("/nonexistent/sh");
  LinuxHost host(broken);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(host.host_spawn(ChildKind::Sidecar, script("exit 0", false)).ok());
    EXPECT_EQ(wait_exit(host, ChildKind::Sidecar), Exit{0});
    EXPECT_EQ(host.host_take_lines(ChildKind::Sidecar),
              std::vector<std::string>{"not in the app's job object: no job could be created"});
  }
}

pid_t start_outside(const char* program, const char* arg) {
  pid_t pid = -1;
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST_F(ChildTable, EndStaleEndsOnlyAStaleCopyOfTheNamedProgram) {
  ASSERT_TRUE(host_.host_spawn(ChildKind::Instance, script("echo $$; exec /bin/sleep 100")).ok());
  const auto own = static_cast<std::uint32_t>(first_line_number(host_, ChildKind::Instance));
  const Status ours = host_.host_end_stale(own, "/bin/sleep");
  ASSERT_FALSE(ours.ok());
  EXPECT_EQ(ours.error(), "ours and running");

  const pid_t stale = start_outside("/bin/sleep", "100");
  const std::string image = std::filesystem::canonical("/proc/" + std::to_string(stale) + "/exe");
  const Status other = host_.host_end_stale(static_cast<std::uint32_t>(stale), image + "-not");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "not that process any more");
  EXPECT_EQ(kill(stale, 0), 0);

  EXPECT_TRUE(host_.host_end_stale(static_cast<std::uint32_t>(stale), image).ok());
  int status = 0;
  ASSERT_EQ(waitpid(stale, &status, 0), stale);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(host_.host_kill(ChildKind::Instance).ok());
}

}  // namespace
}  // namespace tessari::platform
