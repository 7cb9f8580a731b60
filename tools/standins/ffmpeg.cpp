// Stand-in for ffmpeg.exe: answers the encoder listing
// `-hide_banner -encoders -loglevel error` in ffmpeg's own format, with or without NVENC.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/standin.hpp"

namespace {

using tessari::standin::Standin;

// One row of the encoder listing; rows with nvenc set are printed only when the control file's
// "nvenc" flag is true.
struct Encoder {
  const char* flags;
  const char* name;
  const char* description;
  bool nvenc;
};

constexpr Encoder encoders[] = {
    {"V....D", "libx264", "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (codec h264)", false},
    {"V....D", "libx264rgb", "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 RGB (codec h264)",
     false},
    {"V....D", "h264_nvenc", "NVIDIA NVENC H.264 encoder (codec h264)", true},
    {"V....D", "h264_vaapi", "H.264/AVC (VAAPI) (codec h264)", false},
    {"V....D", "libx265", "libx265 H.265 / HEVC (codec hevc)", false},
    {"V....D", "hevc_nvenc", "NVIDIA NVENC hevc encoder (codec hevc)", true},
    {"V....D", "libvpx-vp9", "libvpx VP9 (codec vp9)", false},
    {"V....D", "libsvtav1", "SVT-AV1(Scalable Video Technology for AV1) encoder (codec av1)",
     false},
    {"VFS...", "mjpeg", "MJPEG (Motion JPEG)", false},
    {"VF...D", "png", "PNG (Portable Network Graphics) image", false},
    {"V....D", "libwebp", "libwebp WebP image (codec webp)", false},
    {"A....D", "aac", "AAC (Advanced Audio Coding)", false},
    {"A....D", "libopus", "libopus Opus (codec opus)", false},
    {"A....D", "libmp3lame", "libmp3lame MP3 (MPEG audio layer 3) (codec mp3)", false},
    {"S.....", "subrip", "SubRip subtitle (codec subrip)", false},
    {"S.....", "webvtt", "WebVTT subtitle", false},
};

// Printed ahead of the rows in every listing; each row's flags column is read against these six
// positions.
constexpr const char* legend[] = {
    "Encoders:",
    " V..... = Video",
    " A..... = Audio",
    " S..... = Subtitle",
    " .F.... = Frame-level multithreading",
    " ..S... = Slice-level multithreading",
    " ...X.. = Codec is experimental",
    " ....B. = Supports draw_horiz_band",
    " .....D = Supports direct rendering method 1",
    " ------",
};

// Prints the legend, then every row in table order, skipping the h264_nvenc and hevc_nvenc rows
// when nvenc is false.
void print_listing(bool nvenc) {
  for (const char* line : legend) tessari::standin::out_line(line);
  for (const auto& e : encoders) {
    if (e.nvenc && !nvenc) continue;
    char line[256];
    // The name is padded to 20 columns, so the libx264 row reads " V....D libx264" followed by 13
    // padding spaces, one separating space and its description.
    std::snprintf(line, sizeof line, " %s %-20s %s", e.flags, e.name, e.description);
    tessari::standin::out_line(line);
  }
}

// Records the run before checking arguments, so a refused call is still recorded; the arguments
// must equal the four listing arguments exactly and in order.
int run(Standin& s) {
  s.record();
  const std::vector<std::string> listing_args{"-hide_banner", "-encoders", "-loglevel", "error"};
  if (s.args() != listing_args) {
    s.complain("this stand-in answers only -hide_banner -encoders -loglevel error");
    return tessari::standin::refused_exit_code;
  }
  const auto& c = s.control;
  // The listing is printed unless the control file sets "listing" to false; the stderr lines and
  // exit code follow it either way.
  if (c.flag("listing", true)) print_listing(c.flag("nvenc", false));
  for (const auto& line : c.texts("stderr_lines")) tessari::standin::err_line(line);
  return c.exit_code("exit_code", 0);
}

}  // namespace

int main(int argc, char** argv) {
  return tessari::standin::standin_main("ffmpeg", argc, argv, run);
}
