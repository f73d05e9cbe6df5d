/*
 * Joins the overlay logic to QML, the windows and the tour. The Overlays singleton holds what the
 * whole application shares: keyboard claims, mounted portals, the overlay layer of each window and
 * the one pending text prompt. OverlayLayer and KeyCapture follow their item from window to window
 * and register or claim there, giving it up when they leave. SheetMotion turns pointer events and
 * a frame timer into the sheet's offset, and KeypadState passes keys to the keypad text and
 * signals after each.
 */
#include "kit/overlays.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include "base/clock.h"
#include "kit/icons.h"
#include "tour/rules.h"
#include "tour/tour_store.h"

namespace tq::kit {

// The object is not deleted, so items destroyed late in shutdown can still unregister and release
// their claims.
Overlays& Overlays::instance() {
  static Overlays* shared = new Overlays();
  return *shared;
}

int Overlays::claimKeyboard() {
  const int token = claim_.claim();
  Q_EMIT keyboardChanged();
  return token;
}

void Overlays::releaseKeyboard(int token) {
  const int before = claim_.count();
  claim_.release(token);
  // A stale token changes no count and so sends no signal.
  if (claim_.count() != before) Q_EMIT keyboardChanged();
}

// The answer is a stacking number that grows with each call, so the portal mounted last gets the
// highest, even under a key that is already mounted.
int Overlays::mountPortal(const QString& key) {
  portals_.mount(key);
  Q_EMIT portalsChanged();
  return ++zOrder_;
}

void Overlays::unmountPortal(const QString& key) {
  const int before = portals_.count();
  portals_.unmount(key);
  if (portals_.count() != before) Q_EMIT portalsChanged();
}

// Falls back to the window's content item while no layer is registered; an item outside any window
// has no host.
QQuickItem* Overlays::hostFor(QQuickItem* item) const {
  if (!item || !item->window()) return nullptr;
  QQuickItem* layer = layers_.value(item->window());
  return layer ? layer : item->window()->contentItem();
}

void Overlays::registerLayer(QQuickWindow* window, QQuickItem* layer) {
  layers_.insert(window, layer);
  ++hostRevision_;
  Q_EMIT hostsChanged();
}

void Overlays::unregisterLayer(QQuickWindow* window, QQuickItem* layer) {
  // A layer that another has already replaced must not remove its successor.
  if (layers_.value(window) != layer) return;
  layers_.remove(window);
  ++hostRevision_;
  Q_EMIT hostsChanged();
}

QVariantMap Overlays::placePopover(QQuickItem* anchor, double width, double windowWidth, double windowHeight,
                                   double naturalHeight) const {
  // A missing anchor measures as the empty rectangle at 0,0. The popover is placed in the overlay
  // layer, which need not start at the window's corner: the anchor is measured there.
  QRectF rect;
  if (anchor && anchor->window())
    rect = anchor->mapRectToItem(hostFor(anchor), QRectF(0, 0, anchor->width(), anchor->height()));
  // QML passes 0 or less for a width or natural height it does not know.
  const auto p = kit::placePopover(rect, {windowWidth, windowHeight}, width > 0 ? std::optional(width) : std::nullopt,
                                   naturalHeight > 0 ? std::optional(naturalHeight) : std::nullopt);
  if (!p) return {{"valid", false}};
  return {{"valid", true}, {"below", p->below}, {"left", p->left}, {"edge", p->edge},
          {"maxHeight", p->maxHeight}, {"width", p->width}};
}

double Overlays::centredCardMaxHeight(double windowHeight, double pct) const {
  // A percentage of 0 or less selects the default of 80.
  return kit::centredCardMaxHeight(windowHeight, pct > 0 ? std::optional(pct) : std::nullopt);
}

double Overlays::phoneSheetMaxHeight(double windowHeight, double insetTop, double pct) const {
  // Here 0 or less means no percentage at all, so only the space under the top inset limits the
  // height.
  return kit::phoneSheetMaxHeight(windowHeight, insetTop, pct > 0 ? std::optional(pct) : std::nullopt);
}

// The numbered key (overlay-1, overlay-2 and so on) keeps surfaces with the same name apart; the
// caller hands it to unmountTourSurface. A dismiss value that is not a function is ignored when
// called.
QString Overlays::mountTourSurface(const QString& name, const QJSValue& dismiss) {
  const QString key = QStringLiteral("overlay-%1").arg(++surfaceSeq_);
  QJSValue call = dismiss;
  tour::TourStore::instance().exploration().mount(key, {name, [call]() mutable {
                                                          if (call.isCallable()) call.call();
                                                        }});
  return key;
}

void Overlays::unmountTourSurface(const QString& key) { tour::TourStore::instance().exploration().unmount(key); }

namespace {
// Tells whether using this control would leave the surface, from the first sign that matches: its
// closesModal flag, its action id (or object name if it has none), its accessibility label, or a
// close or back icon directly inside it or its holder.
bool leavesSurface(QQuickItem* item) {
  if (item->property("closesModal").toBool()) return true;
  const QString id = item->property("actionId").toString();
  if (tour::isTourExit(id.isEmpty() ? item->objectName() : id)) return true;
  const QVariant a11y = item->property("accessibilityLabel");
  if (a11y.isValid() && tour::isTourExit(a11y.toString())) return true;
  // The icon may sit in the control's content holder.
  QList<QQuickItem*> children = item->childItems();
  // Walks a fresh list of the children while the other one grows, so only holders directly under
  // the item are opened.
  for (QQuickItem* child : item->childItems())
    if (child->objectName() == QLatin1String("holder")) children += child->childItems();
  for (QQuickItem* child : children)
    if (auto* icon = qobject_cast<IconItem*>(child))
      if (icon->name() == QLatin1String("close") || icon->name() == QLatin1String("chevronLeft")) return true;
  return false;
}
}  // namespace

// Walks the whole tree below root but sets only items that declare tourGuard. Turning it off
// clears them all. Items created later are not reached until the next call.
void Overlays::guardTourExits(QQuickItem* root, bool on) const {
  if (!root) return;
  if (root->property("tourGuard").isValid()) root->setProperty("tourGuard", on && leavesSurface(root));
  for (QQuickItem* child : root->childItems()) guardTourExits(child, on);
}

void Overlays::promptText(const PromptRequest& request, PromptAnswer answer) {
  // With no host to show the prompt, the caller gets the default value at once instead of waiting.
  if (promptHosts_ <= 0) {
    if (answer) answer(request.defaultValue);
    return;
  }
  // Only one prompt can be pending, so a new one cancels the old. The old caller is answered last,
  // when the new prompt is already in place, because its callback may itself open another.
  std::optional<Pending> replaced = std::move(pending_);
  pending_ = Pending{request, std::move(answer)};
  ++promptSeq_;
  Q_EMIT promptChanged();
  if (replaced && replaced->answer) replaced->answer(std::nullopt);
}

void Overlays::promptText(const QVariantMap& r, const QJSValue& answer) {
  PromptRequest request{r.value("title").toString(), r.value("message").toString(), std::nullopt,
                        r.value("placeholder").toString(), r.value("confirmLabel").toString(),
                        r.value("cancelLabel").toString()};
  const QVariant def = r.value("defaultValue");
  // A missing or null default stays unset, which differs from an empty text when no host answers
  // for the user.
  if (def.isValid() && !def.isNull()) request.defaultValue = def.toString();
  QJSValue call = answer;
  promptText(request, [call](std::optional<QString> text) mutable {
    // A cancelled prompt reaches the script as null, an empty entry as an empty string.
    if (call.isCallable()) call.call({text ? QJSValue(*text) : QJSValue(QJSValue::NullValue)});
  });
}

void Overlays::detachPromptHost() {
  promptHosts_ = std::max(0, promptHosts_ - 1);
  // When the last host goes, nobody is left to answer, so the pending prompt is cancelled.
  if (promptHosts_ == 0 && pending_) answerPrompt({});
}

void Overlays::answerPrompt(const QVariant& text) {
  if (!pending_) return;
  // The prompt is taken out before its callback runs, so the callback can open the next one and a
  // second answer finds nothing to do.
  Pending done = std::move(*pending_);
  pending_.reset();
  Q_EMIT promptChanged();
  if (done.answer) done.answer(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

// An empty map means that no prompt is pending. Empty button labels become OK and Cancel.
QVariantMap Overlays::prompt() const {
  if (!pending_) return {};
  const PromptRequest& r = pending_->request;
  return {{"title", r.title}, {"message", r.message}, {"defaultValue", r.defaultValue.value_or(QString())},
          {"placeholder", r.placeholder},
          {"confirmLabel", r.confirmLabel.isEmpty() ? QStringLiteral("OK") : r.confirmLabel},
          {"cancelLabel", r.cancelLabel.isEmpty() ? QStringLiteral("Cancel") : r.cancelLabel}};
}

OverlayLayer::OverlayLayer(QQuickItem* parent) : QQuickItem(parent) {}

OverlayLayer::~OverlayLayer() {
  if (window_) Overlays::instance().unregisterLayer(window_, this);
}

void OverlayLayer::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) {
    // The old window must lose this layer before window_ is overwritten; on leaving a scene the
    // new window is null and nothing is registered.
    if (window_) Overlays::instance().unregisterLayer(window_, this);
    window_ = data.window;
    if (window_) Overlays::instance().registerLayer(window_, this);
  }
  QQuickItem::itemChange(change, data);
}

SheetMotion::SheetMotion(QObject* parent) : QObject(parent) {
  frame_.setInterval(16);
  connect(&frame_, &QTimer::timeout, this, [this] {
    const double now = processClock().monotonicMs();
    // The step is held to 1..64 ms, so a stalled event loop does not make the sheet jump.
    advance(std::clamp(now - lastFrameMs_, 1.0, 64.0));
    lastFrameMs_ = now;
  });
  restAfterDismiss_.setSingleShot(true);
  // After a dismissal the sheet stays where the pointer left it for 350 ms and then returns to
  // rest, whether or not the owner closed it.
  restAfterDismiss_.setInterval(350);
  connect(&restAfterDismiss_, &QTimer::timeout, this, &SheetMotion::rest);
}

void SheetMotion::press(double x, double y) {
  // Without a press the drag stays idle, so the moves that follow are ignored too.
  if (!enabled_) return;
  drag_.begin(x, y, processClock().monotonicMs());
}

void SheetMotion::move(double x, double y) {
  if (drag_.state() == SheetDrag::State::idle) return;
  const bool was = drag_.active();
  drag_.move(x, y, processClock().monotonicMs());
  if (drag_.active()) {
    // The pointer takes over from a spring still running; otherwise both would set the offset.
    spring_.stop();
    frame_.stop();
    setOffset(drag_.offset());
  }
  // Announces that the drag became active even if the offset itself did not change.
  if (was != drag_.active()) Q_EMIT offsetChanged();
}

void SheetMotion::release() {
  // Read before the drag's release, which puts it back to idle.
  const bool wasActive = drag_.active();
  const bool dismiss = drag_.release(processClock().monotonicMs());
  if (!wasActive) return;
  Q_EMIT offsetChanged();
  if (dismiss && dismissAllowed_) {
    Q_EMIT dismissRequested();
    restAfterDismiss_.start();
    return;
  }
  springBack();
}

// A cancelled drag springs back and does not ask for dismissal, however far it went.
void SheetMotion::cancel() {
  const bool wasActive = drag_.active();
  drag_.cancel();
  if (wasActive) springBack();
}

void SheetMotion::rest() {
  drag_.cancel();
  spring_.stop();
  frame_.stop();
  restAfterDismiss_.stop();
  setOffset(0);
}

void SheetMotion::springBack() {
  spring_.start(offset_, 0);
  // The first frame is measured from here, not from the end of an earlier animation.
  lastFrameMs_ = processClock().monotonicMs();
  frame_.start();
}

void SheetMotion::advance(double dtMs) {
  if (!spring_.moving()) return;
  const bool moving = spring_.step(dtMs);
  // The sheet never rises above its resting place.
  setOffset(std::max(0.0, spring_.position()));
  if (!moving) frame_.stop();
}

void SheetMotion::setOffset(double offset) {
  if (offset == offset_) return;
  offset_ = offset;
  Q_EMIT offsetChanged();
}

KeyCapture::KeyCapture(QQuickItem* parent) : QQuickItem(parent) {
  // `claims` may change while open.
  connect(this, &KeyCapture::keysChanged, this, [this] { apply(window()); });
}

KeyCapture::~KeyCapture() {
  // Cleared first, so that apply drops both the watched window and the keyboard claim.
  active_ = false;
  apply(nullptr);
}

void KeyCapture::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  apply(window());
  Q_EMIT activeChanged();
}

