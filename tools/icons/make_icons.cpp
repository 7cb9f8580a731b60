// Draws the ten tray icons (ICO files of 16, 32 and 48 pixel PNG images) and the 16 x 16 window
// icon into the folder given as the one argument.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtEndian>
#include <array>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

const QColor ink(0x17, 0x18, 0x1C);
const QColor paper(0xEC, 0xE9, 0xE2);
const QColor green(0x4C, 0xD6, 0x9A);
const QColor grey(0x83, 0x7F, 0x77);
const QColor red(0xF0, 0x66, 0x5C);
const QColor amber(0xF0, 0xB2, 0x4A);

struct IconKind {
  const char* name;
  QColor bar;
  bool disc;
};

const std::array<IconKind, 5> kinds = {{
    {"tray-running", green, false},
    {"tray-update", green, true},
    {"tray-offline", grey, false},
    {"tray-stopped", red, false},
    {"tray-disabled", amber, false},
}};

// The glyph in a 48-unit square: an arch open at the bottom, filling the upper two thirds,
// whose top edge is cut into slanted slats.
void draw_glyph(QPainter& p, const QColor& colour, double slat_cut) {
  QPainterPath arch;
  arch.moveTo(10, 32);
  arch.lineTo(10, 17);
  arch.arcTo(QRectF(10, 3, 28, 28), 180, -180);
  arch.lineTo(38, 32);
  QPen pen(colour, 7.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(arch);

  // Slanted slats: thin gaps cut across the top of the arch.
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.setClipRect(QRectF(0, 0, 48, 11));
  for (double x = 8; x <= 44; x += 7) {
    QPainterPath gap;
    gap.moveTo(x, -1);
    gap.lineTo(x + slat_cut, -1);
    gap.lineTo(x + slat_cut - 8, 13);
    gap.lineTo(x - 8, 13);
    gap.closeSubpath();
    p.drawPath(gap);
  }
  p.restore();
}

// The state bar across the full width, with softened ends.
void draw_bar(QPainter& p, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(2, 37, 44, 8), 4, 4);
}

void draw_disc(QPainter& p) {
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(38, 10), 10, 10);
  p.restore();
  p.setPen(Qt::NoPen);
  p.setBrush(amber);
  p.drawEllipse(QPointF(38, 10), 8, 8);
}

QImage draw_icon(const IconKind& kind, const QColor& glyph, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 48.0, size / 48.0);
  // Fewer, wider slats read better at the small sizes.
  draw_glyph(p, glyph, size <= 16 ? 3.0 : 2.0);
  draw_bar(p, kind.bar);
  if (kind.disc) draw_disc(p);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw std::runtime_error("PNG encoding failed");
  return bytes;
}

void put16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// An ICO file: the directory, then each image as PNG.
QByteArray ico_bytes(const std::vector<QImage>& images) {
  std::vector<QByteArray> pngs;
  for (const auto& image : images) pngs.push_back(png_bytes(image));
  QByteArray out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<quint16>(pngs.size()));
  quint32 offset = 6 + 16 * static_cast<quint32>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    out.append(static_cast<char>(images[i].width()));
    out.append(static_cast<char>(images[i].height()));
    out.append('\0');  // no palette
    out.append('\0');
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<quint32>(pngs[i].size()));
    put32(out, offset);
    offset += static_cast<quint32>(pngs[i].size());
  }
  for (const auto& png : pngs) out.append(png);
  return out;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

// The window icon: an ink square with soft corners holding a light arch over a green bar.
QImage window_icon() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(0, 0, 16, 16), 3.5, 3.5);
  p.translate(2, 1.5);
  p.scale(12 / 48.0, 12 / 48.0);
  QPainterPath arch;
  arch.moveTo(10, 32);
  arch.lineTo(10, 17);
  arch.arcTo(QRectF(10, 3, 28, 28), 180, -180);
  arch.lineTo(38, 32);
  p.setPen(QPen(paper, 8.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arch);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  p.drawRoundedRect(QRectF(4, 38, 40, 8), 4, 4);
  p.end();
  return image.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc != 2) {
      std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
      return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const auto& kind : kinds) {
      for (bool dark : {false, true}) {
        std::vector<QImage> images;
        for (int size : {16, 32, 48}) images.push_back(draw_icon(kind, dark ? paper : ink, size));
        const QString name = QString::fromLatin1(kind.name) + (dark ? "-paper" : "");
        write_file(folder + "/" + name + ".ico", ico_bytes(images));
      }
    }
    write_file(folder + "/window-icon.png", png_bytes(window_icon()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_icons: %s\n", e.what());
    return 1;
  }
}
