// The embedded tray icon images by name, and the decoding of an ICO file into its images.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string_view>
#include <vector>

namespace tessari::host {

// The ICO bytes built into the program for that name ("tray-running", "tray-update",
// "tray-offline", "tray-stopped", "tray-disabled", each also with "-paper"); any other name
// gives the "tray-offline" image. Never fails.
QByteArray tray_icon_bytes(std::string_view name);

// The images of an ICO file whose entries are PNG images; none when the file or any of its
// images cannot be read.
std::optional<std::vector<QImage>> decode_ico(const QByteArray& bytes);

// The 16 x 16 default window icon.
QImage window_icon_image();

}  // namespace tessari::host
