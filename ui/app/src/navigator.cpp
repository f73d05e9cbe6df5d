/*
 * Keeps the stack of open screens and the index of the current one, next to a fixed table that
 * gives each route its title, orientation and header. The methods that change which screens are
 * stacked end in changedState, which applies the orientation, keeps the sidebar section in step,
 * traces and then signals; mount does its own version of this. Until mount has made the navigator
 * ready, calls to change the stack do nothing. A running tour refuses goBack and popToTop. Two
 * helpers at the end delay an action until the navigator is ready or a modal is gone.
 */
#include "ui_app/navigator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "foundation/strings.h"
#include "foundation/timers.h"
#include "tour/tour_store.h"
#include "ui_app/screens.h"

namespace tq::ui_app {
namespace {

constexpr int kOrientationReapplyMs = 420;
constexpr int kModalDismissFallbackMs = 1500;

// titleParam comes last here so that rows can leave it out, although RouteInfo takes it in fourth
// place, before hidden.
RouteInfo route(QString name, QString key, QString title, Presentation p, Orientation o, QString feature,
                bool hidden = false, QString titleParam = {}) {
  return RouteInfo{std::move(name), std::move(key), std::move(title), std::move(titleParam), hidden, p, o,
                   std::move(feature)};
}

}  // namespace

QString orientationName(Orientation o) {
  switch (o) {
    case Orientation::defaultLock: return QStringLiteral("default");
    case Orientation::free: return QStringLiteral("free");
    case Orientation::portrait: return QStringLiteral("portrait");
  }
  return {};
}

// Built on the first call and constant afterwards, so the pointers routeInfo hands out stay valid.
// A row with an empty key shows its title untranslated.
const QList<RouteInfo>& ROUTES() {
  using P = Presentation;
  using O = Orientation;
  static const QList<RouteInfo> routes{
      route("Home", "", "", P::card, O::defaultLock, "The metronome", true),
      route("Tuner", "tuner.title", "Tuner", P::card, O::free, "The tuner"),
      route("Journal", "home.journal", "Practice Journal", P::card, O::free, "The practice journal"),
      route("PieceDetail", "", "", P::card, O::free, "The piece page", false, "title"),
      route("SectionDetail", "", "", P::card, O::free, "The section page", false, "name"),
      route("SessionPlan", "plan.title", "Session planner", P::card, O::free, "The session planner"),
      route("Scores", "scores.title", "Scores", P::card, O::free, "The score library"),
      route("Score", "", "", P::card, O::free, "The score viewer", true),
      route("Chart", "", "", P::card, O::free, "The chord chart", true),
      route("Recording", "", "", P::card, O::free, "The play-along studio", true),
      route("Piano", "piano.title", "Piano", P::cardOrModal, O::free, "The piano"),
      route("GrooveEditor", "groove.editor", "Custom groove", P::cardOrModal, O::free, "The groove editor"),
      route("Projects", "studio.recordings", "Recordings", P::card, O::free, "The recordings"),
      route("SessionDetail", "sessionDetail.title", "Session", P::card, O::portrait, "The session page"),
      route("Stats", "stats.title", "Stats", P::card, O::free, "The practice statistics"),
      route("Settings", "settings.title", "Settings", P::card, O::free, "The settings"),
      route("ClickSample", "clickLab.title", "Custom click", P::cardOrModal, O::portrait, "The custom click"),
      route("TeacherSetupWizard", "", "", P::cardOrModal, O::portrait, "Teaching setup", true),
      route("TeacherProfile", "", "Teacher's setup", P::card, O::portrait, "Teaching"),
      route("TeacherCalendar", "", "Calendar", P::card, O::portrait, "Teaching"),
      route("Billing", "", "Billing & admin", P::card, O::portrait, "Teaching"),
      route("TeacherStudent", "", "Student", P::card, O::portrait, "Teaching", false, "title"),
      route("LessonDiary", "", "Lesson", P::card, O::portrait, "Teaching"),
      route("TeachingStats", "", "Teaching stats", P::card, O::portrait, "Teaching"),
      route("TeacherClosures", "", "Closures & holidays", P::card, O::portrait, "Teaching"),
      route("TeacherReminders", "", "Reminders", P::card, O::portrait, "Teaching"),
      route("TeacherExport", "", "Export", P::card, O::portrait, "Teaching"),
      route("TeacherPrivacy", "", "Privacy & student data", P::card, O::portrait, "Teaching"),
      route("TeacherFields", "", "Custom fields", P::card, O::portrait, "Teaching"),
      route("TeacherDashboard", "", "Dashboard", P::card, O::portrait, "Teaching"),
      route("TeacherRegister", "", "Register", P::card, O::portrait, "Teaching"),
      route("TeacherTerms", "", "Terms", P::card, O::portrait, "Teaching"),
  };
  return routes;
}

// Exact, case-sensitive match; an unknown name gives null, which callers have to check.
const RouteInfo* routeInfo(const QString& name) {
  for (const RouteInfo& r : ROUTES())
    if (r.name == name) return &r;
  return nullptr;
}

// Reads a name, or a name, a colon and a JSON object: Score:{"id":3} gives Score with id 3. Only
// the first colon splits, so those inside the JSON do no harm.
std::optional<OpenRoute> parseOpenRoute(const QString& text) {
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  OpenRoute open{colon < 0 ? text : text.left(colon), {}};
  if (!routeInfo(open.name)) return std::nullopt;
  if (colon >= 0) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(colon + 1).toUtf8(), &error);
    // A colon with nothing after it is refused as well, because empty text is not a JSON document.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    open.params = doc.object().toVariantMap();
  }
  return open;
}

