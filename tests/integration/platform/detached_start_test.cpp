// Detached starts, with this test program as the application (no program of its own started
// before, so no job and no reaper yet): the started program has only its standard streams, a
// session of its own, a clean signal state and the application's environment, and its end is
// reaped; the PATH search finds only executable files in full folder paths.
#include "core/platform/detached_start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "integration/platform/process_support.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

using namespace std::chrono_literals;
using tessari::testing::eventually;
using tessari::testing::read_file_if_any;
using tessari::testing::TempDir;

// The parent, state and session of `pid` from /proc; none once it is gone.
struct Stat {
  pid_t parent;
  char state;
  pid_t session;
};
std::optional<Stat> stat_of(pid_t pid) {
  const auto text = read_file_if_any("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  Stat out{};
  int group = 0;
  if (close == std::string::npos ||
      std::sscanf(text->c_str() + close + 1, " %c %d %d %d", &out.state, &out.parent, &group,
                  &out.session) != 4) {
    return std::nullopt;
  }
  return out;
}

std::string link_of(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// The descriptors `pid` holds, each with what it points at.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    out[std::stoi(entry.path().filename().string())] = link_of(entry.path().string());
  }
  return out;
}

// A line of /proc/PID/status ("SigBlk:\t0000000000000000"), its value only.
std::string status_field(pid_t pid, const std::string& name) {
  std::istringstream lines(
      read_file_if_any("/proc/" + std::to_string(pid) + "/status").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":"))
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

TEST(DetachedStart, TheProgramHasOnlyItsStandardStreamsASessionAndACleanSignalStateAndIsReaped) {
  const TempDir dir("tessari-detached");
  const auto pid_file = dir.path() / "pid";

  // What the application holds and must not pass on: a descriptor without close-on-exec, a
  // blocked signal, an ignored one (the application ignores SIGPIPE); and a variable it must pass
  // on.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  sigset_t blocked, before_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before_mask), 0);
  struct sigaction ignore = {};
  struct sigaction before_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before_action), 0);
  ASSERT_EQ(::setenv("TESSARI_DETACHED_MARK", "passed on", 1), 0);

  const Status started = start_detached(
      "/bin/sh", {"-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\" && exec /bin/sleep infinity",
                  "sh", pid_file.string()});

  ::unsetenv("TESSARI_DETACHED_MARK");
  ::sigaction(SIGPIPE, &before_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before_mask, nullptr);
  ::close(leak[0]);
  ::close(leak[1]);
  ASSERT_TRUE(started) << started.error();

  std::optional<pid_t> pid;
  ASSERT_TRUE(eventually([&] { return (pid = testing::read_pid(pid_file)).has_value(); }));
  // Ended by the test however it goes.
  struct Ender {
    pid_t pid;
    ~Ender() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } ender{*pid};
  // Looked at once it runs the long program, not the shell before it.
  ASSERT_TRUE(eventually(
      [&] { return link_of("/proc/" + std::to_string(*pid) + "/exe").ends_with("sleep"); }));

  const std::map<int, std::string> null_streams{
      {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  EXPECT_EQ(descriptors_of(*pid), null_streams);
  const auto stat = stat_of(*pid);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->parent, ::getpid());
  EXPECT_EQ(stat->session, *pid) << "it leads a session of its own";
  EXPECT_EQ(status_field(*pid, "SigBlk"), "0000000000000000");
  // The C library's spawn leaves its own two signals (32 and 33) ignored; a program's C library
  // sets them itself.
  const std::uint64_t c_library_own = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
  EXPECT_EQ(std::stoull(status_field(*pid, "SigIgn"), nullptr, 16) & ~c_library_own, 0U)
      << status_field(*pid, "SigIgn");
  const auto environment = read_file_if_any("/proc/" + std::to_string(*pid) + "/environ");
  ASSERT_TRUE(environment);
  EXPECT_NE(environment->find(std::string("TESSARI_DETACHED_MARK=passed on\0", 32)),
            std::string::npos);

  // Ended, it is reaped without the application waiting for it.
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  ender.pid = -1;
  EXPECT_TRUE(eventually(
      [&] {
        const auto now = stat_of(*pid);
        return !now || now->parent != ::getpid();
      },
      5s))
      << *pid << " is still a child of the application";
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

  const char* saved = ::getenv("PATH");
  const std::string path = saved ? saved : "";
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
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(find_on_path("opener"), c.found);
  }
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace tessari::platform
