// Test bind and port-owner lookup over /proc.
#include "core/platform/ports.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>

#include "core/text/unicode.hpp"

namespace tessari::platform {
namespace {

// readlink of /proc/PID/exe appends this when the executable file has been removed.
constexpr std::string_view deleted_suffix = " (deleted)";
// The st column exactly as the table prints it, compared as text rather than parsed.
constexpr std::string_view listen_state = "0A";

// An unreadable file gives an empty string, which listen_inodes reads as a table with no rows.
std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at ASCII blanks; /proc tables contain nothing else.
std::vector<std::string_view> fields_of(std::string_view line) {
  // Runs of blanks count as one separator and leading blanks are skipped. For example, "  0:
  // 0100007F:1F90" gives the fields "0:" and "0100007F:1F90".
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The whole text must be consumed, so "1F90x" fails. A value too large for T fails too; for
// example, "10000" in base 16 does not fit a uint16_t.
template <class T>
bool parse_number(std::string_view text, int base, T& out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Only all-digit names under /proc are processes. Names such as "self", and the empty name, are
// passed over.
bool is_pid_name(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// The first process (in /proc order) that holds a descriptor of the socket `inode`.
std::optional<pid_t> socket_holder(std::uint64_t inode) {
  // The text that readlink gives for a descriptor that refers to this socket.
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<pid_t> found;
  // readlinkat does not terminate the text, so the length n is compared. A link longer than 64
  // bytes comes back cut to 64, which cannot equal wanted, at most 29 bytes long.
  std::array<char, 64> target{};
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (!is_pid_name(entry->d_name)) continue;
    const std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // gone, or not ours to look at
    const int fds_fd = dirfd(fds);
    while (const dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      const ssize_t n = readlinkat(fds_fd, fd->d_name, target.data(), target.size());
      if (n == static_cast<ssize_t>(wanted.size()) &&
          std::string_view(target.data(), static_cast<std::size_t>(n)) == wanted) {
        pid_t pid = 0;
        // A match ends this process's scan, and a parsed pid ends the outer loop. A name that does
        // not parse leaves found empty, so the search goes on in later processes.
        if (parse_number(std::string_view(entry->d_name), 10, pid)) found = pid;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

}  // namespace

bool port_free(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The steps short-circuit: if setsockopt fails, bind is never tried, and the port counts as not
  // free.
  const bool free = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    listen(fd, test_listen_backlog) == 0;
  close(fd);
  return free;
}

// The first line is always taken as the column titles. A last line without a newline is still
// read, because end falls back to the table's size.
std::vector<std::uint64_t> listen_inodes(std::string_view table, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  std::size_t at = 0;
  bool header = true;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(at, end - at);
    at = end + 1;
    if (header) {  // the column titles
      header = false;
      continue;
    }
    const auto fields = fields_of(line);
    // Index 3 is the st column and index 9 the inode. A row with fewer than 10 fields is skipped.
    if (fields.size() < 10 || fields[3] != listen_state) continue;
    const std::string_view local = fields[1];
    // The local address is hex IP, a colon, then hex port. For example, "0100007F:1F90" gives port
    // 0x1F90, which is 8080; the last colon is used so the port is found whatever the address
    // holds.
    const std::size_t colon = local.rfind(':');
    std::uint16_t local_port = 0;
    std::uint64_t inode = 0;
    if (colon == std::string_view::npos || !parse_number(local.substr(colon + 1), 16, local_port) ||
        !parse_number(fields[9], 10, inode)) {
      continue;
    }
    if (local_port == port) inodes.push_back(inode);
  }
  return inodes;
}

std::optional<std::string> process_image_path(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // One byte more than PATH_MAX, so a result that fills the whole buffer is taken as cut short and
  // refused.
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::string_view path(buffer.data(), static_cast<std::size_t>(n));
  if (path.ends_with(deleted_suffix)) path.remove_suffix(deleted_suffix.size());
  if (path.empty()) return std::nullopt;
  return text::to_valid_utf8(path);
}

std::optional<PortOwner> tcp_port_owner(std::uint16_t port) {
  std::optional<std::uint64_t> inode;
  // The tcp table is read first, and tcp6 only when tcp has no listener on the port. Only the
  // first inode found is used.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const auto inodes = listen_inodes(read_whole(table), port);
    if (!inodes.empty()) {
      inode = inodes.front();
      break;
    }
  }
  // An inode of 0 is not searched for under /proc.
  if (!inode || *inode == 0) return std::nullopt;
  const auto pid = socket_holder(*inode);
  if (!pid) return std::nullopt;
  auto path = process_image_path(*pid);
  if (!path) return std::nullopt;
  return PortOwner{static_cast<std::uint32_t>(*pid), std::move(*path)};
}

std::string_view path_file_name(std::string_view path) {
  // Both separators count. "/usr/bin/python3" gives "python3", "C:\x\y.exe" gives "y.exe", and a
  // trailing slash gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> port_owner_name(std::uint16_t port) {
  const auto owner = tcp_port_owner(port);
  if (!owner) return std::nullopt;
  return std::string(path_file_name(owner->path));
}

}  // namespace tessari::platform
