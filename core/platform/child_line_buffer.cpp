// ChildLineBuffer.
#include "core/platform/child_line_buffer.hpp"

#include <utility>

namespace tessari::platform {

bool ChildLineBuffer::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= child_line_cap) return false;
  lines_.push_back(std::move(line));
  return true;
}

std::vector<std::string> ChildLineBuffer::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

std::size_t ChildLineBuffer::size() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace tessari::platform
