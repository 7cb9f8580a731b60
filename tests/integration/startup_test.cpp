// The real desktop program: --quit, the single-instance guard, the start-up failures, and the
// first uses of the session bus at start-up.
#include "core/desktop/startup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cannot_run.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tessari {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::read_file;
using testing::read_file_if_any;
using testing::TempDir;

fs::path program() {
  return fs::path(TESSARI_STANDINS_DIR).parent_path() / "tessari-desktop";
}

// The program started with `args` and an environment of this test's own plus `vars` (a value
// of none unsets the variable); standard error goes to a file.
class Program {
 public:
  Program(const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& vars,
          const fs::path& error_file) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : vars) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    std::vector<std::string> env_text, argv_text{program().string()};
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    for (auto& a : argv_text) argv.push_back(a.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      const int err_fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (!code_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code once it ended within `limit`; none while it runs on.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    eventually(
        [this] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return code_.has_value();
        },
        limit);
    return code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

constexpr auto quick = std::chrono::seconds(10);
constexpr auto slow = std::chrono::seconds(60);

// A user of this test's own: a data root, a profile and a runtime folder for the quit event.
struct User {
  TempDir temp;
  fs::path local = temp.path() / "local";
  fs::path profile = temp.path() / "profile";
  fs::path runtime = temp.path() / "runtime";
  fs::path errors = temp.path() / "stderr.txt";
  fs::path root = local / "Tessari";
  fs::path log = root / "logs" / "tessari-app.log";

  User() {
    fs::create_directories(local);
    fs::create_directories(profile);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
  }
  std::map<std::string, std::optional<std::string>> vars() const {
    return {{"LOCALAPPDATA", local.string()},      {"USERPROFILE", profile.string()},
            {"XDG_RUNTIME_DIR", runtime.string()}, {"QT_QPA_PLATFORM", "offscreen"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"},  {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}};
  }
  std::optional<int> run(const std::vector<std::string>& args,
                         std::map<std::string, std::optional<std::string>> changes = {}) {
    auto env = vars();
    for (auto& [name, value] : changes) env[name] = value;
    Program p(args, env, errors);
    return p.wait(quick);
  }
  std::string error_text() const { return read_file(errors); }
  std::string log_text() const { return read_file(log); }
};

bool empty_folder(const fs::path& folder) {
  return fs::is_empty(folder);
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(program())) TESSARI_CANNOT_RUN_HERE("the desktop program is not built");
  }
};

TEST_F(Startup, QuitWithNoInstanceEndsAtOnceAndTouchesNothing) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--quit"}, {"one", "two", "--quit", "four"}}) {
    User user;
    EXPECT_EQ(user.run(args), 0) << args.size();
    EXPECT_TRUE(empty_folder(user.local));
    EXPECT_TRUE(empty_folder(user.profile));
    EXPECT_TRUE(empty_folder(user.runtime));
    EXPECT_EQ(user.error_text(), "");
  }
}

TEST_F(Startup, FailuresBeforeTheLoopGoToStandardErrorWithCodeOne) {
  {
    User user;
    EXPECT_EQ(user.run({}, {{"LOCALAPPDATA", std::nullopt},
                            {"USERPROFILE", std::nullopt},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"HOME", std::nullopt}}),
              1);
    EXPECT_EQ(user.error_text(),
              "Tessari could not start: LOCALAPPDATA is not set and HOME is not an absolute path; "
              "this app needs a home folder\n");
  }
  {
    User user;
    fs::create_directories(user.root);
    std::ofstream(user.root / "state") << "a file";
    EXPECT_EQ(user.run({}), 1);
    EXPECT_EQ(user.error_text(),
              "Tessari could not start: could not make the data folders: File exists (os error "
              "17)\n");
    EXPECT_TRUE(fs::is_directory(user.root / "scratch"));
    EXPECT_FALSE(fs::exists(user.root / "logs"));
  }
  {
    User user;
    fs::create_directories(user.root);
    std::string settings = read_file(fs::path(TESSARI_TEST_DATA) / "config" / "default.json");
    const auto at = settings.find("\"version\": 1,");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, 13, "\"version\": 2,");
    std::ofstream(user.root / "config.json") << settings;
    EXPECT_EQ(user.run({}), 1);
    EXPECT_EQ(user.error_text(),
              "Tessari could not start: config.json is version 2; this app understands 1\n");
    EXPECT_EQ(read_file_if_any(user.root / "config.json"), settings);
    EXPECT_FALSE(fs::exists(user.log));
  }
  {
    User user;
    fs::create_directories(user.root);
    std::ofstream(user.root / "config.json") << "{not json";
    EXPECT_EQ(user.run({}), 1);
    EXPECT_TRUE(
        user.error_text().starts_with("Tessari could not start: config.json could not "
                                      "be read: "))
        << user.error_text();
  }
  {
    User user;
    fs::create_directories(user.root / "config.json");
    EXPECT_EQ(user.run({}), 1);
    EXPECT_EQ(user.error_text(), "Tessari could not start: Is a directory (os error 21)\n");
  }
}

TEST_F(Startup, OneInstancePerUserAndQuitFromAnotherStart) {
  User user;
  const fs::path first_errors = user.temp.path() / "first-stderr.txt";
  // Other capitals or a single dash are no quit request: this start runs.
  Program first({"--QUIT", "-quit"}, user.vars(), first_errors);
  // Offscreen there is no tray: its line is the last the start writes.
  ASSERT_TRUE(eventually(
      [&] { return user.log_text().find("tray: no system tray") != std::string::npos; }, slow))
      << read_file(first_errors) << user.log_text();
  EXPECT_TRUE(user.log_text().starts_with("tessari: starting\ngpu: ")) << user.log_text();
  struct stat info {};
  ASSERT_EQ(::stat(user.root.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* folder : {"data", "scratch", "state", "logs"}) {
    EXPECT_TRUE(fs::is_directory(user.root / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_directory(user.profile / "Videos" / "tessari"));
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(500)).has_value());

  // A second start ends at once and tells the running one nothing.
  const std::string log_before = user.log_text();
  EXPECT_EQ(user.run({}), 0);
  EXPECT_EQ(user.error_text(), "");
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(500)).has_value());
  EXPECT_EQ(user.log_text(), log_before);

  // A quit request among other arguments ends the running one with 0.
  EXPECT_EQ(user.run({"x", "--quit", "y"}), 0);
  EXPECT_EQ(first.wait(slow), 0) << read_file(first_errors);
  EXPECT_NE(user.log_text().find("supervisor: quit asked for from another process\n"),
            std::string::npos)
      << user.log_text();
  // The default settings were used and not written.
  EXPECT_FALSE(fs::exists(user.root / "config.json"));
}

// Start-up's first keyring call and the theme watch's first use of the session bus, in a fresh
// process each time (GLib registers its types on first use): neither may hold the other up.
// The parent of the starts never touches GLib, so each start registers the types anew.
TEST(StartupBus, TheKeyringsFirstCallAndTheThemeWatchNeverWaitOnEachOther) {
  TempDir state;
  constexpr int starts = 300;
  int hung = 0;
  int failed = 0;
  for (int i = 0; i < starts; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      App app = system_app();
      remove_leftovers(*app.credentials, state.path());
      ::_exit(0);
    }
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, quick)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ++hung;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  EXPECT_EQ(hung, 0) << "of " << starts << " starts";
  EXPECT_EQ(failed, 0) << "of " << starts << " starts";
}

}  // namespace
}  // namespace tessari
