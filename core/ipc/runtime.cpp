// The command runtime's workers and its blocking pool.
#include "core/ipc/runtime.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace tessari {

namespace {

// Runs a task, handing what it throws to `report`.
template <typename Report>
void run_guarded(const std::function<void()>& task, Report&& report) {
  try {
    task();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("an unknown exception");
  }
}

}  // namespace

Runtime::Runtime(std::size_t threads, FailureSink on_failure, std::size_t blocking_limit)
    : on_failure_(std::move(on_failure)), blocking_(std::make_shared<BlockingPool>()) {
  blocking_->limit = blocking_limit == 0 ? 1 : blocking_limit;
  blocking_->on_failure = on_failure_;
  if (threads == 0) threads = 1;
  working_ = threads;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

Runtime::~Runtime() {
  shutdown();
}

bool Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

Runtime::Blocking Runtime::spawn_blocking(std::function<void()> task) {
  std::shared_ptr<BlockingPool> pool = blocking_;
  {
    std::lock_guard lock(pool->mutex);
    if (pool->stopping) return Blocking::stopped;
    if (pool->running >= pool->limit) return Blocking::full;
    ++pool->running;
  }
  try {
    std::thread([pool, task = std::move(task)]() mutable {
      run_guarded(task, [&](std::string_view what) { report(pool->on_failure, what); });
      task = nullptr;  // what it holds goes before the task counts as ended
      std::lock_guard lock(pool->mutex);
      --pool->running;
      pool->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(pool->mutex);
    --pool->running;
    pool->idle.notify_all();
    return Blocking::full;
  }
  return Blocking::started;
}

std::size_t Runtime::blocking_count() {
  std::lock_guard lock(blocking_->mutex);
  return blocking_->running;
}

void Runtime::stop_taking() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  std::lock_guard lock(blocking_->mutex);
  blocking_->stopping = true;
}

void Runtime::shutdown() {
  stop_taking();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  std::unique_lock lock(blocking_->mutex);
  blocking_->idle.wait(lock, [this] { return blocking_->running == 0; });
}

bool Runtime::shutdown_within(std::chrono::milliseconds limit) {
  stop_taking();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool workers_done = false;
  {
    std::unique_lock lock(mutex_);
    workers_done = workers_ended_.wait_until(lock, deadline, [this] { return working_ == 0; });
  }
  // A worker still busy is let go: it ends with its task, or with the process.
  for (auto& worker : workers_) {
    if (!worker.joinable()) continue;
    if (workers_done) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  std::unique_lock lock(blocking_->mutex);
  const bool slow_done =
      blocking_->idle.wait_until(lock, deadline, [this] { return blocking_->running == 0; });
  return workers_done && slow_done;
}

void Runtime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        --working_;
        workers_ended_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task, [this](std::string_view what) { report(on_failure_, what); });
  }
}

void Runtime::report(const FailureSink& on_failure, std::string_view what) noexcept {
  try {
    if (on_failure) {
      on_failure(what);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "tessari: a command task failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
}

}  // namespace tessari
