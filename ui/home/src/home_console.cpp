/*
 * Turns the home screen's keys, taps, steppers, sliders and keypad texts into tempo and percentage
 * writes on the metronome transport. The key view filters a window's events and signals key names
 * in the form the console's key() takes; key() classifies them and acts. Typed digits collect in a
 * buffer whose deadline and timer have to stay in step, which typedAfter() sees to after a digit
 * or a commit. The layout rules hold no state: they unpack property maps, call the pure layout
 * functions and pack the results for QML. The sheet port relays requests to open a sheet while a
 * home screen is mounted, and the last function registers the types.
 */
#include "home/home_console.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QtQml>

#include "foundation/date_formats.h"
#include "foundation/timers.h"
#include "home/layouts.h"
#include "home/take_flow.h"
#include "home/take_rules.h"
#include "metronome/console_pieces.h"
#include "metronome/commands.h"
#include "rhythm/meter.h"
#include "metronome/transport.h"
#include "recording/stopper_item.h"
#include "recording/stoppers.h"
#include "webview/key_value_store.h"

namespace tq::home {

HomeConsole::HomeConsole(QObject* parent) : HomeConsole(HomeConsoleDeps{}, parent) {}

// Gaps in the dependencies are filled here. The timer has to exist from now on, because the
// typed-tempo methods call it without a null check. With noStorage set and no store given, the
// storage pointer stays null and the folded state lives in memory alone.
HomeConsole::HomeConsole(HomeConsoleDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.typedTimer) deps_.typedTimer = foundation::makeQtTimer();
  if (!deps_.storage && !deps_.noStorage) deps_.storage = &webview::localStorage();
  // Read once per mount; an unreadable preference leaves the strip unfolded.
  if (deps_.storage) folded_ = deps_.storage->get(HOME_PIANO_COLLAPSED_KEY).value_or(QString()) == QStringLiteral("1");
}

// Runs while the members still exist, so the buffer, the timer and the transport can be used. The
// pending digits go through the same path as Enter, including the change signal.
HomeConsole::~HomeConsole() {
  // A typed tempo already scheduled still commits.
  if (typed_.deadlineMs()) typedAfter(typed_.commit());
}

QObject* HomeConsole::transportObject() const { return transport_.data(); }

// An object of another class casts to null, so passing one detaches the current transport just as
// passing null does.
void HomeConsole::setTransportObject(QObject* store) { setTransport(qobject_cast<metronome::TransportStore*>(store)); }

void HomeConsole::setTransport(metronome::TransportStore* store) {
  if (transport_ == store) return;
  transport_ = store;
  Q_EMIT transportChanged();
}

// The preference is stored before the comparison, so a call with the current value still rewrites
// it. The result of the write is dropped: if storing fails, the strip still folds for as long as
// this console lives.
void HomeConsole::setPianoFolded(bool folded) {
  if (deps_.storage) (void)deps_.storage->set(HOME_PIANO_COLLAPSED_KEY, folded ? QStringLiteral("1") : QStringLiteral("0"));
  if (folded_ == folded) return;
  folded_ = folded;
  Q_EMIT pianoFoldedChanged();
}

std::int64_t HomeConsole::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

// Without a transport the readers answer 120 BPM and 100 percent, so the arithmetic below still
// has a number to work on; the matching writers then drop the result.
double HomeConsole::bpm() const { return transport_ ? transport_->metronome().bpm : 120; }

double HomeConsole::percent() const { return transport_ ? transport_->metronome().tempoPercent : 100; }

// Does not clamp. The range is the business of the callers, which pass values that have already
// been through the tempo rules.
void HomeConsole::writeBpm(double bpm) {
  if (transport_) transport_->setMetronome(QVariantMap{{QStringLiteral("bpm"), bpm}});
}

void HomeConsole::writePercent(int percent) {
  if (transport_) transport_->setMetronome(QVariantMap{{QStringLiteral("tempoPercent"), percent}});
}

