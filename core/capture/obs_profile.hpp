// The OBS recording profile: a folder "Tessari" with one file basic.ini that records into the
// drop folder with the encoder the GPU probe allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari::capture {

inline constexpr std::string_view obs_dialog_title = "Where should the profile go?";

// "jim_nvenc" for the probe's NVENC verdict (3), "x264" for every other.
std::string_view obs_encoder(std::uint8_t gpu_verdict);

// The 20 lines of basic.ini, each ended by a line feed; `drop_folder` and `encoder` as given.
std::string basic_ini(std::string_view drop_folder, std::string_view encoder);

// Creates `picked`/Tessari (and every missing folder above it) and writes basic.ini there,
// creating or replacing it. The answer is the profile folder; the error the system's text.
Result<std::filesystem::path> write_obs_profile(const std::filesystem::path& picked,
                                                std::string_view content);

}  // namespace tessari::capture
