/*
 * Exercises ChildTable by starting /bin/sh scripts as its children, one slot per ChildKind, and
 * reading back what it collects. A child's output lines come out through take_lines, and its exit
 * comes out once through take_exit; the slot counts as running until that exit is taken. interrupt
 * and terminate signal the child and its descendants, end_stale ends processes the table did not
 * start, and a Wakeup set with ring_on_news is rung on a child's news. The fixture counts the
 * pipes the process holds, so a test can wait until the reader threads have closed theirs before
 * it checks the lines.
 */
#include "core/platform/child_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/hidden_run.hpp"
#include "core/platform/line_reader.hpp"
#include "support/eventually.hpp"
#include "support/heap_in_use.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using tessari::testing::eventually;
using tessari::testing::TempDir;

// Runs `text` through /bin/sh -c in the system temp folder; with `capture` false nothing the child
// prints reaches the table's line buffer, as KillEndsTheChild checks.
ChildCommand script(const std::string& text, bool capture = true) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", text};
  command.working_folder = std::filesystem::temp_directory_path();
  command.capture_output = capture;
  return command;
}

// Polls take_exit until an exit appears. take_exit hands each exit out only once, so the exit goes
// to this caller and a later take_exit finds nothing; an exit that never comes records a failure
// and returns empty.
std::optional<Exit> wait_exit(ChildHost& host, ChildKind kind) {
  std::optional<Exit> exit;
  if (!eventually([&] { return (exit = host.take_exit(kind)).has_value(); })) {
    ADD_FAILURE() << "the child never exited";
  }
  return exit;
}

// The first line of a child that prints its pid first.
long first_line_number(ChildHost& host, ChildKind kind) {
  std::vector<std::string> lines;
  if (!eventually([&] { return !(lines = host.take_lines(kind)).empty(); })) {
    ADD_FAILURE() << "the child printed no line";
  }
  return lines.empty() ? -1 : std::stol(lines.front());
}

// The pipes this process holds open (the children's pidfds do not count).
std::size_t open_pipe_count() {
  // Counts the fd links that start with "pipe:"; the error_code lets an fd that closes between the
  // listing and the read give an empty path instead of throwing.
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone).string().starts_with("pipe:")) ++n;
  }
  return n;
}

class ChildTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The job's keeper pipe is made at the first start; count pipes after it.
    ASSERT_TRUE(run_hidden("/bin/true", {}, {}, nullptr).ok());
    fds_before_ = open_pipe_count();
  }
  // Waits until every reader thread has closed its pipe.
  bool readers_done() {
    // True once the pipe count falls back to the SetUp baseline, that is, once every reader of
    // this test's children has closed its end.
    return eventually([this] { return open_pipe_count() <= fds_before_; });
  }

  platform::ChildTable host_;
  std::size_t fds_before_ = 0;
};

TEST_F(ChildTableTest, HandsOutTheExitOnceAndRefusesASecondStartUntilThen) {
  EXPECT_FALSE(host_.running(ChildKind::server));
  EXPECT_FALSE(host_.take_exit(ChildKind::server).has_value());
  EXPECT_TRUE(host_.take_lines(ChildKind::server).empty());

  // The script writes a line to each stream and exits 3; readers_done waits for both readers, not
  // for the exit.
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo first; echo to-err >&2; exit 3")).ok());
  ASSERT_TRUE(readers_done());
  // Ended, but the exit is not taken yet: still live.
  EXPECT_TRUE(host_.running(ChildKind::server));
  const Status again = host_.spawn(ChildKind::server, script("exit 0"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already running");
  EXPECT_FALSE(host_.running(ChildKind::connector));

  // Its pipes close before the system reports its end: wait for the exit, handed out once.
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{3});
  EXPECT_FALSE(host_.take_exit(ChildKind::server).has_value());
  EXPECT_FALSE(host_.running(ChildKind::server));
  EXPECT_TRUE(host_.interrupt(ChildKind::server).ok());
  EXPECT_TRUE(host_.terminate(ChildKind::server).ok());
  // The lines stay takeable after the exit, until the next start.
  auto lines = host_.take_lines(ChildKind::server);
  std::sort(lines.begin(), lines.end());  // the two streams have no order between them
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "to-err"}));

  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo second")).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{0});
  ASSERT_TRUE(readers_done());
  EXPECT_EQ(host_.take_lines(ChildKind::server), std::vector<std::string>{"second"});
}

TEST_F(ChildTableTest, KeepsTheFirst2000LinesAndReadsOnPastABadLine) {
  // Prints 2001 lines in all: "ok", a line with bytes 0xFF and 0xFE, then line3 to line2001.
  ASSERT_TRUE(host_
                  .spawn(ChildKind::connector,
                         script("printf 'ok\\nbad \\377\\376\\n';"
                                "i=3; while [ $i -le 2001 ]; do echo line$i; i=$((i+1)); done"))
                  .ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::connector), Exit{0});
  ASSERT_TRUE(readers_done());
  const auto lines = host_.take_lines(ChildKind::connector);
  // Only the first 2000 lines are kept, so line2001 is dropped and index 1999 holds line2000; each
  // of the two invalid bytes became one U+FFFD.
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_EQ(lines[1], "bad \uFFFD\uFFFD");
  EXPECT_EQ(lines[2], "line3");
  EXPECT_EQ(lines[1999], "line2000");
  EXPECT_TRUE(host_.take_lines(ChildKind::connector).empty());
}