// A name missing from the table falls back to portrait.
Orientation orientationForRoute(const QString& name) {
  const RouteInfo* info = routeInfo(name);
  return info ? info->orientation : Orientation::portrait;
}

RouteOrientation::RouteOrientation(std::function<void(Orientation)> request,
                                   std::unique_ptr<foundation::OneShotTimer> timer)
    : request_(std::move(request)), timer_(std::move(timer)) {}

RouteOrientation::~RouteOrientation() = default;

void RouteOrientation::apply(const QString& route) {
  const Orientation mode = orientationForRoute(route);
  // Moving between routes of the same mode, such as Tuner to Journal, makes no new request and
  // leaves a running timer alone.
  if (last_ == mode) return;
  last_ = mode;
  const int mine = ++seq_;
  request_(mode);
  timer_->start(kOrientationReapplyMs, [this, mine, mode] {
    // A later change of mode raises seq_, so a callback that belongs to an older request finds
    // another number and does nothing.
    if (mine == seq_) request_(mode);
  });
}

Navigator::Navigator(DesktopLayout& layout, tour::TourStore& tour, RouteOrientation& orientation, Trace trace,
                     QObject* parent)
    : QObject(parent), layout_(layout), tour_(tour), orientation_(orientation), trace_(std::move(trace)) {
  // While the tour drives the screens the back button goes away; the stack itself is untouched, so
  // its screens are not rebuilt.
  connect(&tour_, &tour::TourStore::changed, this, &Navigator::backButtonChanged);
  connect(this, &Navigator::stateChanged, this, &Navigator::backButtonChanged);
  connect(&tour_, &tour::TourStore::changed, this, [this] {
    const bool running = tour_.state().phase == tour::Phase::running;
    // Remembers the index at which the tour began; further signals from the same tour must not
    // move it, because sectionBelow uses it as its lower limit.
    if (running && tourBase_ < 0) tourBase_ = index_;
    if (!running) tourBase_ = -1;
  });
}

// The running number gives two openings of the same screen different keys, such as Score-4 and
// Score-7.
Route Navigator::makeRoute(const QString& name, const QVariantMap& params) {
  return Route{name, name + "-" + QString::number(nextKey_++), params};
}