// Answers true even without a transport, so the space bar counts as handled either way.
bool HomeConsole::space() {
  // A running take anywhere in the program is stopped first, and the press ends there.
  if ((deps_.stoppers ? *deps_.stoppers : recording::recordingStoppers()).spaceStops()) return true;
  if (transport_) transport_->toggleMetronome();
  return true;
}

// The answer tells whether the key was used. Outside the "idle" tour phase the classifier is told
// so and decides which keys still act.
bool HomeConsole::key(const QString& name, bool shift) {
  const HomeKeyAction action = homeKey(name.toStdString(), shift, tourPhase_ == QStringLiteral("idle"));
  switch (action.key) {
    case HomeKey::none: return false;
    case HomeKey::space: return space();
    case HomeKey::record:
      // During a take the key is still reported as used; it just sends no signal.
      if (!takeActive_) Q_EMIT startTake();
      return true;
    case HomeKey::tap: tap(); return true;
    case HomeKey::nudge: writeBpm(keyedTempo(bpm(), action.delta)); return true;
    case HomeKey::clearTyped:
      typed_.clear();
      // With the digits gone there is nothing left to commit, so the timer is stopped here
      // directly instead of through typedAfter().
      deps_.typedTimer->cancel();
      Q_EMIT typedChanged();
      return true;
    // Enter on a buffer that yields no tempo writes nothing, but the timer is still brought in
    // line and the change signalled.
    case HomeKey::commitTyped: typedAfter(typed_.commit()); return true;
    case HomeKey::eraseTyped:
      // The timer is left running on purpose of the deadline, which erasing a digit does not move.
      typed_.backspace();
      Q_EMIT typedChanged();
      return true;
    case HomeKey::digit: typedAfter(typed_.digit(action.digit, nowMs())); return true;
  }
  return false;
}

// Call this after the buffer has changed, with the tempo that change committed, if there was one.
// It re-arms or cancels the timer from the buffer's present deadline, then writes the tempo, then
// signals. A digit typed at 5000 ms sets the deadline to 6200, so the timer gets 1200.
void HomeConsole::typedAfter(std::optional<double> committed) {
  if (const auto deadline = typed_.deadlineMs()) {
    // A deadline already past gives 0 instead of a negative delay: 6200 seen at 6250 fires at
    // once.
    const auto delay = static_cast<int>(std::max<std::int64_t>(0, *deadline - nowMs()));
    deps_.typedTimer->start(delay, [this] { commitTypedIfDue(); });
  } else {
    deps_.typedTimer->cancel();
  }
  if (committed) writeBpm(*committed);
  Q_EMIT typedChanged();
}

// The timer's callback, which trusts the clock and not the timer. If the deadline is 6200 and the
// clock reads 6190, it waits 10 ms more; if the deadline has gone meanwhile, it does nothing.
void HomeConsole::commitTypedIfDue() {
  const auto deadline = typed_.deadlineMs();
  if (!deadline) return;
  if (nowMs() < *deadline) {
    // A timer that fired early: wait for the rest.
    deps_.typedTimer->start(static_cast<int>(*deadline - nowMs()), [this] { commitTypedIfDue(); });
    return;
  }
  typedAfter(typed_.poll(nowMs()));
}

// The tap history in taps_ lasts from call to call. A tap that gives no tempo yet leaves the
// metronome as it is.
void HomeConsole::tap() {
  if (const auto bpm = metronome::tapTempo(taps_, nowMs())) writeBpm(*bpm);
}

// Adds to the exact tempo, so tenths survive: 120.5 with +1 goes into the clamp as 121.5, where a
// tempo key would round to a whole BPM first.
void HomeConsole::step(int delta) { writeBpm(rhythm::clampBpmFine(bpm() + delta)); }

// The namespace prefix is needed: inside the class, the plain name finds this method and hides the
// free function.
QString HomeConsole::bpmKeypadInitial() const { return QString::fromStdString(home::bpmKeypadInitial(bpm())); }

