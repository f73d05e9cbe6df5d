#pragma once
// `ScoreWaveLane`: the active take's bar lanes drawn under rows of chart bars, one run of
// neighbouring bars at a time (a tinted box, the envelope, the RMS core, the bar dividers). Paths are
// rebuilt only when the lanes or the layout change, never per frame. Lets touches through.
// Also `NotationTakeLanes`, the same lanes under the bars of one system of an engraved score. Main thread.

#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>

#include "scoretakes/score_recording.h"

namespace tq::engraving {
class ScoreEngraving;
}

namespace tq::scoretakes {

struct LanePaths {
  QRectF box;
  QPainterPath envelope, core;
  std::vector<double> dividersX;
  double top = 0, height = 0;
};
// One run of lanes drawn at (x, y) with bars of `barW`, lanes `h` high.
LanePaths lanePaths(const std::vector<const BarLane*>& run, double x, double y, double barW, double h, double scale);

class ScoreWaveLaneItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* recording READ recordingObject WRITE setRecording NOTIFY changed)
  Q_PROPERTY(double perRow MEMBER perRow_ NOTIFY changed)
  Q_PROPERTY(QVariantList rowTops MEMBER rowTops_ NOTIFY changed)
  Q_PROPERTY(double rowH MEMBER rowH_ NOTIFY changed)
  Q_PROPERTY(double scale MEMBER scale_ NOTIFY changed)
  Q_PROPERTY(double gutter MEMBER gutter_ NOTIFY changed)
  Q_PROPERTY(bool active MEMBER active_ NOTIFY changed)
  // The item's top in the rows' frame: it covers only the window of them in view.
  Q_PROPERTY(double viewTop MEMBER viewTop_ NOTIFY changed)
  Q_PROPERTY(int runCount READ runCount NOTIFY changed)

 public:
  explicit ScoreWaveLaneItem(QQuickItem* parent = nullptr);
  QObject* recordingObject() const { return recording_; }
  void setRecording(QObject* r);
  int runCount() const;
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  QPointer<ScoreRecording> recording_;
  QMetaObject::Connection lanesConnection_;
  double perRow_ = 4, rowH_ = 0, scale_ = 1, gutter_ = 0, viewTop_ = 0;
  QVariantList rowTops_;
  bool active_ = true;
};

class NotationTakeLanesItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* recording READ recordingObject WRITE setRecording NOTIFY changed)
  Q_PROPERTY(QObject* engraving READ engravingObject WRITE setEngraving NOTIFY changed)
  Q_PROPERTY(double scale MEMBER scale_ NOTIFY changed)
  Q_PROPERTY(int system MEMBER system_ NOTIFY changed)
  Q_PROPERTY(int barsDrawn READ barsDrawn NOTIFY changed)

 public:
  explicit NotationTakeLanesItem(QQuickItem* parent = nullptr);
  QObject* recordingObject() const { return recording_; }
  void setRecording(QObject* r);
  QObject* engravingObject() const;
  void setEngraving(QObject* e);
  int barsDrawn() const { return barsDrawn_; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  QPointer<ScoreRecording> recording_;
  QPointer<QObject> engraving_;
  QMetaObject::Connection lanesConnection_, layoutConnection_;
  double scale_ = 1;
  int system_ = -1;
  int barsDrawn_ = 0;
};

void registerScoreTakesTypes();

}  // namespace tq::scoretakes
