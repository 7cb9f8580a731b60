// The embedded tray icon images and the ICO reader.
#include "src/host/tray_icons.hpp"

#include <QFile>
#include <QtEndian>
#include <array>

namespace tessari::host {

namespace {

// The names tray_icon_bytes accepts, matched exactly, case included. Only a name found here is
// ever put into the resource path, so any other text from the caller never reaches it.
constexpr std::array<std::string_view, 10> icon_names = {
    "tray-running",       "tray-update",        "tray-offline",      "tray-stopped",
    "tray-disabled",      "tray-running-paper", "tray-update-paper", "tray-offline-paper",
    "tray-stopped-paper", "tray-disabled-paper"};

// Answers an empty array when the resource cannot be opened, so the caller gets no bytes rather
// than an error.
QByteArray resource_bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

QByteArray tray_icon_bytes(std::string_view name) {
  // Starts at the fallback and changes only on an exact match; "Tray-Running", for example, loads
  // tray-offline.ico.
  std::string_view known = "tray-offline";
  for (auto candidate : icon_names) {
    if (candidate == name) known = candidate;
  }
  return resource_bytes(QStringLiteral(":/icons/%1.ico")
                            .arg(QString::fromLatin1(known.data(), qsizetype(known.size()))));
}

std::optional<std::vector<QImage>> decode_ico(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  const auto size = static_cast<std::size_t>(bytes.size());
  // An ICO header is a reserved word that must be 0, then a type that must be 1 (an icon), then
  // the image count at byte 4.
  if (size < 6 || qFromLittleEndian<quint16>(data) != 0 ||
      qFromLittleEndian<quint16>(data + 2) != 1) {
    return std::nullopt;
  }
  const std::size_t count = qFromLittleEndian<quint16>(data + 4);
  // Each directory entry is 16 bytes after the 6-byte header, so a count of 3 needs at least 54
  // bytes.
  if (count == 0 || size < 6 + 16 * count) return std::nullopt;
  std::vector<QImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const uchar* entry = data + 6 + 16 * i;
    const std::size_t length = qFromLittleEndian<quint32>(entry + 8);
    const std::size_t offset = qFromLittleEndian<quint32>(entry + 12);
    // Offset is compared to size first, so `size - offset` cannot wrap, and the length check never
    // adds two values that could overflow.
    if (offset > size || length > size - offset) return std::nullopt;
    QImage image;
    if (!image.loadFromData(data + offset, static_cast<int>(length), "PNG")) return std::nullopt;
    // ICO keeps each side in one byte, and 0 stands for 256: entry[0] = 0 gives 256, and 48 gives
    // 48.
    const int width = entry[0] == 0 ? 256 : entry[0];
    const int height = entry[1] == 0 ? 256 : entry[1];
    // One image whose size differs from its directory entry rejects the whole file.
    if (image.width() != width || image.height() != height) return std::nullopt;
    // Every returned image is converted to the same RGBA8888 byte layout.
    images.push_back(image.convertToFormat(QImage::Format_RGBA8888));
  }
  return images;
}

QImage window_icon_image() {
  QImage image;
  // When the resource cannot be loaded, the result is a null QImage.
  image.load(QStringLiteral(":/icons/window-icon.png"), "PNG");
  return image;
}

}  // namespace tessari::host
