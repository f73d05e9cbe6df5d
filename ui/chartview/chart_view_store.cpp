/*
 * Holds one open chart and everything the view does with it: loading, transposing, laying out
 * bars, playing and saving. The chart's cells are the source, and rebuildShown derives the
 * measures and meters that layout and playback read. Playback runs either on the piano, stepped
 * frame by frame on the wall clock, or on the band, whose beats are scheduled ahead on the audio
 * clock. stopPlayback ends both and raises playGeneration_, which makes late callbacks from an
 * earlier start harmless. Edits go through applyCells and wait in pending_ until their file is
 * written.
 */
#include "chartview/chart_view_store.h"
#include "scoretakes/score_recording.h"

#include <QQmlEngine>
#include <algorithm>
#include <cmath>

#include "band/mixer.h"
#include "band/styles.h"
#include "bandplay/count_in_run.h"
#include "base/clock.h"
#include "base/disk_full.h"
#include "charts/chart_storage.h"
#include "charts/chord_symbols.h"
#include "charts/key_spelling.h"
#include "charts/meters.h"
#include "chartview/bar_painter.h"
#include "chartview/live_band.h"
#include "foundation/app_files.h"
#include "foundation/timers.h"
#include "metronome/transport.h"
#include "piano/piano_layer.h"
#include "rhythm/count_in_plan.h"
#include "settings/settings_store.h"
#include "webview/key_value_store.h"

