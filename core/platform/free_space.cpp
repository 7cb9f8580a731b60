// free_space over stat and statvfs.
#include "core/platform/free_space.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/os_error.hpp"

namespace tessari::platform {

Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
  std::filesystem::path at = folder;
  struct stat info {};
  while (!at.empty() && stat(at.c_str(), &info) != 0) {
    std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  if (at.empty() || stat(at.c_str(), &info) != 0) {
    return err("neither " + folder.string() + " nor any folder above it exists");
  }
  struct statvfs volume {};
  if (statvfs(at.c_str(), &volume) != 0) return err(last_os_error_text());
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

}  // namespace tessari::platform
