// ChildLineBuffer.
#include "core/platform/child_line_buffer.hpp"

#include <utility>

namespace tessari::platform {

bool ChildLineBuffer::push(std::string line) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= child_line_cap) return false;
    first = lines_.empty();
    lines_.push_back(std::move(line));
    waiting_.store(true, std::memory_order_release);
  }
  // Later lines join the first: the taker takes them all at once.
  if (first && news_) news_->ring();
  return true;
}

std::vector<std::string> ChildLineBuffer::take() {
  // A line pushed just after this look waits for the next take, as one pushed after the lock.
  if (!waiting_.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(mutex_);
  waiting_.store(false, std::memory_order_relaxed);
  return std::exchange(lines_, {});
}

std::size_t ChildLineBuffer::size() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace tessari::platform