void Navigator::mount(bool desktop) {
  stack_ = {makeRoute(desktop ? layout_.restoredSection() : QStringLiteral("Home"), {})};
  index_ = 0;
  // Cleared so that the section restore in layoutModeChanged can run again after each mount.
  restoredOnce_ = false;
  ready_ = true;
  Q_EMIT readyChanged();
  // The first stack is no change of state: the section it starts on is left as stored.
  orientation_.apply(currentName());
  Q_EMIT stateChanged();
  layoutModeChanged(desktop);
#ifdef TQ_DEVELOPER_AIDS
  if (auto open = parseOpenRoute(qEnvironmentVariable("TQ_OPEN_ROUTE"))) navigate(open->name, open->params);
#endif
}

void Navigator::unmount() {
  if (!ready_) return;
  // The stack and index stay as they are; only the flag drops, and it blocks changes to the stack
  // until the next mount.
  ready_ = false;
  Q_EMIT readyChanged();
}

void Navigator::layoutModeChanged(bool desktop) {
  // Outside the desktop there is no sidebar: a stack without Home (one that started on a section)
  // gets Home beneath it, so the back button leads to the home screen and from there everywhere.
  if (!desktop && ready_ && !stack_.isEmpty() && !routeNames().contains(QStringLiteral("Home"))) {
    stack_.prepend(makeRoute(QStringLiteral("Home"), {}));
    // The new route at the bottom shifts the others up by one, so the index moves too and the same
    // screen stays current.
    ++index_;
    changedState();
  }
  // The restore happens at the first desktop layout after a mount. A start outside the desktop
  // leaves the flag unset, so the restore waits until the layout changes.
  if (!desktop || restoredOnce_) return;
  restoredOnce_ = true;
  const QString section = layout_.pendingSectionRestore(true, ready_ ? routeNames() : QStringList());
  if (!section.isEmpty()) goToSection(section, true);
}

QString Navigator::currentName() const {
  auto current = getCurrentRoute();
  return current ? current->name : QString();
}

std::optional<Route> Navigator::getCurrentRoute() const {
  if (stack_.isEmpty()) return std::nullopt;
  // An index outside the stack falls back to the last route instead of reading out of bounds.
  return stack_.value(index_, stack_.last());
}

QStringList Navigator::routeNames() const {
  QStringList names;
  for (const Route& r : stack_) names << r.name;
  return names;
}

void Navigator::navigate(const QString& name, const QVariantMap& params) {
  if (!ready_) return;
  if (currentName() == name) {
    // Going to the screen already shown swaps its whole parameter map but keeps its key, so no
    // second copy is stacked.
    stack_[index_].params = params;
  } else {
    // Routes above the current one are dropped first: with four routes and index 1, two are kept
    // and the new one lands at index 2.
    stack_ = stack_.mid(0, index_ + 1);
    stack_ << makeRoute(name, params);
    index_ = int(stack_.size()) - 1;
  }
  changedState();
}

void Navigator::replace(const QString& name, const QVariantMap& params) {
  if (!ready_ || stack_.isEmpty()) return;
  // A section's screen stands once in a row: replacing the route above it with it goes back to it
  // (a score opened from the Scores section in a phone window, handed back to that section when the
  // window widens), or every layout switch would stack one more section screen and all it holds.
  if (isSectionRoute(name) && index_ > 0 && stack_[index_ - 1].name == name) {
    // Drops the current route, so the section screen below becomes the top with the key and
    // parameters it already had.
    stack_ = stack_.mid(0, index_);
    index_ = int(stack_.size()) - 1;
    changedState();
    return;
  }
  stack_[index_] = makeRoute(name, params);
  changedState();
}

// Unlike navigate, this stacks a new route even when the current one has the same name.
void Navigator::push(const QString& name, const QVariantMap& params) {
  if (!ready_) return;
  stack_ = stack_.mid(0, index_ + 1);
  stack_ << makeRoute(name, params);
  index_ = int(stack_.size()) - 1;
  changedState();
}

