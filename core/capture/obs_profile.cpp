// Writing the OBS profile.
#include "core/capture/obs_profile.hpp"

#include <system_error>

#include "core/os_error.hpp"
#include "core/platform/file_write.hpp"

namespace tessari::capture {

// Only the exact verdict value 3, which the header names NVENC, picks the hardware encoder. Any
// other value, known or not, falls back to x264.
std::string_view obs_encoder(std::uint8_t gpu_verdict) {
  return gpu_verdict == 3 ? "jim_nvenc" : "x264";
}

// Two values are spliced between fixed literals. The drop folder ends the FilePath line and the
// encoder ends the RecEncoder line, and the next literal opens with the line feed that closes each
// of those lines.
std::string basic_ini(std::string_view drop_folder, std::string_view encoder) {
  std::string ini =
      "[General]\n"
      "Name=Tessari\n"
      "\n"
      "[Output]\n"
      "Mode=Simple\n"
      "\n"
      "[SimpleOutput]\n"
      "FilePath=";
  ini += drop_folder;
  ini +=
      "\n"
      "RecFormat2=mp4\n"
      "RecQuality=Small\n"
      "RecEncoder=";
  ini += encoder;
  ini +=
      "\n"
      "RecAudioEncoder=aac\n"
      "RecTracks=1\n"
      "VBitrate=12000\n"
      "ABitrate=160\n"
      "UseAdvanced=false\n"
      "\n"
      "[Video]\n"
      "FPSType=0\n"
      "FPSCommon=60\n";
  return ini;
}

Result<std::filesystem::path> write_obs_profile(const std::filesystem::path& picked,
                                                std::string_view content) {
  const std::filesystem::path folder = picked / "Tessari";
  std::error_code error;
  // create_directories reports no error when the folder already exists, so writing over an earlier
  // profile goes straight on to replace basic.ini.
  std::filesystem::create_directories(folder, error);
  if (error) return err(os_error_text(error.value()));
  // Mode 0644 leaves the profile readable by others, unlike the 0600 ShareX file. The replace
  // creates basic.ini when it is absent.
  if (auto written = platform::replace_file(folder / "basic.ini", content, 0644); !written) {
    return err(os_error_text(written.error()));
  }
  return folder;
}

}  // namespace tessari::capture