namespace tq::chartview {

using namespace tq::charts;

namespace {

constexpr int FRAME_MS = 16;
constexpr double DEFAULT_TEMPO = 120;
// The first note of a chord event is played with the bass velocity, the remaining notes with the
// chord velocity.
constexpr int BASS_VELOCITY = 84, CHORD_VELOCITY = 66;
// Without a count-in the first beat is set this far after the sink's present time, so it can be
// scheduled before it is due.
constexpr double BAND_START_LEAD_SEC = 0.06;

QString feelText(band::FeelChoice feel) {
  switch (feel) {
    case band::FeelChoice::swing: return QStringLiteral("swing");
    case band::FeelChoice::straight: return QStringLiteral("straight");
    default: return QStringLiteral("auto");
  }
}

band::Feel arrangerFeel(band::FeelChoice feel) {
  switch (feel) {
    case band::FeelChoice::swing: return band::Feel::swing;
    case band::FeelChoice::straight: return band::Feel::straight;
    default: return band::Feel::automatic;
  }
}

// The lambdas look up the piano layer when they are called and hold nothing of the store, so the
// port can be copied or replaced freely.
PianoPort programPiano() {
  PianoPort port;
  port.setup = [] {
    auto& layer = piano::PianoLayer::instance();
    return layer.pianoSetup(layer.tuningRefHz());
  };
  // The chords name their program on each note: set on the shared voice, it would stay for the
  // keyboards and MIDI input after the chart.
  port.noteOn = [](int note, int velocity) {
    piano::PianoLayer::instance().pianoNoteOn(note, velocity, piano::GM_ELECTRIC_PIANO);
  };
  port.noteOff = [](int note) { piano::PianoLayer::instance().pianoNoteOff(note); };
  port.release = [] { piano::PianoLayer::instance().cancelPendingPianoNotes(); };
  return port;
}

}  // namespace

// The timers are set up here but started by playback, and just when timerDriven_ is on; otherwise
// something else has to call the frame and pump steps. Preferences are read at once and again when
// setStorage supplies another store.
ChartViewStore::ChartViewStore(QObject* parent)
    : QObject(parent), countInPort_(engineCountInPort()), piano_(programPiano()), band_(engineBandPort()) {
  frameTimer_.setInterval(FRAME_MS);
  connect(&frameTimer_, &QTimer::timeout, this, &ChartViewStore::frame);
  pumpTimer_.setInterval(band::AUDIO_PUMP_MS);
  connect(&pumpTimer_, &QTimer::timeout, this, &ChartViewStore::pump);
  saveTimer_ = foundation::makeQtTimer();
  readPrefs();
}

namespace {
// A single slot shared by all stores in the process, because the view that saves a point and the
// one that takes it are different objects. A newer point replaces the older.
std::optional<ChartResume>& resumePoint() {
  static std::optional<ChartResume> point;
  return point;
}
}  // namespace

ChartResumeBoard& ChartResumeBoard::instance() {
  static ChartResumeBoard board;
  return board;
}

void saveChartResume(const ChartResume& point) {
  // Stored before the signal goes out, since a waiting store takes the point while the signal is
  // being handled.
  resumePoint() = point;
  Q_EMIT ChartResumeBoard::instance().saved();
}
void clearChartResume() { resumePoint().reset(); }
std::optional<int> takeChartResume(const QString& uri, const QString& layoutMode, double nowSec) {
  std::optional<ChartResume>& p = resumePoint();
  // A point for another chart stays in the slot. One for this chart is used up even if the next
  // check turns it down, so it can't start playback later.
  if (!p || p->uri != uri) return std::nullopt;
  const ChartResume point = *p;
  p.reset();
  // The same layout mode means the view wasn't remade by a layout switch, and an old point no
  // longer belongs to the present switch.
  if (point.layoutMode == layoutMode || nowSec - point.atSec > CHART_RESUME_WINDOW_SEC) return std::nullopt;
  return point.bar;
}

// The order matters: leaveResumePoint needs playing_ and currentBar_, which stopPlayback(true)
// clears. The score is released last, after the transport has been told that drums and muting are
// off.
ChartViewStore::~ChartViewStore() {
  disconnect(resumeWait_);
  writePending();
  leaveResumePoint();
  stopPlayback(true);
  // The chart's own sound is no longer gated by its takes' mix.
  if (takesPort_) {
    if (band_ && band_->baseGate) band_->baseGate(1);
    if (transport_) transport_->setScoreBaseMuted(false);
  }
  if (transport_) transport_->releaseScore(this);
}

void ChartViewStore::setStorage(webview::KeyValueStore* storage) {
  storage_ = storage;
  readPrefs();
}
void ChartViewStore::setClock(const Clock* clock) { clock_ = clock; }
void ChartViewStore::setFiles(const foundation::AppFiles* files) { files_ = files; }
void ChartViewStore::setPianoPort(PianoPort port) { piano_ = std::move(port); }
void ChartViewStore::setBandPort(std::optional<BandPort> port) {
  band_ = std::move(port);
  // The new port's voices haven't been prepared, so the next band start has to ask for them again.
  bandPrepared_ = false;
  watchMix();
  Q_EMIT bandChanged();
}
void ChartViewStore::setCountInPort(std::optional<CountInPort> port) {
  // Cancelled before the swap, because the clicks already scheduled have to be withdrawn through
  // the port that made them.
  cancelCountIn();
  countInPort_ = std::move(port);
}
void ChartViewStore::setFrameDriven(bool timerDriven) { timerDriven_ = timerDriven; }
void ChartViewStore::setSaveTimer(std::unique_ptr<foundation::OneShotTimer> timer) {
  if (saveTimer_) saveTimer_->cancel();
  saveTimer_ = std::move(timer);
  // The old timer took its deadline with it, so edits still waiting get a new one.
  if (!pending_.empty()) scheduleSaveTimer();
}

// Seconds on a monotonic clock, so a change to the system's date or time doesn't move playback or
// the resume window.
double ChartViewStore::wallSec() const { return (clock_ ? *clock_ : processClock()).monotonicMs() / 1000.0; }

webview::KeyValueStore& ChartViewStore::prefsStore() const { return storage_ ? *storage_ : webview::localStorage(); }

void ChartViewStore::putPref(const char* key, const QString& value) { (void)prefsStore().set(key, value); }

// Each stored value is checked and ignored when it doesn't parse or lies out of range, which
// leaves the present setting in place: "9" bars per row changes nothing.
void ChartViewStore::readPrefs() {
  webview::KeyValueStore& kv = prefsStore();
  bool ok = false;
  if (auto v = kv.get(CHART_BARS_KEY)) {
    const int n = v->toInt(&ok);
    if (ok && n >= 1 && n <= 8) barsPerRow_ = n;
  }
  if (auto v = kv.get(CHART_BARS_EDIT_KEY)) {
    const int n = v->toInt(&ok);
    if (ok && n >= 1 && n <= 8) barsEdit_ = n;
  }
  if (auto v = kv.get(CHART_BARNUMS_KEY); v && (*v == u"row" || *v == u"all" || *v == u"off")) barNumbers_ = *v;
  if (auto v = kv.get(CHART_FIT_KEY); v && (*v == u"1" || *v == u"0")) fit_ = *v == u"1";
  if (auto v = kv.get(CHART_SCALE_KEY)) {
    const double z = v->toDouble(&ok);
    if (ok && z >= 0.5 && z <= 2.5) zoom_ = z;
  }
  invalidateLayout();
}

// ---- loading ----------------------------------------------------------------------------------

void ChartViewStore::setUri(const QString& uri) {
  if (uri == uri_) return;
  // Edits still pending belong to the chart they were made in.
  writePending();
  leaveResumePoint();  // a view going often loses its chart first
  // Follows leaveResumePoint, which needs the playing state that this call clears, and comes
  // before uri_ changes, so the point names the old chart.
  stopPlayback(true);
  arranger_.reset();
  if (editing_) {
    editing_ = false;
    Q_EMIT editChanged();
  }
  cursorEighth_ = 0;
  uri_ = uri;
  chart_.reset();
  transposition_ = 0;
  startBar_ = 0;
  cursorBar_ = -1;
  cursorShown_ = false;
  loop_.reset();
  // The history holds whole copies of the old chart's cells, and undoing into another chart would
  // overwrite it with them.
  undo_.clear();
  redo_.clear();
  loadState_ = QStringLiteral("loading");
  Q_EMIT uriChanged();
  Q_EMIT positionChanged();
  load();
}

void ChartViewStore::leaveResumePoint() {
  // Saved just while music is sounding: a count-in or a stopped chart isn't carried over to the
  // next view.
  if (playing_ && currentBar_ >= 0 && !madeInMode_.isEmpty() && !uri_.isEmpty())
    saveChartResume({uri_, madeInMode_, currentBar_, wallSec()});
}

void ChartViewStore::setLayoutMode(const QString& mode) {
  if (mode == layoutMode_) return;
  layoutMode_ = mode;
  // The layout the view was made for: a view kept through a switch still counts as of that one.
  if (madeInMode_.isEmpty()) madeInMode_ = mode;
  Q_EMIT uriChanged();
  maybeResume();
}

// Carries playback over when a layout switch replaces the view. The old view may leave its point
// before or after this one has loaded, so a missing point is waited for through the board's
// signal. It needs the layout mode, a loaded chart and an idle player, and is therefore called
// from both setLayoutMode and load.
void ChartViewStore::maybeResume() {
  if (madeInMode_.isEmpty() || !chart_ || barCount() == 0 || playing_ || countingIn_) return;
  const auto bar = takeChartResume(uri_, madeInMode_, wallSec());
  if (!bar) {
    if (!resumeWait_) {
      resumeWaitUntil_ = wallSec() + CHART_RESUME_WINDOW_SEC;
      resumeWait_ = connect(&ChartResumeBoard::instance(), &ChartResumeBoard::saved, this, [this] {
        // The deadline has no timer of its own. It is checked when the next point is saved, and a
        // late one ends the wait.
        if (wallSec() > resumeWaitUntil_) {
          disconnect(resumeWait_);
          return;
        }
        maybeResume();
      });
    }
    return;
  }
  disconnect(resumeWait_);
  // Clamped because the chart may have fewer bars now than when the point was saved.
  startBar_ = std::clamp(*bar, 0, barCount() - 1);
  currentBar_ = startBar_;
  Q_EMIT positionChanged();
  startPlayback();  // at once, without a count-in
}

// Reads the band choices and the chart for uri_. A failure goes through the same steps with no
// chart, so the view still gets its signals and shows an empty grid with the error state.
void ChartViewStore::load() {
  const band::ChartArrangerPrefs prefs = band::loadChartArrangerPrefs(prefsStore(), uri_);
  style_ = prefs.style;
  feel_ = prefs.feel;
  constantEighths_ = prefs.constantEighths;
  extensions_ = prefs.extensions;
  auto text = (files_ ? *files_ : foundation::appFiles()).readAsString(uri_);
  auto chart = text ? readChartFileText(text->toStdString()) : Result<ChartFile>(fail(text.reason()));
  if (chart) {
    chart_ = *chart;
    loadState_ = QStringLiteral("ok");
  } else {
    loadState_ = QStringLiteral("error");
  }
  // Has to come before the style check, which reads the meter_ and grouping_ set there.
  rebuildShown();
  // The chart's own style is suggested only where the band can play it: a swing chart in 7/8 would
  // otherwise name a style and sound the piano.
  if (chart_ && !prefs.stored) {
    const QString suggested = band::styleIdFromChartStyle(chart_->style);
    if (!suggested.isEmpty() && band::styleFitsMeter(suggested, meter_, grouping_)) style_ = suggested;
  }
  publishToTransport();
  Q_EMIT chartChanged();
  Q_EMIT bandChanged();
  Q_EMIT tempoChanged();
  maybeResume();
}

// Derives the shown measures and meters from the cells, and has to follow any change to the cells
// or the transposition. The steps build on each other: meters_ comes from shown_, the cursor's
// clamp reads meters_, and the layout caches go last.
void ChartViewStore::rebuildShown() {
  shown_.clear();
  if (chart_) {
    shown_ = cellsToMeasures(chart_->cells);
    if (transposition_ != 0) {
      // The spelling follows the target key, so all transposed chords use the same choice of
      // sharps or flats.
      const KeySpelling spelling = rootSpelling(transposeKey(chart_->key, transposition_));
      for (ChartMeasure& m : shown_) {
        for (MeasureChord& c : m.chords) c = transposeChord(c, transposition_, spelling);
      }
    }
  }
  meters_ = metersInForce(shown_);
  // The playback meter is the first time signature found in the chart, wherever it stands, or 4/4
  // without one. meters_ above holds the meter bar by bar.
  meter_ = QStringLiteral("4/4");
  grouping_.reset();
  for (const ChartMeasure& m : shown_) {
    if (m.timeSig) {
      meter_ = *m.timeSig;
      break;
    }
  }
  for (const ChartMeasure& m : shown_) {
    if (m.grouping) {
      grouping_ = m.grouping;
      break;
    }
  }
  // An undo or a deleted bar may leave the cursor past the chart's end.
  if (cursorBar_ >= barCount()) cursorBar_ = barCount() - 1;
  // A meter change can shorten the bar under the cursor: eighth 7 of 4/4 becomes 6 in 7/8. An
  // emptied chart leaves cursorBar_ at -1, which is skipped.
  if (cursorBar_ >= 0) cursorEighth_ = std::clamp(cursorEighth_, 0, eighthsAt(cursorBar_) - 1);
  invalidateLayout();
}

QString ChartViewStore::keyText() const { return keyAt(transposition_); }

QString ChartViewStore::keyAt(int semitones) const {
  if (!chart_) return {};
  return fmtNote(semitones ? transposeKey(chart_->key, semitones) : chart_->key);
}

void ChartViewStore::setTransposition(int semitones) {
  semitones = std::clamp(semitones, -11, 11);
  if (semitones == transposition_) return;
  // Passing false keeps currentBar_, so the next start continues from the same bar in the new key.
  stopPlayback(false);
  transposition_ = semitones;
  arranger_.reset();
  rebuildShown();
  Q_EMIT chartChanged();
}

// ---- layout -----------------------------------------------------------------------------------

void ChartViewStore::invalidateLayout() {
  // The caches are refilled on demand by sizing() and layoutOf(). Whatever changes the shown
  // measures, the widths, the scale, the bars per row or edit mode has to end up here, or bars are
  // drawn from old layouts.
  sizing_.reset();
  layouts_.clear();
  endingGroups_.reset();
  Q_EMIT layoutChanged();
  Q_EMIT paintChanged();
}

int ChartViewStore::rowCount() const {
  // Rounds up, so a partly filled row counts: 17 bars at 4 a row give 20 / 4 = 5 rows.
  return shown_.empty() ? 0 : static_cast<int>((shown_.size() + perRow() - 1) / perRow());
}

void ChartViewStore::setBarsPerRow(int bars) {
  bars = std::clamp(bars, 1, 8);
  if (bars == perRow()) return;
  // Narrow edit mode has its own bars-per-row setting, so changing it there leaves the reading
  // view's choice alone.
  if (narrowEdit()) {
    barsEdit_ = bars;
    putPref(CHART_BARS_EDIT_KEY, QString::number(bars));
  } else {
    barsPerRow_ = bars;
    putPref(CHART_BARS_KEY, QString::number(bars));
  }
  invalidateLayout();
}

void ChartViewStore::cycleBarNumbers() {
  barNumbers_ = barNumbers_ == u"row" ? QStringLiteral("all") : barNumbers_ == u"all" ? QStringLiteral("off") : QStringLiteral("row");
  putPref(CHART_BARNUMS_KEY, barNumbers_);
  invalidateLayout();
}

void ChartViewStore::setGridWidth(double width) {
  // Tiny differences are ignored, so rounding in the layout doesn't throw away the cached bars.
  if (std::abs(width - gridWidth_) < 0.01) return;
  gridWidth_ = width;
  invalidateLayout();
  // A window resize: the band looks further ahead for a while.
  if (arranger_ && playing_) pump();
}
void ChartViewStore::setViewWidth(double width) {
  if (std::abs(width - viewWidth_) < 0.01) return;
  viewWidth_ = width;
  invalidateLayout();
}
void ChartViewStore::setScrollHeight(double height) {
  if (std::abs(height - scrollHeight_) < 0.01) return;
  scrollHeight_ = height;
  // The height affects the layout through the fitted scale; with a fixed zoom the caches stay
  // good.
  if (fit_) invalidateLayout();
}
void ChartViewStore::setGridTop(double top) {
  if (std::abs(top - gridTop_) < 0.01) return;
  gridTop_ = top;
  if (fit_) invalidateLayout();
}

double ChartViewStore::scale() const {
  if (!fit_) return zoom_;
  const int rows = rowCount();
  if (rows == 0 || scrollHeight_ <= 0) return 1;
  // Shares the height left below the grid's top, less 48, among the rows: if the rows need 1600 at
  // full size and 800 is free, the scale is 0.5. It doesn't go above 1 or below 0.35, so a very
  // long chart can still be taller than the window.
  return std::clamp((scrollHeight_ - gridTop_ - 48) / (rows * CHART_ROW_FULL), 0.35, 1.0);
}

void ChartViewStore::setZoom(double zoom) {
  // Snaps to steps of 0.02: 1.237 * 50 rounds to 62, which gives 1.24.
  zoom = std::clamp(std::round(zoom * 50) / 50, 0.5, 2.5);
  if (fit_) {
    fit_ = false;
    putPref(CHART_FIT_KEY, QStringLiteral("0"));
  }
  // The zoom may be unchanged while fit was just turned off. scale() then switches from the fitted
  // value to zoom_, so the layout still has to be redone.
  if (std::abs(zoom - zoom_) < 1e-9) {
    invalidateLayout();
    return;
  }
  zoom_ = zoom;
  putPref(CHART_SCALE_KEY, QString::number(zoom));
  invalidateLayout();
}

void ChartViewStore::setFit(bool on) {
  if (on == fit_) return;
  fit_ = on;
  putPref(CHART_FIT_KEY, on ? QStringLiteral("1") : QStringLiteral("0"));
  invalidateLayout();
  // The fitted chart is shown from its top. zoom_ keeps its value and applies again once fit is
  // turned off.
  if (on) {
    scrollTarget_ = 0;
    Q_EMIT scrollRequested();
  }
}

// One time signature anywhere reserves the column for the whole chart, which keeps the bars of all
// rows aligned.
double ChartViewStore::timeSigColumn() const {
  const bool any = std::any_of(shown_.begin(), shown_.end(), [](const ChartMeasure& m) { return m.timeSig.has_value(); });
  return any ? CHART_TS_COLUMN * scale() : 0;
}

double ChartViewStore::barWidth() const {
  // 0 means the width isn't known yet; barAt tests for it before dividing.
  if (gridWidth_ <= 0) return 0;
  return std::max(0.0, (gridWidth_ - timeSigColumn()) / perRow());
}

double ChartViewStore::gridHeight() const { return CHART_GRID_PAD * scale() + rowCount() * rowPitch(); }

QPointF ChartViewStore::barOrigin(int bar) const {
  // With 4 bars a row, bar 9 is in row 2, column 1. barAt is the reverse of this, so the two have
  // to change together.
  const int row = bar / perRow(), col = bar % perRow();
  return QPointF(timeSigColumn() + col * barWidth(), CHART_GRID_PAD * scale() + row * rowPitch());
}

int ChartViewStore::eighthsAt(int bar) const {
  // A bar outside the chart counts as 4/4 with 8 eighths, so callers needn't check the index
  // first.
  if (bar < 0 || bar >= static_cast<int>(meters_.size())) return 8;
  return eighthsOfMeter(meters_[static_cast<size_t>(bar)]);
}

// Lists the eighths of a bar that are beats, in ascending order and without duplicates.
std::vector<int> ChartViewStore::beatEighthsAt(int bar) const {
  std::vector<int> out;
  if (bar < 0 || bar >= static_cast<int>(meters_.size())) return out;
  const QString& meter = meters_[static_cast<size_t>(bar)];
  const int eighths = eighthsOfMeter(meter);
  const auto& grouping = shown_[static_cast<size_t>(bar)].grouping;
  // The bar's own grouping wins over the chart's. Group starts come in quarters and are doubled
  // into eighths, so a group at quarter 2 marks eighth 4.
  for (const BeatGroup& g : barGroups(meter, grouping ? grouping : grouping_)) {
    const int at = static_cast<int>(std::lround(g.at * 2));
    if (at >= 0 && at < eighths && (out.empty() || out.back() != at)) out.push_back(at);
  }
  // Quarter meters beat on every quarter whatever their groups.
  if (parseTimeSig(meter).den <= 4)
    for (int e = 0; e < eighths; e += std::max(1, 8 / std::max(1, parseTimeSig(meter).den)))
      if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  // The loop above appends the beats that no group start had marked, so the list can be out of
  // order until now.
  std::sort(out.begin(), out.end());
  return out;
}

// Works out the chord size for the chart as a whole, not bar by bar, and keeps it until
// invalidateLayout drops it. computeLayout depends on it for each bar.
const ChordSizing& ChartViewStore::sizing() const {
  if (!sizing_) {
    ChordSizingInput in;
    in.measures = &shown_;
    in.barW = barWidth();
    in.scale = scale();
    in.base = (viewWidth_ >= CHART_WIDE_MIN_W ? CHART_BASE_WIDE : CHART_BASE_NARROW) * scale();
    in.editing = editing_;
    in.eighthsAt = [this](int i) { return eighthsAt(i); };
    in.timeSigOutsideAt = [this](int i) { return timeSigColumn() > 0 && i % perRow() == 0; };
    in.isLastAt = [this](int i) { return i % perRow() == perRow() - 1 || i + 1 == barCount(); };
    sizing_ = chartChordSizing(in);
  }
  return *sizing_;
}

// Bars are laid out when first asked for. Use the returned reference at once: invalidateLayout, or
// a later call that finds the cache full, clears the map it points into.
const BarLayout& ChartViewStore::layoutOf(int bar) const {
  // Ending groups span several bars, so they are found once for the chart. Comparing the bar count
  // also catches measures that were replaced by a longer or shorter list.
  if (!endingGroups_ || layoutsOf_ != shown_.size()) {
    layouts_.clear();
    endingGroups_ = endingGroups(shown_);
    layoutsOf_ = shown_.size();
  }
  auto it = layouts_.find(bar);
  if (it != layouts_.end()) return it->second;
  // About two screens of bars at the smallest zoom; past that the ones kept are dropped and made anew.
  constexpr std::size_t kKeptLayouts = 2048;
  if (layouts_.size() >= kKeptLayouts) layouts_.clear();
  return layouts_.emplace(bar, computeLayout(bar, *endingGroups_)).first->second;
}

BarLayout ChartViewStore::computeLayout(int bar, const std::vector<EndingGroup>& groups) const {
  const ChartMeasure& m = shown_[static_cast<size_t>(bar)];
  BarLayoutInput in;
  in.measure = &m;
  in.width = barWidth();
  in.s = scale();
  in.rowHeight = BAR_ROW_H * scale();
  const ChordSizing& sz = sizing();
  in.chordSize = sz.size;
  for (const EndingGroup& g : groups) {
    if (bar >= g.start && bar <= g.end) in.ending = g;
  }
  in.index = bar;
  const bool rowStart = bar % perRow() == 0;
  if (barNumbers_ == u"all" || (barNumbers_ == u"row" && rowStart)) in.barNumber = bar + 1;
  in.timeSigOutside = timeSigColumn() > 0 && rowStart;
  in.isLast = bar % perRow() == perRow() - 1 || bar + 1 == barCount();
  in.chordEighths = chordEighths(m);
  // Placing chords at their written eighths needs both the positions in this bar and a sizing that
  // found room for them.
  in.atPositions = in.chordEighths.has_value() && sz.positions[static_cast<size_t>(bar)];
  in.eighths = eighthsAt(bar);
  // In edit mode an empty bar is its grid of slots, not a repeat sign.
  in.editing = editing_;
  in.twoBar = editing_ ? TwoBarRole::none : twoBarRoleAt(shown_, bar, perRow());
  return barLayout(in);
}

// Finds the bar under a point, or -1. The column is clamped, so a point in the time signature
// column belongs to the row's first bar. Space below a bar belongs to its row, and the empty
// places after the last bar give -1.
int ChartViewStore::barAt(double x, double y) const {
  const double barW = barWidth();
  if (barW <= 0 || shown_.empty()) return -1;
  const double top = CHART_GRID_PAD * scale();
  if (y < top) return -1;
  const int row = static_cast<int>((y - top) / rowPitch());
  const int col = std::clamp(static_cast<int>((x - timeSigColumn()) / barW), 0, perRow() - 1);
  const int bar = row * perRow() + col;
  return bar >= 0 && bar < barCount() ? bar : -1;
}

QVariantMap ChartViewStore::barRect(int bar) const {
  if (bar < 0 || bar >= barCount()) return {};
  const QPointF o = barOrigin(bar);
  return {{"x", o.x()}, {"y", o.y()}, {"width", barWidth()}, {"height", BAR_ROW_H * scale()}};
}

// ---- band choices and tempo -------------------------------------------------------------------

QString ChartViewStore::styleLabel() const {
  if (!style_) return QStringLiteral("Piano only");
  const band::Style* s = band::styleById(*style_);
  // A stored id that no known style has is shown as it stands.
  return s ? QString::fromUtf8(s->label) : *style_;
}

bool ChartViewStore::styleFits() const { return band::styleFitsMeter(style_, meter_, grouping_); }

QString ChartViewStore::heardStyleLabel() const { return bandActive() ? styleLabel() : QStringLiteral("Piano only"); }

// Decides between band and piano when playback starts. A style that doesn't fit the meter stays
// chosen but isn't heard, which is why heardStyleLabel can differ from styleLabel.
bool ChartViewStore::bandActive() const { return style_.has_value() && styleFits() && band_.has_value(); }

QVariantList ChartViewStore::styles() const {
  QVariantList out;
  // The empty id stands for no style, and setStyle turns it back into none.
  out << QVariantMap{{"id", QString()}, {"label", QStringLiteral("Piano only")}};
  for (const band::Style& s : band::STYLES()) out << QVariantMap{{"id", QString::fromUtf8(s.id)}, {"label", QString::fromUtf8(s.label)}};
  return out;
}

void ChartViewStore::setStyle(const QString& styleId) {
  std::optional<QString> next = styleId.isEmpty() ? std::nullopt : std::optional<QString>(styleId);
  if (next == style_) return;
  style_ = next;
  saveBandChoices();
}

void ChartViewStore::setFeel(const QString& feel) {
  const band::FeelChoice next = feel == u"swing"      ? band::FeelChoice::swing
                                : feel == u"straight" ? band::FeelChoice::straight
                                                      : band::FeelChoice::automatic;
  if (next == feel_) return;
  feel_ = next;
  saveBandChoices();
}

void ChartViewStore::setConstantEighths(bool on) {
  if (on == constantEighths_) return;
  constantEighths_ = on;
  saveBandChoices();
}

void ChartViewStore::setExtensions(bool on) {
  if (on == extensions_) return;
  extensions_ = on;
  saveBandChoices();
}

// Stores the choices under this chart's uri_ and restarts a running performance. The arranger
// isn't dropped here, because its key in startBand includes these choices and a changed key builds
// a new one.
void ChartViewStore::saveBandChoices() {
  band::ChartArrangerPrefs prefs;
  prefs.style = style_;
  prefs.feel = feel_;
  prefs.constantEighths = constantEighths_;
  prefs.extensions = extensions_;
  band::saveChartArrangerPrefs(prefsStore(), uri_, prefs);
  Q_EMIT bandChanged();
  restartIfPlaying();
}

QString ChartViewStore::feel() const { return feelText(feel_); }
band::Feel ChartViewStore::bandFeel() const { return arrangerFeel(feel_); }

int ChartViewStore::beatsPerBar() const { return parseTimeSig(meter_).num; }
int ChartViewStore::noteValue() const { return parseTimeSig(meter_).den; }

QString ChartViewStore::suggestedStyle() const { return chart_ ? band::styleIdFromChartStyle(chart_->style) : QString(); }

QString ChartViewStore::groupingText() const {
  QStringList parts;
  if (grouping_) {
    for (int g : *grouping_) parts << QString::number(g);
  }
  return parts.join(u'+');
}

// ---- the metronome's phase --------------------------------------------------------------------

double ChartViewStore::audioNow() const {
  // The band's sink and the count-in port are asked in this order, and 0 is returned when neither
  // has a clock.
  if (band_ && band_->sink) return band_->sink->now();
  return countInPort_ && countInPort_->now ? countInPort_->now() : 0;
}

// Records the latest beat for the metronome. frameClock tells which clock the time belongs to: the
// wall clock for the piano, the audio clock for the band and the count-in. The first beat after a
// start also realigns a metronome that is already running.
void ChartViewStore::noteBeat(double at, int beatInBar, bool frameClock) {
  lastBeat_ = band::ChartBeatPhase{at, beatInBar, beatSec(), frameClock};
  if (!firstBeatNoted_) {
    firstBeatNoted_ = true;
    if (transport_) transport_->realignMetronomeToChart();
  }
}

void ChartViewStore::installPhaseSource() {
  // The transport keeps this callback and may outlive the store, so it holds a guarded pointer and
  // answers with nothing once the store is gone.
  QPointer<ChartViewStore> self(this);
  transport_->setChartPhaseSource([self]() -> std::optional<metronome::ChartPhase> {
    if (!self || !self->lastBeat_ || !(self->playing_ || self->countingIn_)) return std::nullopt;
    // The present time has to come from the same clock as the recorded beat, as the two clocks
    // have unrelated zero points.
    const double now = self->lastBeat_->frameClock ? self->wallSec() : self->audioNow();
    const auto next = band::nextBeatPhase(self->lastBeat_, now, parseTimeSig(self->meter_).num);
    if (!next) return std::nullopt;
    return metronome::ChartPhase{next->at, next->frameClock, next->delaySec, next->startBeatInBar};
  });
}

// The transport's tempo comes first, then one set here without a transport, then the chart's own,
// then 120. It is asked again at each use, so playback follows tempo changes as it goes.
double ChartViewStore::tempo() const {
  if (transport_ && transport_->bpm() > 0) return transport_->bpm();
  if (ownTempo_) return *ownTempo_;
  return chart_ && chart_->bpm && *chart_->bpm > 0 ? *chart_->bpm : DEFAULT_TEMPO;
}

void ChartViewStore::setTempo(double bpm) {
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(bpm > 0)) return;
  if (transport_) {
    // The chart's own tempo, put there by publishToTransport, is withdrawn before the user's is
    // set.
    transport_->setScoreBpm(std::nullopt);
    transport_->setMetronome(QVariantMap{{QStringLiteral("bpm"), bpm}});
  } else {
    ownTempo_ = bpm;
  }
  Q_EMIT tempoChanged();
}

