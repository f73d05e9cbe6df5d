/*
 * Draws a groove's picture by stroking the paths of its SVG asset. drummerOutline finds the asset
 * by groove id, joins its paths and keeps the result in a cache shared by the pictures. The
 * setters only store a value and ask for a repaint, so an asset is first read when a picture is
 * painted.
 */
#include "metronome/drummer_picture.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include "assets/app_assets.h"
#include "kit/svg_path.h"

namespace tq::metronome {

namespace {
// Thinner than an icon's line: a picture carries more strokes in the same box.
constexpr double kStrokeWidth = 1.5;
}  // namespace

QString drummerPictureKey(const QString& grooveId) { return QStringLiteral("/assets/drummers/") + grooveId + ".svg"; }

const QPainterPath& drummerOutline(const QString& grooveId) {
  // The returned reference points into this hash. A later call with a new id may move the entries,
  // so use the outline before calling again.
  static QHash<QString, QPainterPath> read;
  auto it = read.find(grooveId);
  if (it != read.end()) return *it;
  QPainterPath outline;
  if (!grooveId.isEmpty()) {
    auto bytes = assets::appAssetBytes(drummerPictureKey(grooveId).toStdString());
    if (bytes.ok()) {
      const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
      // The word boundary keeps id="..." from being taken for path data.
      static const QRegularExpression pathData(QStringLiteral("\\bd=\"([^\"]*)\""));
      for (auto m = pathData.globalMatch(text); m.hasNext();)
        if (auto path = kit::parseSvgPath(m.next().captured(1))) outline.addPath(*path);
    }
  }
  // Failures are kept too: an empty id or an unreadable asset stores an empty outline, is not
  // tried again, and paints nothing.
  return *read.insert(grooveId, outline);
}

DrummerPicture::DrummerPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void DrummerPicture::setGroove(const QString& groove) {
  if (groove == groove_) return;
  groove_ = groove;
  update();
  Q_EMIT changed();
}

void DrummerPicture::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT changed();
}

void DrummerPicture::paint(QPainter* painter) {
  const QPainterPath& outline = drummerOutline(groove_);
  if (outline.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // The picture is laid out in a 24 by 24 box, fitted to the shorter side and centred. An item of
  // 48 by 72 gives k = 2 and a shift of 0 and 12, and the pen grows with it, from 1.5 to 3.
  const double k = std::min(width(), height()) / 24.0;
  painter->translate((width() - 24 * k) / 2, (height() - 24 * k) / 2);
  painter->scale(k, k);
  painter->strokePath(outline, QPen(color_, kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace tq::metronome
