// ChildHost: the table of the two supervised children as the supervisor sees it: start,
// running, exit once, interrupt, kill, output lines, and ending a stale copy of our programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/child_command.hpp"
#include "core/platform/wakeup.hpp"
#include "core/result.hpp"

namespace tessari::platform {

// How a child ended: its exit code (see exit_code.hpp), -1 when the system could not tell.
struct Exit {
  std::int32_t code = 0;

  friend bool operator==(const Exit&, const Exit&) = default;
};

// "Exit { code: N }".
std::string describe_exit(const Exit& exit);

class ChildHost {
 public:
  virtual ~ChildHost() = default;

  // Diagnostic text form: "ChildHost { children: ... }".
  virtual std::string describe() const = 0;
  // Starts the child of `kind`. Errors: "already running" while that kind has a live child,
  // or the system error of starting.
  virtual Status spawn(ChildKind kind, const ChildCommand& command) = 0;
  // True while `kind` has a live child (started, exit not yet taken).
  virtual bool running(ChildKind kind) const = 0;
  // The child's exit, handed out once per started child; none while it runs, after it was
  // handed out, or when there is no entry.
  virtual std::optional<Exit> take_exit(ChildKind kind) = 0;
  // Interrupts a live child (SIGINT to its process group); no entry or a taken exit: nothing.
  virtual Status interrupt(ChildKind kind) = 0;
  // Kills a live child (it then reports exit code 1); no entry or a taken exit: nothing.
  virtual Status terminate(ChildKind kind) = 0;
  // Every line gathered for `kind` so far, oldest first, taken out.
  virtual std::vector<std::string> take_lines(ChildKind kind) = 0;
  // Ends process `pid` when it is a stale copy of the program at `path`. Errors: "ours and
  // running", "not that process any more", "still running", or a system error.
  virtual Status end_stale(std::uint32_t pid, const std::string& path) = 0;

  // From now on, a child's first waiting line and a child's end ring `news`.
  virtual void ring_on_news(std::shared_ptr<Wakeup> /*news*/) {}
  // True while a live child's end would ring nothing (it could not be watched), so that only
  // asking again tells of it.
  virtual bool needs_asking() const { return false; }
};

}  // namespace tessari::platform