QString ChartViewStore::chartFont() const {
  installChartFont();
  return chartFontFamily();
}

QObject* ChartViewStore::transportObject() const { return transport_.data(); }

void ChartViewStore::setTransportObject(QObject* transport) {
  auto* t = qobject_cast<metronome::TransportStore*>(transport);
  if (t == transport_) return;
  if (transport_) {
    disconnect(transport_, nullptr, this, nullptr);
    // The old transport is released before the new one is claimed, so the chart doesn't stay
    // registered with both.
    transport_->releaseScore(this);
  }
  transport_ = t;
  if (transport_) {
    connect(transport_, &metronome::TransportStore::changed, this, &ChartViewStore::tempoChanged);
    // The count-in's clicks are the metronome's sounds, which load only once asked for.
    transport_->prepareClicks();
  }
  // The transport may arrive after the chart was read.
  publishToTransport();
  Q_EMIT tempoChanged();
}

// Claims the transport's score for this store and hands over meter, grouping and tempo. It does
// nothing until both transport and chart are there, so it is called from whichever of them arrives
// last.
void ChartViewStore::publishToTransport() {
  if (!transport_ || !chart_) return;
  const TimeSig sig = parseTimeSig(meter_);
  transport_->claimScore(this);
  transport_->setScoreTimeSig(metronome::ScoreTimeSig{sig.num, sig.den, grouping_});
  transport_->setScoreBpm(chart_->bpm && *chart_->bpm > 0 ? chart_->bpm : std::nullopt);
  installPhaseSource();
}

