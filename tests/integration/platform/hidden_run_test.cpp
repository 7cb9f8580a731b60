#include "core/platform/hidden_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/hidden_runs.hpp"
#include "core/platform/job.hpp"
#include "core/platform/secret_run.hpp"
#include "process_support.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using tessari::testing::TempDir;

const std::filesystem::path sh = "/bin/sh";

Output run_script(const std::string& script, const EnvMap& env = {}) {
  auto out = run_hidden(sh, {"-c", script}, env, nullptr);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
  return out.ok() ? *out : Output{};
}

TEST(RunHidden, CollectsBothOutputsAndTheExitCode) {
  const Output out = run_script("printf 'out 1\\nout 2\\n'; printf 'err\\n' >&2; exit 7");
  EXPECT_EQ(out.stdout, "out 1\nout 2\n");
  EXPECT_EQ(out.stderr, "err\n");
  EXPECT_EQ(out.code, 7);
  EXPECT_EQ(run_script("printf 'a\\377b\\300'").stdout, "a\uFFFDb\uFFFD");
}

TEST(RunHidden, DrainsBothPipesAtOnceSoALargeOutputNeverStalls) {
  // Each stream is far larger than a pipe's buffer, and stderr is written first.
  const Output out = run_script(
      "/usr/bin/head -c 400000 /dev/zero | /usr/bin/tr '\\0' e >&2;"
      "/usr/bin/head -c 500000 /dev/zero | /usr/bin/tr '\\0' o");
  EXPECT_EQ(out.stderr, std::string(400000, 'e'));
  EXPECT_EQ(out.stdout, std::string(500000, 'o'));
  EXPECT_EQ(out.code, 0);
}

TEST(RunHidden, ReportsDeathBySignalAs128PlusTheSignal) {
  struct Case {
    const char* signal;
    int code;
  } cases[] = {{"INT", 130}, {"QUIT", 131}, {"KILL", 137}, {"TERM", 143}};
  for (const auto& c : cases) {
    EXPECT_EQ(run_script(std::string("kill -s ") + c.signal + " $$; sleep 5").code, c.code)
        << c.signal;
  }
}

