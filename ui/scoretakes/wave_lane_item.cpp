/*
 * Draws the waveform strips of recorded takes in two settings: rows with a fixed number of bars,
 * and the systems of an engraved score. The row item groups the recording's ready-made lanes into
 * runs, while the notation item builds a lane for each engraved bar as it paints. Both then turn
 * lanes into shapes with lanePaths and hand these to paintRun. Changes to the recording, the
 * layout or the item's size end in a repaint request, and painting reads the current state afresh.
 */
#include "scoretakes/wave_lane_item.h"

#include <QPainter>
#include <QQmlEngine>
#include <cmath>

#include "engraving/layout.h"
#include "engraving/quick.h"

namespace tq::scoretakes {
namespace {

// The alpha is a fraction of 255 cut down to a whole number: 0.22 gives 56 here, and 0.38 gives 96
// for the dividers.
const QColor kLaneBox(226, 163, 60, static_cast<int>(0.22 * 255));
const QColor kLaneInk(0xB0, 0x78, 0x1E);
const QColor kLaneCore(255, 255, 255, static_cast<int>(0.55 * 255));
const QColor kLaneDivider(26, 20, 12, static_cast<int>(0.38 * 255));

// The order is back to front: the translucent box, the active strip, the envelope, the paler core
// inside it, then the dividers. The pen is cleared first because the previous run may have left
// the divider pen set, which would outline the box.
void paintRun(QPainter& p, const LanePaths& paths, double scale, bool active) {
  p.setPen(Qt::NoPen);
  p.setBrush(kLaneBox);
  p.drawRoundedRect(paths.box, 3 * scale, 3 * scale);
  if (active) p.fillRect(QRectF(paths.box.x(), paths.top, paths.box.width(), std::max(1.0, 2 * scale)), kLaneInk);
  p.fillPath(paths.envelope, kLaneInk);
  p.fillPath(paths.core, kLaneCore);
  QPen divider(kLaneDivider, std::max(1.0, 1.5 * scale));
  p.setPen(divider);
  for (double x : paths.dividersX) p.drawLine(QPointF(x, paths.top), QPointF(x, paths.top + paths.height));
}

// Lanes of neighbouring bars grouped, with the lane looked up by bar.
std::vector<std::vector<const BarLane*>> runsOf(const std::vector<BarLane>& lanes, const std::vector<WaveRun>& runs) {
  std::vector<std::vector<const BarLane*>> out;
  size_t k = 0;
  for (const WaveRun& r : runs) {
    std::vector<const BarLane*> run;
    // Both lists are walked once, in step, so the runs must come in the order of the lanes. A lane
    // with a negative bar is passed over without counting: bars -1, 0, 1, 2 with runs of 2 and 1
    // give {0, 1} and {2}. The pointers lead into `lanes`, which must outlive the result.
    while (k < lanes.size() && static_cast<int>(run.size()) < r.bars) {
      if (lanes[k].bar >= 0) run.push_back(&lanes[k]);
      ++k;
    }
    out.push_back(std::move(run));
  }
  return out;
}

}  // namespace

LanePaths lanePaths(const std::vector<const BarLane*>& run, double x, double y, double barW, double h, double scale) {
  LanePaths out;
  out.top = y;
  out.height = h;
  out.box = QRectF(x, y, barW * static_cast<double>(run.size()), h);
  const double centre = y + h / 2;
  // Full scale stops `scale` short of the box's edge: with h 40 and scale 1 the amplitude is 19,
  // so a peak of 1.0 lies 1 below the top. Very low lanes keep an amplitude of 1.
  const double amp = std::max(1.0, h / 2 - scale);
  std::vector<QPointF> top, bottom, coreTop, coreBottom;
  double colX = x;
  for (size_t b = 0; b < run.size(); ++b) {
    const BarLane& lane = *run[b];
    // The length of `max` sets the column count for the whole bar, so `min` and `rms` must be at
    // least as long.
    const size_t cols = lane.max.size();
    const double barX = x + static_cast<double>(b) * barW;
    if (b > 0) out.dividersX.push_back(barX);
    for (size_t k = 0; k < cols; ++k) {
      colX = barX + static_cast<double>(k) * barW / static_cast<double>(cols);
      // Since y grows downwards, values are subtracted from the centre: a positive maximum goes
      // above it, a negative minimum below.
      top.emplace_back(colX, centre - lane.max[k] * amp);
      bottom.emplace_back(colX, centre - lane.min[k] * amp);
      coreTop.emplace_back(colX, centre - lane.rms[k] * amp);
      coreBottom.emplace_back(colX, centre + lane.rms[k] * amp);
    }
    // Points stand at the left edge of their columns, so the last value is carried on to the end
    // of the run. With a bar 120 wide and 60 columns, the last point is at 118 and this one at
    // 120. Earlier bars need none, as their line runs on to the next bar's first point.
    if (b + 1 == run.size() && cols > 0) {
      const double close = colX + barW / static_cast<double>(cols);
      top.emplace_back(close, top.back().y());
      bottom.emplace_back(close, bottom.back().y());
      coreTop.emplace_back(close, coreTop.back().y());
      coreBottom.emplace_back(close, coreBottom.back().y());
    }
  }
  // Goes along one edge and returns along the other in reverse, so the outline encloses the area
  // between them instead of crossing itself. Without columns the path stays empty.
  auto closed = [](const std::vector<QPointF>& there, const std::vector<QPointF>& back) {
    QPainterPath path;
    if (there.empty()) return path;
    path.moveTo(there.front());
    for (size_t i = 1; i < there.size(); ++i) path.lineTo(there[i]);
    for (auto it = back.rbegin(); it != back.rend(); ++it) path.lineTo(*it);
    path.closeSubpath();
    return path;
  };
  out.envelope = closed(top, bottom);
  out.core = closed(coreTop, coreBottom);
  return out;
}

ScoreWaveLaneItem::ScoreWaveLaneItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  connect(this, &ScoreWaveLaneItem::changed, this, [this] { update(); });
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void ScoreWaveLaneItem::setRecording(QObject* r) {
  auto* rec = qobject_cast<ScoreRecording*>(r);
  // An object of another type casts to null and so clears the recording. Setting the same one
  // again stops here, without a second connection or a needless repaint.
  if (recording_ == rec) return;
  disconnect(lanesConnection_);
  recording_ = rec;
  if (rec) lanesConnection_ = connect(rec, &ScoreRecording::lanesChanged, this, &ScoreWaveLaneItem::changed);
  Q_EMIT changed();
}

int ScoreWaveLaneItem::runCount() const {
  return recording_ ? static_cast<int>(waveRuns(recording_->lanes(), perRow_).size()) : 0;
}

void ScoreWaveLaneItem::paint(QPainter* painter) {
  // Written as !(x > 0) so that a NaN size is turned away too.
  if (!recording_ || !(width() > 0) || !(height() > 0) || !(perRow_ > 0)) return;
  const std::vector<BarLane>& lanes = recording_->lanes();
  if (lanes.empty()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  const BarPlacement place = barLaneX(width(), perRow_, gutter_);
  const double h = LANE_H * scale_;
  const std::vector<WaveRun> runs = waveRuns(lanes, perRow_);
  const auto grouped = runsOf(lanes, runs);
  // Row positions are in the coordinates of the whole score, and the item shows the part from
  // viewTop_ down. With viewTop_ at 500, a lane at 520 is painted at 20.
  painter->translate(0, -viewTop_);
  for (size_t i = 0; i < runs.size(); ++i) {
    const WaveRun& r = runs[i];
    // A row without an entry in rowTops_ falls back to evenly spaced rows.
    const double rowTop = r.row < rowTops_.size() ? rowTops_[r.row].toDouble() : r.row * rowH_;
    const double barsW = r.bars * place.barW;
    if (!(barsW > 0)) continue;
    const double laneTop = rowTop + LANE_TOP * scale_;
    // Skips lanes wholly outside the view; one that is partly visible is still painted.
    if (laneTop + h < viewTop_ || laneTop > viewTop_ + height()) continue;
    paintRun(*painter, lanePaths(grouped[i], place.x(r.col0), laneTop, place.barW, h, scale_), scale_,
             active_);
  }
}

NotationTakeLanesItem::NotationTakeLanesItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  connect(this, &NotationTakeLanesItem::changed, this, [this] { update(); });
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void NotationTakeLanesItem::setRecording(QObject* r) {
  auto* rec = qobject_cast<ScoreRecording*>(r);
  if (recording_ == rec) return;
  disconnect(lanesConnection_);
  recording_ = rec;
  if (rec) lanesConnection_ = connect(rec, &ScoreRecording::lanesChanged, this, &NotationTakeLanesItem::changed);
  Q_EMIT changed();
}

QObject* NotationTakeLanesItem::engravingObject() const { return engraving_; }

void NotationTakeLanesItem::setEngraving(QObject* e) {
  if (engraving_ == e) return;
  disconnect(layoutConnection_);
  engraving_ = e;
  // The connection follows the engraving, so a new layout repaints the lanes. Any other object is
  // stored but not connected, and paint() draws nothing for it.
  if (auto* eng = qobject_cast<engraving::ScoreEngraving*>(e))
    layoutConnection_ = connect(eng, &engraving::ScoreEngraving::laidOut, this, &NotationTakeLanesItem::changed);
  Q_EMIT changed();
}

// The lanes sit under the system's last staff, bar by bar as the engraving placed them, a column for
// every two pixels of each bar; the item covers the system, from its top.
void NotationTakeLanesItem::paint(QPainter* painter) {
  // Reset ahead of the early returns, so a paint that draws nothing leaves 0 rather than the
  // previous count.
  barsDrawn_ = 0;
  auto* eng = qobject_cast<engraving::ScoreEngraving*>(engraving_.data());
  if (!recording_ || !eng || system_ < 0) return;
  const LaneTake* take = recording_->activeLaneTake();
  // Never lay out while painting: the lanes' list would lose the items being painted.
  const engraving::ScoreLayout* layout = take && eng->laidOutNow() ? eng->layout() : nullptr;
  // The system index can lie past the end when a new layout has fewer systems.
  if (!layout || system_ >= static_cast<int>(layout->systems().size())) return;
  const engraving::System& sys = layout->systems()[static_cast<size_t>(system_)];
  painter->setRenderHint(QPainter::Antialiasing, true);
  const double h = LANE_H * scale_;
  const double y = sys.staffBottom() + LANE_TOP * scale_;
  for (const engraving::SystemBar& bar : sys.bars) {
    const auto lane = buildBarLane({.peaks = take->peaks.get(), .map = take->map.get(),
                                    .takeStartSec = take->window.takeStartSec, .durationSec = take->window.durationSec,
                                    .originSec = take->originSec, .colsPerBar = notationLaneColumns(bar.width)},
                                   bar.masterBar);
    if (!lane) continue;
    // Each bar is a run of its own because engraved widths differ, so no dividers are drawn. The
    // paths hold their own points, so the lane need only last for this call.
    paintRun(*painter, lanePaths({&*lane}, bar.x, y, bar.width, h, scale_), scale_, true);
    ++barsDrawn_;
  }
}

void registerScoreTakesTypes() {
  // The static's initialiser runs once, so further calls register nothing again.
  static const bool once = [] {
    const char* uri = "Tarvello.ScoreTakes";
    qmlRegisterType<ScoreRecording>(uri, 1, 0, "ScoreRecording");
    qmlRegisterType<ScoreWaveLaneItem>(uri, 1, 0, "ScoreWaveLane");
    qmlRegisterType<NotationTakeLanesItem>(uri, 1, 0, "NotationTakeLanes");
    qRegisterMetaType<MeasureList>();
    qRegisterMetaType<SynthBridgeHandle>();
    return true;
  }();
  (void)once;
}

}  // namespace tq::scoretakes