void KeyCapture::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange) apply(data.window);
}

// Brings the watched window and the keyboard claim into line with the current state. It can be
// called repeatedly: a claimToken_ of 0 means no claim is held, so one is neither taken nor
// released twice.
void KeyCapture::apply(QQuickWindow* window) {
  // The overlay opened last takes its keys first.
  watch_.watch(active_ ? window : nullptr);
  // A screen taken out of the window (a list deletes it on a later turn) must not keep the keys meanwhile.
  const bool claim = active_ && claims_ && window;
  if (claim && claimToken_ == 0) claimToken_ = Overlays::instance().claimKeyboard();
  if (!claim && claimToken_ != 0) {
    Overlays::instance().releaseKeyboard(claimToken_);
    claimToken_ = 0;
  }
}

// Names the keys a view can ask for in keys; both Enter keys share one name. Any other key gives
// an empty name, which eventFilter lets through.
QString KeyCapture::keyName(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape: return QStringLiteral("escape");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("enter");
    case Qt::Key_Backspace: return QStringLiteral("backspace");
    case Qt::Key_Period: return QStringLiteral(".");
    case Qt::Key_Comma: return QStringLiteral(",");
    default: break;
  }
  if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) return QString(QChar(u'0' + (event.key() - Qt::Key_0)));
  return {};
}

