#pragma once
// The painted pieces of the timeline views. `WaveShape` draws one waveform (the envelope from the
// columns' maxima to their minima, the RMS core over it) from geometry it rebuilds only
// when the peaks, its size, its time range or its gain change; the playhead, loop and markers are
// separate items, so they move without redrawing it. `RulerPaint` draws the ticks and labels of a
// time window. Main thread; painting runs where the scene graph paints.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QQuickPaintedItem>
#include <memory>
#include <vector>

#include "waves/peaks.h"
#include "waves/timeline.h"

namespace tq::waves {

class WavePeaks;

// One waveform over `width` as the bars of its columns: column i of n spans x = i * W / n to
// (i + 1) * W / n, the envelope from its maximum to its minimum and the core from +RMS to -RMS,
// with the middle line at midY and `scale` pixels for full scale. Side by side the bars are the
// closed shape along the maxima and back along the minima, drawn as rectangles because the raster
// engine fills a thousand rectangles some thirty times faster than one spiky polygon.
struct WaveGeometry {
  std::vector<QRectF> envelope, core;
};
void buildWaveGeometry(const std::vector<PeakColumn>& columns, double width, double midY, double scale,
                       WaveGeometry& out);

class WaveShape : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* peaks READ peaksObject WRITE setPeaks NOTIFY peaksChanged)
  Q_PROPERTY(double fromSec READ fromSec WRITE setFromSec NOTIFY rangeChanged)
  Q_PROPERTY(double toSec READ toSec WRITE setToSec NOTIFY rangeChanged)
  Q_PROPERTY(double gain READ gain WRITE setGain NOTIFY rangeChanged)
  // Pixels kept free above and below full scale.
  Q_PROPERTY(double inset READ inset WRITE setInset NOTIFY rangeChanged)
  Q_PROPERTY(QColor envelopeColor READ envelopeColor WRITE setEnvelopeColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor coreColor READ coreColor WRITE setCoreColor NOTIFY colorsChanged)
  Q_PROPERTY(int rebuilds READ rebuilds NOTIFY rebuilt)

 public:
  explicit WaveShape(QQuickItem* parent = nullptr);

  QObject* peaksObject() const;
  void setPeaks(QObject* peaks);
  // For C++ hosts and benchmarks: peaks without a QObject around them.
  void setPeaksData(std::shared_ptr<const DecodedPeaks> peaks);
  double fromSec() const { return fromSec_; }
  void setFromSec(double sec);
  double toSec() const { return toSec_; }
  void setToSec(double sec);
  double gain() const { return gain_; }
  void setGain(double gain);
  double inset() const { return inset_; }
  void setInset(double px);
  QColor envelopeColor() const { return envelope_; }
  void setEnvelopeColor(const QColor& c);
  QColor coreColor() const { return core_; }
  void setCoreColor(const QColor& c);
  // How often the geometry was rebuilt, and the shape painted: neither must follow the playhead.
  int rebuilds() const { return rebuilds_; }
  int paints() const { return paints_; }

  // Rebuilds the geometry now if an input changed; paint() does it otherwise.
  void rebuild();
  const WaveGeometry& geometry() const { return geometry_; }
  void paint(QPainter* painter) override;

 signals:
  void peaksChanged();
  void rangeChanged();
  void colorsChanged();
  void rebuilt();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void invalidate();
  QPointer<WavePeaks> peaksObject_;
  std::shared_ptr<const DecodedPeaks> peaks_;
  double fromSec_ = 0, toSec_ = 0, gain_ = 1, inset_ = 3;
  QColor envelope_ = QColor(130, 130, 140), core_ = QColor(255, 255, 255, 31);
  std::vector<PeakColumn> columns_;
  WaveGeometry geometry_;
  bool dirty_ = true;
  int rebuilds_ = 0, paints_ = 0;
};

// Ticks and labels of a window. `band`: the two-lane view's ruler band (marks 14 px from the top,
// labels at the top, faint grid lines from `gridTop` to the bottom); otherwise the standalone ruler
// (marks at the bottom kept 1 px inside the right edge, labels at the top).
class RulerPaint : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(double viewStartSec READ viewStartSec WRITE setViewStartSec NOTIFY changed)
  Q_PROPERTY(double viewEndSec READ viewEndSec WRITE setViewEndSec NOTIFY changed)
  Q_PROPERTY(bool band READ band WRITE setBand NOTIFY changed)
  Q_PROPERTY(double gridTop READ gridTop WRITE setGridTop NOTIFY changed)
  Q_PROPERTY(QColor markColor MEMBER markColor_ NOTIFY changed)
  Q_PROPERTY(QColor labelColor MEMBER labelColor_ NOTIFY changed)
  Q_PROPERTY(QColor gridColor MEMBER gridColor_ NOTIFY changed)
  Q_PROPERTY(QString fontFamily MEMBER fontFamily_ NOTIFY changed)

 public:
  explicit RulerPaint(QQuickItem* parent = nullptr);
  double viewStartSec() const { return view_.startSec; }
  void setViewStartSec(double s);
  double viewEndSec() const { return view_.endSec; }
  void setViewEndSec(double s);
  bool band() const { return band_; }
  void setBand(bool on);
  double gridTop() const { return gridTop_; }
  void setGridTop(double y);
  void paint(QPainter* painter) override;
  int paints() const { return paints_; }

 signals:
  void changed();

 private:
  TimeWindow view_;
  bool band_ = false;
  double gridTop_ = MTV_RULER_H;
  QColor markColor_ = QColor(130, 130, 140), labelColor_ = QColor(130, 130, 140),
         gridColor_ = QColor(255, 255, 255, 13);
  QString fontFamily_ = QStringLiteral("DejaVu Sans");
  int paints_ = 0;
};

}  // namespace tq::waves
