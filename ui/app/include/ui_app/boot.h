#pragma once
// The interface's boot: every store restored in a fixed order while the splash plays, then the
// main tree or, when a step fails, the error screen for the rest of the run. The render decision is
// a pure function of four flags. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"

namespace tq::ui_app {

enum class StepKind {
  atOnce,   // runs synchronously; a failure ends the boot
  waited,   // asynchronous; the next step starts when it is done; a failure ends the boot
  started,  // started and left to run; its own failures stay with it
  guarded,  // runs synchronously; a failure is reported with the step's tag and the boot goes on
};

struct BootStep {
  QString name;
  StepKind kind;
  // Calls `done` when finished (at once for the synchronous kinds); may throw.
  std::function<void(std::function<void(Status)> done)> run;
  QString failureTag;  // for guarded steps
};

// Runs the steps in order; `finished(true)` once all ran, `finished(false)` after a failed step,
// which is reported with the tag "boot" and stops the steps after it.
class BootSequence : public QObject {
  Q_OBJECT
 public:
  explicit BootSequence(std::vector<BootStep> steps, QObject* parent = nullptr);
  void start();
  bool running() const { return running_; }
  // The steps by name and kind, in their order.
  QStringList describe() const;

 Q_SIGNALS:
  void finished(bool ok);

 private:
  void next();
  void fail(const QString& reason);
  std::vector<BootStep> steps_;
  std::size_t at_ = 0;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum class RootView { error, blank, splash, main };
struct RootFlags {
  bool booted = false;
  bool bootFailed = false;
  bool splashDone = false;
  std::optional<bool> splashSeen;  // unknown until the splash store has read it
};
RootView decideRootView(const RootFlags& flags);

// What the QML root binds to: the four flags, the splash's seen flag and the view they decide.
class AppRoot : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString view READ viewName NOTIFY changed)
  Q_PROPERTY(bool booted READ booted NOTIFY changed)
  Q_PROPERTY(bool bootFailed READ bootFailed NOTIFY changed)
  Q_PROPERTY(bool onboarded READ onboarded NOTIFY changed)
  Q_PROPERTY(bool splashShort READ splashShort NOTIFY changed)
 public:
  explicit AppRoot(QObject* parent = nullptr) : QObject(parent) {}
  RootView view() const { return decideRootView(flags_); }
  QString viewName() const;
  bool booted() const { return flags_.booted; }
  bool bootFailed() const { return flags_.bootFailed; }
  bool onboarded() const { return onboarded_; }
  bool splashShort() const { return flags_.splashSeen.value_or(false); }

  void setBooted();
  void setBootFailed();
  void setOnboarded(bool onboarded);
  void setSplashSeen(bool seen);
  // The splash handed over; answers false when it had already.
  Q_INVOKABLE bool markSplashDone();
  // The welcome page was completed: stored at once, once, while the page still hands over.
  Q_INVOKABLE void storeOnboarded();
  // The app's screens take the welcome page's place (storing the flag when that was not done yet).
  Q_INVOKABLE void completeOnboarding();

 Q_SIGNALS:
  void changed();
  void onboardingCompleted();
  void onboardedStored();
  void splashFinished();

 private:
  RootFlags flags_;
  bool onboarded_ = true;
  bool onboardedStored_ = false;
};

}  // namespace tq::ui_app
