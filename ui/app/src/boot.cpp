/*
 * Runs the startup steps in list order and decides which top-level view to show meanwhile. next()
 * walks the steps in a loop, leaves it at a step that must be waited for, and is entered again
 * from that step's callback; finished carries the result. decideRootView ranks a set of flags into
 * one view, while AppRoot changes such flags and emits changed.
 */
#include "ui_app/boot.h"

#include <exception>

#include "ui_app/notices.h"

namespace tq::ui_app {

BootSequence::BootSequence(std::vector<BootStep> steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {}

QStringList BootSequence::describe() const {
  // Indexed by the numeric value of StepKind, so the words must keep the enum's order.
  static const char* kinds[] = {"at once", "waited", "started", "guarded"};
  QStringList out;
  for (const BootStep& s : steps_) out << s.name + " (" + kinds[static_cast<int>(s.kind)] + ")";
  return out;
}

void BootSequence::start() {
  if (running_) return;
  running_ = true;
  at_ = 0;
  next();
}

void BootSequence::fail(const QString& reason) {
  // Cleared before the signal, so a slot on finished can call start() again, which begins at the
  // first step.
  running_ = false;
  reportError(reason, QStringLiteral("boot"));
  Q_EMIT finished(false);
}

void BootSequence::next() {
  while (running_ && at_ < steps_.size()) {
    const BootStep& step = steps_[at_++];
    try {
      if (step.kind == StepKind::waited) {
        std::weak_ptr<bool> alive = alive_;
        // Makes a second call from the same step a no-op; without it, that call would advance the
        // sequence twice.
        auto settled = std::make_shared<bool>(false);
        step.run([this, alive, settled](Status result) {
          if (alive.expired() || *settled) return;
          *settled = true;
          if (!result) return fail(QString::fromStdString(result.reason()));
          next();
        });
        return;  // resumes when the step is done
      }
      Status outcome;
      // The callback writes to a local, so a step that is not waited for must report before run
      // returns.
      step.run([&outcome](Status result) { outcome = std::move(result); });
      if (outcome) continue;
      // A guarded failure is reported and the loop goes on, an atOnce failure ends the boot, and a
      // started one is dropped.
      if (step.kind == StepKind::guarded) reportError(QString::fromStdString(outcome.reason()), step.failureTag);
      else if (step.kind == StepKind::atOnce) return fail(QString::fromStdString(outcome.reason()));
    } catch (const std::exception& e) {
      if (step.kind == StepKind::guarded) reportError(QString::fromUtf8(e.what()), step.failureTag);
      else if (step.kind != StepKind::started) return fail(QString::fromUtf8(e.what()));
    }
  }
  if (running_ && at_ == steps_.size()) {
    running_ = false;
    Q_EMIT finished(true);
  }
}

RootView decideRootView(const RootFlags& f) {
  // Failure outranks the splash. With splashDone set but booted still false, the view goes back to
  // blank until the boot ends.
  if (f.bootFailed) return RootView::error;
  if (!f.splashDone) return f.splashSeen ? RootView::splash : RootView::blank;
  if (!f.booted) return RootView::blank;
  return RootView::main;
}

QString AppRoot::viewName() const {
  switch (view()) {
    case RootView::error: return QStringLiteral("error");
    case RootView::blank: return QStringLiteral("blank");
    case RootView::splash: return QStringLiteral("splash");
    case RootView::main: return QStringLiteral("main");
  }
  return {};
}

void AppRoot::setBooted() {
  flags_.booted = true;
  Q_EMIT changed();
}

void AppRoot::setBootFailed() {
  flags_.bootFailed = true;
  Q_EMIT changed();
}

void AppRoot::setOnboarded(bool onboarded) {
  onboarded_ = onboarded;
  Q_EMIT changed();
}

void AppRoot::setSplashSeen(bool seen) {
  flags_.splashSeen = seen;
  Q_EMIT changed();
}

bool AppRoot::markSplashDone() {
  if (flags_.splashDone) return false;
  flags_.splashDone = true;
  Q_EMIT changed();
  Q_EMIT splashFinished();
  return true;
}

void AppRoot::storeOnboarded() {
  if (onboarded_ || onboardedStored_) return;
  onboardedStored_ = true;
  Q_EMIT onboardedStored();
}

void AppRoot::completeOnboarding() {
  if (onboarded_) return;
  // Must run before onboarded_ is set, because storeOnboarded returns early once it is true.
  storeOnboarded();
  onboarded_ = true;
  Q_EMIT changed();
  Q_EMIT onboardingCompleted();
}

}  // namespace tq::ui_app
