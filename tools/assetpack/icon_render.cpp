// tq_iconrender: renders the product icon from its SVG drawing into the PNG sizes the program and its
// desktop entry use, and into two icon files (every size; and 16, 32, 48 for the page icon).
//   tq_iconrender <drawing.svg> <out folder>
// Writes <size>x<size>.png for 16, 24, 32, 48, 64 and 256, icon.ico and favicon.ico.

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <vector>

#include "assetpack/writers.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 256};
constexpr int kPageIconSizes[] = {16, 32, 48};

QByteArray pngOf(QSvgRenderer& svg, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
  return png;
}

void putLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// An icon file whose images are PNG streams, as every current reader accepts.
QByteArray icoOf(const std::vector<std::pair<int, QByteArray>>& images) {
  QByteArray out;
  putLe(out, 0, 2);
  putLe(out, 1, 2);
  putLe(out, quint32(images.size()), 2);
  quint32 offset = 6 + 16 * quint32(images.size());
  for (const auto& [size, png] : images) {
    out.append(char(size >= 256 ? 0 : size));
    out.append(char(size >= 256 ? 0 : size));
    out.append(char(0));  // no palette
    out.append(char(0));
    putLe(out, 1, 2);   // planes
    putLe(out, 32, 2);  // bits per pixel
    putLe(out, quint32(png.size()), 4);
    putLe(out, offset, 4);
    offset += quint32(png.size());
  }
  for (const auto& image : images) out.append(image.second);
  return out;
}

bool write(const QString& path, const QByteArray& bytes) {
  const tq::Status s = tq::assetpack::writeIfChanged(path.toStdString(), {bytes.constData(), std::size_t(bytes.size())});
  if (!s) std::fprintf(stderr, "tq_iconrender: %s\n", s.reason().c_str());
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tq_iconrender <drawing.svg> <out folder>\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "tq_iconrender: %s is not a drawing Qt can read\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  std::vector<std::pair<int, QByteArray>> all, page;
  for (int size : kSizes) {
    const QByteArray png = pngOf(svg, size);
    if (!write(QStringLiteral("%1/%2x%2.png").arg(out).arg(size), png)) return 1;
    all.emplace_back(size, png);
    for (int p : kPageIconSizes)
      if (p == size) page.emplace_back(size, png);
  }
  if (!write(out + QStringLiteral("/icon.ico"), icoOf(all))) return 1;
  if (!write(out + QStringLiteral("/favicon.ico"), icoOf(page))) return 1;
  return 0;
}
