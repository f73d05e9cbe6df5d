#pragma once
// The line-icon set: one outline per name in a 24 by 24 box, stroked unless flagged filled, and
// the item that draws one. Main thread for the item; the table is constant.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>
#include <span>

namespace tq::kit {

struct IconRecord {
  const char* name;
  const char* d;
  bool fill = false;
  bool even = false;
};

std::span<const IconRecord> ICONS();
const IconRecord* findIcon(const QString& name);
// The parsed outline, parsed once per name; empty for an unknown name.
const QPainterPath& iconPath(const QString& name);

// Draws the icon named `name` in a square of `size`; an unknown name draws nothing and takes no space.
class IconItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)
  Q_PROPERTY(bool known READ known NOTIFY changed)
 public:
  explicit IconItem(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  double size() const { return size_; }
  void setSize(double size);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  double strokeWidth() const { return strokeWidth_; }
  void setStrokeWidth(double width);
  bool known() const { return findIcon(name_) != nullptr; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  void relayout();
  QString name_;
  double size_ = 24;
  QColor color_ = QColor(0xF2, 0xF2, 0xF4);
  double strokeWidth_ = 1.75;
};

}  // namespace tq::kit
