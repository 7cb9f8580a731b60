// Detached starts, with this test program as the application (no program of its own started
// before, so no job and no reaper yet): the started program, as it reports itself once it runs,
// has only its standard streams, a session of its own, a clean signal state and the environment
// the application was started with, and its end is reaped; the PATH search finds only executable
// files in full folder paths.
#include "core/platform/detached_start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/start_environment.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using namespace std::chrono_literals;
using tessari::testing::eventually;
using tessari::testing::read_file_if_any;
using tessari::testing::TempDir;

// The parent of `pid` from /proc; none once it is gone.
std::optional<pid_t> parent_of(pid_t pid) {
  const auto text = read_file_if_any("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  char state = 0;
  pid_t parent = 0;
  if (close == std::string::npos ||
      std::sscanf(text->c_str() + close + 1, " %c %d", &state, &parent) != 2) {
    return std::nullopt;
  }
  return parent;
}

// What process_report wrote of itself.
struct Report {
  pid_t pid = 0, parent = 0, session = 0;
  std::map<int, std::string> descriptors;
  std::uint64_t blocked = ~0ULL, ignored = ~0ULL;
  std::vector<std::string> environment;
};

Report read_report(const std::string& text) {
  Report out;
  const std::size_t split = text.find("environment\n");
  std::istringstream lines(text.substr(0, split));
  for (std::string key; lines >> key;) {
    if (key == "pid") lines >> out.pid;
    if (key == "parent") lines >> out.parent;
    if (key == "session") lines >> out.session;
    if (key == "blocked") lines >> std::hex >> out.blocked >> std::dec;
    if (key == "ignored") lines >> std::hex >> out.ignored >> std::dec;
    if (key == "fd") {
      int fd = -1;
      std::string target;
      lines >> fd;
      std::getline(lines >> std::ws, target);
      out.descriptors[fd] = target;
    }
  }
  if (split == std::string::npos) return out;
  std::istringstream entries(text.substr(split + 12));
  for (std::string entry; std::getline(entries, entry, '\0');) out.environment.push_back(entry);
  return out;
}

// The entries of `some` that `other` lacks.
std::vector<std::string> only_in(const std::vector<std::string>& some,
                                 const std::vector<std::string>& other) {
  std::vector<std::string> out;
  for (const auto& entry : some) {
    if (std::find(other.begin(), other.end(), entry) == other.end()) out.push_back(entry);
  }
  return out;
}

TEST(DetachedStart, TheProgramHasOnlyItsStandardStreamsASessionAndACleanSignalStateAndIsReaped) {
  const TempDir dir("tessari-detached");
  const auto report_file = dir.path() / "report";
  // Kept before this test changes the environment below, as the application keeps it at start.
  keep_start_environment();
  ASSERT_NE(start_variable("PATH"), nullptr);

  // What the application holds and must not pass on: a descriptor without close-on-exec, an
  // ignored signal (the application ignores SIGPIPE), a signal blocked in the starting thread, and
  // a variable set since it started.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  struct sigaction ignore = {};
  struct sigaction before_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before_action), 0);
  ASSERT_EQ(::setenv("TESSARI_SET_SINCE_START", "not passed on", 1), 0);

  Status started = err("not started");
  std::thread([&] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    started = start_detached(TESSARI_PROCESS_REPORT_EXE, {report_file.string()});
  }).join();

  ::unsetenv("TESSARI_SET_SINCE_START");
  ::sigaction(SIGPIPE, &before_action, nullptr);
  ::close(leak[0]);
  ::close(leak[1]);
  ASSERT_TRUE(started) << started.error();

  // The report is written in one step once the program runs.
  std::optional<std::string> text;
  ASSERT_TRUE(eventually([&] { return (text = read_file_if_any(report_file)).has_value(); }));
  const Report report = read_report(*text);
  ASSERT_GT(report.pid, 0) << *text;
  // Ended by the test however it goes.
  struct Ender {
    pid_t pid;
    ~Ender() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } ender{report.pid};

  const std::map<int, std::string> null_streams{
      {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  EXPECT_EQ(report.descriptors, null_streams);
  EXPECT_EQ(report.parent, ::getpid());
  EXPECT_EQ(report.session, report.pid) << "it leads a session of its own";
  EXPECT_EQ(report.blocked, 0U);
  // The C library's spawn leaves its own two signals (32 and 33) ignored; a program's C library
  // sets them itself.
  const std::uint64_t c_library_own = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
  EXPECT_EQ(report.ignored & ~c_library_own, 0U) << std::hex << report.ignored;
  EXPECT_EQ(report.environment, start_environment())
      << "given, not kept at the start: "
      << ::testing::PrintToString(only_in(report.environment, start_environment()))
      << "; kept, not given: "
      << ::testing::PrintToString(only_in(start_environment(), report.environment));

  // Ended, it is reaped without the application waiting for it.
  ASSERT_EQ(::kill(report.pid, SIGTERM), 0);
  ender.pid = -1;
  EXPECT_TRUE(eventually(
      [&] {
        const auto parent = parent_of(report.pid);
        return !parent || *parent != ::getpid();
      },
      5s))
      << report.pid << " is still a child of the application";
}

TEST(DetachedStart, AStartThatFailsSaysTheSystemsErrorAndLeavesNoChild) {
  const TempDir dir("tessari-detached");
  std::ofstream(dir.path() / "not-a-program") << "#!/bin/sh\n";
  const struct {
    std::filesystem::path program;
    const char* error;
  } cases[] = {
      {dir.path() / "missing", "No such file or directory (os error 2)"},
      {dir.path() / "not-a-program", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    const Status started = start_detached(c.program, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
  }
  EXPECT_EQ(read_file_if_any("/proc/self/task/" + std::to_string(::gettid()) + "/children"), "");
}

TEST(DetachedStart, ThePathSearchFindsOnlyExecutableFilesInFullFolders) {
  const TempDir dir("tessari-path");
  const auto folder = [&](const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.path() / name;
  };
  const auto file = [&](const std::filesystem::path& at, std::filesystem::perms mode) {
    std::ofstream(at / "opener") << "#!/bin/sh\n";
    std::filesystem::permissions(at / "opener", mode);
  };
  const auto plain = folder("plain");
  file(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directories(folder("dir") / "opener");
  const auto good = folder("good");
  file(good, std::filesystem::perms::owner_all);
  const auto later = folder("later");
  file(later, std::filesystem::perms::owner_all);
  // A relative entry that would find one from the current folder.
  const auto relative = std::filesystem::relative(good, std::filesystem::current_path());

  const struct {
    std::string path;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {plain.string() + ":" + (dir.path() / "dir").string() + "::" + good.string() + ":" +
           later.string(),
       good / "opener"},
      {relative.string() + ":" + later.string(), later / "opener"},
      {plain.string() + ":" + relative.string(), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(find_on_path("opener", c.path), c.found);
  }
}

}  // namespace
}  // namespace tessari::platform