QObject* ChartViewStore::settingsObject() const { return settings_.data(); }

void ChartViewStore::setSettingsObject(QObject* settings) {
  auto* s = qobject_cast<settings::SettingsStore*>(settings);
  if (s == settings_) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = s;
  if (settings_) {
    // With a settings object the count-in length is a copy of its value, kept current by the
    // signal. setCountInBars then writes to the settings instead of to this field.
    countInBars_ = settings_->recordCountInBars();
    connect(settings_, &settings::SettingsStore::recordCountInChanged, this, [this] {
      countInBars_ = settings_->recordCountInBars();
      Q_EMIT playChanged();
    });
  }
  Q_EMIT playChanged();
}

void ChartViewStore::setCountInBars(int bars) {
  bars = std::clamp(bars, 0, 2);
  if (settings_) {
    // The store answers with its change signal; a refused write leaves the chip as it was.
    (void)settings_->setRecordCountInBars(bars);
    return;
  }
  if (bars == countInBars_) return;
  countInBars_ = bars;
  Q_EMIT playChanged();
}

// ---- bars, loop, cursor -----------------------------------------------------------------------

void ChartViewStore::setCurrentBar(int bar) {
  // Playback calls this frame after frame, and the early return limits signals and scrolling to
  // real bar changes.
  if (bar == currentBar_) return;
  currentBar_ = bar;
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  if (bar >= 0 && playing_) scrollToBar(bar);
}

