// Runtime: where the page's commands run. A small fixed pool of command workers runs the quick
// bodies; the blocking pool runs the slow ones whole (server runs, provider calls, dialogs,
// sleeps), one thread each, made on demand up to a bound, so a slow body never holds a worker.
// A task that throws is caught and reported.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tessari {

class Runtime {
 public:
  // Told what a task threw (its what(), or "an unknown exception"), on the task's thread.
  using FailureSink = std::function<void(std::string_view what)>;

  static constexpr std::size_t default_threads = 4;
  // Slow tasks under way at once, at most; past it a slow task is refused.
  static constexpr std::size_t default_blocking_limit = 64;

  // What became of a slow task handed over.
  enum class Blocking { started, full, stopped };

  // Starts `threads` command workers (at least one); the blocking pool holds up to
  // `blocking_limit` threads (at least one). Without a sink, failures go to standard error.
  explicit Runtime(std::size_t threads = default_threads, FailureSink on_failure = {},
                   std::size_t blocking_limit = default_blocking_limit);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down: see shutdown().
  ~Runtime();

  // Queues a quick task for the next free worker; false (and the task dropped) once shut down.
  bool spawn(std::function<void()> task);

  // Runs a slow task on a thread of its own. `full` (the task dropped) while blocking_limit
  // tasks are under way or when the system refuses a thread; `stopped` once shut down.
  Blocking spawn_blocking(std::function<void()> task);

  // Refuses new tasks, lets the queued ones finish, joins the workers and waits for the slow
  // tasks under way. Safe to call twice; never call it from a task.
  void shutdown();
  // The same, waiting at most `limit` in all for the workers and the slow tasks; a worker still
  // busy then is let go instead of joined (the Runtime must then live as long as the process).
  // True when everything ended in time.
  bool shutdown_within(std::chrono::milliseconds limit);

  std::size_t size() const { return workers_.size(); }
  std::size_t blocking_limit() const { return blocking_->limit; }
  // Slow tasks under way now.
  std::size_t blocking_count();

 private:
  // Shared with the blocking threads, which are detached and may outlive the Runtime's wait.
  struct BlockingPool {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t limit = 1;
    std::size_t running = 0;
    bool stopping = false;
    FailureSink on_failure;
  };

  void work();
  // Refuses new tasks of both kinds and wakes the idle workers.
  void stop_taking();
  static void report(const FailureSink& on_failure, std::string_view what) noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable workers_ended_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::size_t working_ = 0;  // workers whose loop has not ended
  FailureSink on_failure_;
  std::shared_ptr<BlockingPool> blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace tessari