// Merges into the current parameters, where navigate replaces them. It emits paramsChanged alone,
// since neither the route nor the stack has changed.
void Navigator::setParams(const QVariantMap& patch) {
  if (!ready_ || stack_.isEmpty()) return;
  QVariantMap& params = stack_[index_].params;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    // A null value removes its key: a patch of b = null on a = 1, b = 2 leaves only a.
    if (it.value().isNull() || !it.value().isValid()) params.remove(it.key());
    else params.insert(it.key(), it.value());
  }
  Q_EMIT paramsChanged();
}

void Navigator::popToTop() {
  if (!ready_ || index_ == 0) return;
  // A removal by popping is refused while the tour runs.
  if (tour_.state().phase == tour::Phase::running) return;
  stack_ = stack_.mid(0, 1);
  index_ = 0;
  changedState();
}

// The result tells the caller whether a screen was left.
bool Navigator::goBack() {
  if (!ready_ || !canGoBack()) return false;
  if (tour_.state().phase == tour::Phase::running) return false;
  // Leaves out the current route and any above it: with index 2, two routes remain and the index
  // becomes 1.
  stack_ = stack_.mid(0, index_);
  index_ = int(stack_.size()) - 1;
  // Back on a screen opened from a section (a piece page, a session), the sidebar shows that section
  // again, whichever section the screen left on top had moved it to.
  for (int i = index_; i >= 0; --i) {
    if (!isSectionRoute(stack_[i].name)) continue;
    if (stack_[i].name != layout_.section()) layout_.setSection(stack_[i].name);
    break;
  }
  changedState();
  return true;
}

// The routes keep the keys they arrive with. An empty list is refused because there would be no
// current route, and the index is clamped into the new stack.
void Navigator::resetRoot(const QList<Route>& routes, int index) {
  if (!ready_ || routes.isEmpty()) return;
  stack_ = routes;
  index_ = std::clamp(index, 0, int(routes.size()) - 1);
  changedState();
}

bool Navigator::backButtonShown() const { return canGoBack() && !tour_.tourActive(); }

QVariantList Navigator::routesForQml() const {
  QVariantList out;
  for (const Route& r : stack_) {
    // A route missing from the table still gets an entry, with its name as the feature and its
    // header visible.
    const RouteInfo* info = routeInfo(r.name);
    out << QVariantMap{{"name", r.name},
                       {"key", r.key},
                       {"params", r.params},
                       {"feature", info ? info->feature : r.name},
                       {"headerHidden", info ? info->headerHidden : false}};
  }
  return out;
}

QString Navigator::screenUrlOf(const QString& route) const {
  const ScreenEntry* entry = screenFor(route);
  return entry ? entry->url : QString();
}

QString Navigator::titleOf(int position) const {
  if (position < 0 || position >= stack_.size()) return {};
  const Route& r = stack_[position];
  const RouteInfo* info = routeInfo(r.name);
  if (!info) return r.name;
  // A title from the parameters once the screen knows it; the route's own until then.
  if (!info->titleParam.isEmpty()) {
    const QString given = r.params.value(info->titleParam).toString();
    // An empty parameter is returned only if the route has no title of its own, as with
    // PieceDetail; TeacherStudent shows "Student" until its title arrives.
    if (!given.isEmpty() || info->title.isEmpty()) return given;
  }
  if (!info->titleKey.isEmpty()) return foundation::t(info->titleKey, info->title);
  return info->title;
}

// Callers must have settled both stack_ and index_ before this, as the orientation, section and
// trace are read from them. The signal comes last, so listeners find the section already updated.
void Navigator::changedState() {
  orientation_.apply(currentName());
  const QString top = currentName();
  if (isSectionRoute(top) && top != layout_.section()) layout_.setSection(top);
  if (trace_) {
    try {
      trace_("nav: " + routeNames().join(" > ").toStdString() + " (idx " + std::to_string(index()) + ")");
    } catch (...) {
    }
  }
  Q_EMIT stateChanged();
}