// Text that does not read as a tempo writes nothing, so the old tempo stays.
void HomeConsole::submitBpmKeypad(const QString& text) {
  if (const auto bpm = bpmFromKeypad(text.toStdString())) writeBpm(*bpm);
}

void HomeConsole::submitPanelBpmKeypad(const QString& text) {
  if (const auto bpm = panelBpmFromKeypad(text.toStdString())) writeBpm(*bpm);
}

// The stored percentage can carry a fraction, so it is rounded before the whole step is added:
// 87.5 becomes 88, and +5 gives 93.
void HomeConsole::stepPercent(int delta) {
  writePercent(tempoPercentStep(static_cast<int>(rhythm::roundHalfUp(percent())), delta));
}

void HomeConsole::slidePercent(double value) { writePercent(tempoPercentFromSlider(value)); }

void HomeConsole::submitPercentKeypad(const QString& text) {
  if (const auto pct = tempoPercentFromKeypad(text.toStdString())) writePercent(*pct);
}

// Formats the time of the call, so two calls can give different names. A caller that needs one
// name for a take has to keep the first answer.
QString HomeConsole::takeName() const { return foundation::fmtDateTime(nowMs()); }

// Keys missing from a map read as false or 0, so an empty map counts as a stopped metronome.
// Running at 92 at the start and stopped at the end gives a take with click at 92.
QVariantMap HomeConsole::takeClick(const QVariantMap& atStart, const QVariantMap& atStop) const {
  auto moment = [](const QVariantMap& m) {
    return MetronomeMoment{m.value("running").toBool(), m.value("bpm").toDouble(), m.value("drums").toBool()};
  };
  const TakeClick t = home::takeClick(moment(atStart), moment(atStop));
  return {{"withClick", t.withClick}, {"bpm", t.bpm}, {"accompaniment", QString::fromStdString(t.accompaniment)}};
}

QVariantList HomeConsole::takeAlerts(bool writeFailed, bool formatChanged, bool interrupted) const {
  QVariantList out;
  for (const TakeAlert& a : home::takeAlerts(writeFailed, formatChanged, interrupted))
    out.append(QVariantMap{{"title", QString::fromStdString(a.title)}, {"message", QString::fromStdString(a.message)}});
  return out;
}

QString HomeConsole::durationText(double seconds) const {
  return foundation::fmtLength(seconds);
}

// ---- Keys

HomeKeysView::HomeKeysView(QQuickItem* parent) : QQuickItem(parent) {}

void HomeKeysView::setActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  apply();
  Q_EMIT activeChanged();
}

// The item can be made active before it belongs to a window, when there is nothing to watch yet.
// Applying again on a scene change picks up the new window, or drops the old one when the item
// leaves.
void HomeKeysView::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange) apply();
}

void HomeKeysView::apply() {
  watch_.watch(active_ ? window() : nullptr);
}

// An empty name means the key is not the home screen's. Letters go by key code, so Shift or Caps
// Lock makes no difference to R and T.
QString HomeKeysView::keyName(int key, const QString& text) {
  switch (key) {
    case Qt::Key_Space: return QStringLiteral("space");
    case Qt::Key_R: return QStringLiteral("r");
    case Qt::Key_T: return QStringLiteral("t");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("enter");
    case Qt::Key_Backspace: return QStringLiteral("backspace");
    case Qt::Key_Escape: return QStringLiteral("escape");
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Minus: return QStringLiteral("-");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_Up: return QStringLiteral("up");
    case Qt::Key_Down: return QStringLiteral("down");
    default: break;
  }
  // The digit codes are consecutive, so the distance from Key_0 is the digit: Key_7 lies 7 above
  // it and gives "7".
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
  // Shifted digits and signs arrive under their own key codes on some layouts.
  if (text == QStringLiteral("+")) return text;
  return {};
}

