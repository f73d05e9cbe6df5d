#pragma once
// The painted pieces of the chart view: the grid of bars drawn from its store's layouts, and the paper
// it lies on. They paint only when the store says something they show has changed. Main thread.

#include <QPointer>
#include <QQuickPaintedItem>

#include "chartview/chart_view_store.h"

namespace tq::chartview {

class ChartGridItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* store READ storeObject WRITE setStoreObject NOTIFY storeChanged)
 public:
  explicit ChartGridItem(QQuickItem* parent = nullptr);
  QObject* storeObject() const { return store_.data(); }
  void setStoreObject(QObject* store);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void storeChanged();

 private:
  QPointer<ChartViewStore> store_;
};

class ChartPaperItem : public QQuickPaintedItem {
  Q_OBJECT
 public:
  explicit ChartPaperItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
};

// Paints the whole grid of `store` at the painter's origin (the item, exports and tests).
void paintGrid(QPainter& p, const ChartViewStore& store);

}  // namespace tq::chartview
