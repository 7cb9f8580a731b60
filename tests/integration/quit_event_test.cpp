#include "core/platform/quit_event.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/cannot_run.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = QuitEventCreate::Outcome;
using tessari::testing::eventually;
using tessari::testing::read_file;
using tessari::testing::TempDir;

constexpr uid_t nobody = 65534;

// A temp root that other users may pass through, so that only the event's own folder keeps
// them out.
struct Place {
  TempDir temp;
  fs::path folder;
  Place() : folder(temp.path() / "tessari") { ::chmod(temp.path().c_str(), 0755); }
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Runs `body` in a forked child and answers its exit status and what it wrote to `out`.
template <class F>
std::pair<int, std::string> in_child(F body) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::_exit(body(pipe_fds[1]));
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// True while thread `tid` of this process sleeps in a futex wait (a mutex or a condition
// variable), read from its current system call.
bool asleep_on_a_futex(pid_t tid) {
  const std::string call = read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  return call.starts_with(std::to_string(SYS_futex) + " ");
}

void say(int fd, const std::string& text) {
  (void)!::write(fd, text.data(), text.size());
}

// Drops every right of root and becomes `nobody`; with `pass_folders` it keeps only the power
// to pass any folder's rights, so that its connection reaches the listener.
bool become_nobody(bool pass_folders) {
  if (pass_folders && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
      ::setresuid(nobody, nobody, nobody) != 0) {
    return false;
  }
  if (pass_folders) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (::syscall(SYS_capset, &header, data) != 0) return false;
  }
  return ::getuid() == nobody && ::geteuid() == nobody;
}

TEST(QuitEvent, OneHolderPerUserInAFolderOnlyTheUserCanUse) {
  Place place;
  auto first = create_quit_event(place.folder);
  ASSERT_EQ(first.outcome, Outcome::created) << first.error;
  ASSERT_NE(first.event, nullptr);
  EXPECT_FALSE(first.event->is_set());
  EXPECT_EQ(mode_of(place.folder) & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(mode_of(place.folder)));

  auto second = create_quit_event(place.folder);
  EXPECT_EQ(second.outcome, Outcome::already_exists);
  EXPECT_EQ(second.event, nullptr);

  // Dropping the holder removes its socket and frees the name.
  first.event.reset();
  EXPECT_FALSE(open_and_set_quit_event(place.folder).ok());
  auto third = create_quit_event(place.folder);
  EXPECT_EQ(third.outcome, Outcome::created) << third.error;
}

TEST(QuitEvent, SettingWithoutAHolderFailsAtOnceAndMakesNothing) {
  Place place;
  const Status set = open_and_set_quit_event(place.folder);
  ASSERT_FALSE(set.ok());
  EXPECT_NE(set.error().find("os error"), std::string::npos) << set.error();
  EXPECT_FALSE(fs::exists(place.folder));
}

TEST(QuitEvent, SettingWakesTheWaiterAndTheEventStaysSet) {
  Place place;
  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  QuitEvent& event = *created.event;

  auto waiter = std::async(std::launch::async, [&] { return event.wait(); });
  const Status set = open_and_set_quit_event(place.folder);
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(event.is_set());
  // Manual reset: a later wait returns at once, and setting again is still confirmed.
  EXPECT_TRUE(event.wait());
  EXPECT_TRUE(open_and_set_quit_event(place.folder).ok());
}

TEST(QuitEvent, AShowRequestRunsTheHoldersHandlerAndLeavesTheEventUnset) {
  Place place;
  EXPECT_FALSE(ask_to_show_window(place.folder).ok()) << "no holder: refused at once";
  EXPECT_FALSE(fs::exists(place.folder));

  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  QuitEvent& event = *created.event;
  // Without a handler the request is taken and does nothing.
  ASSERT_TRUE(ask_to_show_window(place.folder).ok());
  std::atomic<int> shows = 0;
  event.on_show_request([&] { ++shows; });
  ASSERT_TRUE(ask_to_show_window(place.folder).ok());
  ASSERT_TRUE(ask_to_show_window(place.folder).ok());
  EXPECT_EQ(shows.load(), 2);
  EXPECT_FALSE(event.is_set());
  // A quit request still sets it, and does not count as a show.
  ASSERT_TRUE(open_and_set_quit_event(place.folder).ok());
  EXPECT_TRUE(event.is_set());
  EXPECT_EQ(shows.load(), 2);
}

TEST(QuitEvent, WakingForShutdownReleasesTheWaiterWithoutSettingIt) {
  Place place;
  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  auto waiter = std::async(std::launch::async, [&] { return created.event->wait(); });
  created.event->wake();
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(created.event->is_set());
}

TEST(QuitEvent, DroppingTheEventReleasesAWaitingWatcher) {
  // The app ends after a quit from the page while the watcher still waits on the event: the
  // event must not be torn down under the waiter (that hung the exit).
  Place place;
  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  std::promise<bool> answer;
  auto answered = answer.get_future();
  std::atomic<pid_t> watcher_tid{0};
  std::thread watcher([&event = *created.event, &answer, &watcher_tid] {
    watcher_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    answer.set_value(event.wait());
  });
  // The drop must find the watcher inside wait(), asleep on the event.
  ASSERT_TRUE(eventually([&] { return watcher_tid != 0 && asleep_on_a_futex(watcher_tid); }))
      << "the watcher never blocked in wait()";
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto dropped = std::async(std::launch::async, [&created] { created.event.reset(); });
  ASSERT_EQ(dropped.wait_for(tessari::testing::patient(std::chrono::seconds(20))),
            std::future_status::ready);
  ASSERT_EQ(answered.wait_for(tessari::testing::patient(std::chrono::seconds(20))),
            std::future_status::ready);
  EXPECT_FALSE(answered.get());
  watcher.join();
}