// Answering false lets the event travel on to the focused item. A key with a name is consumed
// here, whatever a listener of the signal then does with it.
bool HomeKeysView::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QQuickItem::eventFilter(watched, event);
  QKeyEvent* key = watch_.plainKeyFor(watched, event);
  if (!key) return false;
  const QString name = keyName(key->key(), key->text());
  if (name.isEmpty()) return false;
  // Accepting the shortcut probe makes Qt deliver the key as an ordinary press instead of
  // triggering a shortcut bound to it.
  event->accept();
  // Each key once: the press, not its shortcut probe.
  if (type == QEvent::KeyPress) Q_EMIT pressed(name, key->modifiers() & Qt::ShiftModifier);
  return true;
}

// ---- Layout rules

namespace {

// Missing keys read as 0 or false.
HomeWindow windowFrom(const QVariantMap& m) {
  HomeWindow w;
  w.width = m.value("width").toDouble();
  w.height = m.value("height").toDouble();
  w.sidebarWidth = m.value("sidebarWidth").toDouble();
  w.topInset = m.value("topInset").toDouble();
  w.bottomInset = m.value("bottomInset").toDouble();
  w.phoneWindow = m.value("phoneWindow").toBool();
  w.bandHeight = m.value("band").toDouble();
  // A container size of 0 means not measured yet. The optional then stays empty, and the layout
  // falls back on the window's own size instead of laying out into nothing.
  if (m.value("containerWidth").toDouble() > 0) w.containerWidth = m.value("containerWidth").toDouble();
  if (m.value("containerHeight").toDouble() > 0) w.containerHeight = m.value("containerHeight").toDouble();
  return w;
}

QString stripName(KeysStrip s) {
  switch (s) {
    case KeysStrip::none: return QStringLiteral("none");
    case KeysStrip::handle: return QStringLiteral("handle");
    case KeysStrip::keys: return QStringLiteral("keys");
    case KeysStrip::recording: return QStringLiteral("recording");
  }
  return {};
}

// "y" is the slot's centre, not its top: a slot at 200 with height 60 spans 170 to 230.
QVariantMap slotMap(const CanvasSlot& s) { return {{"y", s.centreY}, {"width", s.width}, {"height", s.height}}; }

// Centres again, on both axes: with cx 436 and w 200 the left edge is at 336.
QVariantMap boxMap(const Box& b) { return {{"cx", b.cx}, {"cy", b.cy}, {"w", b.w}, {"h", b.h}}; }

}  // namespace

QString HomeLayoutRules::choose(bool desktopMode, bool landscape, bool squareWindow) const {
  return QString::fromLatin1(homeLayoutName(chooseHomeLayout(desktopMode, landscape, squareWindow)));
}

double HomeLayoutRules::band(bool sessionRuns, bool planRuns, bool planDone) const {
  return practiceBandHeight(sessionRuns, planRuns, planDone);
}

bool HomeLayoutRules::tunerRow(const QString& layout, const QVariantMap& window) const {
  // A name that matches none of the three, a misspelt one included, is treated as the tall layout.
  const HomeLayout l = layout == "desktop" ? HomeLayout::desktop
                       : layout == "landscape" ? HomeLayout::landscape
                       : layout == "square" ? HomeLayout::square
                                            : HomeLayout::tall;
  return tunerRowShown(l, windowFrom(window));
}

// The unrounded working values, allowance and keysRoom, stay behind. Some keys are shorter than
// their fields, so renaming one here also means changing the QML that reads it.
QVariantMap HomeLayoutRules::tall(const QVariantMap& window, bool mustFold, bool userFolded, bool recording) const {
  TallInput in;
  in.window = windowFrom(window);
  in.keysMustFold = mustFold;
  in.userFolded = userFolded;
  in.recording = recording;
  const TallLayout t = tallLayout(in);
  return {{"short", t.shortWindow}, {"rowWidth", t.rowWidth},   {"numeral", t.numeral},
          {"recordButton", t.recordButton}, {"dockWidth", t.dockWidth}, {"dockScale", t.dockScale},
          {"dockHeight", t.dockHeight}, {"chipScale", t.chipScale}, {"dockMargin", t.dockMargin},
          {"strip", stripName(t.strip)}, {"keysFold", t.keysFold}, {"keysHeight", t.keysHeight},
          {"bottomStrip", t.bottomStrip}, {"dial", t.dial}, {"wheelWidth", t.wheelWidth},
          {"tapAbove", t.tapPillBottomAboveDial}, {"chipGap", t.chipRowGap}};
}

