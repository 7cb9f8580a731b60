// Line splitting and the reading loop.
#include "core/platform/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/text/unicode.hpp"

namespace tessari::platform {
namespace {

std::string as_text(std::string_view line) {
  // An invalid line is repaired and reading goes on: stopping here would leave the program
  // blocked on a full pipe (or killed by SIGPIPE) and lose every later line.
  if (text::is_valid_utf8(line)) return std::string(line);
  return text::to_valid_utf8(line);
}

}  // namespace

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    pending_.append(bytes.substr(start, i - start));
    start = i + 1;
    std::string_view line = pending_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(as_text(line));
    pending_.clear();
  }
  pending_.append(bytes.substr(start));
  return lines;
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string last = as_text(pending_);
  pending_.clear();
  return last;
}

void read_child_lines(UniqueFd fd, const LineSink& sink) {
  LineSplitter splitter;
  char buffer[line_reader_buffer_size];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) break;
    for (std::string& line : splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      if (!sink(std::move(line))) return;
    }
  }
  if (auto last = splitter.finish()) sink(std::move(*last));
}

}  // namespace tessari::platform
