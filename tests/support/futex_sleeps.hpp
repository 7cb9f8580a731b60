// A thread of this process asleep in a futex wait (a mutex or a condition variable): how often
// it went to sleep (a count that stays the same tells that it did not wake), and until when it
// sleeps.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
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

// The steady-clock instant until which thread `tid` sleeps in a futex wait with a deadline (a
// condition variable's wait_until); none while it is awake, waits without a limit or for
// anything else. The deadline is read where the wait keeps it, in this process's memory, and
// counts only when the thread is still in the same wait after the read.
inline std::optional<std::chrono::steady_clock::time_point> futex_deadline(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string call = read_file(task + "/syscall");
  std::istringstream fields(call);
  long number = -1;
  std::string address, op_text, value, timeout_text;
  if (!(fields >> number >> address >> op_text >> value >> timeout_text) || number != SYS_futex) {
    return std::nullopt;
  }
  const unsigned long op = std::strtoul(op_text.c_str(), nullptr, 16);
  const std::uintptr_t timeout = std::strtoull(timeout_text.c_str(), nullptr, 16);
  // An absolute time on the monotonic clock, which is the steady clock's.
  if ((op & FUTEX_CMD_MASK) != FUTEX_WAIT_BITSET || (op & FUTEX_CLOCK_REALTIME) != 0 ||
      timeout == 0) {
    return std::nullopt;
  }
  const auto* at = reinterpret_cast<const volatile timespec*>(timeout);
  const std::chrono::seconds seconds(at->tv_sec);
  const std::chrono::nanoseconds nanoseconds(at->tv_nsec);
  const std::string stat = read_file(task + "/stat");
  const auto close = stat.rfind(')');
  if (read_file(task + "/syscall") != call || close == std::string::npos ||
      stat.compare(close, 4, ") S ") != 0) {
    return std::nullopt;
  }
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds + nanoseconds));
}

}  // namespace tessari::testing
