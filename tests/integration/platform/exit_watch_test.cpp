// The exit watch over real programs: a mark turns only when its program ends, each program's
// mark on its own, and a watch ends cleanly with programs still watched.
#include "core/platform/exit_watch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "core/platform/unique_fd.hpp"
#include "support/eventually.hpp"

namespace tessari::platform {
namespace {

using tessari::testing::eventually;

// A child that sleeps until killed, with its pidfd.
struct Sleeper {
  pid_t pid = -1;
  UniqueFd pidfd;
  Sleeper() {
    pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    pidfd = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() { end(); }
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

TEST(ExitWatch, MarksEachProgramWhenItEndsAndNotBefore) {
  ExitWatch watch;
  std::vector<Sleeper> sleepers(3);
  std::vector<std::shared_ptr<const std::atomic<bool>>> marks;
  for (auto& s : sleepers) {
    ASSERT_TRUE(s.pidfd.valid());
    marks.push_back(watch.watch(s.pidfd.get()));
    ASSERT_NE(marks.back(), nullptr);
  }
  for (const auto& mark : marks) EXPECT_FALSE(mark->load());

  // Killed but not reaped: a zombie has ended, and the kernel can then tell its exit.
  kill(sleepers[1].pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return marks[1]->load(); }));
  int status = 0;
  EXPECT_EQ(waitpid(sleepers[1].pid, &status, WNOHANG), sleepers[1].pid);
  sleepers[1].pid = -1;
  EXPECT_FALSE(marks[0]->load());
  EXPECT_FALSE(marks[2]->load());

  sleepers[2].end();
  EXPECT_TRUE(eventually([&] { return marks[2]->load(); }));
  EXPECT_FALSE(marks[0]->load());
}  // the watch ends with sleepers[0] still watched

TEST(ExitWatch, AProgramThatIsGoneAlreadyIsMarkedAtOnceAndABadDescriptorIsRefused) {
  ExitWatch watch;
  Sleeper sleeper;
  sleeper.end();
  const auto mark = watch.watch(sleeper.pidfd.get());
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(eventually([&] { return mark->load(); }));
  EXPECT_EQ(watch.watch(-1), nullptr);
}

}  // namespace
}  // namespace tessari::platform