void ChartViewStore::scrollToBar(int bar) {
  if (fit_ || bar < 0) return;
  const double rowTop = gridTop_ + barOrigin(bar).y();
  scrollTarget_ = std::max(0.0, rowTop - CHART_SCROLL_ROW_MARGIN);
  Q_EMIT scrollRequested();
}

// Starts over from the tapped bar: the loop goes, and start, cursor and current bar all move
// there. A running performance restarts from it at once, without a count-in.
void ChartViewStore::tapBar(int bar) {
  if (bar < 0 || bar >= barCount()) return;
  loop_.reset();
  startBar_ = bar;
  cursorBar_ = bar;
  cursorShown_ = false;
  currentBar_ = bar;
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  restartIfPlaying();
}

void ChartViewStore::setLoop(int first, int last) {
  if (first < 0 || last < 0 || first >= barCount() || last >= barCount()) return;
  // The ends may be given in either order; from here on first is not above second, which the range
  // tests elsewhere rely on.
  if (first > last) std::swap(first, last);
  loop_ = std::make_pair(first, last);
  currentBar_ = first;
  startBar_ = first;
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  arranger_.reset();
  restartIfPlaying();
}

void ChartViewStore::clearLoop() {
  if (!loop_) return;
  loop_.reset();
  arranger_.reset();
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  restartIfPlaying();
}

void ChartViewStore::stepBar(int delta) {
  if (barCount() == 0) return;
  // Steps from the cursor if there is one. While the chart plays, this moves the cursor and the
  // next start, but the sounding bar goes on undisturbed.
  const int from = cursorBar_ >= 0 ? cursorBar_ : startBar_;
  cursorBar_ = std::clamp(from + delta, 0, barCount() - 1);
  cursorShown_ = true;
  startBar_ = cursorBar_;
  if (!playing_ && !countingIn_) currentBar_ = cursorBar_;
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  scrollToBar(cursorBar_);
}

void ChartViewStore::stepRow(int delta) { stepBar(delta * perRow()); }

// ---- playback ---------------------------------------------------------------------------------

void ChartViewStore::togglePlay() {
  if (barCount() == 0) return;
  // A recording in progress must not be cut off or restarted by the play key.
  if (takesPort_ && takesPort_->recording && takesPort_->recording()) return;
  if (playing_ || countingIn_) {
    stopPlayback(false);
    return;
  }
  // Stopping from here keeps currentBar_, so the next press continues from that bar. After stop()
  // it is -1, and the loop's first bar or startBar_ is used instead.
  const bool inside = currentBar_ >= 0 && currentBar_ < barCount();
  if (!inside) currentBar_ = loop_ ? loop_->first : startBar_;
  if (countInBars_ > 0 && countInPort_ && countInPort_->now) {
    startCountIn();
  } else {
    startPlayback();
  }
}

