// The five companion programs that ship beside the application, the check that finds which
// of them are missing from the install folder, and the cheap watch that tells when to check again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/folder_stamp.hpp"
#include "core/platform/folder_watch.hpp"

namespace tessari {

inline constexpr std::string_view server_program = "tessari-server.exe";
inline constexpr std::string_view pass_program = "tessari-pass-edge.exe";
inline constexpr std::string_view tunnel_program = "cloudflared.exe";
inline constexpr std::string_view ffmpeg_program = "ffmpeg.exe";
inline constexpr std::string_view ffprobe_program = "ffprobe.exe";

inline constexpr std::array<std::string_view, 5> companion_programs = {
    server_program, pass_program, tunnel_program, ffmpeg_program, ffprobe_program};

// The companion programs that are not a file (links followed) in `app_dir`, in the order
// above; empty when all are there. A name that cannot be examined counts as missing.
std::vector<std::string> locate_helpers(const std::filesystem::path& app_dir);

// What the last look for the companion programs saw of the install folder itself.
struct CompanionWatch {
  bool looked = false;
  // The folder's news since the last look; used while it watches (the folder existed then).
  std::shared_ptr<platform::FolderWatch> folder;
  bool watching = false;
  // Otherwise, its stamp:
  std::optional<platform::FolderStamp> stamp;  // none when the folder could not be examined
  bool settled = false;                        // a later change will show in the stamp
  // Rung at the folder's news.
  std::shared_ptr<platform::Wakeup> news;
};

// From now on the install folder's news ring `news`.
void ring_on_change(CompanionWatch& watch, std::shared_ptr<platform::Wakeup> news);

// locate_helpers, noting in `watch` the install folder's stamp as it was before the
// look.
std::vector<std::string> look_for_companion_programs(CompanionWatch& watch,
                                                     const std::filesystem::path& app_dir,
                                                     std::uint64_t now_unix_ms);

// True when a look was taken and its answer may be out of date: the install folder told of a
// change (one read of its watch), or, without a watch, its stamp changed or had changed too
// shortly before that look to tell (one stat of the folder).
bool companion_programs_may_have_changed(const CompanionWatch& watch,
                                         const std::filesystem::path& app_dir);

// True when a look was taken and only looking at the folder again can tell of a change: it
// could not be watched.
bool companion_programs_need_looking(const CompanionWatch& watch);

}  // namespace tessari
