// How often a thread of this process went to sleep, read while it sleeps in a futex wait (a
// mutex or a condition variable): a count that stays the same over a window tells that the
// thread did not wake in it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/read_file.hpp"

namespace tessari::testing {

// The voluntary context switches of thread `tid` while it sleeps in a futex wait; none while it
// is awake or waits for anything else.
inline std::optional<std::uint64_t> futex_sleeps(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string syscall_text = read_file(task + "/syscall");
  const std::string stat_text = read_file(task + "/stat");
  const std::string status_text = read_file(task + "/status");
  const auto close = stat_text.rfind(')');
  const std::string key = "voluntary_ctxt_switches:";
  const auto at = status_text.find("\n" + key);
  if (!syscall_text.starts_with(std::to_string(SYS_futex) + " ") || close == std::string::npos ||
      stat_text.compare(close, 4, ") S ") != 0 || at == std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(status_text.substr(at + 1 + key.size()));
}

}  // namespace tessari::testing