// Counts in on the audio clock and fixes the musical zero in advance, so the music starts at that
// moment however late the callback arrives.
void ChartViewStore::startCountIn() {
  const TimeSig sig = parseTimeSig(meter_);
  const double now = countInPort_->now();
  const rhythm::CountInPlan plan = rhythm::standardCountInPlan(
      {.bars = double(countInBars_), .beatsPerBar = double(sig.num), .secPerBeat = beatSec(), .startAt = now + CHART_COUNT_IN_LEAD_SEC});
  countingIn_ = true;
  // The same moment is kept on two clocks, for the band and for the piano: with audio time 10,
  // zero at 14 and wall time 200, the piano waits until 204.
  anchorAudio_ = plan.zeroTime;
  holdUntilWall_ = wallSec() + (plan.zeroTime - now);
  // The metronome clicks in phase with bar one.
  lastBeat_ = band::ChartBeatPhase{plan.zeroTime, 0, beatSec(), false};
  if (transport_) transport_->realignMetronomeToChart();
  Q_EMIT playChanged();
  const int generation = ++playGeneration_;
  bandplay::CountInHooks hooks;
  hooks.clickAt = countInPort_->clickAt;
  hooks.nowSec = countInPort_->now;
  hooks.makeTimer = countInPort_->makeTimer;
  hooks.onGo = [this, generation] {
    // Any stop or new start raises playGeneration_, so a count-in that was overtaken can't start
    // the music.
    if (generation != playGeneration_) return;
    startPlayback();
  };
  hooks.onEnd = [this] {
    countingIn_ = false;
    Q_EMIT playChanged();
  };
  countIn_ = bandplay::runStandardCountIn(plan, std::move(hooks));
}

void ChartViewStore::cancelCountIn() {
  if (!countIn_) return;
  const bool wasRunning = countIn_->running();
  countIn_->cancel();
  countIn_.reset();
  // Clicks scheduled ahead would still sound after the run is cancelled, so they are withdrawn
  // separately.
  if (wasRunning && countInPort_ && countInPort_->clickCancel) countInPort_->clickCancel();
}

void ChartViewStore::stop() {
  // A deliberate stop also gives up any pending resume, so a saved point can't start the chart
  // again.
  disconnect(resumeWait_);
  clearChartResume();
  stopPlayback(true);
  scrollTarget_ = startBar_ == 0 ? 0 : std::max(0.0, gridTop_ + barOrigin(startBar_).y() - CHART_SCROLL_ROW_MARGIN);
  Q_EMIT scrollRequested();
}

void ChartViewStore::restartIfPlaying() {
  // Just a sounding chart is restarted. A count-in goes on and picks up the changed settings when
  // it reaches startPlayback.
  if (!playing_) return;
  stopPlayback(false);
  startPlayback();
}

// Chooses band or piano and starts from currentBar_. When the band's voices aren't ready it
// returns early with loadingTrack_ set, and the callback finishes the start.
void ChartViewStore::startPlayback() {
  ++playGeneration_;
  firstBeatNoted_ = false;
  pianoBeat_ = -1;
  if (transport_) transport_->setArrangerDrumsActive(false);
  if (bandActive()) {
    if (band_->holdClock) band_->holdClock(true);
    if (!bandPrepared_ && band_->prepare) {
      loadingTrack_ = true;
      Q_EMIT playChanged();
      const int generation = playGeneration_;
      QPointer<ChartViewStore> self(this);
      band_->prepare([self, generation](bool ok) {
        // The answer may come after the store is gone or after another start or stop; either makes
        // it out of date.
        if (!self || generation != self->playGeneration_) return;
        self->loadingTrack_ = false;
        self->bandPrepared_ = ok;
        if (!ok) {
          // No band voices: the chart goes on with the piano.
          self->style_.reset();
          // The style is cleared in memory without saveBandChoices, so the stored choice is still
          // there at the next load.
          Q_EMIT self->bandChanged();
          self->startPiano();
        } else {
          Q_EMIT self->voicesPrepared();
          self->startBand();
        }
        Q_EMIT self->playChanged();
      });
      return;
    }
    startBand();
  } else {
    startPiano();
  }
}

// Ends whatever is under way, be it a count-in, loading, piano or band, and can be called when
// idle. With clearCurrent false the bar is kept, which is how pausing and restarting find their
// place.
void ChartViewStore::stopPlayback(bool clearCurrent) {
  // Raised first, so callbacks that arrive from here on are already out of date.
  ++playGeneration_;
  const bool was = playing_ || countingIn_ || loadingTrack_;
  stopTakes();
  cancelCountIn();
  // The count-in's zero applies to a single start. Left in place, a restart would measure from a
  // moment long past and skip beats.
  anchorAudio_.reset();
  holdUntilWall_.reset();
  frameTimer_.stop();
  pumpTimer_.stop();
  if (arranger_) arranger_->stop();
  if (band_ && band_->sink) band_->sink->allOff();
  // Notes held by the piano get their own note-off, since the sink's allOff is for the band.
  for (int note : held_) {
    if (piano_.noteOff) piano_.noteOff(note);
  }
  held_.clear();
  if (piano_.release) piano_.release();
  if (transport_) transport_->setArrangerDrumsActive(false);
  playing_ = countingIn_ = loadingTrack_ = false;
  if (clearCurrent) {
    currentBar_ = -1;
    Q_EMIT positionChanged();
    Q_EMIT paintChanged();
  }
  if (was) Q_EMIT playChanged();
}

void ChartViewStore::startPiano() {
  if (piano_.setup) piano_.setup();
  // A loop names written bars, so repeats aren't expanded then and the bars lie in written order.
  // The form is rebuilt at each start, so it needs no resetting after edits.
  form_ = pianoForm(shown_, !loop_.has_value(), extensions_ ? Extensions::on : Extensions::off);
  if (form_.bars.empty()) return;
  int at = formIndexOf(form_, std::max(0, currentBar_));
  if (loop_) {
    const int bar = form_.bars[static_cast<size_t>(at)].measure;
    // A current bar outside the loop starts at the loop's first bar.
    if (bar < loop_->first || bar > loop_->second) at = formIndexOf(form_, loop_->first);
  }
  posQ_ = form_.bars[static_cast<size_t>(at)].startQ;
  // -1 means that no frame has run in this position yet, so pianoFrame enters the bar afresh and
  // doesn't advance time.
  formBar_ = -1;
  nextEvent_ = 0;
  lastFrameSec_ = wallSec();
  playing_ = true;
  bandMode_ = false;
  Q_EMIT playChanged();
  // The first frame runs at once, so the opening chord doesn't wait for the timer. It can also
  // reach the end and stop, hence the check that follows.
  pianoFrame();
  if (!playing_) return;
  startTakes();
  if (timerDriven_) frameTimer_.start();
}

