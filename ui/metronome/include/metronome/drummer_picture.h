#pragma once
// The drummer pictures of the built-in grooves: line drawings in the icon set's 24 by 24 box,
// shipped as "/assets/drummers/<groove id>.svg", and the item that draws one tinted, as an icon is.
// Main thread.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>

namespace tq::metronome {

// The asset key of a groove's picture.
QString drummerPictureKey(const QString& grooveId);
// The picture's outline, read and parsed once per groove; empty when the groove has none.
const QPainterPath& drummerOutline(const QString& grooveId);

class DrummerPicture : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString groove READ groove WRITE setGroove NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(bool known READ known NOTIFY changed)
 public:
  explicit DrummerPicture(QQuickItem* parent = nullptr);
  QString groove() const { return groove_; }
  void setGroove(const QString& groove);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool known() const { return !drummerOutline(groove_).isEmpty(); }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  QString groove_;
  QColor color_ = QColor(0xF2, 0xF2, 0xF4);
};

}  // namespace tq::metronome
