/*
 * Connects the metronome's plain C++ rules to QML. The dial model passes pointer input to a
 * gesture object and re-emits its callbacks as signals, while the rules singleton converts
 * arguments, calls free functions and packs their results into maps and lists. The beat feed and
 * the drum kit each subscribe to the same audio source; the feed emits beats as maps, and the kit
 * turns them into delayed strikes that it animates from clock readings and paints. Registration
 * has to run before QML that imports the module is loaded.
 */
#include "metronome/console_views.h"

#include <QtQml/qqml.h>

#include <QPainter>
#include <QTimer>
#include <cmath>

#include "kit/music_glyphs.h"
#include "metronome/console_pieces.h"
#include "metronome/engine_adapter.h"
#include "rhythm/meter.h"
#include "metronome/sheet_views.h"
#include "metronome/transport.h"
#include "tour/geometry.h"
#include "tour/tour_store.h"

namespace tq::metronome {
namespace {

std::vector<double> toDoubles(const QVariantList& list) {
  std::vector<double> out;
  for (const QVariant& v : list) out.push_back(v.toDouble());
  return out;
}

template <typename T>
QVariantList toList(const std::vector<T>& values) {
  QVariantList out;
  for (const T& v : values) out.push_back(v);
  return out;
}

// Any name but "drums", an empty one included, means click.
ConsoleMode modeFrom(const QString& name) {
  return name == QLatin1String("drums") ? ConsoleMode::drums : ConsoleMode::click;
}
QString modeName(ConsoleMode mode) {
  return mode == ConsoleMode::drums ? QStringLiteral("drums") : QStringLiteral("click");
}

QVariantMap lineMap(const ArcLine& l) {
  return {{"x1", l.x1}, {"y1", l.y1}, {"x2", l.x2}, {"y2", l.y2}};
}

// The match is exact and case-sensitive. An unknown name gives none, which strike ignores.
KitPiece pieceFrom(const QString& name) {
  static const std::pair<const char*, KitPiece> names[] = {
      {"kick", KitPiece::kick}, {"snare", KitPiece::snare}, {"tom1", KitPiece::tom1},
      {"tom2", KitPiece::tom2}, {"floor", KitPiece::floor}, {"hihat", KitPiece::hihat},
      {"ride", KitPiece::ride}, {"crash", KitPiece::crash}};
  for (const auto& [n, p] : names)
    if (name == QLatin1String(n)) return p;
  return KitPiece::none;
}

// Fast at first, then slowing: half the time covers 0.75 of the way.
double outQuad(double t) {
  return 1 - (1 - t) * (1 - t);
}
// Slow at both ends: 0.25 of the time gives 0.125, half gives 0.5 and 0.75 gives 0.875.
double inOutQuad(double t) {
  return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

// Process-wide and not owned. While it is null, beats come from the real engine.
AudioEngine* testSource = nullptr;

}  // namespace

// ---- DialGestureModel

DialGestureModel::DialGestureModel(QObject* parent) : QObject(parent), gesture_(processClock()) {
  // The callbacks are matched by position, so their order must follow the fields of the gesture's
  // callback struct. The process clock is fetched once, at construction, so a clock has to be
  // installed before the model is created.
  gesture_.setCallbacks({[this](int v) { Q_EMIT committed(v); }, [this](double v) { Q_EMIT live(v); },
                         [this](bool on) { Q_EMIT spin(on); }, [this] { Q_EMIT toggled(); },
                         [this] { Q_EMIT tick(); }});
}

// Like the other setters here, this keeps a copy for reading back, passes the value on and
// notifies even if nothing changed.
void DialGestureModel::setSize(double v) {
  size_ = v;
  gesture_.setSize(v);
  Q_EMIT stateChanged();
}
void DialGestureModel::setMax(double v) {
  max_ = v;
  gesture_.setMaxBpm(v);
  Q_EMIT stateChanged();
}
void DialGestureModel::setBpm(double v) {
  bpm_ = v;
  gesture_.setBpm(v);
  Q_EMIT stateChanged();
}
void DialGestureModel::setHaptics(bool on) {
  haptics_ = on;
  gesture_.setHaptics(on);
  Q_EMIT stateChanged();
}

// The switch has no default, so a compiler can warn when a new mode is left out; none falls
// through to the return at the end.
QString DialGestureModel::modeName() const {
  switch (gesture_.mode()) {
    case DialMode::tap:
      return QStringLiteral("tap");
    case DialMode::ring:
      return QStringLiteral("ring");
    case DialMode::none:
      break;
  }
  return QStringLiteral("none");
}

// The state is announced even when the press is not taken. Signals raised by the gesture during
// the call go out before stateChanged.
bool DialGestureModel::press(double x, double y) {
  const bool taken = gesture_.press(x, y);
  Q_EMIT stateChanged();
  return taken;
}
void DialGestureModel::move(double x, double y) {
  gesture_.move(x, y);
  Q_EMIT stateChanged();
}
void DialGestureModel::release() {
  gesture_.release();
  Q_EMIT stateChanged();
}
void DialGestureModel::cancel() {
  gesture_.cancel();
  Q_EMIT stateChanged();
}

// ---- ConsoleRules

QVariantMap ConsoleRules::kitConstants() const {
  return {{"aspect", KIT_ASPECT},
          {"inkTop", KIT_INK_TOP},
          {"inkBottom", KIT_INK_BOTTOM},
          {"inkFrac", KIT_INK_FRAC},
          {"inkOffsetFrac", KIT_INK_OFFSET_FRAC},
          {"minStrokePt", KIT_MIN_STROKE_PT},
          {"iconOffOpacity", KIT_ICON_OFF_OPACITY}};
}

QString ConsoleRules::bpmText(double value, bool spinning) const {
  return QString::fromStdString(bpmWheelText(value, spinning));
}
double ConsoleRules::dialLabelSize(double size, double fontMd) const {
  return dialLabelFontSize(size, fontMd);
}
// The namespace is spelled out because the bare name would find this member first and call itself
// for ever. The same holds for the other wrappers that share a name with their rule.
double ConsoleRules::dialLabelSpacing(double size, double fontMd) const {
  return metronome::dialLabelSpacing(size, fontMd);
}
double ConsoleRules::dialIconSize(double size) const {
  return metronome::dialIconSize(size);
}

QVariantMap ConsoleRules::accentLook(int level) const {
  const AccentLook a = metronome::accentLook(level);
  return {{"dot", a.dotPx}, {"bar", a.barPx}, {"hollow", a.hollow}, {"primary", a.primary}};
}
int ConsoleRules::beatLevel(const QVariantList& accents, int beat) const {
  return metronome::beatLevel(toDoubles(accents), beat);
}
// Returns a new list and leaves the given one alone, so the caller has to store the result.
QVariantList ConsoleRules::accentsAfterTap(const QVariantList& accents, int beatsPerBar, int beat) const {
  return toList(metronome::accentsAfterTap(toDoubles(accents), beatsPerBar, beat));
}
QVariantList ConsoleRules::beatNumbers(int beatsPerBar, int denominator, const QVariantList& accents) const {
  return toList(rhythm::beatNumbers(beatsPerBar, denominator, toDoubles(accents)));
}
double ConsoleRules::beatBarCell(int beatsPerBar) const {
  return beatBarCellPx(beatsPerBar);
}

QVariantMap ConsoleRules::fader(double width) const {
  const FaderGeometry g = faderGeometry(width);
  return {{"width", g.width}, {"height", g.height}, {"cap", g.cap}, {"travel", g.travel}};
}
// The geometry is rebuilt from the width on each call and nothing is kept between calls, so the
// caller holds the start position of the drag.
double ConsoleRules::faderDragT(double width, double startT, double dx) const {
  return metronome::faderDragT(faderGeometry(width), startT, dx);
}
QString ConsoleRules::faderRelease(double width, bool dragged, double t, double tapX) const {
  return modeName(metronome::faderRelease(faderGeometry(width), dragged, t, tapX));
}
QVariantMap ConsoleRules::chooseMode(const QString& current, const QString& chosen) const {
  const ModeAction a = metronome::chooseMode(modeFrom(current), modeFrom(chosen));
  QVariantMap out{{"openDrums", a.openDrums}, {"haptic", a.haptic}};
  // The key is added only when the action decides about the groove. In QML a missing key reads as
  // undefined, which a caller must tell apart from false.
  if (a.grooveEnabled) out.insert(QStringLiteral("grooveEnabled"), *a.grooveEnabled);
  return out;
}
QVariantMap ConsoleRules::slot(double width, double height) const {
  const SlotGeometry g = modeSlotGeometry(width, height);
  return {
      {"knobWidth", g.knobWidth}, {"knobHeight", g.knobHeight}, {"inset", g.inset}, {"travel", g.travel()}};
}
QVariantMap ConsoleRules::sideIcons(double rowW, double dial, double scale) const {
  const SideIcons s = sideIconPositions(rowW, dial, scale);
  return {{"box", s.box}, {"left", s.leftX}, {"right", s.rightX}, {"dialX", s.dialX}};
}
QString ConsoleRules::modeLabel(const QString& mode) const {
  return QString::fromStdString(modeAccessibilityLabel(modeFrom(mode)));
}
QString ConsoleRules::clockText(int seconds) const {
  return QString::fromStdString(chipClockText(seconds));
}
QVariantMap ConsoleRules::chipGlyphs(const QString& variant, double scale) const {
  // A variant name that is neither "pillrow" nor "panel" gets the console sizes.
  const ChipVariant v = variant == QLatin1String("pillrow") ? ChipVariant::pillrow
                        : variant == QLatin1String("panel") ? ChipVariant::panel
                                                            : ChipVariant::console;
  const ChipGlyphs g = chipGlyphSizes(v, scale);
  QVariantMap out{{"timeSig", g.timeSig}, {"sub", g.subFigure}, {"trainer", g.trainer}, {"timer", g.timer}};
  if (g.subMaxWidth) out.insert(QStringLiteral("subMaxWidth"), *g.subMaxWidth);
  return out;
}
double ConsoleRules::timerChipWidth(const QString& timeShown) const {
  // An empty text is passed on as no time at all, not as a time of zero length.
  return consoleTimerChipWidth(timeShown.isEmpty() ? std::nullopt : std::optional(timeShown.toStdString()));
}
bool ConsoleRules::subWide(double figureWidthAt22) const {
  return subWideFor(figureWidthAt22);
}
QVariantMap ConsoleRules::subFigure(int subdivision, int denominator, double size) const {
  const kit::SubFigure f = kit::subFig(subdivision, denominator);
  // A figure without a tuplet reports 0, so QML gets a number in every case.
  return {{"count", f.count},
          {"beams", f.beams},
          {"tuplet", f.tuplet.value_or(0)},
          {"width", kit::beamedWidth(f.count, size)}};
}

QVariantMap ConsoleRules::arcRow(bool subWide, bool timerWide) const {
  const ArcRow row = metronome::arcRow(subWide, timerWide);
  QVariantList cells, dividers;
  for (const ArcCell& c : row.cells)
    cells.push_back(QVariantMap{{"x", c.x}, {"y", c.y}, {"angle", c.angleDeg}, {"length", c.length}});
  for (const ArcLine& l : row.dividers) dividers.push_back(lineMap(l));
  return {{"length", row.length},
          {"cx", row.cx},
          {"rise", row.rise},
          {"radius", ARC_ROW_RADIUS},
          {"thickness", ARC_ROW_THICKNESS},
          {"width", ARC_ROW_WIDTH},
          {"cells", cells},
          {"dividers", dividers}};
}

QVariantMap ConsoleRules::dock() const {
  const DockGeometry g = dockGeometry();
  QVariantList items, dividers;
  // The length goes along with each pointer, so the text does not have to end in a null character.
  for (const DockItem& i : g.items)
    items.push_back(QVariantMap{{"label", QString::fromUtf8(i.label.data(), qsizetype(i.label.size()))},
                                {"icon", QString::fromUtf8(i.icon.data(), qsizetype(i.icon.size()))},
                                {"anchor", QString::fromUtf8(i.anchor.data(), qsizetype(i.anchor.size()))},
                                {"x", i.centreX}});
  for (const ArcLine& l : g.dividers) dividers.push_back(lineMap(l));
  return {{"width", DOCK_WIDTH},         {"height", DOCK_HEIGHT}, {"plate", DOCK_PLATE},
          {"bite", DOCK_BITE},           {"radius", DOCK_RADIUS}, {"item", DOCK_ITEM},
          {"icon", DOCK_ICON},           {"label", DOCK_LABEL},   {"record", DOCK_RECORD},
          {"rightPlate", g.rightPlateX}, {"items", items},        {"dividers", dividers}};
}

QVariantList ConsoleRules::panelDividers() const {
  QVariantList out;
  for (const ArcLine& l : metronome::panelDividers()) out.push_back(lineMap(l));
  return out;
}

int ConsoleRules::nextDenominator(int d) const {
  return metronome::nextDenominator(d);
}
int ConsoleRules::previousDenominator(int d) const {
  return metronome::previousDenominator(d);
}
int ConsoleRules::clampBeats(int n) const {
  return metronome::clampBeats(n);
}
// Text that yields no beat count comes back as 0, so callers must check for 0 before using the
// result.
int ConsoleRules::beatsFromKeypad(const QString& text) const {
  return metronome::beatsFromKeypad(text.toStdString()).value_or(0);
}
QVariantList ConsoleRules::defaultAccents(int beats, int denominator) const {
  return toList(rhythm::defaultAccentsFor(beats, denominator));
}
double ConsoleRules::kitStrokeScale(double width) const {
  return kitStrokeScaleFor(width);
}
QVariantMap ConsoleRules::kitButton(double width) const {
  const KitButton b = metronome::kitButton(width);
  return {{"x", b.centre.x()}, {"y", b.centre.y()}, {"diameter", b.diameter}, {"hitSlop", b.hitSlop}};
}
bool ConsoleRules::tourAllowsAction() const {
  return tour::TourStore::instance().claimTourAction(QStringLiteral("tap"));
}
void ConsoleRules::setTourSignal(const QString& name, const QVariant& value) const {
  tour::TourStore::instance().setSignal(name, value);
}

void ConsoleRules::noteScoresPressed() const {
  tour::TourStore& tour = tour::TourStore::instance();
  // Outside the "scores" beat of the tour a press leaves the camera alone.
  if (!tour.atBeat({QStringLiteral("scores")})) return;
  tour::Camera home = tour::CAMERA_HOME;
  // Works on a copy, so the shared home camera keeps its own duration while this move takes no
  // time.
  home.durationMs = 0;
  tour.setCamera(home);
}

// ---- BeatFeed

BeatFeed::BeatFeed(QObject* parent) : QObject(parent) {}
// The beat callback captures this, so the subscription has to end before the object does.
BeatFeed::~BeatFeed() {
  setActive(false);
}

// Affects later subscriptions only: one that is already running stays with the engine it was made
// on.
void BeatFeed::setSourceForTesting(AudioEngine* engine) {
  testSource = engine;
}
AudioEngine& BeatFeed::source() {
  return testSource ? *testSource : audioEngine();
}

void BeatFeed::setActive(bool on) {
  // Without this check a second activation would overwrite stop_ and the first subscription could
  // no longer be ended.
  if (on == active()) return;
  if (on) {
    stop_ = source().onBeat([this](const MetronomeBeat& b) {
      Q_EMIT beat(QVariantMap{{"beatInBar", b.beatInBar},
                              {"barIndex", qint64(b.barIndex)},
                              {"isSubdivision", b.isSubdivision},
                              {"isCountIn", b.isCountIn},
                              {"bpm", b.bpm},
                              {"trainerBars", b.trainerBars}});
    });
  } else {
    // The stop function is taken out of the member before it is called, so a nested call cannot
    // run it twice. The explicit null is needed because a moved-from std::function may hold
    // anything.
    auto stop = std::move(stop_);
    stop_ = nullptr;
    if (stop) stop();
  }
  Q_EMIT activeChanged();
}

// ---- DrumKitItem

DrumKitItem::DrumKitItem(QQuickItem* parent) : QQuickPaintedItem(parent), frames_(new QTimer(this)) {
  setAntialiasing(true);
  // About 60 frames a second. The timer idles until strike starts it, and frame stops it again.
  frames_->setInterval(16);
  connect(frames_, &QTimer::timeout, this, &DrumKitItem::frame);
}

DrumKitItem::~DrumKitItem() {
  // Empty while no transport is set, and calling an empty std::function throws.
  if (stopBeats_) stopBeats_();
}

void DrumKitItem::setPalette(const QString& name) {
  // The name is kept as given, but one that is not recognised paints with the kit palette.
  palette_ = name;
  ink_ = name == QLatin1String("iconOn")    ? KitPalette::iconOn
         : name == QLatin1String("iconOff") ? KitPalette::iconOff
                                            : KitPalette::kit;
  update();
  Q_EMIT inkChanged();
}

void DrumKitItem::setStrokeScale(double v) {
  // Zero, negative and NaN scales all fail the comparison and become 1, so pens keep a usable
  // width.
  strokeScale_ = v > 0 ? v : 1;
  update();
  Q_EMIT inkChanged();
}

void DrumKitItem::setPrimary(const QColor& c) {
  primary_ = c;
  update();
  Q_EMIT inkChanged();
}

QObject* DrumKitItem::transport() const {
  return transport_.data();
}

void DrumKitItem::setTransport(QObject* store) {
  // A null or an object of another type casts to null and so clears the transport.
  auto* t = qobject_cast<TransportStore*>(store);
  if (t == transport_) return;
  // The old subscription ends before a new one is made; with both alive, each beat would strike
  // twice.
  if (stopBeats_) stopBeats_();
  stopBeats_ = nullptr;
  transport_ = t;
  // Beats are heard whether or not the metronome runs; each hit checks the store when it is due.
  if (t) stopBeats_ = BeatFeed::source().onBeat([this](const MetronomeBeat& b) { onBeat(b); });
  Q_EMIT transportChanged();
}

void DrumKitItem::onBeat(const MetronomeBeat& beat) {
  if (!transport_) return;
  const KitBeat kb{beat.bpm, beat.barIndex, beat.beatInBar, beat.isSubdivision, beat.isCountIn};
  // One beat can yield several hits, each with its own delay. The timer takes whole milliseconds,
  // so 62.5 becomes 63, and the hit is captured by value because the loop variable is gone when
  // the timer fires.
  for (const KitHit& hit : kitHitsForBeat(transport_->metronome(), kb)) {
    // Timers parented to the item go with it.
    QTimer::singleShot(static_cast<int>(std::lround(hit.delayMs)), this, [this, hit] {
      // Stopping the metronome or turning the groove off during the delay drops the waiting hits
      // without cancelling their timers. The transport is tested first because the store may have
      // been destroyed by then.
      if (transport_ && transport_->isMetronomeRunning() && transport_->metronome().groove.enabled)
        strike(hit.piece, hit.velocity);
    });
  }
}

void DrumKitItem::strike(const QString& piece, double velocity) {
  strike(pieceFrom(piece), velocity);
}

// A new strike overwrites the piece's running animation, so flash and motion begin afresh instead
// of adding up. The none value must be turned away before the enum is used as an index into
// anims_.
void DrumKitItem::strike(KitPiece piece, double velocity) {
  if (piece == KitPiece::none) return;
  Anim& a = anims_[static_cast<int>(piece)];
  a.startMs = processClock().monotonicMs();
  a.flash = kitFlashStart(velocity);
  a.flashMs = kitFlashMs(piece);
  a.motion = kitMotion(piece, velocity);
  ++strikes_;
  // Starting an active QTimer restarts its interval, so strikes in quick succession would keep
  // putting off the next frame.
  if (!frames_->isActive()) frames_->start();
  update();
  Q_EMIT struck();
}

// Gives the flash strength now, from the clock and not from a frame count, so late frames do not
// slow the fade. A start of 0.8 with a length of 200 ms stands at 0.8 x (1 - 0.75) = 0.2 after 100
// ms.
double DrumKitItem::flashOf(KitPiece piece) const {
  const Anim& a = anim(piece);
  // A negative start marks a piece that has not been struck.
  if (a.startMs < 0) return 0;
  const double t = (processClock().monotonicMs() - a.startMs) / a.flashMs;
  if (t >= 1) return 0;
  return a.flash * (1 - outQuad(std::max(0.0, t)));
}

// Walks the keyframes, taking each finished one off the elapsed time. With 40 ms to 1.2 and then
// 100 ms back to 1, at 90 ms there are 50 ms left in the second: inOutQuad(0.5) is 0.5, so the
// value is 1.1. Past the last keyframe it is the rest value, whatever that keyframe ended on.
double DrumKitItem::motionOf(KitPiece piece) const {
  const Anim& a = anim(piece);
  // Cymbals use the value as an angle in degrees, the other pieces as a scale factor, hence 0 or 1
  // at rest.
  const double rest = isCymbal(piece) ? 0 : 1;
  if (a.startMs < 0) return rest;
  double elapsed = processClock().monotonicMs() - a.startMs;
  double from = rest;
  for (const KitKeyframe& k : a.motion) {
    // A keyframe of zero length fails this test once elapsed is zero or more, so the division
    // below does not meet a zero.
    if (elapsed < k.ms) {
      const double t = std::max(0.0, elapsed / k.ms);
      const double e = k.ease == KitKeyframe::outQuad ? outQuad(t) : inOutQuad(t);
      return from + (k.value - from) * e;
    }
    elapsed -= k.ms;
    from = k.value;
  }
  return rest;
}

void DrumKitItem::frame() {
  const double now = processClock().monotonicMs();
  bool busy = false;
  for (const Anim& a : anims_) {
    if (a.startMs < 0) continue;
    double length = a.flashMs;
    double motion = 0;
    for (const KitKeyframe& k : a.motion) motion += k.ms;
    // A piece is busy until the longer of its two animations ends: a flash of 200 ms with 140 ms
    // of motion keeps the timer going for 200 ms.
    busy = busy || now - a.startMs < std::max(length, motion);
  }
  // The repaint is requested before the timer stops, so the last picture shows the pieces at rest.
  update();
  if (!busy) frames_->stop();
}

void DrumKitItem::paint(QPainter* p) {
  if (width() <= 0) return;
  // One factor from the width serves both axes, so the item's height has to follow the kit's
  // proportions or the drawing will not fit.
  const double q = width() / KIT_BOX_W;
  const KitInk& ink = kitInk(ink_);
  auto colour = [&](KitRole role) {
    // Alpha is a share from 0 to 1 in the palette and 0 to 255 in QColor: 0.5 becomes 128.
    const KitColor c = inkOf(ink, role);
    return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(c.a * 255)));
  };
  const KitDrawing& drawing = kitDrawing(strokeScale_ < 2);
  p->setRenderHint(QPainter::Antialiasing);
  p->scale(q, q);
  // Coming after the scale, this shift is in drawing units and brings the box's corner to the
  // item's origin.
  p->translate(-KIT_BOX_X, -KIT_BOX_Y);