void ChartViewStore::pianoFrame() {
  const double now = wallSec();
  bool fromZero = false;
  if (holdUntilWall_) {
    // After a count-in the position waits for the musical zero.
    if (now < *holdUntilWall_) {
      lastFrameSec_ = now;
      return;
    }
    // Time counts from the zero, not from the last frame: with zero at 204.00 and a frame at
    // 204.01, the position moves on by 0.01 s and the start isn't late.
    lastFrameSec_ = std::max(lastFrameSec_, *holdUntilWall_);
    holdUntilWall_.reset();
    fromZero = true;
  }
  const double dt = std::max(0.0, now - lastFrameSec_);
  lastFrameSec_ = now;
  // The position is built up frame by frame, so a tempo change affects the time to come and
  // doesn't make it jump. At 120, 16 ms add 0.032 quarters.
  if (formBar_ >= 0 || fromZero) posQ_ += dt * tempo() / 60.0;
  if (loop_) {
    const int first = formIndexOf(form_, loop_->first), last = formIndexOf(form_, loop_->second);
    const double a = form_.bars[static_cast<size_t>(first)].startQ;
    const double b = form_.bars[static_cast<size_t>(last)].startQ + form_.bars[static_cast<size_t>(last)].lengthQ;
    if (posQ_ >= b && b > a) {
      // The overshoot is kept: in a loop from 8 to 16, position 16.3 becomes 8.3. formBar_ is
      // reset so the bar is entered anew, without which a one-bar loop would play its chords just
      // once.
      posQ_ = a + std::fmod(posQ_ - a, b - a);
      formBar_ = -1;
    }
  }
  if (posQ_ >= form_.totalQ) {
    // The piano plays the form once and stops at its end, while the band goes round again in
    // pump().
    stopPlayback(true);
    return;
  }
  // The search starts from the bar of the last frame, so it usually takes no step or one. The tiny
  // tolerance keeps rounding from holding a bar back by a frame.
  int bar = formBar_ < 0 ? 0 : formBar_;
  while (bar + 1 < static_cast<int>(form_.bars.size()) && form_.bars[static_cast<size_t>(bar + 1)].startQ <= posQ_ + 1e-9) ++bar;
  while (bar > 0 && form_.bars[static_cast<size_t>(bar)].startQ > posQ_ + 1e-9) --bar;
  const PianoBar& pb = form_.bars[static_cast<size_t>(bar)];
  {
    const double beatQ = 4.0 / parseTimeSig(meter_).den;
    const int beat = static_cast<int>(std::floor((posQ_ - pb.startQ) / beatQ + 1e-9));
    // Bar and beat in one number, distinct as long as a bar has fewer than 64 beats. A change
    // means that a new beat has begun.
    const int key = bar * 64 + beat;
    if (key != pianoBeat_) {
      pianoBeat_ = key;
      // A frame notices a beat a little late, so its time is worked back: 0.05 quarters past the
      // beat at 120 is 25 ms ago.
      noteBeat(now - (posQ_ - pb.startQ - beat * beatQ) * 60.0 / tempo(), beat, true);
    }
  }
  if (bar != formBar_) {
    formBar_ = bar;
    nextEvent_ = 0;
    // Events before the position in the bar where playback starts are passed over, the last one played.
    while (nextEvent_ + 1 < static_cast<int>(pb.events.size()) &&
           pb.startQ + pb.events[static_cast<size_t>(nextEvent_ + 1)].atQ <= posQ_ + 1e-9)
      ++nextEvent_;
    setCurrentBar(pb.measure);
  }
  while (nextEvent_ < static_cast<int>(pb.events.size()) &&
         pb.startQ + pb.events[static_cast<size_t>(nextEvent_)].atQ <= posQ_ + 1e-9) {
    // The previous chord is released before the next one sounds, so a note common to both is
    // struck again.
    for (int note : held_) {
      if (piano_.noteOff) piano_.noteOff(note);
    }
    held_.clear();
    const PianoEvent& e = pb.events[static_cast<size_t>(nextEvent_)];
    // The takes' mix may mute the chart's own sound.
    const bool heard = baseGain() > 0;
    for (size_t k = 0; heard && k < e.notes.size(); ++k) {
      if (piano_.noteOn) piano_.noteOn(e.notes[k], k == 0 ? BASS_VELOCITY : CHORD_VELOCITY);
      held_.push_back(e.notes[k]);
    }
    ++nextEvent_;
  }
}

// Builds or reuses the arranger, sets the range to play and ties a chart position to a moment on
// the audio clock. pump() then schedules ahead from there, and bandFrame() reads the visible
// position from the same anchor.
void ChartViewStore::startBand() {
  if (!band_ || !band_->sink) {
    startPiano();
    return;
  }
  const TimeSig sig = parseTimeSig(meter_);
  const double beatQ = 4.0 / sig.den;
  const QString seed = uri_ + u'|' + QString::number(transposition_);
  // Names the choices that shape the arrangement, so an unchanged key reuses the arranger. The
  // cells aren't part of it, which is why edits have to reset arranger_ themselves.
  const QString key = seed + u'|' + *style_ + (loop_ ? QStringLiteral("|literal") : QStringLiteral("|expanded")) + u'|' +
                      feelText(feel_) + (constantEighths_ ? QStringLiteral("|8ths") : QString()) +
                      (extensions_ ? QString() : QStringLiteral("|plain"));
  if (!arranger_ || arranger_->key() != key) {
    band::ArrangerOptions options;
    options.style = *style_;
    options.measures = shown_;
    options.seed = seed;
    options.sink = band_->sink;
    options.beatQ = beatQ;
    options.feel = arrangerFeel(feel_);
    options.plan.expandRepeats = !loop_;
    options.plan.constantEighths = constantEighths_;
    options.plan.extensions = extensions_;
    arranger_ = std::make_unique<band::ChartArranger>(std::move(options));
  }
  rangeStart_ = 0;
  rangeEnd_ = arranger_->totalQ();
  if (loop_) {
    // The loop's written bars are looked up in the arrangement. If they can't be found there, the
    // range stays the whole arrangement.
    const double a = arranger_->qForSourceBar(loop_->first), b = arranger_->qAfterSourceBar(loop_->second);
    if (a >= 0 && b > a) {
      rangeStart_ = a;
      rangeEnd_ = b;
    }
  }
  if (rangeEnd_ <= rangeStart_) return;
  double q = currentBar_ > 0 ? arranger_->qForSourceBar(currentBar_) : 0;
  if (q < rangeStart_ || q >= rangeEnd_) q = rangeStart_;
  arranger_->seek(q);
  bandPosQ_ = q;
  const double now = band_->sink->now();
  if (anchorAudio_) {
    // After a count-in: beats already past its zero are skipped, the rest keep their places.
    const double secPerBeat = beatSec();
    const double beatQ = 4.0 / parseTimeSig(meter_).den;
    // Loading voices can take longer than the count-in. With zero at 10.0, now 10.7 and 0.5 s a
    // beat, 1.4 rounds up to 2: two beats are dropped and the next falls at 11.0.
    const double past = now > *anchorAudio_ ? std::ceil((now - *anchorAudio_) / secPerBeat - 1e-9) : 0;
    // The anchor stays at the zero with the unskipped position, because bandFrame() counts elapsed
    // time from there and so includes the skipped beats.
    anchorSec_ = *anchorAudio_;
    anchorQ_ = q;
    for (int i = 0; i < static_cast<int>(past); ++i) {
      q += beatQ;
      if (q >= rangeEnd_ - 1e-9) q = rangeStart_;
    }
    if (past > 0) arranger_->seek(q);
    nextBeatSec_ = std::max(now, *anchorAudio_ + past * secPerBeat);
  } else {
    nextBeatSec_ = now + BAND_START_LEAD_SEC;
    anchorSec_ = nextBeatSec_;
    anchorQ_ = q;
  }
  bandPosQ_ = q;
  playing_ = true;
  bandMode_ = true;
  if (transport_) transport_->setArrangerDrumsActive(true);
  Q_EMIT playChanged();
  // The first beats are scheduled before the timers start, as the lead to the first one is short.
  pump();
  startTakes();
  if (timerDriven_) {
    pumpTimer_.start();
    frameTimer_.start();
  }
}

