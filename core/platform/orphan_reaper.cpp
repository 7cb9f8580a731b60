// The orphan reaper: the own-children list, the SIGCHLD handler, the thread it wakes, the sweep.
#include "core/platform/orphan_reaper.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/platform/file_read.hpp"
#include "core/platform/thread_name.hpp"
#include "core/platform/unique_fd.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace tessari::platform {
namespace {

// Never destroyed: children end, and the handler runs, while static objects are torn down.
struct OwnChildren {
  std::mutex mutex;
  std::unordered_set<pid_t> pids;
};

OwnChildren& own_children() {
  static auto* children = new OwnChildren();
  return *children;
}

// Written by the handler, read by the reaper's thread; set once before the handler is installed.
int wake_fd = -1;
struct sigaction earlier_action {};

void on_child_signal(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd, &one, sizeof one);
  errno = saved;
  if ((earlier_action.sa_flags & SA_SIGINFO) != 0) {
    if (earlier_action.sa_sigaction != nullptr) earlier_action.sa_sigaction(sig, info, context);
  } else if (earlier_action.sa_handler != SIG_DFL && earlier_action.sa_handler != SIG_IGN) {
    earlier_action.sa_handler(sig);
  }
}

// The application's children as the kernel lists them, over all its threads.
std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    auto text = read_whole_file(std::string("/proc/self/task/") + entry->d_name + "/children");
    if (!text) continue;
    std::istringstream pids(*text);
    for (long pid = 0; pids >> pid;) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(tasks);
  return out;
}

// An ended child's process group, read from /proc/PID/stat; none while it runs or when it cannot
// be read.
std::optional<pid_t> ended_child_group(pid_t pid) {
  auto text = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // "PID (NAME) STATE PPID PGRP ...": the name may hold anything but ends at the last ')'.
  const auto close = text->rfind(')');
  char state = 0;
  int parent = 0;
  int group = 0;
  if (close == std::string::npos ||
      std::sscanf(text->c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) {
    return std::nullopt;
  }
  if (state != 'Z') return std::nullopt;
  return static_cast<pid_t>(group);
}

// Reaps exactly the process behind `pid`, without waiting: through a pidfd where the kernel has
// them, so that a number that passed to another process meanwhile is never waited for; by number
// where it has none. True when it was reaped.
bool reap(pid_t pid) {
  siginfo_t info{};
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
  if (pidfd.valid()) {
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info,
                    WEXITED | WNOHANG) != 0) {
      if (errno != EINTR) return false;
    }
    return info.si_pid != 0;
  }
  if (errno != ENOSYS) return false;
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got == pid;
}

// Whether any child has ended and waits to be reaped (looked at without reaping it).
bool some_child_ended() {
  siginfo_t info{};
  int done = 0;
  while ((done = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT)) != 0 && errno == EINTR) {
  }
  return done == 0 && info.si_pid != 0;
}

void reaper_thread(int fd, void (*sweep)()) {
  name_this_thread("orphan reaper");
  for (;;) {
    try {
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;  // cannot happen with a valid eventfd
      }
      std::uint64_t count = 0;
      (void)!::read(fd, &count, sizeof count);
      sweep();
    } catch (...) {
      // Out of memory: the next signal tries again.
    }
  }
}

}  // namespace

std::unique_lock<std::mutex> hold_child_starts() {
  return std::unique_lock(own_children().mutex);
}

void own_child(pid_t pid) {
  try {
    own_children().pids.insert(pid);
  } catch (...) {
    // Out of memory: the pid stays unknown, and its exit may be reaped here.
  }
}

void own_child_reaped(pid_t pid) {
  OwnChildren& children = own_children();
  std::lock_guard lock(children.mutex);
  children.pids.erase(pid);
}

bool start_orphan_reaper(void (*sweep)()) {
  static const bool started = [sweep] {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.valid()) return false;
    wake_fd = fd.get();
    struct sigaction action {};
    action.sa_sigaction = on_child_signal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the threads that the signal interrupts carry on as before.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    // The earlier action is read whole before the handler that passes the signal on to it is in.
    if (::sigaction(SIGCHLD, nullptr, &earlier_action) != 0) return false;
    try {
      std::thread(reaper_thread, fd.get(), sweep).detach();
    } catch (const std::system_error&) {
      wake_fd = -1;
      return false;
    }
    // The eventfd lives as long as the process, with the thread that reads it.
    (void)fd.release();
    if (::sigaction(SIGCHLD, &action, nullptr) != 0) return false;
    // Whatever ended before the handler was there.
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
    return true;
  }();
  return started;
}

std::vector<pid_t> reap_adopted() {
  std::vector<pid_t> groups;
  if (!some_child_ended()) return groups;
  const pid_t own_group = ::getpgrp();
  OwnChildren& children = own_children();
  std::lock_guard lock(children.mutex);
  for (const pid_t pid : children_of_this_process()) {
    if (children.pids.contains(pid)) continue;
    const auto group = ended_child_group(pid);
    if (!group || *group == own_group) continue;
    if (reap(pid)) groups.push_back(*group);
  }
  return groups;
}

}  // namespace tessari::platform
