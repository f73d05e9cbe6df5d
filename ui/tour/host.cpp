/*
 * Turns the tour store's state into what the QML overlay shows, and paints the dimming layer and
 * the callout arrow. Free functions place the command label, line cards and skip button from
 * measured sizes; TourHostModel wraps them for QML, adding the store's top inset. The model reads
 * tour state from the store on each call and passes actions back to it, while the store's changed
 * signal tells bindings to read again. TourScrim and TourArrow repaint when a setter gets a
 * different value. TourDebugHook reports on and stages scenes in the shared store.
 * registerTourHostTypes must run before QML creates the types.
 */
#include "tour/host.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqml.h>
#include <algorithm>
#include <cmath>

#include "tour/anchors.h"
#include "tour/geometry.h"
#include "tour/timing.h"
#include "tour/tour_store.h"

namespace tq::tour {

// Allows 130 ms a word plus 500, held between 1400 and 3400 before tourTransitionMs is applied.
// Ten words give 1800; six or fewer, empty text included, give 1400; 23 or more give 3400.
double nextReadingMs(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const auto words = text.split(blanks, Qt::SkipEmptyParts).size();
  return tourTransitionMs(std::clamp(130.0 * static_cast<double>(words) + 500, 1400.0, 3400.0));
}

// The conditional applies to the whole && expression, so 0.22 needs both a listed beat and no
// panels beside; otherwise the scene stays at 1.
double sceneDim(const QString& beatId, bool panelsBeside) {
  static const QStringList faint{"sub-open", "sub-4", "sub-8", "sub-3", "sub-close"};
  return !panelsBeside && faint.contains(beatId) ? 0.22 : 1;
}

// The order is the order of preference, because chooseSkipSlot takes the first free place. The
// shift carries the centred button to 12 points from either edge: with a window 400 wide and a
// button 100 wide, restX is 150 and shift 138, so the corners lie at x 288 and 12.
QList<SkipSlot> skipSlots(QSizeF window, double insetTop, double insetBottom, QSizeF button) {
  const double W = window.width(), H = window.height(), bw = button.width(), bh = button.height();
  const double restX = W / 2 - bw / 2, bottomY = H - insetBottom - 12 - bh, topY = insetTop + 12;
  const double shift = W / 2 - bw / 2 - 12;
  auto at = [&](double x, double y) { return QRectF(x, y, bw, bh); };
  return {{QStringLiteral("rest"), at(restX, bottomY)},
          {QStringLiteral("top-right"), at(restX + shift, topY)},
          {QStringLiteral("top-left"), at(restX - shift, topY)},
          {QStringLiteral("bottom-right"), at(restX + shift, bottomY)},
          {QStringLiteral("bottom-left"), at(restX - shift, bottomY)}};
}

// Returns the index of the first place free of obstacles, else of the one with the least covered
// area. Obstacles that overlap each other are counted separately. An empty list of places also
// yields 0, so a caller that indexes with the result must pass at least one.
int chooseSkipSlot(const QList<SkipSlot>& places, const QList<QRectF>& obstacles) {
  int best = 0;
  double bestArea = -1;
  for (int i = 0; i < places.size(); ++i) {
    const QRectF b = places[i].button;
    // The tested box is 32 points wider than the button and 68 high about its centre, whatever the
    // button's own height, so obstacles close by count as well.
    const QRectF box(b.center().x() - (b.width() + 32) / 2, b.center().y() - 34, b.width() + 32, 68);
    double area = 0;
    for (const QRectF& o : obstacles) {
      const QRectF cut = box.intersected(o);
      if (cut.width() > 0 && cut.height() > 0) area += cut.width() * cut.height();
    }
    if (area == 0) return i;
    // A negative bestArea means no place has been measured yet. The strict comparison keeps the
    // earlier, preferred place on a tie.
    if (bestArea < 0 || area < bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

namespace {

// The area a card may use: in from the sides, below the top inset, above the bottom strip.
QRectF safeArea(QSizeF window, double sides, double insetTop, double insetBottom) {
  // With a window 800 high, a top inset of 40 and no bottom inset, the area runs from y 54 to 732.
  // Width and height stop at zero in a window too small for the margins.
  const double top = insetTop + 14, bottom = window.height() - (insetBottom + 68);
  return {sides, top, std::max(0.0, window.width() - 2 * sides), std::max(0.0, bottom - top)};
}

// Any text but "below" means above, the empty string included.
CardSide sideOf(const QString& side) { return side == "below" ? CardSide::below : CardSide::above; }

}  // namespace

// In a roomy window the sideways shift dx is dropped and the label is placed with a shift of 0;
// otherwise dx is passed on unchanged.
QRectF placeCommandLabel(const QRectF& spot, QSizeF label, QSizeF window, double insetTop, double insetBottom,
                         const QString& side, double dx) {
  const double W = window.width(), H = window.height();
  const bool roomy = roomyCallouts(W, H);
  return placeMeasuredCard(spot, label, safeArea(window, 16, insetTop, insetBottom), sideOf(side), roomy ? 0 : dx,
                           calloutGap(W, H, LABEL_GAP));
}

double lineCardWidth(double windowWidth, bool hasEyebrow, bool hero) {
  if (hero) return std::max(0.0, windowWidth - 48);
  // A card without an eyebrow is 320 wide in a 400 point window, but 286 in a 310 point one, where
  // the 12 point margins decide.
  return std::max(0.0, std::min(hasEyebrow ? 300.0 : 320.0, windowWidth - 24));
}

// Places a card in one of three ways: a roomy window takes the measured placement whole; a camera
// anchor centres the card in the window; the rest keep the measured y but are centred
// horizontally.
QRectF placeLineCard(const LineCardPlacement& p, QSizeF window, double insetTop, double insetBottom) {
  const double W = window.width(), H = window.height();
  const QRectF area = safeArea(window, 12, insetTop, insetBottom);
  // An arrow takes precedence over an action when the gap is chosen, and calloutGap then adapts
  // the result to the window size.
  const double gap = calloutGap(W, H, p.arrow ? LABEL_GAP : p.action ? 40 : 12);
  // An explicit side wins. Otherwise the card goes to the roomier half: below a ring whose centre
  // is in the upper half, above one in the lower half. Without a ring it is above.
  const CardSide side = !p.cardSide.isEmpty() ? sideOf(p.cardSide)
                        : p.ring && p.ring->center().y() < H / 2 ? CardSide::below
                                                                 : CardSide::above;
  if (roomyCallouts(W, H)) return placeMeasuredCard(p.ring, p.card, area, side, 0, gap);
  const double w = std::min(p.card.width(), W), h = p.card.height();
  const double x = (W - w) / 2;
  // The two excluded anchors are placed relative to their ring even if CAMERA_ANCHORS lists them.
  const bool camera = (CAMERA_ANCHORS().contains(p.anchor) || p.anchor == "pillRow") && p.anchor != "homeRecord" &&
                      p.anchor != "dockTakes";
  // The ring plays no part here. The top is held at least 14 points below the inset, so a tall
  // card runs on downwards rather than under the inset.
  if (camera) return {x, std::max(insetTop + 14, (H - h) / 2), w, h};
  const QRectF placed = placeMeasuredCard(p.ring, p.card, area, side, 0, gap);
  return {x, placed.y(), w, h};
}

// A prompt announces its command alone. Lines join the parts that are not blank, so "TEMPO" and
// "Drag the dial." become "TEMPO. Drag the dial."; other overlays give an empty string.
QString tourAnnouncement(const QString& overlay, const QString& cmd, const QString& eyebrow, const QString& text) {
  if (overlay == "prompt") return cmd;
  if (overlay != "lines") return {};
  QStringList parts;
  for (const QString& part : {eyebrow, text})
    if (!part.trimmed().isEmpty()) parts << part.trimmed();
  return parts.join(QStringLiteral(". "));
}

// --- TourHostModel ---

TourHostModel::TourHostModel(QObject* parent) : TourHostModel(TourStore::instance(), parent) {}

// Keeps a reference to the store, which must therefore outlive the model.
TourHostModel::TourHostModel(TourStore& store, QObject* parent) : QObject(parent), store_(store) { connectStore(); }

// Exploration has a signal of its own, so properties that depend on it must notify through
// explorationChanged rather than changed.
void TourHostModel::connectStore() {
  connect(&store_, &TourStore::changed, this, &TourHostModel::changed);
  connect(&store_.exploration(), &TourExploration::changed, this, &TourHostModel::explorationChanged);
}

QString TourHostModel::phase() const { return store_.phaseText(); }
QString TourHostModel::overlay() const { return store_.state().overlay; }
bool TourHostModel::hasHole() const { return store_.state().holeRect.has_value(); }
// An absent hole reads as an empty rectangle; hasHole tells the two apart. ring and hasRing work
// the same way.
QRectF TourHostModel::hole() const { return store_.state().holeRect.value_or(QRectF()); }
bool TourHostModel::hasRing() const { return store_.state().ringRect.has_value(); }
QRectF TourHostModel::ring() const { return store_.state().ringRect.value_or(QRectF()); }
QString TourHostModel::shape() const { return store_.state().shape; }
QString TourHostModel::side() const { return store_.state().side; }
QString TourHostModel::cardSide() const { return store_.state().cardSide; }
double TourHostModel::dx() const { return store_.state().dx; }
double TourHostModel::outSpotMs() const { return store_.state().out.spot; }
double TourHostModel::outScrimMs() const { return store_.state().out.scrim; }
QString TourHostModel::cmd() const { return store_.state().cmd; }
QString TourHostModel::cmdSub() const { return store_.state().cmdSub; }
bool TourHostModel::hasLine() const { return store_.state().line.has_value(); }
// Empty when there is no line. lineBox and lineWidth read eb, anchor, arrow, action and hero back
// out of this map by key; a key renamed only here would read there as false or empty without an
// error. capsEyebrow is true for "TEMPO" and false for "Tempo" or no eyebrow.
QVariantMap TourHostModel::line() const {
  const auto& l = store_.state().line;
  if (!l) return {};
  return {{"eb", l->eb},
          {"text", l->text},
          {"anchor", l->anchor},
          {"hero", l->hero},
          {"centered", l->centered},
          {"action", !l->actionSheet.isEmpty()},
          {"auto", l->autoAdvanceMs.has_value()},
          {"arrow", !l->arrowColor.isEmpty()},
          {"arrowColor", l->arrowColor},
          {"capsEyebrow", !l->eb.isEmpty() && l->eb == l->eb.toUpper()}};
}
int TourHostModel::spotSeq() const { return store_.state().spotSeq; }
bool TourHostModel::acked() const { return store_.state().acked; }
bool TourHostModel::keepScene() const { return store_.state().keepScene; }
bool TourHostModel::nextReady() const { return store_.state().nextReady; }
bool TourHostModel::veil() const { return store_.state().veil; }
double TourHostModel::veilDurMs() const { return store_.state().veilDurMs; }
QString TourHostModel::homeVeil() const { return store_.state().homeVeil; }
int TourHostModel::beatIndex() const { return store_.state().beatIndex; }
int TourHostModel::beatCount() const { return store_.state().beatCount; }
QString TourHostModel::beatId() const { return store_.state().beatId; }
double TourHostModel::insetTop() const { return store_.state().insetTop; }
bool TourHostModel::paused() const { return store_.state().paused; }
// A restore value that is not set reads as false.
bool TourHostModel::tunerRestore() const { return store_.state().tunerRestore.value_or(false); }
bool TourHostModel::exploring() const { return store_.exploration().active(); }
bool TourHostModel::resumePending() const { return store_.exploration().resumePending(); }
QString TourHostModel::announcement() const {
  const TourState& s = store_.state();
  return tourAnnouncement(s.overlay, s.cmd, s.line ? s.line->eb : QString(), s.line ? s.line->text : QString());
}

// Besides durations the map carries three sizes for QML: holeR, glassPopWidth and glassRadius.
QVariantMap TourHostModel::ms() const {
  return {{"fade", FADE_MS},
          {"xfade", XFADE_MS},
          {"tapFade", TAP_FADE_MS},
          {"nextReveal", NEXT_REVEAL_MS},
          {"hintDelay", NEXT_HINT_DELAY_MS},
          {"hintOut", NEXT_HINT_OUT_MS},
          {"hintBack", NEXT_HINT_BACK_MS},
          {"homeVeilIn", HOME_VEIL_IN_MS},
          {"homeVeilHold", HOME_VEIL_HOLD_MS},
          {"homeVeilOut", HOME_VEIL_OUT_MS},
          {"offerAfterVeil", OFFER_AFTER_VEIL_MS},
          {"holeR", HOLE_R},
          {"glassPopWidth", GLASS_POP_WIDTH},
          {"glassRadius", GLASS_RADIUS}};
}

void TourHostModel::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  Q_EMIT reducedMotionChanged();
}

void TourHostModel::requestStart() { store_.requestStart(); }
void TourHostModel::skip() { store_.skip(); }
void TourHostModel::reset() { store_.reset(); }
void TourHostModel::endHomeVeil() { store_.endHomeVeil(); }
void TourHostModel::resume() {
  // A resume already pending is left to run its course, so repeated taps do not ask twice.
  if (!store_.exploration().resumePending()) store_.exploration().resume();
}
bool TourHostModel::tapToContinue(int seq) { return store_.tapToContinue(seq); }
void TourHostModel::setNextReady(int seq) { store_.setNextReady(seq); }
// Passes on only real changes. The first size, arriving while the store still holds 0 by 0, is not
// a resize; later changes are noted as one, even when only the top inset differs.
void TourHostModel::setWin(double w, double h, double insetTop) {
  const TourState& s = store_.state();
  if (s.winW == w && s.winH == h && s.insetTop == insetTop) return;
  // Must be read before setWin, while the store still holds the earlier size.
  const bool first = s.winW == 0 && s.winH == 0;
  store_.setWin(w, h, insetTop);
  if (!first) store_.noteResize();
}
void TourHostModel::setPaused(bool paused) {
  if (store_.state().paused != paused) store_.setPaused(paused);
}

// QML measures the label and passes its size in; the store supplies inset, side and shift. The
// bottom inset is given as 0 here, in lineBox and in skipPlace, leaving just the fixed bottom
// margins.
QRectF TourHostModel::labelBox(const QRectF& spot, double w, double h, double winW, double winH) const {
  const TourState& s = store_.state();
  return placeCommandLabel(spot, {w, h}, {winW, winH}, s.insetTop, 0, s.side, s.dx);
}

QRectF TourHostModel::lineBox(const QVariantMap& line, const QRectF& ring, bool hasRing, const QString& cardSide,
                              double w, double h, double winW, double winH) const {
  LineCardPlacement p;
  // A QRectF cannot say "none", so hasRing does. Without it the ring stays unset and the card goes
  // above unless cardSide names a side.
  if (hasRing) p.ring = ring;
  p.card = {w, h};
  p.cardSide = cardSide;
  p.anchor = line.value("anchor").toString();
  p.arrow = line.value("arrow").toBool();
  p.action = line.value("action").toBool();
  return placeLineCard(p, {winW, winH}, store_.state().insetTop, 0);
}

double TourHostModel::lineWidth(const QVariantMap& line, double winW) const {
  return lineCardWidth(winW, !line.value("eb").toString().isEmpty(), line.value("hero").toBool());
}

// Obstacles with no positive width and height are dropped, as are values that do not convert to a
// rectangle, which come out empty. skipSlots gives five places, so the chosen index is always
// valid.
QVariantMap TourHostModel::skipPlace(double buttonW, double buttonH, double winW, double winH,
                                     const QVariantList& obstacles) const {
  QList<QRectF> rects;
  for (const QVariant& o : obstacles) {
    const QRectF r = o.toRectF();
    if (r.width() > 0 && r.height() > 0) rects << r;
  }
  const auto places = skipSlots({winW, winH}, store_.state().insetTop, 0, {buttonW, buttonH});
  const SkipSlot& slot = places[chooseSkipSlot(places, rects)];
  return {{"name", slot.name}, {"x", slot.button.x()}, {"y", slot.button.y()}};
}

// --- TourScrim ---

TourScrim::TourScrim(QQuickItem* parent) : QQuickPaintedItem(parent) {}

// Shared by the four setters. An equal value returns early, which avoids needless repaints and
// signals; the field is stored before the signal, so handlers read the new value.
template <typename T>
void TourScrim::assign(T& field, const T& value) {
  if (field == value) return;
  field = value;
  update();
  Q_EMIT spotChanged();
}
void TourScrim::setSpot(const QRectF& spot) { assign(spot_, spot); }
void TourScrim::setRadius(double radius) { assign(radius_, radius); }
void TourScrim::setHoleLevel(double level) { assign(holeLevel_, level); }
void TourScrim::setColor(const QColor& color) { assign(color_, color); }

// The spot is held in scene coordinates and mapped into the item on each paint. With no positive
// size the hole path stays empty and the scrim covers the whole item.
void TourScrim::paint(QPainter* painter) {
  ++paints_;
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF all(0, 0, width(), height());
  const QRectF spot = mapRectFromScene(spot_);
  QPainterPath hole;
  if (spot.width() > 0 && spot.height() > 0) hole.addRoundedRect(spot, radius_, radius_);
  QPainterPath outside;
  outside.addRect(all);
  // The hole is cut out and filled separately below, because filling it twice with a translucent
  // colour would make it darker than the rest.
  painter->fillPath(outside.subtracted(hole), color_);
  if (!hole.isEmpty() && holeLevel_ < 1) {
    QColor inside = color_;
    // A level of 0 shades the hole like the surroundings and 1 leaves it clear. With a colour
    // alpha of 0.6, a level of 0.25 gives 0.45.
    inside.setAlphaF(static_cast<float>(color_.alphaF() * (1 - holeLevel_)));
    painter->fillPath(hole, inside);
  }
  Q_EMIT painted();
}

// --- TourArrow ---

TourArrow::TourArrow(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void TourArrow::setCard(const QRectF& card) {
  if (card == card_) return;
  card_ = card;
  relayout();
}
void TourArrow::setTarget(const QRectF& target) {
  if (target == target_) return;
  target_ = target;
  relayout();
}

void TourArrow::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT shapeChanged();
}

// Sizes the item to just enclose the arrow, or to nothing when calloutArrow finds none. Runs on
// each change of card or target, since paint relies on the position set here.
void TourArrow::relayout() {
  const auto arrow = calloutArrow(card_, target_);
  drawn_ = arrow.has_value();
  if (arrow) {
    QRectF box;
    // Each point gets a tiny size because united ignores a null rectangle. The control point is
    // included since a quadratic curve stays within the triangle of its three points.
    for (QPointF p : {arrow->start, arrow->control, arrow->end, arrow->headA, arrow->headB})
      box = box.isNull() ? QRectF(p, QSizeF(0.01, 0.01)) : box.united(QRectF(p, QSizeF(0.01, 0.01)));
    // The margin leaves room for the pen, which is 2 wide with round caps, and for antialiasing.
    box.adjust(-3, -3, 3, 3);
    // Window points: the item sits in a parent at the window's origin.
    setPosition(box.topLeft());
    setSize(box.size());
  } else {
    setSize({0, 0});
  }
  update();
  Q_EMIT shapeChanged();
}

void TourArrow::paint(QPainter* painter) {
  const auto arrow = calloutArrow(card_, target_);
  if (!arrow) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // The arrow is computed in window points; moving back by the item's position brings it into the
  // item's own coordinates.
  painter->translate(-position());
  QPen pen(color_, 2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter->setPen(pen);
  QPainterPath path(arrow->start);
  path.quadTo(arrow->control, arrow->end);
  path.moveTo(arrow->end);
  path.lineTo(arrow->headA);
  // Returns to the tip, or the second head stroke would start at headA.
  path.moveTo(arrow->end);
  path.lineTo(arrow->headB);
  painter->drawPath(path);
}

// --- TourDebugHook ---

TourDebugHook::TourDebugHook(Audio audio, QObject* parent) : QObject(parent), audio_(std::move(audio)) {}

namespace {
// None becomes an invalid QVariant, distinct from an empty rectangle at the origin.
QVariant rectValue(const std::optional<QRectF>& r) {
  if (!r) return {};
  return QVariantMap{{"x", r->x()}, {"y", r->y()}, {"w", r->width()}, {"h", r->height()}};
}
}  // namespace

// Reads the process's shared store. An empty beat id and an absent line are reported as invalid
// values, and a line by its text alone.
QVariantMap TourDebugHook::getState() const {
  const TourStore& store = TourStore::instance();
  const TourState& s = store.state();
  return {{"phase", store.phaseText()},
          {"beatIndex", s.beatIndex},
          {"beatCount", s.beatCount},
          {"beatId", s.beatId.isEmpty() ? QVariant() : QVariant(s.beatId)},
          {"overlay", s.overlay},
          {"holeRect", rectValue(s.holeRect)},
          {"ringRect", rectValue(s.ringRect)},
          {"cmd", s.cmd},
          {"cmdSub", s.cmdSub},
          {"line", s.line ? QVariant(s.line->text) : QVariant()},
          {"spotSeq", s.spotSeq},
          {"acked", s.acked},
          {"nextReady", s.nextReady},
          {"veil", s.veil},
          {"homeVeil", s.homeVeil},
          {"paused", s.paused},
          {"exploring", store.exploration().active()}};
}

void TourDebugHook::stop() { TourStore::instance().skip(); }
// The audio callbacks are optional: without them this does nothing, duckGain reports 1 and
// metronome an empty map.
void TourDebugHook::fadeDuck(double target, double ms) {
  if (audio_.fadeDuck) audio_.fadeDuck(target, ms);
}
double TourDebugHook::duckGain() const { return audio_.duckGain ? audio_.duckGain() : 1; }
// A list of names is measured as a group, giving the rectangle around them all, or none if one
// cannot be measured. Other values are taken as a single name.
QVariant TourDebugHook::rect(const QVariant& anchor) const {
  const QStringList names = anchor.canConvert<QStringList>() && anchor.typeId() != QMetaType::QString
                                ? anchor.toStringList()
                                : QStringList{anchor.toString()};
  return rectValue(AnchorRegistry::instance().measure(names));
}
QStringList TourDebugHook::anchors() const { return AnchorRegistry::instance().names(); }
QVariantMap TourDebugHook::metronome() const { return audio_.metronome ? audio_.metronome() : QVariantMap(); }

// Takes "kind" or "kind:anchor": "prompt:dial" gives the kind "prompt" and the anchor "dial".
// Returns false for an unknown kind, and for a prompt or lines scene without an anchor.
bool TourDebugHook::stage(const QString& scene) {
  TourStore& store = TourStore::instance();
  const QString kind = scene.section(':', 0, 0), anchor = scene.section(':', 1);
  QRectF target;
  // Measured before the store is touched, so an anchor that cannot be measured leaves the tour as
  // it was. This holds for kinds that do not use the anchor too.
  if (!anchor.isEmpty()) {
    const auto measured = AnchorRegistry::instance().measure({anchor});
    if (!measured) return false;
    target = *measured;
  }
  // Brings the store to a running tour for scenes that need one. A tour already running keeps its
  // beat, so scenes can be staged in succession.
  auto running = [&] {
    if (store.state().phase == Phase::running) return;
    store.reset();
    store.requestStart();
    store.begin(58);
    store.setBeat(11, QStringLiteral("staged"));
  };
  if (kind == "offer") {
    store.reset();
    store.offer(false);
  } else if (kind == "prompt" && !anchor.isEmpty()) {
    running();
    // The padding is added on every side, so a 100 by 40 anchor gives a spot of 116 by 56. The
    // ring for lines uses 6 and gives 112 by 52.
    store.showPrompt(target.adjusted(-PAD_PROMPT, -PAD_PROMPT, PAD_PROMPT, PAD_PROMPT),
                     {.cmd = QStringLiteral("Tap here"), .sub = QStringLiteral("and listen to the click")});
  } else if (kind == "lines" && !anchor.isEmpty()) {
    running();
    store.showLine(target.adjusted(-PAD_RING, -PAD_RING, PAD_RING, PAD_RING),
                   TourLine{.eb = QStringLiteral("TEMPO"), .text = QStringLiteral("Drag the dial to set the tempo."),
                            .anchor = anchor});
  } else if (kind == "hero") {
    running();
    store.showLine(std::nullopt, TourLine{.eb = QStringLiteral("WELCOME"),
                                          .text = QStringLiteral("This is where you practice."), .hero = true});
  } else if (kind == "veil") {
    running();
    store.setVeil(true, XFADE_MS);
  } else if (kind == "explore") {
    running();
    store.exploration().enter();
  } else if (kind == "done") {
    running();
    store.skip();
    store.finish();
  } else {
    return false;
  }
  return true;
}

void registerTourHostTypes() {
  // The static initialiser runs once per process, so repeated calls do not register the types
  // again.
  static const bool once = [] {
    const char* uri = "Tarvello.TourHost";
    qmlRegisterType<TourHostModel>(uri, 1, 0, "TourHostModel");
    qmlRegisterType<TourScrim>(uri, 1, 0, "TourScrim");
    qmlRegisterType<TourArrow>(uri, 1, 0, "TourArrow");
    return true;
  }();
  (void)once;
}

}  // namespace tq::tour
