// ProcessSpawner and its Run: two reader threads feed unbounded line queues.
#include "core/platform/spawner.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "core/platform/job.hpp"
#include "core/platform/launcher.hpp"
#include "core/platform/line_reader.hpp"

namespace tessari::platform {
namespace {

// One queue between a reader thread (producer) and the Run's owner (consumer). When the owner
// drops the Run the queue is closed, and the reader ends at its next line.
class LineQueue {
 public:
  bool push(std::string line) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    lines_.push_back(std::move(line));
    return true;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(std::make_move_iterator(lines_.begin()),
                                 std::make_move_iterator(lines_.end()));
    lines_.clear();
    return out;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

std::thread start_reader(UniqueFd fd, std::shared_ptr<LineQueue> queue,
                         std::shared_ptr<std::atomic<int>> reading) {
  return std::thread(
      [fd = std::move(fd), queue = std::move(queue), reading = std::move(reading)]() mutable {
        try {
          read_child_lines(std::move(fd),
                           [&](std::string line) { return queue->push(std::move(line)); });
        } catch (...) {
          // Out of memory while reading: the stream ends here; the pipe is closed on the way out.
        }
        reading->fetch_sub(1);
      });
}

// How long the end of a program waits for its readers: a program that left a process behind
// holding its output open ends without them.
constexpr std::chrono::milliseconds readers_grace{2000};

class LinuxRun final : public Run {
 public:
  LinuxRun(Process process, UniqueFd out_fd, UniqueFd err_fd) : child_(std::move(process)) {
    try {
      reading_->store(2);
      readers_[0] = start_reader(std::move(out_fd), out_, reading_);
      readers_[1] = start_reader(std::move(err_fd), err_, reading_);
    } catch (...) {
      end();
      throw;
    }
  }

  ~LinuxRun() override { end(); }

  // Ends a program that still runs and lets go of the queues; the readers are not waited for.
  void end() {
    auto ended = child_.poll_exit();
    if (ended && !*ended) {
      (void)child_.terminate();
      child_.wait();
    }
    out_->close();
    err_->close();
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.detach();
    }
  }

  std::string describe() const override {
    return fmt::format("Run {{ child: {}, out: {} lines, err: {} lines, readers: {} }}",
                       child_.pid(), out_->size(), err_->size(),
                       readers_[0].joinable() ? "running" : "joined");
  }

  std::vector<std::string> run_take_stdout() override { return out_->take(); }
  std::vector<std::string> run_take_stderr() override { return err_->take(); }

  // Never waits for the readers: a grandchild may hold the pipes open for as long as it runs.
  std::optional<std::int32_t> run_try_wait() override {
    auto ended = child_.poll_exit();
    if (!ended) return -1;
    if (!*ended) return std::nullopt;
    if (reading_->load() > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (!end_seen_) end_seen_ = now;
      if (now - *end_seen_ < readers_grace) return std::nullopt;
      return **ended;  // the readers end with the pipes, or at their next line once dropped
    }
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
    return **ended;
  }

 private:
  Process child_;
  std::shared_ptr<LineQueue> out_ = std::make_shared<LineQueue>();
  std::shared_ptr<LineQueue> err_ = std::make_shared<LineQueue>();
  // Readers still reading.
  std::shared_ptr<std::atomic<int>> reading_ = std::make_shared<std::atomic<int>>(0);
  // When the program's end was first seen while a reader still read.
  std::optional<std::chrono::steady_clock::time_point> end_seen_;
  std::thread readers_[2];
};

}  // namespace

Result<std::unique_ptr<Run>> ProcessSpawner::spawn_hidden(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          const EnvMap& env) {
  auto started = launch_piped_in_job(program, args, env, false);
  if (!started) return err(std::move(started.error()));
  try {
    std::unique_ptr<Run> run =
        std::make_unique<LinuxRun>(std::move(started->process), std::move(started->stdout_read),
                                   std::move(started->stderr_read));
    return run;
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
}

}  // namespace tessari::platform
