// Local TCP ports: the test bind that tells a port is free, and who listens on a port
// (from /proc/net/tcp{,6}, the socket's inode, /proc/*/fd and /proc/PID/exe).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessari::platform {

// The program that listens on a port.
struct PortOwner {
  std::uint32_t pid = 0;
  // The full path of the owner's executable.
  std::string path;

  friend bool operator==(const PortOwner&, const PortOwner&) = default;
};

inline constexpr int test_listen_backlog = 128;

// True when a listening TCP socket can be made on 127.0.0.1:port. SO_REUSEADDR is set so that
// connections of a stopped server still in TIME_WAIT do not count, while a live listener does.
bool port_free(std::uint16_t port);

// The owner of the first listening TCP socket on `port` (IPv4 table first, then IPv6),
// whatever its local address; none when there is none or its process cannot be found.
std::optional<PortOwner> tcp_port_owner(std::uint16_t port);

// The file name of the program that listens on `port`, or none.
std::optional<std::string> port_owner_name(std::uint16_t port);

// The part of a path after its last slash or backslash (the whole path without either).
std::string_view path_file_name(std::string_view path);

// The executable of a process as /proc/PID/exe names it, without a trailing " (deleted)",
// invalid UTF-8 replaced; none when it cannot be read or is empty.
std::optional<std::string> process_image_path(pid_t pid);

// The socket inodes of the LISTEN rows of a /proc/net/tcp or tcp6 listing whose local port is
// `port`, in row order. Malformed rows are passed over.
std::vector<std::uint64_t> listen_inodes(std::string_view table, std::uint16_t port);

}  // namespace tessari::platform