// Schedules the beats that fall within the look-ahead and can be called at any time; setGridWidth
// does so during a resize. nextBeatSec_ and bandPosQ_ carry on from the previous call and have to
// move together, one beat at a time.
void ChartViewStore::pump() {
  if (!arranger_ || !playing_ || !band_ || !band_->sink) return;
  const double secPerBeat = beatSec();
  const band::PumpPlan plan =
      band::planPump(nextBeatSec_, band_->sink->now(), secPerBeat, std::max(arranger_->aheadSec(), band::AUDIO_HORIZON_SEC));
  const double beatQ = 4.0 / parseTimeSig(meter_).den;
  // At the range's end a loop seeks back to its start, while the full form begins another chorus.
  auto advance = [&] {
    bandPosQ_ += beatQ;
    if (bandPosQ_ >= rangeEnd_ - 1e-9) {
      bandPosQ_ = rangeStart_;
      if (loop_) {
        arranger_->seek(rangeStart_);
      } else {
        arranger_->nextChorus();
      }
    }
  };
  // Beats that are too late to sound still move the position on, so the band stays in time with
  // the anchor.
  for (int i = 0; i < plan.skip; ++i) advance();
  for (double at : plan.beats) {
    arranger_->scheduleBeat(at, bandPosQ_, secPerBeat);
    const int index = arranger_->barIndexAt(bandPosQ_);
    const double barStart = index >= 0 && index < static_cast<int>(arranger_->bars().size())
                                ? arranger_->bars()[static_cast<size_t>(index)].startBeat
                                : bandPosQ_;
    // The beat's number within its bar: position 10 in a bar that starts at 8, with beats of one
    // quarter, is beat 2.
    noteBeat(at, static_cast<int>(std::lround((bandPosQ_ - barStart) / beatQ)), false);
    advance();
  }
  nextBeatSec_ = plan.nextFreeBeat;
}

// The tempo counts quarter notes, so the beat's length depends on the meter: at 120 it is 0.5 s in
// 4/4 and 0.25 s in 7/8.
double ChartViewStore::beatSec() const { return 4.0 / parseTimeSig(meter_).den * 60.0 / tempo(); }

// Works out the visible bar from the audio clock instead of bandPosQ_, which is ahead of what is
// heard by the beats already scheduled.
void ChartViewStore::bandFrame() {
  if (!arranger_ || !band_ || !band_->sink) return;
  const double now = band_->sink->now();
  if (now < anchorSec_) return;
  const double span = rangeEnd_ - rangeStart_;
  double q = anchorQ_ + (now - anchorSec_) * tempo() / 60.0;
  // The view wraps as the schedule does: in a range from 0 to 32, position 33 shows as 1.
  if (span > 0 && q >= rangeEnd_) q = rangeStart_ + std::fmod(q - rangeStart_, span);
  const int index = arranger_->barIndexAt(q);
  if (index >= 0 && index < static_cast<int>(arranger_->bars().size())) {
    setCurrentBar(arranger_->bars()[static_cast<size_t>(index)].sourceBar);
  }
}

void ChartViewStore::frame() {
  if (!playing_) return;
  if (bandMode_) {
    bandFrame();
  } else {
    pianoFrame();
  }
  syncTakesIfDue();
}

// ---- edits and saving -------------------------------------------------------------------------

void ChartViewStore::applyCells(std::vector<ChartCell> cells) {
  if (!chart_) return;
  // Each step keeps a full copy of the cells. The oldest goes once CHART_UNDO_MAX is passed, and a
  // new edit empties the redo list because its states no longer follow from this one.
  undo_.push_back(chart_->cells);
  if (undo_.size() > static_cast<size_t>(CHART_UNDO_MAX)) undo_.erase(undo_.begin());
  redo_.clear();
  stopPlayback(false);
  chart_->cells = std::move(cells);
  // The arranger was built from the old measures and its key wouldn't reveal the change. It has
  // already been stopped above, so it can be dropped.
  arranger_.reset();
  rebuildShown();
  scheduleSave();
  Q_EMIT chartChanged();
}

// Swaps the present cells with the last saved ones, so redo() can bring them back. It doesn't go
// through applyCells, which would record the undo as a new edit and clear the redo list.
void ChartViewStore::undo() {
  if (!chart_ || undo_.empty()) return;
  redo_.push_back(chart_->cells);
  chart_->cells = std::move(undo_.back());
  undo_.pop_back();
  stopPlayback(false);
  arranger_.reset();
  rebuildShown();
  scheduleSave();
  Q_EMIT chartChanged();
}

void ChartViewStore::redo() {
  if (!chart_ || redo_.empty()) return;
  undo_.push_back(chart_->cells);
  chart_->cells = std::move(redo_.back());
  redo_.pop_back();
  stopPlayback(false);
  arranger_.reset();
  rebuildShown();
  scheduleSave();
  Q_EMIT chartChanged();
}

void ChartViewStore::scheduleSave() {
  // The pending save holds its own path, so a save that fires after the view moved on goes to the
  // chart the edit was made in.
  auto same = std::find_if(pending_.begin(), pending_.end(), [&](const PendingSave& p) { return p.path == uri_; });
  // One entry per chart is enough, as it holds the whole chart: later edits replace the waiting
  // copy instead of queueing behind it.
  if (same != pending_.end()) same->chart = *chart_;
  else pending_.push_back(PendingSave{uri_, *chart_});
  scheduleSaveTimer();
}

void ChartViewStore::scheduleSaveTimer(int delayMs) {
  // The callback may fire after the store is gone, so it checks a guarded pointer first.
  QPointer<ChartViewStore> self(this);
  saveTimer_->start(delayMs, [self] {
    if (self) self->writePending();
  });
}

void ChartViewStore::saveNow() { writePending(); }

// An edit leaves pending only once its file holds it: a failed write (a full disk) keeps it for the
// next try, so nothing the user changed is dropped.
void ChartViewStore::writePending() {
  // This call does the timer's work, so a save that was already scheduled needn't fire as well.
  if (saveTimer_) saveTimer_->cancel();
  if (pending_.empty()) return;
  std::optional<std::string> failure;
  // The predicate does the writing: it runs once for each entry, and returning true removes that
  // entry. One failing file therefore doesn't keep the others from being saved.
  std::erase_if(pending_, [&](const PendingSave& save) {
    const tq::Status written =
        writer_ ? writer_(save.path, save.chart) : writeChartFile(files_ ? *files_ : foundation::appFiles(), save.path, save.chart);
    if (!written.ok() && !failure) failure = written.reason();
    return written.ok();
  });
  if (!failure) {
    saveAlerted_ = false;
    return;
  }
  // Failed entries are still in pending_, so another attempt is scheduled, whether or not the user
  // is told this time.
  if (saveTimer_) scheduleSaveTimer(CHART_SAVE_RETRY_MS);
  // The user is told once for a run of failures. A round in which everything is written clears the
  // flag, so a later failure is reported again.
  if (saveAlerted_) return;
  saveAlerted_ = true;
  Q_EMIT saveFailed(isDiskFull(*failure)
                        ? QStringLiteral("Your chart edits couldn\u2019t be saved because %1. They are kept and saved "
                                         "as soon as there is space again.")
                              .arg(QString::fromLatin1(DISK_FULL_TEXT))
                        : QStringLiteral("Could not save the chart edits. They are kept and tried again."));
}

QVariant ChartViewStore::recordingMeasures() const {
  // Copies the shown measures, in the transposed key, into a shared constant list, so later edits
  // don't change what the receiver holds.
  return QVariant::fromValue(scoretakes::MeasureList{std::make_shared<const std::vector<charts::ChartMeasure>>(shown_)});
}

}  // namespace tq::chartview
