#pragma once
// The master/detail row of the desktop layout: the list's width from the ratio kept per section,
// while dragging (down to nothing) and on release (folded, or clamped to its bounds). Pure; the QML
// side reads them through `SplitRules`.

#include <QObject>
#include <QVariantMap>
#include <optional>

namespace tq::recording {

inline constexpr double CLOSE_FRACTION = 0.5;

struct RestingWidth {
  double ratio = 0.36, boxW = 0, min = 280, max = 560;
  bool collapsed = false;
};
double restingMasterWidth(const RestingWidth& r);
double liveMasterWidth(double raw, double max);
inline double closeThreshold(double min) { return min * CLOSE_FRACTION; }
struct SplitRelease {
  bool collapsed = false;
  double width = 0;
  std::optional<double> commitRatioWidth;
};
SplitRelease resolveSplitRelease(double live, double min, double max, bool collapsible);

class SplitRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE double resting(double ratio, double boxW, double min, double max, bool collapsed) const {
    return restingMasterWidth({ratio, boxW, min, max, collapsed});
  }
  Q_INVOKABLE double live(double raw, double max) const { return liveMasterWidth(raw, max); }
  // {collapsed, width, commitRatioWidth (or null)}.
  Q_INVOKABLE QVariantMap release(double live, double min, double max, bool collapsible) const;
};

}  // namespace tq::recording
