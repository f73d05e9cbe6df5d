#pragma once
// The notation view's page mode ("Fit page (A4)"): the score laid out on an A4 sheet on screen, two
// bars to a system, the sheet scaled to the viewport and zoomed with Ctrl + wheel (1 to 5 times).
// It lays out the view's own engraving with the print relayout and gives the engraving back as it
// was when the mode ends. Layouts here are immediate, so no queue is needed: a newer request simply
// replaces the page before it is drawn. Main thread; QML "ScorePageFit".

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "scoreprint/fit_a4.h"

namespace tq::scoreprint {

inline constexpr double PAGE_FIT_PX_W = 793.33, PAGE_FIT_PX_H = 1122.67;  // A4 at 96 per inch

struct PageGeometry {
  double unit = 1;  // the page's scale u
  int pageWidth = 0, pageHeight = 0;
  int sideMargin = 0, topMargin = 0;
  double contentWidth = 0;
};
PageGeometry pageGeometry(double viewportWidth, double viewportHeight, double zoom);

class ScorePageFit : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* engraving READ engravingObject WRITE setEngravingObject NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(double zoom READ zoom NOTIFY changed)
  Q_PROPERTY(int pageWidth READ pageWidth NOTIFY changed)
  Q_PROPERTY(int pageHeight READ pageHeight NOTIFY changed)
  Q_PROPERTY(int sideMargin READ sideMargin NOTIFY changed)
  Q_PROPERTY(int topMargin READ topMargin NOTIFY changed)
  Q_PROPERTY(double contentWidth READ contentWidth NOTIFY changed)
 public:
  explicit ScorePageFit(QObject* parent = nullptr);
  ~ScorePageFit() override;

  QObject* engravingObject() const;
  void setEngravingObject(QObject* e);
  bool active() const { return active_; }
  bool busy() const { return busy_; }
  double zoom() const { return zoom_; }
  int pageWidth() const { return geometry_.pageWidth; }
  int pageHeight() const { return geometry_.pageHeight; }
  int sideMargin() const { return geometry_.sideMargin; }
  int topMargin() const { return geometry_.topMargin; }
  double contentWidth() const { return geometry_.contentWidth; }

  // Zoomed in: back to 1; otherwise the mode flips.
  Q_INVOKABLE void toggle();
  // Leaves the mode, laid out with `n` bars per row.
  Q_INVOKABLE void bars(int n);
  Q_INVOKABLE void refresh();
  // The viewport's size; a change lays out again 120 ms after the last one.
  Q_INVOKABLE void setViewport(double width, double height);
  // Ctrl + wheel over the viewport, while active.
  Q_INVOKABLE void wheel(double deltaY);
  void dispose();

 Q_SIGNALS:
  void changed();
  void scrollToTopRequested();
  void failed();

 private:
  void layOut();
  void leave(std::optional<int> barsPerRow);

  QPointer<engraving::ScoreEngraving> engraving_;
  bool active_ = false, busy_ = false, disposed_ = false;
  double zoom_ = 1;
  double viewportW_ = 0, viewportH_ = 0;
  PageGeometry geometry_;
  PrintRestore restore_;
  QTimer resize_;
};

}  // namespace tq::scoreprint