  // For the hi-hat a frame is found only when the top is asked for. Null means that the piece has
  // nothing to pivot on.
  auto frameOf = [&](KitPiece piece, bool top) -> const KitPieceFrame* {
    for (const KitPieceFrame& f : drawing.pieces)
      if (f.piece == piece && (piece != KitPiece::hihat || top)) return &f;
    return nullptr;
  };
  auto transformFor = [&](const KitShape& s) {
    QTransform t;
    if (s.piece == KitPiece::none) return t;
    // The hi-hat's lower part is none of these and stays still while its top turns.
    const bool turns = s.piece == KitPiece::ride || s.piece == KitPiece::crash || s.hihatTop;
    if (isCymbal(s.piece) && !turns) return t;
    const KitPieceFrame* f = frameOf(s.piece, s.hihatTop);
    if (!f) return t;
    const double m = motionOf(s.piece);
    // QTransform applies the last call first: a point is moved to the pivot, turned or scaled,
    // then moved back. With a pivot at y 100 and a factor of 0.9, a drum's y of 120 becomes 118.
    // The kick scales both ways, the other drums only in height.
    t.translate(f->pivot.x(), f->pivot.y());
    if (isCymbal(s.piece))
      t.rotate(m);
    else if (s.piece == KitPiece::kick)
      t.scale(m, m);
    else
      t.scale(1, m);
    t.translate(-f->pivot.x(), -f->pivot.y());
    return t;
  };
  auto drawFlash = [&](KitPiece piece) {
    const double f = flashOf(piece);
    const KitPieceFrame* frame = frameOf(piece, true);
    if (f <= 0 || !frame) return;
    p->save();
    QTransform t;
    // The same motion as for the shapes, so the flash stays on the moving piece.
    const double m = motionOf(piece);
    t.translate(frame->pivot.x(), frame->pivot.y());
    if (isCymbal(piece))
      t.rotate(m);
    else if (piece == KitPiece::kick)
      t.scale(m, m);
    else
      t.scale(1, m);
    t.translate(-frame->pivot.x(), -frame->pivot.y());
    const QPainterPath path = t.map(frame->flash);
    QColor fill = colour(KitRole::flashFill);
    fill.setAlphaF(fill.alphaF() * f);
    p->fillPath(path, fill);
    // The soft ring: a few widening strokes fading out stand in for the blur.
    for (int i = 3; i >= 1; --i) {
      // The widest and faintest stroke comes first. At stroke scale 1 the widths are 10, 7.5 and 5
      // with alphas of 0.1375, 0.1833 and 0.275 times the flash, so the overlap is strongest at
      // the edge.
      QColor glow = primary_;
      glow.setAlphaF(0.55 * f / (i + 1));
      p->strokePath(path,
                    QPen(glow, 2.5 * strokeScale_ + 2.5 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    QColor sharp = primary_;
    sharp.setAlphaF(f);
    p->strokePath(path, QPen(sharp, 1.5 * strokeScale_));
    p->restore();
  };

  const auto& shapes = drawing.shapes;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const KitShape& s = shapes[i];
    // The path is transformed and not the painter, so a struck drum changes shape while its
    // outline keeps its thickness.
    const QPainterPath path = transformFor(s).map(s.path);
    if (s.fill) {
      const QColor c = colour(*s.fill);
      if (c.alpha() > 0) p->fillPath(path, c);
    }
    if (s.stroke) {
      const QColor c = colour(*s.stroke);
      if (c.alpha() > 0)
        p->strokePath(path, QPen(c, s.width * strokeScale_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // Shapes of one piece must stand together in the list, or its flash is drawn once per run.
    // Drawn here, the flash covers its own piece and lies under the pieces that follow. The size
    // test comes first so that the last shape does not read past the end.
    const bool lastOfPiece =
        s.piece != KitPiece::none && (i + 1 == shapes.size() || shapes[i + 1].piece != s.piece);
    if (lastOfPiece) drawFlash(s.piece);
  }
}

void registerMetronomeTypes() {
  // A static local is initialised once, so repeated calls, such as one per test, register nothing
  // twice.
  static const bool once = [] {
    const char* uri = "Tarvello.Metronome";
    qmlRegisterType<DialGestureModel>(uri, 1, 0, "DialGesture");
    qmlRegisterType<BeatFeed>(uri, 1, 0, "BeatFeed");
    qmlRegisterType<DrumKitItem>(uri, 1, 0, "DrumKitCanvas");
    // The factory runs once for each QML engine, and that engine owns the object it returns.
    qmlRegisterSingletonType<ConsoleRules>(
        uri, 1, 0, "Console", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ConsoleRules; });
    registerSheetTypes();
    return true;
  }();
  (void)once;
}

}  // namespace tq::metronome