QVariantMap HomeLayoutRules::square(const QVariantMap& window, bool tunerRow, bool recording, double canvasHeight) const {
  SquareInput in;
  in.window = windowFrom(window);
  in.tunerRow = tunerRow;
  in.recording = recording;
  // A height of 0 or less stands for a canvas that is not measured yet.
  const SquareLayout q = squareLayout(in, canvasHeight > 0 ? std::optional<double>(canvasHeight) : std::nullopt);
  return {{"canvasWidth", q.canvasWidth}, {"inner", q.inner}, {"scale", q.scale}, {"keysStrip", q.keysStrip},
          {"navReserve", q.navReserve}, {"canvasHeight", q.canvasHeight}, {"numeral", q.numeral},
          {"bpmRow", slotMap(q.bpmRow)}, {"beatRow", slotMap(q.beatRow)}, {"dial", slotMap(q.dial)},
          {"tapPill", slotMap(q.tapPill)}, {"chipRow", slotMap(q.chipRow)}, {"wheelWidth", q.wheelWidth},
          {"navPillWidth", q.navPillWidth}, {"navPillHeight", q.navPillHeight}, {"recordButton", q.recordButton}};
}

// Pass the "columns" of the last answer back as previousColumns. Between the two switching widths
// the old count holds: a row of 950 keeps two columns if there were two, and one if there was one.
QVariantMap HomeLayoutRules::desktop(double rowWidth, double windowHeight, double topInset, int previousColumns,
                                     double heroHeight) const {
  DesktopInput in;
  in.rowWidth = rowWidth;
  in.windowHeight = windowHeight;
  in.topInset = topInset;
  in.previousColumns = previousColumns;
  if (heroHeight > 0) in.heroHeight = heroHeight;
  const DesktopLayout d = desktopLayout(in);
  QVariantList cards;
  for (const RailCard& c : d.cards)
    cards.append(QVariantMap{{"sheet", QString::fromLatin1(c.sheet)}, {"height", c.height}, {"column", c.column}});
  return {{"columns", d.columns}, {"railWidth", d.railWidth}, {"heroWidth", d.heroWidth},
          {"contentWidth", d.contentWidth}, {"heroHeight", d.heroHeight}, {"tunerRow", d.tunerRow},
          {"dial", d.dial}, {"iconScale", d.iconScale}, {"wheelWidth", d.wheelWidth},
          {"recordButton", d.recordButton}, {"recordRight", d.recordRight}, {"recordTop", d.recordTop},
          {"columnHeight", d.columnHeight}, {"cards", cards}};
}

// Needs its own last answer as well: a row of 1050 simply returns `previous`.
bool HomeLayoutRules::wideDashboard(double rowWidth, bool previous) const { return home::wideDashboard(rowWidth, previous); }

QVariantMap HomeLayoutRules::landscape(double w, double h) const {
  const LandscapeHome l = landscapeHome(w, h);
  return {{"scale", l.scale}, {"topBand", boxMap(l.topBand)}, {"beatRow", boxMap(l.beatRow)},
          {"bpmRow", boxMap(l.bpmRow)}, {"tapPill", boxMap(l.tapPill)}, {"dial", boxMap(l.dial)},
          {"modeSlider", boxMap(l.modeSlider)}, {"panel", boxMap(l.panel)}, {"navPill", boxMap(l.navPill)},
          {"keysHandle", boxMap(l.keysHandle)}, {"stepButton", l.stepButton}, {"stepGap", l.stepGap},
          {"stepIcon", l.stepIcon}, {"wheelWidth", l.wheelWidth}, {"numeral", l.numeral},
          {"panelScale", l.panelScale}, {"navPillHeight", l.navPillHeight}};
}

