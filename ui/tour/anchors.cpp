/*
 * Keeps a process-wide map from names to QML items and a stack of scrolling items, so that code
 * holding only a name can find, measure or scroll to an item. TourAttached fills both as its
 * properties change and takes its entries out again when destroyed. Rectangles are read from the
 * live items on each call, in scene coordinates. Apart from that, IntentStore keeps a set of
 * fields with a counter that tells listeners of each request, and registerTourTypes makes the
 * shared objects known to QML.
 */
#include "tour/anchors.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <cmath>

#include "tour/demo_content.h"
#include "tour/tour_store.h"

namespace tq::tour {

AnchorRegistry& AnchorRegistry::instance() {
  static AnchorRegistry registry;
  return registry;
}

void AnchorRegistry::add(const QString& name, QQuickItem* item) { anchors_.insert(name, item); }

// A later item may have taken over the name. Comparing the item keeps the late withdrawal of the
// earlier one from erasing its successor, while an entry whose item is gone is dropped whoever
// asks.
void AnchorRegistry::remove(const QString& name, QQuickItem* item) {
  auto it = anchors_.find(name);
  if (it != anchors_.end() && (it->isNull() || it->data() == item)) anchors_.erase(it);
}

QQuickItem* AnchorRegistry::item(const QString& name) const { return anchors_.value(name).data(); }

QStringList AnchorRegistry::names() const {
  QStringList out;
  for (auto it = anchors_.begin(); it != anchors_.end(); ++it)
    if (!it->isNull()) out << it.key();
  return out;
}

std::optional<QRectF> measureItem(QQuickItem* item) {
  // Qt lays items out synchronously, so a size of zero is the real size, not a measurement not yet made.
  if (!item || !item->window() || !item->isVisible()) return std::nullopt;
  // Only an item with no extent in both directions is refused: one 0 wide and 40 high still gets a
  // rectangle here, though measureOthers leaves it out.
  if (item->width() <= 0 && item->height() <= 0) return std::nullopt;
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// All or nothing: one name that is unknown, hidden or without size empties the whole result, and
// so does an empty list. Otherwise the result is the smallest rectangle around all the items.
std::optional<QRectF> AnchorRegistry::measure(const QStringList& names) const {
  std::optional<QRectF> all;
  for (const QString& name : names) {
    auto rect = measureItem(item(name));
    if (!rect) return std::nullopt;
    all = all ? all->united(*rect) : *rect;
  }
  return all;
}

QList<QRectF> AnchorRegistry::measureOthers(const QStringList& names) const {
  QList<QRectF> out;
  for (auto it = anchors_.begin(); it != anchors_.end(); ++it) {
    if (names.contains(it.key())) continue;
    if (auto rect = measureItem(it->data()); rect && rect->width() > 0 && rect->height() > 0) out << *rect;
  }
  return out;
}

// Removing first keeps a flickable from being listed twice and moves a repeated push to the end,
// which scroller() searches first.
void AnchorRegistry::pushScroller(QQuickItem* flickable) {
  removeScroller(flickable);
  scrollers_ << flickable;
}

void AnchorRegistry::removeScroller(QQuickItem* flickable) {
  scrollers_.removeIf([flickable](const QPointer<QQuickItem>& p) { return p.isNull() || p.data() == flickable; });
}

// The latest pushed item still alive wins, so when an inner scroller goes away the one pushed
// before it takes over again.
QQuickItem* AnchorRegistry::scroller() const {
  for (auto it = scrollers_.rbegin(); it != scrollers_.rend(); ++it)
    if (!it->isNull()) return it->data();
  return nullptr;
}

double scrollerY() {
  QQuickItem* s = AnchorRegistry::instance().scroller();
  return s ? s->property("contentY").toDouble() : 0;
}

void scrollToTop() {
  if (QQuickItem* s = AnchorRegistry::instance().scroller()) s->setProperty("contentY", 0.0);
}

bool revealAnchor(const QString& name, double windowHeight) {
  QQuickItem* s = AnchorRegistry::instance().scroller();
  auto rect = AnchorRegistry::instance().measure({name});
  if (!s || !rect) return false;
  // For a window height of 800 the limit is 570, so an item ending at 700 starts with a shift of
  // 130. Below a height of 460 the limit stays at 230.
  const double bottomLimit = std::max(230.0, windowHeight - 230);
  double shift = 0;
  if (rect->bottom() > bottomLimit) shift = rect->bottom() - bottomLimit;
  if (rect->top() + shift < 150) shift = rect->top() - 150;
  // Offsets under 6 are left alone. A true result means contentY was written, so rectangles
  // measured earlier may no longer hold.
  if (std::abs(shift) < 6) return false;
  s->setProperty("contentY", std::max(0.0, scrollerY() + shift));
  return true;
}

TourAttached::TourAttached(QObject* object) : QObject(object), item_(qobject_cast<QQuickItem*>(object)) {}

TourAttached::~TourAttached() {
  withdraw();
  if (scroller_) AnchorRegistry::instance().removeScroller(item_);
}

// Uses registered_, the name really entered in the registry, because anchor_ already holds the new
// name when apply() runs.
void TourAttached::withdraw() {
  if (registered_.isEmpty()) return;
  AnchorRegistry::instance().remove(registered_, item_);
  registered_.clear();
}

void TourAttached::apply() {
  withdraw();
  if (item_ && enabled_ && !anchor_.isEmpty()) {
    AnchorRegistry::instance().add(anchor_, item_);
    registered_ = anchor_;
  }
}

void TourAttached::setAnchor(const QString& name) {
  if (name == anchor_) return;
  anchor_ = name;
  // The registry is updated before the signal, so handlers of anchorChanged can already look up
  // the new name.
  apply();
  Q_EMIT anchorChanged();
}

void TourAttached::setAnchorEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  apply();
  Q_EMIT anchorChanged();
}

void TourAttached::setScroller(bool on) {
  if (on == scroller_ || !item_) return;
  scroller_ = on;
  if (on) AnchorRegistry::instance().pushScroller(item_);
  else AnchorRegistry::instance().removeScroller(item_);
  Q_EMIT scrollerChanged();
}

// In replaceFields mode a request {a} followed by {b} leaves only b; in addFields mode it leaves
// both. The counter rises even when the fields are the same, so a repeated request is still
// noticed.
void IntentStore::request(const QVariantMap& fields) {
  if (mode_ == Requests::replaceFields) fields_.clear();
  for (auto it = fields.begin(); it != fields.end(); ++it) fields_.insert(it.key(), it.value());
  ++seq_;
  Q_EMIT seqChanged();
}

void IntentStore::clear() {
  // Stores that add fields keep them for good: clear() does nothing there and sends no signal.
  if (mode_ == Requests::addFields) return;
  fields_.clear();
  Q_EMIT seqChanged();
}

const Intents& intents() {
  // The modes are matched to the stores by position, so reordering the members of Intents would
  // give addFields to a different store.
  static const Intents all{new IntentStore(IntentStore::Requests::replaceFields),
                           new IntentStore(IntentStore::Requests::replaceFields),
                           new IntentStore(IntentStore::Requests::replaceFields),
                           new IntentStore(IntentStore::Requests::replaceFields),
                           new IntentStore(IntentStore::Requests::addFields)};
  return all;
}

void keepFromEngines(QObject* object) { QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership); }

void registerTourTypes() {
  // The initialiser of the static runs once, so later calls register nothing. The first call must
  // come before QML that imports this module is loaded.
  static const bool once = [] {
    const char* uri = "Tarvello.Tour";
    qmlRegisterUncreatableType<Tour>(uri, 1, 0, "Tour", QStringLiteral("Tour is an attached type"));
    registerSharedSingleton(uri, "TourStore", &TourStore::instance());
    const Intents& i = intents();
    registerSharedSingleton(uri, "HomeIntent", i.home);
    registerSharedSingleton(uri, "StudioIntent", i.studio);
    registerSharedSingleton(uri, "ScoreIntent", i.score);
    registerSharedSingleton(uri, "JournalIntent", i.journal);
    registerSharedSingleton(uri, "PlannerIntent", i.planner);
    registerSharedSingleton(uri, "TourDemo", new TourDemo);
    return true;
  }();
  (void)once;
}

}  // namespace tq::tour
