// ChildTable: starting, watching and ending the supervised children.
#include "core/platform/child_table.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <thread>

#include "core/platform/launcher.hpp"
#include "core/platform/line_reader.hpp"
#include "core/platform/stale_process.hpp"
#include "core/platform/thread_name.hpp"

namespace tessari::platform {
namespace {

void start_detached_reader(UniqueFd fd, std::shared_ptr<ChildLineBuffer> lines) {
  std::thread([fd = std::move(fd), lines = std::move(lines)]() mutable {
    name_this_thread("child lines");
    try {
      // A full buffer drops the line but the pipe is still drained.
      read_child_lines(std::move(fd), [&](std::string line) {
        lines->push(std::move(line));
        return true;
      });
    } catch (...) {
      // Out of memory while reading: this stream ends; its pipe is closed on the way out.
    }
  }).detach();
}

}  // namespace

std::string describe_exit(const Exit& exit) {
  return fmt::format("Exit {{ code: {} }}", exit.code);
}

std::string ChildTable::describe() const {
  std::string children;
  for (const auto& [kind, entry] : children_) {
    if (!children.empty()) children += ", ";
    children +=
        fmt::format("{}: Live {{ pid: {}, child: {}, lines: {}, exit: {}, reported: {} }}",
                    child_kind_text(kind), entry.pid, entry.child.pidfd(), entry.lines->size(),
                    entry.exit ? describe_exit(*entry.exit) : std::string("None"), entry.reported);
  }
  return fmt::format("ChildHost {{ children: {{{}}} }}", children);
}

Live* ChildTable::live(ChildKind kind) {
  const auto it = children_.find(kind);
  if (it == children_.end() || it->second.exit) return nullptr;
  return &it->second;
}

Status ChildTable::spawn(ChildKind kind, const ChildCommand& command) {
  if (live(kind) != nullptr) return err("already running");
  const EnvBlock block = EnvBlock::build(command.env);
  LaunchRequest request;
  request.program = command.program;
  request.args = command.args;
  request.env = &block;
  if (!command.working_folder.empty()) request.working_folder = command.working_folder;
  const auto output =
      command.capture_output ? LaunchRequest::Stream::Pipe : LaunchRequest::Stream::Null;
  request.stdout_mode = output;
  request.stderr_mode = output;
  request.below_normal_priority = true;
  auto started = launch(request);
  if (!started) return err(std::move(started.error()));

  auto lines = std::make_shared<ChildLineBuffer>(news_);
  if (Status joined = job_.assign(started->process); !joined) {
    // The supervisor reports it like any output line of the child.
    lines->push(std::move(joined.error()));
  }
  if (command.capture_output) {
    start_detached_reader(std::move(started->stdout_read), lines);
    start_detached_reader(std::move(started->stderr_read), lines);
  }
  Live entry;
  entry.ended = exits_.watch(started->process.pidfd());
  entry.pid = static_cast<std::uint32_t>(started->process.pid());
  entry.child = std::move(started->process);
  entry.lines = std::move(lines);
  children_.insert_or_assign(kind, std::move(entry));
  return {};
}

bool ChildTable::running(ChildKind kind) const {
  const auto it = children_.find(kind);
  return it != children_.end() && !it->second.exit;
}

std::optional<Exit> ChildTable::take_exit(ChildKind kind) {
  const auto it = children_.find(kind);
  if (it == children_.end()) return std::nullopt;
  Live& entry = it->second;
  if (!entry.exit) {
    // The usual cycle: the program runs, and the watch says so without a system call.
    if (entry.ended && !entry.ended->load(std::memory_order_acquire)) return std::nullopt;
    auto ended = entry.child.poll_exit();
    if (!ended) {
      entry.exit = Exit{-1};
    } else if (!*ended) {
      return std::nullopt;
    } else {
      entry.exit = Exit{**ended};
    }
  }
  if (entry.reported) return std::nullopt;
  entry.reported = true;
  return entry.exit;
}

Status ChildTable::interrupt(ChildKind kind) {
  Live* entry = live(kind);
  if (entry == nullptr) return {};
  return entry->child.signal_group(SIGINT);
}

Status ChildTable::terminate(ChildKind kind) {
  Live* entry = live(kind);
  if (entry == nullptr) return {};
  return entry->child.terminate();
}

std::vector<std::string> ChildTable::take_lines(ChildKind kind) {
  const auto it = children_.find(kind);
  if (it == children_.end()) return {};
  return it->second.lines->take();
}

void ChildTable::ring_on_news(std::shared_ptr<Wakeup> news) {
  news_ = news;
  exits_.ring_on_exit(std::move(news));
}

bool ChildTable::needs_asking() const {
  for (const auto& [kind, entry] : children_) {
    // A mark that is set while the exit is not taken yet came from a watch that gave up.
    if (!entry.exit && (!entry.ended || entry.ended->load(std::memory_order_acquire))) return true;
  }
  return false;
}

Status ChildTable::end_stale(std::uint32_t pid, const std::string& path) {
  for (const auto& [kind, entry] : children_) {
    if (entry.pid == pid && !entry.exit) return err("ours and running");
  }
  return end_stale_process(static_cast<pid_t>(pid), path);
}

}  // namespace tessari::platform
