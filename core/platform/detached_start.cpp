// Detached starts: the PATH search and the spawn.
#include "core/platform/detached_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/os_error.hpp"
#include "core/platform/job.hpp"
#include "core/platform/orphan_reaper.hpp"
#include "core/platform/start_environment.hpp"

namespace tessari::platform {

namespace {

// The file actions and attributes of a detached start, released with it.
class SpawnPlan {
 public:
  SpawnPlan() {
    error_ = posix_spawn_file_actions_init(&actions_);
    if (error_ != 0) return;
    actions_made_ = true;
    error_ = posix_spawnattr_init(&attributes_);
    if (error_ != 0) return;
    attributes_made_ = true;
    for (int fd = 0; fd < 3 && error_ == 0; ++fd) {
      error_ = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                                fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (error_ == 0) error_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error_ == 0) error_ = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error_ == 0) {
      error_ = posix_spawnattr_setflags(
          &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
  }
  ~SpawnPlan() {
    if (attributes_made_) posix_spawnattr_destroy(&attributes_);
    if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // 0 when the plan is whole, else the errno of what failed.
  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_made_ = false;
  bool attributes_made_ = false;
  int error_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view folders) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would depend on the current folder.
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = start_variable("PATH");
  if (path == nullptr) return std::nullopt;
  return find_on_path(name, path);
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program's end comes to the reaper: it is in a session of its own, outside the group
  // whose children the web engine reaps.
  (void)ProcessJob::start_reaper();

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const SpawnPlan plan;
  if (plan.error() != 0) return err(os_error_text(plan.error()));
  int result = 0;
  // A program started at this moment by another thread may briefly hold a freshly written file
  // open for writing (between its fork and exec); the kernel then answers "text file busy".
  for (int attempt = 0; attempt < 5; ++attempt) {
    {
      // A start that fails is reaped by posix_spawn itself; the reaper does not look meanwhile.
      const auto hold = hold_child_starts();
      pid_t pid = 0;
      result = ::posix_spawn(&pid, program.c_str(), plan.actions(), plan.attributes(), argv.data(),
                             start_environment_block());
    }
    if (result != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (result != 0) return err(os_error_text(result));
  return {};
}

}  // namespace tessari::platform
