// Reads /proc/self/exe.
#include "tools/standins/support/self_path.hpp"

#include <unistd.h>

#include <string>
#include <string_view>

#include "core/os_error.hpp"

namespace tessari::standin {

Result<std::filesystem::path> own_executable() {
  std::string buffer(4096, '\0');
  for (;;) {
    // readlink neither adds a NUL nor reports truncation. A result that fills the buffer may be
    // cut, so the buffer doubles (4096, 8192, ...) and the read is retried.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return err("could not read /proc/self/exe: " + last_os_error_text());
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  constexpr std::string_view deleted = " (deleted)";
  // The kernel appends " (deleted)" to the link when the executable has been unlinked.
  if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
  return std::filesystem::path(buffer);
}

Result<std::filesystem::path> own_folder() {
  auto exe = own_executable();
  if (!exe) return err(std::move(exe).error());
  // For example, /opt/t/bin/tool gives /opt/t/bin.
  return exe->parent_path();
}

}  // namespace tessari::standin