TEST(RunHidden, FailsWithTheSystemErrorWhenTheProgramCannotStart) {
  const TempDir dir;
  const auto not_executable = dir.path() / "plain.txt";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  chmod(not_executable.c_str(), 0644);
  struct Case {
    std::filesystem::path program;
    const char* error;
  } cases[] = {
      {dir.path() / "missing.exe", "No such file or directory (os error 2)"},
      {not_executable, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    const auto out = run_hidden(c.program, {}, {}, nullptr);
    ASSERT_FALSE(out.ok()) << c.program;
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(RunHidden, StartsFromAClearedEnvironmentWithThePassedOnListAndTheCallersMap) {
  setenv("TESSARI_APP_ONLY", "must not leak", 1);
  setenv("TMPDIR", "/tmp", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("TEMP", "bad\xFF", 1);  // not valid UTF-8: not passed on
  EnvMap env;
  env.insert_plain("MY_PLAIN", "plain value");
  env.insert_secret("MY_SECRET", SecretString("s3cr=t"));
  env.insert_plain("LANG", "C");

  const Output out = run_script("/usr/bin/env", env);
  std::set<std::string> lines;
  std::istringstream in(out.stdout);
  for (std::string line; std::getline(in, line);) lines.insert(line);

  EXPECT_TRUE(lines.count("MY_PLAIN=plain value"));
  EXPECT_TRUE(lines.count("MY_SECRET=s3cr=t"));
  EXPECT_TRUE(lines.count("LANG=C"));
  EXPECT_FALSE(lines.count("LANG=C.UTF-8"));
  EXPECT_TRUE(lines.count("TMPDIR=/tmp"));
  EXPECT_TRUE(lines.count(std::string("PATH=") + getenv("PATH")));
  EXPECT_TRUE(lines.count(std::string("HOME=") + getenv("HOME")));
  const std::set<std::string> allowed(passed_on_variables.begin(), passed_on_variables.end());
  for (const std::string& line : lines) {
    const std::string name = line.substr(0, line.find('='));
    // The shell adds PWD of its own; everything else comes from the list or the map.
    if (name == "PWD" || name == "MY_PLAIN" || name == "MY_SECRET") continue;
    EXPECT_TRUE(allowed.count(name)) << line;
    EXPECT_NE(name, "TEMP");
  }
  unsetenv("TESSARI_APP_ONLY");
  unsetenv("TEMP");
}

TEST(RunHiddenWithInput, WritesTheSecretWholeThenClosesTheInput) {
  // cat ends only at the end of its input: the run finishing proves the pipe was closed.
  const SecretString input("pass word\nsecond line without end");
  const auto out = run_hidden_with_input("/bin/cat", {}, {}, input, nullptr);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->stdout, "pass word\nsecond line without end");
  EXPECT_EQ(out->code, 0);

  const SecretString large(std::string(1 << 20, 'x'));
  const auto counted = run_hidden_with_input(sh, {"-c", "/usr/bin/wc -c"}, {}, large, nullptr);
  ASSERT_TRUE(counted.ok()) << counted.error();
  EXPECT_EQ(counted->stdout, "1048576\n");
}

TEST(RunHiddenWithInput, AProgramThatReadsNothingEndsTheWritingQuietly) {
  const SecretString large(std::string(1 << 20, 'x'));
  const auto out =
      run_hidden_with_input(sh, {"-c", "exec 0<&-; echo closed; exit 4"}, {}, large, nullptr);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->stdout, "closed\n");
  EXPECT_EQ(out->code, 4);
}

TEST(RunHidden, AnOutputPastItsBoundEndsTheRunAsAFailureAndTheProgramWithIt) {
  const TempDir dir;
  const auto writer = dir.path() / "writer.pid";
  const auto shell = dir.path() / "shell.pid";
  struct Case {
    const char* stream;
    const char* redirect;
  } cases[] = {{"standard output", ""}, {"standard error", " >&2"}};
  for (const auto& c : cases) {
    // 64 MiB from a grandchild, then a shell that would wait a long time: the run ends only if
    // the whole group is ended at the bound. Each writes its pid before any output, which may
    // end the run at once.
    std::filesystem::remove(writer);
    std::filesystem::remove(shell);
    const std::string script = "echo $$ > '" + shell.string() +
                               "'; /bin/sh -c 'echo $$ > \"$1\"; exec /usr/bin/head -c " +
                               "67108864 /dev/zero' writer '" + writer.string() + "'" + c.redirect +
                               " & wait; exec /bin/sleep 1000";
    auto run = std::async(std::launch::async, [&] {
      return run_hidden(sh, {"-c", script}, {}, nullptr);
    });
    if (run.wait_for(tessari::testing::patient(std::chrono::seconds(20))) !=
        std::future_status::ready) {
      if (const auto pid = testing::read_pid(shell)) kill(*pid, SIGKILL);
      ADD_FAILURE() << c.stream << ": the run did not end at its bound";
      run.wait();
      continue;
    }
    const auto out = run.get();
    ASSERT_FALSE(out.ok()) << c.stream;
    EXPECT_EQ(out.error(), "sh wrote more than 16 MiB of output, so it was ended") << c.stream;
    for (const auto& file : {writer, shell}) {
      const auto pid = testing::read_pid(file);
      ASSERT_TRUE(pid) << c.stream << " " << file;
      EXPECT_TRUE(tessari::testing::eventually([&] { return testing::pid_gone(*pid); }))
          << c.stream << " " << file;
    }
  }
}

TEST(RunHidden, AnOutputOfExactlyTheBoundIsKeptWholeAndOneByteMoreEndsTheRun) {
  const std::size_t bound = 16 * 1024 * 1024;
  ASSERT_EQ(hidden_output_cap, bound);
  const struct {
    const char* stream;
    const char* redirect;
  } streams[] = {{"standard output", ""}, {"standard error", " >&2"}};
  for (const auto& s : streams) {
    for (const std::size_t size : {bound, bound + 1}) {
      SCOPED_TRACE(std::string(s.stream) + ", " + std::to_string(size) + " bytes");
      const auto out = run_hidden(sh,
                                  {"-c", "/usr/bin/head -c " + std::to_string(size) +
                                             " /dev/zero | /usr/bin/tr '\\0' o" + s.redirect},
                                  {}, nullptr);
      if (size == bound) {
        ASSERT_TRUE(out.ok()) << out.error();
        const std::string& kept = *s.redirect ? out->stderr : out->stdout;
        EXPECT_EQ(kept.size(), bound);
        EXPECT_EQ(kept.find_first_not_of('o'), std::string::npos);
        EXPECT_EQ(out->code, 0);
      } else {
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), "sh wrote more than 16 MiB of output, so it was ended");
      }
    }
  }
}