// A number from this process's /proc file, after `key` (e.g. "rchar: " in io).
std::uint64_t own_proc_number(const char* file, const std::string& key) {
  const std::string text = tessari::testing::read_file(std::string("/proc/self/") + file);
  const auto at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + key.size()));
}

TEST_F(ChildTableTest, AChildThatNeverEndsItsLineKeepsTheHostFlatAndStillStops) {
  // yes piped through tr -d '\n' prints an endless x stream with no line break, so no line ever
  // ends.
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("/usr/bin/yes x | /usr/bin/tr -d '\\n'")).ok());
  // rchar counts every byte this process has read, the readers' pipe reads among them, so the
  // difference measures how much the reader took in.
  const std::uint64_t read_before = own_proc_number("io", "rchar: ");
  const std::uint64_t held_before = tessari::testing::heap_in_use();
  // 256 MiB went through the reader: without a bound on the line it would all be held.
  ASSERT_TRUE(
      eventually([&] { return own_proc_number("io", "rchar: ") - read_before >= 256u << 20; },
                 std::chrono::seconds(60)));
  const std::uint64_t held_after = tessari::testing::heap_in_use();
  // With 256 MiB read, the heap may grow by less than 64 MiB; the unfinished line must be held at
  // line_length_cap characters followed by one line_cut_note line.
  EXPECT_LT(held_after, held_before + (64u << 20))
      << "heap in use: " << held_before << " bytes before, " << held_after << " after";
  EXPECT_EQ(
      host_.take_lines(ChildKind::server),
      (std::vector<std::string>{std::string(line_length_cap, 'x'), std::string(line_cut_note)}));

  ASSERT_TRUE(host_.interrupt(ChildKind::server).ok());
  // The interrupt ends the pipeline with 128 + SIGINT (2) = 130, and nothing more is buffered
  // after the cut line.
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{130});
  ASSERT_TRUE(readers_done());
  EXPECT_TRUE(host_.take_lines(ChildKind::server).empty());
}

TEST_F(ChildTableTest, InterruptReachesTheWholeGroupIncludingAGrandchild) {
  // The grandchild traps INT, prints and exits 5; the outer shell's own trap then runs, and it
  // prints the grandchild's status.
  ASSERT_TRUE(host_
                  .spawn(ChildKind::connector,
                         script("trap 'echo child-interrupted' INT;"
                                "/bin/sh -c 'trap \"echo grandchild-interrupted; exit 5\" INT;"
                                " echo ready; while :; do /bin/sleep 0.02; done';"
                                "echo grandchild-status:$?"))
                  .ok());
  std::vector<std::string> lines;
  ASSERT_TRUE(eventually([&] {
    auto more = host_.take_lines(ChildKind::connector);
    lines.insert(lines.end(), more.begin(), more.end());
    return !lines.empty();
  }));
  EXPECT_EQ(lines, std::vector<std::string>{"ready"});
  ASSERT_TRUE(host_.interrupt(ChildKind::connector).ok());
  // The child exits 0 because its last command, the echo of the status, succeeds; the lines show
  // the interrupt reached both shells, the grandchild first.
  EXPECT_EQ(wait_exit(host_, ChildKind::connector), Exit{0});
  ASSERT_TRUE(readers_done());
  auto more = host_.take_lines(ChildKind::connector);
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ready", "grandchild-interrupted", "child-interrupted",
                                             "grandchild-status:5"}));
}

TEST_F(ChildTableTest, KillEndsTheChildWithCode1AndOtherSignalsGive128PlusN) {
  // exec makes sleep the child itself; terminate ends it with code 1, and since nothing is
  // captured no line appears.
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("exec /bin/sleep 100", false)).ok());
  ASSERT_TRUE(host_.terminate(ChildKind::server).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{1});
  // Without capture nothing reaches the buffer.
  EXPECT_TRUE(host_.take_lines(ChildKind::server).empty());

  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo $$; exec /bin/sleep 100")).ok());
  const pid_t pid = static_cast<pid_t>(first_line_number(host_, ChildKind::server));
  // A SIGTERM sent from outside the table gives 128 + 15 = 143.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{143});
}

TEST_F(ChildTableTest, RunsInTheWorkingFolderAtLowerPriority) {
  const TempDir dir;
  // Prints the working folder and field 19 of the child's /proc stat, its nice value.
  ChildCommand command = script("pwd; /usr/bin/cut -d' ' -f19 /proc/$$/stat");
  command.working_folder = dir.path();
  ASSERT_TRUE(host_.spawn(ChildKind::server, command).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{0});
  ASSERT_TRUE(readers_done());
  // errno is cleared because getpriority can return -1 as a real priority value.
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(
      host_.take_lines(ChildKind::server),
      (std::vector<std::string>{dir.path().string(), std::to_string(std::min(own + 10, 19))}));
}