double HomeLayoutRules::landscapeHeight(const QVariantMap& window) const { return landscapeCanvasHeight(windowFrom(window)); }

QVariantMap HomeLayoutRules::console(double width, double height, bool topBand, bool dock) const {
  const LandscapeConsole c = landscapeConsole(width, height, topBand, dock);
  return {{"availH", c.availH}, {"dial", c.dial}, {"wing", c.wing}, {"numeral", c.numeral}};
}

// The band is settled first, from the height alone, because the console's sizes depend on whether
// it is there; the dock is always left out. For a panel of 1136 by 390 the sheet is 720 wide and
// at most 374 high.
QVariantMap HomeLayoutRules::panelConsole(double width, double height) const {
  const bool band = panelConsoleTopBand(height);
  const LandscapeConsole c = landscapeConsole(width, height, band, false);
  return {{"showTopBand", band}, {"dial", c.dial}, {"wing", c.wing}, {"numeral", c.numeral},
          {"sheetWidth", panelSheetWidth(width)}, {"sheetMaxHeight", panelSheetMaxHeight(height)}};
}

QVariantMap HomeLayoutRules::sheetFit(double contentH, double availH) const {
  const SheetFit f = consoleSheetFit(contentH, availH);
  return {{"scale", f.scale}, {"scrolls", f.scrolls}, {"frameHeight", f.frameHeight}};
}

QString HomeLayoutRules::sheetPan(double dx, double dy) const {
  switch (home::sheetPan(dx, dy)) {
    case SheetPan::undecided: return QStringLiteral("undecided");
    case SheetPan::dragging: return QStringLiteral("dragging");
    case SheetPan::failed: return QStringLiteral("failed");
  }
  return {};
}

// ---- Sheet port

void HomeSheetPort::mount() {
  // Mounts are counted, so when a new screen mounts before the old one unmounts, the port stays
  // mounted and sends no signal.
  if (++mounts_ == 1) Q_EMIT mountedChanged();
}

void HomeSheetPort::unmount() {
  // An unmount too many is ignored. A count below zero would make the next mount reach 0 instead
  // of 1, and the port would look unmounted with a screen present.
  if (mounts_ == 0) return;
  if (--mounts_ == 0) Q_EMIT mountedChanged();
}

// False tells the caller that no home screen was there to ask. The request is not kept for a later
// mount.
bool HomeSheetPort::open(const QString& sheet) {
  if (mounts_ == 0) return false;
  Q_EMIT openRequested(sheet);
  return true;
}

// Created at the first call and never deleted, so references to it hold until the process ends.
HomeSheetPort& homeSheetPort() {
  static auto* port = new HomeSheetPort;
  return *port;
}

void registerHomeTypes() {
  // The static's initialiser runs once, so calling the function again registers nothing twice.
  static const bool once = [] {
    const char* uri = "Tarvello.Home";
    qmlRegisterType<HomeConsole>(uri, 1, 0, "HomeConsole");
    qmlRegisterType<HomeKeysView>(uri, 1, 0, "HomeKeysView");
    qmlRegisterType<HomeTakeFlow>(uri, 1, 0, "HomeTakeFlow");
    recording::registerRecordingTypes();
    // Each engine gets an object of its own and owns it, which is fine for rules without state.
    qmlRegisterSingletonType<HomeLayoutRules>(
        uri, 1, 0, "HomeLayouts", [](QQmlEngine*, QJSEngine*) -> QObject* { return new HomeLayoutRules; });
    qmlRegisterSingletonType<HomeSheetPort>(uri, 1, 0, "HomeSheetPort", [](QQmlEngine*, QJSEngine*) -> QObject* {
      // The port is one object shared by C++ and the engines. Without this, an engine would delete
      // it on shutdown and leave homeSheetPort() with a dangling reference.
      QQmlEngine::setObjectOwnership(&homeSheetPort(), QQmlEngine::CppOwnership);
      return &homeSheetPort();
    });
    return true;
  }();
  (void)once;
}

}  // namespace tq::home
