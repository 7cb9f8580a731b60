#include "core/platform/spawner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "process_support.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using tessari::testing::eventually;
using tessari::testing::TempDir;

void append(std::vector<std::string>& all, std::vector<std::string> more) {
  all.insert(all.end(), more.begin(), more.end());
}

TEST(SpawnHidden, DeliversLinesWhileRunningAndEveryLineOnceEnded) {
  const TempDir dir;
  const auto go = dir.path() / "go";
  ProcessSpawner spawner;
  auto run = spawner.spawn_hidden(
      "/bin/sh",
      {"-c",
       "echo one; echo warn >&2; while [ ! -e \"$1\" ]; do /bin/sleep 0.01; done;"
       "printf 'bad \\377\\n'; i=0; while [ $i -lt 500 ]; do echo line$i; i=$((i+1)); done;"
       "printf 'last'; exit 9",
       "sh", go.string()},
      {});
  ASSERT_TRUE(run.ok()) << run.error();
  platform::Run& r = **run;

  std::vector<std::string> out;
  ASSERT_TRUE(eventually([&] {
    append(out, r.run_take_stdout());
    return !out.empty();
  }));
  EXPECT_EQ(out, std::vector<std::string>{"one"});
  EXPECT_FALSE(r.run_try_wait().has_value());
  EXPECT_TRUE(r.run_take_stdout().empty());

  std::ofstream(go).put('\n');
  std::optional<std::int32_t> code;
  ASSERT_TRUE(eventually([&] { return (code = r.run_try_wait()).has_value(); }));
  EXPECT_EQ(*code, 9);
  // The code may come before the readers took the last lines (after a grace, when they are held
  // up): every line still comes, once.
  std::vector<std::string> err;
  eventually([&] {
    append(out, r.run_take_stdout());
    append(err, r.run_take_stderr());
    return out.size() >= 503 && !err.empty();
  });
  ASSERT_EQ(out.size(), 503u);
  EXPECT_EQ(out[1], "bad \uFFFD");
  EXPECT_EQ(out[501], "line499");
  EXPECT_EQ(out[502], "last");
  EXPECT_EQ(err, std::vector<std::string>{"warn"});
  EXPECT_EQ(r.run_try_wait(), 9);
  EXPECT_TRUE(r.run_take_stdout().empty());
}

TEST(SpawnHidden, AProgramWhoseChildKeepsItsOutputOpenEndsWithoutALookThatWaits) {
  const TempDir dir;
  const auto pid_file = dir.path() / "grandchild";
  ProcessSpawner spawner;
  // The program's own child inherits its standard output and error and outlives it.
  auto run = spawner.spawn_hidden(
      "/bin/sh",
      {"-c", "echo done; /bin/sleep 120 & echo $! > \"$1\"; exit 4", "sh", pid_file.string()}, {});
  ASSERT_TRUE(run.ok()) << run.error();
  platform::Run& r = **run;
  std::optional<std::int32_t> code;
  auto longest = std::chrono::steady_clock::duration::zero();
  const bool ended = eventually([&] {
    const auto before = std::chrono::steady_clock::now();
    code = r.run_try_wait();
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
    return code.has_value();
  });
  if (auto grandchild = testing::read_pid(pid_file)) kill(*grandchild, SIGKILL);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*code, 4);
  // Each look answered at once; waiting for the readers would have lasted as long as the child.
  EXPECT_LT(longest, std::chrono::seconds(10));
  EXPECT_EQ(r.run_take_stdout(), std::vector<std::string>{"done"});
}

TEST(SpawnHidden, DroppingARunningRunEndsItsProgramBeforeReturning) {
  ProcessSpawner spawner;
  auto run = spawner.spawn_hidden("/bin/sh", {"-c", "echo $$; exec /bin/sleep 100"}, {});
  ASSERT_TRUE(run.ok()) << run.error();
  std::vector<std::string> out;
  ASSERT_TRUE(eventually([&] {
    append(out, (*run)->run_take_stdout());
    return !out.empty();
  }));
  const pid_t pid = static_cast<pid_t>(std::stol(out[0]));
  ASSERT_EQ(kill(pid, 0), 0);
  run->reset();
  // Ended and reaped by the drop itself.
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST(SpawnHidden, AMissingProgramGivesTheSystemError) {
  ProcessSpawner spawner;
  EXPECT_EQ(spawner.describe(), "Spawner");
  auto run = spawner.spawn_hidden("/nonexistent/tessari-server.exe", {"admin"}, {});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessari::platform
