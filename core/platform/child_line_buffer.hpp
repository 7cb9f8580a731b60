// The line buffer of one supervised child: its reader threads append, the supervisor takes.
// At most 2000 lines wait, each at most line_length_cap bytes (line_reader.hpp); while it is
// full, newly read lines are dropped. A line that finds the buffer empty rings the bell it was
// given, so that the supervisor need not look for lines before one came.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/wakeup.hpp"

namespace tessari::platform {

inline constexpr std::size_t child_line_cap = 2000;

class ChildLineBuffer {
 public:
  ChildLineBuffer() = default;
  explicit ChildLineBuffer(std::shared_ptr<Wakeup> news) : news_(std::move(news)) {}

  // Appends a line; false (and the line dropped) while child_line_cap lines wait.
  bool push(std::string line);
  // Every waiting line, oldest first; the buffer is left empty. Without a line waiting it takes
  // no lock.
  std::vector<std::string> take();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> waiting_{false};  // lines_ is not empty
  const std::shared_ptr<Wakeup> news_;
};

}  // namespace tessari::platform
