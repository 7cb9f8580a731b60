// The job: whatever way the application ends, nothing it started stays alive. The test starts
// this test program again as the "application" (see start_helper below), lets it start
// children and grandchildren through the process layer, and then ends it.
#include "core/platform/job.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform/child_table.hpp"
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

}  // namespace
}  // namespace tessari::platform
