#pragma once
// The painted pieces of the chart view: the grid of bars drawn from its store's layouts, and the paper
// it lies on. They paint only when the store says something they show has changed. Each covers only
// the window of the chart in view (`viewTop` is its top in the grid or page), so what they hold does
// not grow with the chart. Main thread.

#include <QPointer>
#include <limits>
#include <QQuickPaintedItem>

#include "chartview/chart_view_store.h"

namespace tq::chartview {

class ChartGridItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* store READ storeObject WRITE setStoreObject NOTIFY storeChanged)
  Q_PROPERTY(double viewTop READ viewTop WRITE setViewTop NOTIFY viewChanged)
 public:
  explicit ChartGridItem(QQuickItem* parent = nullptr);
  QObject* storeObject() const { return store_.data(); }
  void setStoreObject(QObject* store);
  double viewTop() const { return viewTop_; }
  void setViewTop(double top);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void storeChanged();
  void viewChanged();

 private:
  QPointer<ChartViewStore> store_;
  double viewTop_ = 0;
};

class ChartPaperItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(double viewTop READ viewTop WRITE setViewTop NOTIFY viewChanged)
  Q_PROPERTY(double pageHeight READ pageHeight WRITE setPageHeight NOTIFY viewChanged)
 public:
  explicit ChartPaperItem(QQuickItem* parent = nullptr);
  double viewTop() const { return viewTop_; }
  void setViewTop(double top);
  // The whole page's height, which the shade is spread over; 0: the item's own.
  double pageHeight() const { return pageHeight_; }
  void setPageHeight(double h);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void viewChanged();

 protected:
  void geometryChange(const QRectF& next, const QRectF& old) override;

 private:
  double viewTop_ = 0, pageHeight_ = 0;
};

// Paints the grid of `store` at the painter's origin (the item, exports and tests): the rows that
// reach into [top, bottom) of the grid, by default all of them.
void paintGrid(QPainter& p, const ChartViewStore& store, double top = 0, double bottom = std::numeric_limits<double>::infinity());

}  // namespace tq::chartview
