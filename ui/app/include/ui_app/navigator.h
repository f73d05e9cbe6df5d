#pragma once
// The root navigator: the stack of named routes with their parameters, the reference everything
// navigates through (`navigationRef`), the route table with titles, presentation and orientation,
// and `goToSection`. The QML root mounts one screen per stack entry and shows the focused one.
// Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "ui_app/desktop_layout.h"

namespace tq::foundation {
class OneShotTimer;
}
namespace tq::tour {
class TourStore;
}

namespace tq::ui_app {

enum class Presentation { card, cardOrModal };
enum class Orientation { defaultLock, free, portrait };
QString orientationName(Orientation o);

struct RouteInfo {
  QString name;
  QString titleKey;   // looked up in the English table; empty when the title is fixed or from a parameter
  QString title;      // the English title, or the fixed one
  QString titleParam; // the parameter that holds the title, if any
  bool headerHidden = false;
  Presentation presentation = Presentation::card;
  Orientation orientation = Orientation::portrait;
  QString feature;    // what the screen is, for the placeholder of a screen not built yet
};
// Every route, in the order of registration.
const QList<RouteInfo>& ROUTES();
const RouteInfo* routeInfo(const QString& name);
Orientation orientationForRoute(const QString& name);

struct Route {
  QString name;
  QString key;
  QVariantMap params;
};

// "<Route>" or "<Route>:<JSON object of params>" (a developer build's TQ_OPEN_ROUTE); nothing when the
// route is unknown or the params are not an object.
struct OpenRoute {
  QString name;
  QVariantMap params;
};
std::optional<OpenRoute> parseOpenRoute(const QString& text);

// Locks or frees the screen orientation; on a desktop there is nothing to lock, so requests are
// recorded only. A re-apply 420 ms later (after running animations) repeats the latest request.
class RouteOrientation {
 public:
  RouteOrientation(std::function<void(Orientation)> request, std::unique_ptr<foundation::OneShotTimer> timer);
  ~RouteOrientation();
  void apply(const QString& route);
  int sequence() const { return seq_; }

 private:
  std::function<void(Orientation)> request_;
  std::unique_ptr<foundation::OneShotTimer> timer_;
  std::optional<Orientation> last_;
  int seq_ = 0;
};

class Navigator : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
  Q_PROPERTY(QVariantList routes READ routesForQml NOTIFY stateChanged)
  Q_PROPERTY(int index READ index NOTIFY stateChanged)
  Q_PROPERTY(QString currentName READ currentName NOTIFY stateChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)
  Q_PROPERTY(bool backButtonShown READ backButtonShown NOTIFY backButtonChanged)
 public:
  using Trace = std::function<void(const std::string&)>;
  Navigator(DesktopLayout& layout, tour::TourStore& tour, RouteOrientation& orientation, Trace trace,
            QObject* parent = nullptr);

  // Mounting: the first route is the restored section on the desktop, else Home.
  Q_INVOKABLE void mount(bool desktop);
  Q_INVOKABLE void unmount();
  // The first time the window is in the desktop layout, reopen the stored section once.
  Q_INVOKABLE void layoutModeChanged(bool desktop);

  bool isReady() const { return ready_; }
  Q_INVOKABLE void navigate(const QString& name, const QVariantMap& params = {});
  Q_INVOKABLE void replace(const QString& name, const QVariantMap& params = {});
  Q_INVOKABLE void push(const QString& name, const QVariantMap& params = {});
  Q_INVOKABLE void popToTop();
  // Merges `patch` into the focused route's parameters, a null value removing its key. The screen
  // stays as it is (no rebuild): it asked for the change and already acts on it; the route keeps
  // the new parameters for whatever mounts it again.
  Q_INVOKABLE void setParams(const QVariantMap& patch);
  // A back action; refused while the tour drives the screens.
  Q_INVOKABLE bool goBack();
  void resetRoot(const QList<Route>& routes, int index);
  std::optional<Route> getCurrentRoute() const;
  const QList<Route>& stack() const { return stack_; }
  int index() const { return stack_.isEmpty() ? -1 : index_; }
  QString currentName() const;
  bool canGoBack() const { return index() > 0; }
  bool backButtonShown() const;
  QStringList routeNames() const;
  QVariantList routesForQml() const;
  Q_INVOKABLE QString titleOf(int position) const;
  // The QML file that the route's screen is, or "" when it mounts the placeholder.
  Q_INVOKABLE QString screenUrlOf(const QString& route) const;

  // Moves to a section: the sidebar, the shortcuts and the menu commands come through here.
  Q_INVOKABLE void goToSection(const QString& route, bool replaceCurrent = false);

 Q_SIGNALS:
  void readyChanged();
  void stateChanged();
  void backButtonChanged();
  // The focused route's parameters changed through `setParams`.
  void paramsChanged();
  void pageTitleRequested(const QString& title);

 private:
  void changedState();
  // Where in the stack below the current screen a section's screen stands to go back to; -1 for none.
  int sectionBelow(const QString& route) const;
  Route makeRoute(const QString& name, const QVariantMap& params);
  DesktopLayout& layout_;
  tour::TourStore& tour_;
  RouteOrientation& orientation_;
  Trace trace_;
  bool ready_ = false;
  bool restoredOnce_ = false;
  QList<Route> stack_;
  int index_ = 0;
  int tourBase_ = -1;  // the position of the screen the running tour began on
  int nextKey_ = 1;
};

// Runs `act` once the navigator is ready, checking every `pollMs` and giving up `timeoutMs` after
// the first check (then `timedOut` runs, when given). Answers at once when it is ready already.
void whenNavigatorReady(Navigator& navigator, int pollMs, int timeoutMs, std::function<void(Navigator&)> act,
                        std::function<void()> timedOut = {});

// Runs a navigation once a modal has finished closing, or 1,500 ms after it was scheduled when the
// modal never says so; the action runs at most once and never after the owner has gone.
class NavigateAfterModalDismiss {
 public:
  explicit NavigateAfterModalDismiss(std::unique_ptr<foundation::OneShotTimer> timer);
  ~NavigateAfterModalDismiss();
  void schedule(std::function<void()> action);
  void onDismissed();

 private:
  std::unique_ptr<foundation::OneShotTimer> timer_;
  std::function<void()> pending_;
};

}  // namespace tq::ui_app