TEST_F(ChildTableTest, AStartThatFailsLeavesTheEndedEntryAsItWas) {
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo kept")).ok());
  EXPECT_EQ(wait_exit(host_, ChildKind::server), Exit{0});
  ASSERT_TRUE(readers_done());
  ChildCommand missing = script("");
  missing.program = "/nonexistent/tessari-server.exe";
  // A program that cannot start gives the system's error text and leaves the earlier child's
  // "kept" line in place.
  const Status started = host_.spawn(ChildKind::server, missing);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(host_.take_lines(ChildKind::server), std::vector<std::string>{"kept"});
}

TEST(ChildTableJob, AJobThatCouldNotBeMadeGivesEveryChildItsTextAsFirstLine) {
  // A job built on a shell that does not exist cannot be made, yet every start still succeeds; two
  // rounds show each child gets the note as its first line, even with capture off.
  ProcessJob broken("/nonexistent/sh");
  platform::ChildTable host(broken);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(host.spawn(ChildKind::connector, script("exit 0", false)).ok());
    EXPECT_EQ(wait_exit(host, ChildKind::connector), Exit{0});
    EXPECT_EQ(host.take_lines(ChildKind::connector),
              std::vector<std::string>{"not in the app's job: no job could be created"});
  }
}

// Starts a process with posix_spawn outside the table, so the table has no record of it.
pid_t start_outside(const char* program, const char* arg) {
  pid_t pid = -1;
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST_F(ChildTableTest, EndStaleEndsOnlyAStaleCopyOfTheNamedProgram) {
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo $$; exec /bin/sleep 100")).ok());
  const auto own = static_cast<std::uint32_t>(first_line_number(host_, ChildKind::server));
  // The table's own live child is refused, even when the program named matches.
  const Status ours = host_.end_stale(own, "/bin/sleep");
  ASSERT_FALSE(ours.ok());
  EXPECT_EQ(ours.error(), "ours and running");

  const pid_t stale = start_outside("/bin/sleep", "100");
  const std::string image = std::filesystem::canonical("/proc/" + std::to_string(stale) + "/exe");
  // A path that differs from the process's real image is refused, and the process is left running.
  const Status other = host_.end_stale(static_cast<std::uint32_t>(stale), image + "-not");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "not that process any more");
  EXPECT_EQ(kill(stale, 0), 0);

  EXPECT_TRUE(host_.end_stale(static_cast<std::uint32_t>(stale), image).ok());
  int status = 0;
  // Once the image matches, end_stale kills the process by a signal; the test reaps it with
  // waitpid because it started it.
  ASSERT_EQ(waitpid(stale, &status, 0), stale);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Ends the sleeping server child so that it does not outlive the test.
  ASSERT_TRUE(host_.terminate(ChildKind::server).ok());
}

}  // namespace
}  // namespace tessari::platform

namespace tessari::platform {
namespace {

// What a sleeper on the table's bell hears: a child's first waiting line and its end ring it,
// and nothing else does, so that the supervisor need not ask while nothing happened.
TEST_F(ChildTableTest, AChildsFirstWaitingLineAndItsEndRingTheBell) {
  auto bell = std::make_shared<Wakeup>();
  host_.ring_on_news(bell);
  // Waits for a ring, then clears the bell, so that each call hears only news that came after the
  // previous call.
  const auto heard = [&](std::chrono::milliseconds limit) {
    const bool rung = bell->wait(limit, true) == Wakeup::Woke::rung;
    bell->take();
    return rung;
  };
  TempDir dir("tessari-child-bell");
  const std::string go = (dir.path() / "go").string();
  // Two lines, then quiet until the test lets it end.
  ASSERT_TRUE(host_.spawn(ChildKind::server, script("echo one; echo two; while [ ! -e '" + go +
                                                    "' ]; do sleep 0.02; done; exit 4")));
  // Right after the start, nothing is waiting to be asked about yet.
  EXPECT_FALSE(host_.needs_asking());
  ASSERT_TRUE(heard(testing::wait_limit));
  std::size_t lines = 0;
  ASSERT_TRUE(
      eventually([&] { return (lines += host_.take_lines(ChildKind::server).size()) == 2; }));
  bell->take();  // the second line may have found the buffer empty again
  // While the child is quiet the bell stays silent for the full 200 ms.
  EXPECT_FALSE(heard(std::chrono::milliseconds(200)));

  // Creating the go file lets the loop end; the script then exits 4, and that end rings the bell.
  std::ofstream(go).put('\n');
  ASSERT_TRUE(heard(testing::wait_limit));
  const auto exit = wait_exit(host_, ChildKind::server);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 4);
  EXPECT_FALSE(host_.needs_asking());
  EXPECT_TRUE(readers_done());
}

}  // namespace
}  // namespace tessari::platform