// Gives the stack position to cut back to, or -1 if a new screen is needed. Outside the tour only
// the bottom route counts.
int Navigator::sectionBelow(const QString& route) const {
  if (!ready_ || !canGoBack()) return -1;
  // Under the tour, only the screens the tour has been on: one from before the tour would not
  // show what the tour set up (a fresh one does).
  if (tour_.state().phase == tour::Phase::running) {
    // Searches downwards so that the nearest instance wins: with index 4 and a base of 1 it tries
    // 3, 2 and 1.
    for (int i = index_ - 1; i >= std::max(0, tourBase_); --i)
      if (stack_[i].name == route) return i;
    return -1;
  }
  return stack_.first().name == route ? 0 : -1;
}

void Navigator::goToSection(const QString& route, bool replaceCurrent) {
  if (trace_) trace_("goToSection " + route.toStdString() + " ready=" + (ready_ ? "1" : "0"));
  if (!replaceCurrent && ready_ && currentName() == route) return;
  // Set before the stack changes, so changedState finds the section already right when this route
  // ends up on top.
  layout_.setSection(route);
  if (replaceCurrent) {
    if (ready_) replace(route);
  } else if (const int below = sectionBelow(route); below >= 0) {
    // Back to the section's screen under the others, the same instance, also while the tour runs
    // (which refuses other pops): a user who wandered off comes back to the tour's screen.
    stack_ = stack_.mid(0, below + 1);
    index_ = below;
    changedState();
  } else {
    // Outside the tour this cuts the stack to its root first, so sections do not pile up. Under
    // the tour the pop is refused and the section's screen goes on top of the others.
    if (ready_ && canGoBack()) popToTop();
    navigate(route);
  }
  Q_EMIT pageTitleRequested(QStringLiteral("Tarvello"));
}

void whenNavigatorReady(Navigator& navigator, int pollMs, int timeoutMs, std::function<void(Navigator&)> act,
                        std::function<void()> timedOut) {
  if (navigator.isReady()) {
    act(navigator);
    return;
  }
  // The navigator owns the timer and is the context of the connection, so neither callback can run
  // after it is destroyed.
  auto* timer = new QTimer(&navigator);
  // Counts poll steps, not clock time: polls of 50 ms with a limit of 200 ms give up on the fourth
  // tick.
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, &navigator, [timer, waited, pollMs, timeoutMs, &navigator, act, timedOut] {
    *waited += pollMs;
    // Checked before the limit, so a navigator that becomes ready by the last tick still gets its
    // action.
    if (navigator.isReady()) {
      timer->stop();
      timer->deleteLater();
      act(navigator);
    } else if (*waited >= timeoutMs) {
      timer->stop();
      timer->deleteLater();
      if (timedOut) timedOut();
    }
  });
  timer->start(pollMs);
}

NavigateAfterModalDismiss::NavigateAfterModalDismiss(std::unique_ptr<foundation::OneShotTimer> timer)
    : timer_(std::move(timer)) {}

// The timer's callback holds this object's address, so it must not fire after destruction.
NavigateAfterModalDismiss::~NavigateAfterModalDismiss() { timer_->cancel(); }

// A second call before the dismissal replaces the first action, which then never runs. The timer
// runs the action if no dismissal is reported in time.
void NavigateAfterModalDismiss::schedule(std::function<void()> action) {
  pending_ = std::move(action);
  timer_->start(kModalDismissFallbackMs, [this] { onDismissed(); });
}

void NavigateAfterModalDismiss::onDismissed() {
  timer_->cancel();
  // Moved out before it runs, so the action may schedule another one, and a repeated dismissal
  // finds nothing left to run.
  auto action = std::move(pending_);
  pending_ = nullptr;
  if (action) action();
}

}  // namespace tq::ui_app
