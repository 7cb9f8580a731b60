// Whole processes: the program refusing to start without a usable window system, and the window
// host's end and restart asked for from a thread other than the GUI thread (a probe program).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tessari {
namespace {

struct Ended {
  int code = -1;  // the exit code, or 128 + the signal
  std::string err;
};

// Runs `argv` with exactly `env`, its standard error in a file, and waits for its end.
Ended run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& err_file) {
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ended ended;
  if (spawned != 0) {
    ended.err = "could not start " + argv[0];
    return ended;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended.err = testing::read_file(err_file);
  return ended;
}

// The environment of a run: private folders, and from this one only what the case keeps.
std::map<std::string, std::string> base_env(const testing::TempDir& box) {
  std::filesystem::create_directories(box / "local");
  std::filesystem::create_directories(box / "profile");
  std::filesystem::create_directories(box / "run");
  std::filesystem::permissions(box / "run", std::filesystem::perms::owner_all);
  std::map<std::string, std::string> env = {{"LOCALAPPDATA", (box / "local").string()},
                                            {"USERPROFILE", (box / "profile").string()},
                                            {"XDG_RUNTIME_DIR", (box / "run").string()},
                                            {"HOME", (box / "profile").string()}};
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  return env;
}

struct StartCase {
  const char* what;
  std::map<std::string, std::string> env;
  std::string says;  // what standard error holds after "Tessari could not start: "
};

TEST(ProgramStart, WithoutAUsableWindowSystemItSaysWhyAndEndsWithOne) {
  const std::string no_display =
      "there is no display to show the tray and the window on (DISPLAY and WAYLAND_DISPLAY are "
      "not set)\n";
  const StartCase cases[] = {
      {"no display at all", {}, no_display},
      {"empty display names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, no_display},
      {"a platform plugin that does not exist",
       {{"QT_QPA_PLATFORM", "nonexistent"}},
       "no Qt platform plugin could be used (Could not find the Qt platform plugin "
       "\"nonexistent\" in \"\")\n"},
      {"a display nobody serves",
       {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":4242"}},
       "no Qt platform plugin could be used (could not connect to display :4242; Could not load "
       "the Qt platform plugin \"xcb\" in \"\" even though it was found.)\n"},
  };
  for (const StartCase& c : cases) {
    const testing::TempDir box("tessari-start");
    auto env = base_env(box);
    env.insert(c.env.begin(), c.env.end());
    const Ended ended = run({TESSARI_DESKTOP_EXE}, env, box / "stderr");
    EXPECT_EQ(ended.code, 1) << c.what << "\n" << ended.err;
    EXPECT_EQ(ended.err, "Tessari could not start: " + c.says) << c.what;
  }
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The environment of a probe: this display and session bus, nothing else of ours.
std::map<std::string, std::string> probe_env(const testing::TempDir& box) {
  auto env = base_env(box);
  for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

TEST(ProcessEnd, AnExitFromAnotherThreadRemovesTheTrayOnTheGuiThreadFirst) {
  const testing::TempDir box("tessari-exit");
  const Ended ended =
      run({TESSARI_PROBE_EXE, box.path().string(), "exit"}, probe_env(box), box / "stderr");
  EXPECT_EQ(ended.code, 3) << ended.err;
  const auto record = lines_of(box / "record");
  ASSERT_EQ(record.size(), 2u) << testing::read_file(box / "record");
  EXPECT_EQ(record[0].substr(0, 6), "start ");
  EXPECT_EQ(record[1], "tray gone on the GUI thread");
}

TEST(ProcessEnd, ARestartCleansUpAndStartsTheSameProgramWithTheSameArguments) {
  const testing::TempDir box("tessari-restart");
  const Ended ended = run({TESSARI_PROBE_EXE, box.path().string(), "restart", "--an argument", ""},
                          probe_env(box), box / "stderr");
  EXPECT_EQ(ended.code, 0) << ended.err;
  const auto record = lines_of(box / "record");
  ASSERT_EQ(record.size(), 3u) << testing::read_file(box / "record");
  const std::string started = record[0];
  EXPECT_EQ(started.substr(0, 6), "start ");
  EXPECT_NE(started.find(" guard " + box.path().string() + " restart --an argument "),
            std::string::npos)
      << started;
  EXPECT_EQ(record[1], "tray gone on the GUI thread");
  // The same process, program and arguments, and the guard was let go for the new start.
  EXPECT_EQ(record[2], started);
}

}  // namespace
}  // namespace tessari