TEST(QuitEvent, AHolderKilledOutrightLeavesNothingThatBlocksTheNext) {
  Place place;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    auto created = create_quit_event(place.folder);
    say(ready[1], created.outcome == Outcome::created ? "created\n" : "not created\n");
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char line[32] = {};
  ASSERT_GT(::read(ready[0], line, sizeof line - 1), 0);
  ::close(ready[0]);
  ASSERT_EQ(std::string(line), "created\n");

  EXPECT_EQ(create_quit_event(place.folder).outcome, Outcome::already_exists);

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // Its socket file is left behind, yet nobody answers on it and the lock is free.
  EXPECT_TRUE(fs::exists(place.folder / "TessariDesktopQuit.sock"));
  EXPECT_FALSE(open_and_set_quit_event(place.folder).ok());

  auto next = create_quit_event(place.folder);
  ASSERT_EQ(next.outcome, Outcome::created) << next.error;
  auto waiter = std::async(std::launch::async, [&] { return next.event->wait(); });
  EXPECT_TRUE(open_and_set_quit_event(place.folder).ok());
  EXPECT_TRUE(waiter.get());
}

TEST(QuitEvent, AnotherUserCannotSetIt) {
  if (::geteuid() != 0) TESSARI_CANNOT_RUN_HERE("needs root to run a client as nobody");
  Place place;
  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  QuitEvent& event = *created.event;
  auto waiter = std::async(std::launch::async, [&] { return event.wait(); });

  // A plain other user cannot even reach the socket.
  auto [plain, plain_error] = in_child([&](int out) {
    if (!become_nobody(false)) return 2;
    const Status set = open_and_set_quit_event(place.folder);
    if (set.ok()) return 1;
    say(out, set.error());
    return 0;
  });
  EXPECT_EQ(plain, 0) << plain_error;
  EXPECT_NE(plain_error.find("Permission denied"), std::string::npos) << plain_error;

  // One that passes the folder's rights reaches the listener, which sees its uid and ignores it.
  auto [passing, passing_error] = in_child([&](int out) {
    if (!become_nobody(true)) return 2;
    const Status set = open_and_set_quit_event(place.folder);
    if (set.ok()) return 1;
    say(out, set.error());
    return 0;
  });
  EXPECT_EQ(passing, 0) << passing_error;
  EXPECT_EQ(passing_error.find("Permission denied"), std::string::npos) << passing_error;
  EXPECT_FALSE(event.is_set());

  // The listener goes on serving its own user.
  ASSERT_TRUE(open_and_set_quit_event(place.folder).ok());
  EXPECT_TRUE(waiter.get());
}

TEST(QuitEvent, RefusesAFolderThatIsNotTheUsersOwn) {
  Place place;
  const fs::path real = place.temp.path() / "real";
  fs::create_directory(real);
  fs::create_symlink(real, place.folder);
  auto linked = create_quit_event(place.folder);
  EXPECT_EQ(linked.outcome, Outcome::failed);
  EXPECT_NE(linked.error.find("is not a folder"), std::string::npos) << linked.error;
  EXPECT_TRUE(fs::is_empty(real));

  fs::remove(place.folder);
  std::ofstream(place.folder) << "x";
  EXPECT_EQ(create_quit_event(place.folder).outcome, Outcome::failed);

  if (::geteuid() == 0) {
    fs::remove(place.folder);
    fs::create_directory(place.folder);
    ASSERT_EQ(::chown(place.folder.c_str(), nobody, nobody), 0);
    auto foreign = create_quit_event(place.folder);
    EXPECT_EQ(foreign.outcome, Outcome::failed);
    EXPECT_NE(foreign.error.find("belongs to another user"), std::string::npos) << foreign.error;
    EXPECT_TRUE(fs::is_empty(place.folder));
  }
}

TEST(QuitEvent, NarrowsTheUsersOwnFolderToOwnerOnly) {
  Place place;
  fs::create_directory(place.folder);
  ASSERT_EQ(::chmod(place.folder.c_str(), 0777), 0);
  auto created = create_quit_event(place.folder);
  ASSERT_EQ(created.outcome, Outcome::created) << created.error;
  EXPECT_EQ(mode_of(place.folder) & 07777, 0700u);
}

TEST(QuitEvent, DefaultFolderIsTheUsersRuntimeFolderOrOneOfItsOwnInTmp) {
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before ? before : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(quit_event_folder(), fs::path("/run/user/4242/tessari"));
  ::setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  EXPECT_EQ(quit_event_folder(), fs::path("/tmp/tessari-" + std::to_string(::geteuid())));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(quit_event_folder(), fs::path("/tmp/tessari-" + std::to_string(::geteuid())));
  if (before) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace tessari::platform
