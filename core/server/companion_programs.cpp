// Presence of the companion programs.
#include "core/server/companion_programs.hpp"

#include <system_error>

namespace tessari {

std::vector<std::string> locate_helpers(const std::filesystem::path& app_dir) {
  std::vector<std::string> missing;
  for (const std::string_view name : companion_programs) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(app_dir / name, error)) missing.emplace_back(name);
  }
  return missing;
}

std::vector<std::string> look_for_companion_programs(CompanionWatch& watch,
                                                     const std::filesystem::path& app_dir,
                                                     std::uint64_t now_unix_ms) {
  // The watch and the stamp first: a change during the look then shows at the next watch.
  if (!watch.folder) {
    watch.folder = std::make_shared<platform::FolderWatch>();
    if (watch.news) watch.folder->ring_on_change(watch.news);
  }
  watch.watching = watch.folder->arm(app_dir);
  watch.stamp = platform::folder_stamp(app_dir);
  watch.settled = watch.stamp && platform::settled_stamp(*watch.stamp, now_unix_ms);
  watch.looked = true;
  return locate_helpers(app_dir);
}

bool companion_programs_may_have_changed(const CompanionWatch& watch,
                                         const std::filesystem::path& app_dir) {
  if (!watch.looked) return false;
  if (watch.watching) return watch.folder->changed();
  if (!watch.settled && watch.stamp) return true;
  return platform::folder_stamp(app_dir) != watch.stamp;
}

void ring_on_change(CompanionWatch& watch, std::shared_ptr<platform::Wakeup> news) {
  if (watch.folder) watch.folder->ring_on_change(news);
  watch.news = std::move(news);
}

bool companion_programs_need_looking(const CompanionWatch& watch) {
  return watch.looked && !watch.watching;
}

}  // namespace tessari
