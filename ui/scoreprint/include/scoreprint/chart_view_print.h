#pragma once
// The chord chart as the chart view shows it, printed: its shown (transposed) bars under the view's
// title, composer, shown key, style and tempo, in the meter of its first bar. Main thread.

#include <QPointer>

#include "scoreprint/chart_print.h"
#include "scoreprint/export_stores.h"

namespace tq::chartview {
class ChartViewStore;
}

namespace tq::scoreprint {

class ChartViewPrintSource : public PrintSource {
  Q_OBJECT
  Q_PROPERTY(QObject* view READ viewObject WRITE setViewObject NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title_ NOTIFY changed)  // empty: the chart's title, else "Chart"
 public:
  using PrintSource::PrintSource;
  QObject* viewObject() const;
  void setViewObject(QObject* view);
  std::optional<PrintDocument> printDocument(const Paper& paper) override;
  // What is printed, without drawing it.
  std::optional<ChartPrintInput> printInput(const Paper& paper) const;
 Q_SIGNALS:
  void changed();

 private:
  QPointer<chartview::ChartViewStore> view_;
  QString title_;
};

}  // namespace tq::scoreprint
