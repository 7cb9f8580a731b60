// The job: whatever way the application ends, nothing it started stays alive. The test starts
// this test program again as the "application" (see start_helper below), lets it start
// children and grandchildren through the process layer, and then ends it.
#include "core/platform/job.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/child_table.hpp"
#include "core/platform/env.hpp"
#include "core/platform/launcher.hpp"
#include "core/platform/spawner.hpp"
#include "integration/platform/process_support.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using tessari::testing::eventually;
using tessari::testing::TempDir;
using testing::read_pid;

constexpr const char* helper_dir_variable = "TESSARI_JOB_HELPER_DIR";
constexpr const char* helper_end_variable = "TESSARI_JOB_HELPER_END";

// Each script writes its own pid and those of the programs it starts into files of `dir`.
// "orphan" is left behind by a subshell that ends at once, so it comes to the application.
const char* child_script =
    "echo $$ > \"$1/child.tmp\"; mv \"$1/child.tmp\" \"$1/child\";"
    "/bin/sleep 1000 & echo $! > \"$1/grandchild.tmp\"; mv \"$1/grandchild.tmp\" \"$1/grandchild\";"
    "( /bin/sleep 1000 & echo $! > \"$1/orphan.tmp\"; mv \"$1/orphan.tmp\" \"$1/orphan\" );"
    "wait";
const char* run_script =
    "echo $$ > \"$1/run.tmp\"; mv \"$1/run.tmp\" \"$1/run\";"
    "/bin/sleep 1000 & echo $! > \"$1/run-grandchild.tmp\"; "
    "mv \"$1/run-grandchild.tmp\" \"$1/run-grandchild\"; wait";
const std::vector<std::string> pid_files = {"child", "grandchild", "orphan", "run",
                                            "run-grandchild"};

// The helper's life as the application: start a supervised child and a hidden run, tell the
// test it is ready, then either hang (to be killed) or exit normally.
[[noreturn]] void run_helper(const std::string& dir, const std::string& end) {
  ChildTable host;
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", child_script, "sh", dir};
  command.working_folder = dir;
  if (!host.spawn(ChildKind::connector, command).ok()) _exit(3);
  ProcessSpawner spawner;
  auto run = spawner.spawn_hidden("/bin/sh", {"-c", run_script, "sh", dir}, {});
  if (!run.ok()) _exit(4);
  for (const auto& name : pid_files) {
    if (!eventually([&] { return read_pid(dir + "/" + name).has_value(); })) _exit(5);
  }
  if (end == "exit") {
    // Once the test has seen every program running.
    (void)eventually([&] { return std::filesystem::exists(dir + "/go"); });
    std::exit(0);
  }
  for (;;) pause();
}

const bool helper_mode = [] {
  if (const char* dir = std::getenv(helper_dir_variable)) {
    const char* end = std::getenv(helper_end_variable);
    run_helper(dir, end ? end : "");
  }
  return false;
}();