bool KeyCapture::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
    return QQuickItem::eventFilter(watched, event);
  QKeyEvent* key = watch_.plainKeyFor(watched, event);
  if (!key) return false;
  const QString name = keyName(*key);
  if (name.isEmpty() || !keys_.contains(name)) return false;
  // Accepting the ShortcutOverride keeps the key from triggering a shortcut, and Qt then sends it
  // as a KeyPress. Only that one emits pressed, so a stroke is reported once, while the release is
  // swallowed as well.
  event->accept();
  if (type == QEvent::KeyPress) Q_EMIT pressed(name);
  return true;
}

void KeypadState::open(const QString& initial) {
  input_.open(initial);
  Q_EMIT textChanged();
}

void KeypadState::digit(int d) {
  input_.digit(d);
  Q_EMIT textChanged();
}

void KeypadState::point() {
  input_.point();
  Q_EMIT textChanged();
}

void KeypadState::backspace() {
  input_.backspace();
  Q_EMIT textChanged();
}

// Starts at the item itself and climbs to the nearest one whose sheetPan is set; null when none
// is.
QObject* SheetPanContext::panFor(QQuickItem* item) const {
  for (QQuickItem* at = item; at; at = at->parentItem())
    if (auto* pan = at->property("sheetPan").value<QObject*>()) return pan;
  return nullptr;
}

void registerOverlayTypes() {
  static const bool once = [] {
    const char* uri = "Tarvello.Kit";
    // The one instance for every engine (a test process makes many); no engine owns it.
    qmlRegisterSingletonType<Overlays>(uri, 1, 0, "Overlays", [](QQmlEngine*, QJSEngine*) -> QObject* {
      QObject* overlays = &Overlays::instance();
      QQmlEngine::setObjectOwnership(overlays, QQmlEngine::CppOwnership);
      return overlays;
    });
    qmlRegisterType<OverlayLayer>(uri, 1, 0, "OverlayLayer");
    qmlRegisterType<SheetMotion>(uri, 1, 0, "SheetMotion");
    qmlRegisterSingletonType<SheetPanContext>(uri, 1, 0, "SheetPanContext",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new SheetPanContext(); });
    qmlRegisterType<KeyCapture>(uri, 1, 0, "KeyCapture");
    qmlRegisterType<KeypadState>(uri, 1, 0, "KeypadState");
    return true;
  }();
  (void)once;
}

}  // namespace tq::kit
