#pragma once
// The slider's C++ side for QML: positions of values along the track and touches turned into
// values with snapping. Main thread.

#include <QObject>
#include <QVariantList>

#include "kit/slider_map.h"

namespace tq::kit {

class SliderModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double min MEMBER min_ NOTIFY rangeChanged)
  Q_PROPERTY(double max MEMBER max_ NOTIFY rangeChanged)
  // Not a number: none.
  Q_PROPERTY(double unity MEMBER unity_ NOTIFY rangeChanged)
  Q_PROPERTY(QVariantList snap MEMBER snap_ NOTIFY rangeChanged)
  Q_PROPERTY(double snapRadius MEMBER snapRadius_ NOTIFY rangeChanged)
 public:
  explicit SliderModel(QObject* parent = nullptr);
  // The x of a value's centre on a track `width` wide.
  Q_INVOKABLE double xOf(double value, double width) const;
  Q_INVOKABLE double ratioOf(double value) const;
  // A touch begins: any caught snapping point is let go.
  Q_INVOKABLE void begin();
  Q_INVOKABLE double valueAt(double x, double width);

 Q_SIGNALS:
  void rangeChanged();

 private:
  SliderRange range() const;
  double min_ = 0, max_ = 1;
  double unity_;
  QVariantList snap_;
  double snapRadius_ = 0;
  std::optional<double> caught_;
};

}  // namespace tq::kit
