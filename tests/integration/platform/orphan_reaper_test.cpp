// The orphan reaper, with this test program as the application and its subreaper: what it adopts
// and what ends is reaped without anyone asking, while what a part of the application waits for
// itself keeps its exit status for that part.
#include "core/platform/orphan_reaper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/child_table.hpp"
#include "core/platform/env.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/platform/launcher.hpp"
#include "integration/platform/process_support.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using namespace std::chrono_literals;
using tessari::testing::eventually;

// What "a few seconds" allows on an idle machine (stretched on a slow one).
constexpr auto reap_limit = 5s;

// The parent and state of `pid` from /proc; none once it is gone.
struct Seen {
  pid_t parent;
  char state;
};
std::optional<Seen> seen(pid_t pid) {
  const auto text = tessari::testing::read_file_if_any("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  Seen out{};
  if (close == std::string::npos ||
      std::sscanf(text->c_str() + close + 1, " %c %d", &out.state, &out.parent) != 2) {
    return std::nullopt;
  }
  return out;
}

// Reaped: no longer a process of this program's, running or ended. Looked at without waiting.
bool reaped(pid_t pid) {
  const auto now = seen(pid);
  return !now || now->parent != ::getpid();
}

// A program the job program sh leaves behind: it waits until its parent has ended (it is an
// orphan then), and ends. Run in the job; answers the orphan's pid.
pid_t orphan_of_a_job_program() {
  const std::string orphan =
      "while read -r _ _ _ parent _ </proc/$$/stat && [ \"$parent\" = \"$1\" ]; do "
      "/bin/sleep 0.01; done";
  auto run = run_hidden(
      "/bin/sh",
      {"-c", "/bin/sh -c '" + orphan + "' orphan $$ </dev/null >/dev/null 2>&1 & echo $!"},
      EnvMap{}, nullptr);
  if (!run) {
    ADD_FAILURE() << run.error();
    return -1;
  }
  EXPECT_EQ(run->code, 0) << run->stderr;
  return run->stdout.empty() ? -1 : static_cast<pid_t>(std::stol(run->stdout));
}

// What a detached start leaves behind, as the desktop's opener does when it starts a browser: a
// first child of the application in a session of its own starts the program and ends at once,
// and is waited for; the program comes to the application and then ends.
pid_t program_of_a_detached_start() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t first = ::fork();
  if (first == 0) {
    ::setsid();
    const pid_t parent = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) {
      // Ends once it came to the application.
      while (::getppid() == parent) ::usleep(1000);
      ::_exit(0);
    }
    (void)!::write(pipe_fds[1], &program, sizeof program);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  pid_t program = -1;
  if (::read(pipe_fds[0], &program, sizeof program) != sizeof program) program = -1;
  ::close(pipe_fds[0]);
  // Its exit says nothing, and the reaper may have taken it already.
  int status = 0;
  (void)::waitpid(first, &status, 0);
  return program;
}

// Waits until `pid` has ended, without reaping it.
bool ended_unreaped(pid_t pid) {
  return eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  });
}

// The reaper has looked at the application's children since now: an orphan that ends later has
// been reaped.
bool reaper_looked_again() {
  const pid_t later = orphan_of_a_job_program();
  return later > 0 && eventually([&] { return reaped(later); }, reap_limit);
}

class OrphanReaper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first program in the job makes the application the subreaper, with its reaper.
    (void)orphan_of_a_job_program();
  }
};

TEST_F(OrphanReaper, WhatTheApplicationAdoptsIsReapedWhenItEnds) {
  const struct {
    const char* what;
    std::function<pid_t()> start;
  } cases[] = {
      {"a program a job program left behind", orphan_of_a_job_program},
      {"a program a detached start left behind, in a session of its own",
       program_of_a_detached_start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = c.start();
    ASSERT_GT(pid, 0);
    // It came to the application (unless it already ended and was reaped).
    const auto first = seen(pid);
    if (first && first->state != 'Z') {
      EXPECT_EQ(first->parent, ::getpid());
    }
    EXPECT_TRUE(eventually([&] { return reaped(pid); }, reap_limit))
        << pid << " is still a child of the application";
  }
}

TEST_F(OrphanReaper, WhatAPartOfTheApplicationWaitsForKeepsItsExit) {
  {
    SCOPED_TRACE("a program the application started itself");
    const EnvBlock env = EnvBlock::build(EnvMap{});
    LaunchRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", "exit 7"};
    request.env = &env;
    auto started = launch(request);
    ASSERT_TRUE(started) << started.error();
    const pid_t pid = started->process.pid();
    ASSERT_NE(::getpgid(pid), ::getpgrp()) << "it leads a group of its own";
    ASSERT_TRUE(ended_unreaped(pid));
    ASSERT_TRUE(reaper_looked_again());
    const auto code = started->process.poll_exit();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, std::optional<int>(7));
  }
  {
    SCOPED_TRACE("a supervised child");
    const tessari::testing::TempDir dir;
    const auto pid_file = dir.path() / "pid";
    ChildTable host;
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exit 5", "sh",
                    pid_file.string()};
    ASSERT_TRUE(host.spawn(ChildKind::server, command));
    std::optional<pid_t> pid;
    ASSERT_TRUE(eventually([&] { return (pid = testing::read_pid(pid_file)).has_value(); }));
    ASSERT_TRUE(ended_unreaped(*pid));
    ASSERT_TRUE(reaper_looked_again());
    EXPECT_EQ(host.take_exit(ChildKind::server), std::optional(Exit{5}));
  }
  {
    SCOPED_TRACE(
        "a child of the application's own group that another part started (the web engine)");
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(9);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ended_unreaped(pid));
    ASSERT_TRUE(reaper_looked_again());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
  }
}

}  // namespace
}  // namespace tessari::platform