TEST(RunHidden, FinishedRunsLeaveNoGroupInTheJobAndOrphansAreReaped) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run_script("exit 0").code, 0);
  // The run ends at once, leaving a short sleep behind that comes to this process.
  const Output out = run_script("/bin/sleep 0.3 >/dev/null 2>&1 & echo $!");
  const pid_t orphan = static_cast<pid_t>(std::stol(out.stdout));
  EXPECT_TRUE(tessari::testing::eventually([&] { return process_job().group_count() == 0; }));
  EXPECT_EQ(kill(orphan, 0), -1) << "the orphan was not reaped";
}

// A quit ends the runs of its own list, under way and later, and none of another list's.
TEST(HiddenRuns, TheQuitEndsItsListsRunsUnderWayAndEveryLaterOneAndNoOther) {
  const TempDir dir;
  HiddenRuns quitting;
  HiddenRuns other;
  const auto hang = [&](const char* name) {
    return std::vector<std::string>{"-c", "echo $$ > \"$1\"; /bin/sleep 120; echo never", "sh",
                                    (dir.path() / name).string()};
  };
  // A plain run and a secret one of the quitting list, one run of the other list; each asleep in
  // a grandchild that holds its output open.
  auto plain =
      std::async(std::launch::async, [&] { return run_hidden(sh, hang("plain"), {}, &quitting); });
  auto secret = std::async(
      std::launch::async, [&] { return run_hidden_secret(sh, hang("secret"), {}, 64, &quitting); });
  auto kept =
      std::async(std::launch::async, [&] { return run_hidden(sh, hang("kept"), {}, &other); });
  for (const char* name : {"plain", "secret", "kept"}) {
    ASSERT_TRUE(tessari::testing::eventually([&] {
      return testing::read_pid(dir.path() / name).has_value();
    })) << name;
  }
  quitting.end_all();
  const auto ended = std::chrono::seconds(20);
  ASSERT_EQ(plain.wait_for(ended), std::future_status::ready);
  ASSERT_EQ(secret.wait_for(ended), std::future_status::ready);
  const auto plain_out = plain.get();
  const auto secret_out = secret.get();
  ASSERT_TRUE(plain_out.ok()) << plain_out.error();
  ASSERT_TRUE(secret_out.ok()) << secret_out.error();
  EXPECT_EQ(plain_out->code, 137);
  EXPECT_EQ(plain_out->stdout, "");
  EXPECT_EQ(secret_out->code, 137);
  // A run of the quitting list started after the quit ends at once.
  const auto later = run_hidden(sh, {"-c", "/bin/sleep 120; echo never"}, {}, &quitting);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(later->code, 137);

  // The other list's run still runs, and its new runs and unlisted ones run to their ends.
  EXPECT_EQ(kept.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  for (HiddenRuns* runs : {&other, static_cast<HiddenRuns*>(nullptr)}) {
    const auto fresh = run_hidden(sh, {"-c", "echo ran"}, {}, runs);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(fresh->code, 0);
    EXPECT_EQ(fresh->stdout, "ran\n");
  }
  other.end_all();
  ASSERT_EQ(kept.wait_for(ended), std::future_status::ready);
  EXPECT_EQ(kept.get()->code, 137);
}

}  // namespace
}  // namespace tessari::platform