pid_t start_helper(const std::string& dir, const std::string& end) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(helper_dir_variable) + "=" + dir);
  env_text.push_back(std::string(helper_end_variable) + "=" + end);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  char* const argv[] = {const_cast<char*>(self.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

TEST(Job, NothingTheAppStartedOutlivesIt) {
  ASSERT_FALSE(helper_mode);
  for (const std::string end : {"killed", "exit"}) {
    SCOPED_TRACE(end);
    const TempDir dir;
    const pid_t helper = start_helper(dir.path().string(), end);
    ASSERT_GT(helper, 0);
    std::vector<pid_t> pids;
    for (const auto& name : pid_files) {
      std::optional<pid_t> pid;
      ASSERT_TRUE(eventually([&] { return (pid = read_pid(dir.path() / name)).has_value(); }))
          << name;
      pids.push_back(*pid);
      EXPECT_EQ(kill(*pid, 0), 0) << name;
    }
    if (end == "killed") {
      ASSERT_EQ(kill(helper, SIGKILL), 0);
    } else {
      std::ofstream(dir.path() / "go").close();
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    if (end == "exit") {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (std::size_t i = 0; i < pids.size(); ++i) {
      EXPECT_TRUE(eventually([&] { return testing::pid_gone(pids[i]); }, std::chrono::seconds(5)))
          << pid_files[i] << " " << pids[i] << " outlived the application";
    }
  }
}

// A job of its own whose keeper is the real one, run through a shell that also copies every line
// the keeper is told into a file; what the job lists and what the keeper was told are read
// without anything being reaped or looked at.
class JobGroups : public ::testing::Test {
 protected:
  std::string keeper_shell() const {
    const auto shell = dir_ / "keeper-shell";
    std::ofstream(shell) << "#!/bin/sh\n/usr/bin/tee -a '" << told_.string()
                         << "' | /bin/sh \"$@\"\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    return shell.string();
  }

  bool listed(pid_t pgid) const {
    const auto groups = job_.listed_groups();
    return std::find(groups.begin(), groups.end(), pgid) != groups.end();
  }

  bool keeper_told(const std::string& line) const {
    std::istringstream lines(tessari::testing::read_file(told_));
    for (std::string told; std::getline(lines, told);) {
      if (told == line) return true;
    }
    return false;
  }

  const TempDir dir_;
  const std::filesystem::path told_ = dir_ / "told";
  ProcessJob job_{keeper_shell()};
};

TEST_F(JobGroups, AGroupLeavesTheJobAndTheKeeperAsSoonAsItIsEmpty) {
  const std::string dir = dir_.path().string();
  const struct {
    const char* what;
    const char* script;
    // A member of its group that runs until "go" is there, left behind by the program.
    bool leaves_member;
  } cases[] = {
      {"a program that ends alone, reaped by its Process", "exit 0", false},
      {"a program whose member ended before it and is not yet reaped",
       "/bin/sh -c 'exit 0' & m=$!; "
       "while read -r _ _ state _ < /proc/$m/stat && [ \"$state\" != Z ]; do :; done; exit 0",
       false},
      {"a program whose last member, left behind, is reaped by the reaper",
       "/bin/sh -c 'while [ ! -e \"$1/go\" ]; do /bin/sleep 0.01; done' member \"$1\" & "
       "echo $! > \"$1/member.tmp\"; mv \"$1/member.tmp\" \"$1/member\"; exit 0",
       true},
  };
  const EnvBlock env = EnvBlock::build(EnvMap{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "go");
    std::filesystem::remove(dir_ / "member");
    LaunchRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", c.script, "sh", dir};
    request.env = &env;
    auto started = launch(request);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(job_.assign(started->process).ok());
    const pid_t group = started->process.pid();
    const std::string gone = "-" + std::to_string(group);
    EXPECT_TRUE(listed(group));
    std::optional<pid_t> member;
    if (c.leaves_member) {
      ASSERT_TRUE(eventually([&] { return (member = read_pid(dir_ / "member")).has_value(); }));
    }
    ASSERT_EQ(started->process.wait(), 0);
    if (c.leaves_member) {
      // Its leader is gone, but what it left behind runs: the group is still the app's.
      EXPECT_TRUE(listed(group));
      EXPECT_FALSE(keeper_told(gone));
      ASSERT_EQ(::getpgid(*member), group);
      std::ofstream(dir_ / "go").close();
      EXPECT_TRUE(eventually([&] { return !listed(group); }, std::chrono::seconds(5)))
          << group << " is still listed after its last member ended";
    } else {
      EXPECT_FALSE(listed(group)) << group << " is still listed after its program was reaped";
    }
    EXPECT_TRUE(eventually([&] { return keeper_told(gone); }, std::chrono::seconds(5)))
        << "the keeper was not told " << gone;
    EXPECT_TRUE(keeper_told("+" + std::to_string(group)));
  }
}

}  // namespace
}  // namespace tessari::platform
