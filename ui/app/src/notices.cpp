/*
 * Reports errors to the crash service and the log, and holds one alert and one toast at a time for
 * the interface to show. An alert leaves its slot when it is pressed, dismissed, replaced or left
 * without a host, and the slot is updated before its callbacks run, so a callback can raise the
 * next alert. AlertSequence relies on this to show its queue one by one. A new toast simply
 * replaces the current one.
 */
#include "ui_app/notices.h"

#include <QDebug>
#include <QJSValue>

#include "telemetry/crash_reports.h"

namespace tq::ui_app {
namespace {

// Returns an empty function when there is nothing to call, so callers test the result first. The
// captured value keeps the script function alive.
std::function<void()> jsAction(const QVariant& v) {
  QJSValue fn = v.value<QJSValue>();
  if (!fn.isCallable()) return {};
  return [fn]() mutable { fn.call(); };
}

// Unknown or empty text counts as normal, which styleName writes back as "default".
ButtonStyle styleOf(const QString& s) {
  if (s == "cancel") return ButtonStyle::cancel;
  if (s == "destructive") return ButtonStyle::destructive;
  return ButtonStyle::normal;
}

QString styleName(ButtonStyle s) {
  switch (s) {
    case ButtonStyle::cancel: return QStringLiteral("cancel");
    case ButtonStyle::destructive: return QStringLiteral("destructive");
    case ButtonStyle::normal: break;
  }
  return QStringLiteral("default");
}

}  // namespace

void reportError(const QString& error, const QString& tag) {
  // A failure in the crash service must not keep the error out of the log.
  try {
    telemetry::crashReports().captureException(error.toStdString(), tag.toStdString());
  } catch (...) {
  }
  // The automation bridge is off in this build; its error channel takes nothing.
  const QString prefix = tag.isEmpty() ? QStringLiteral("[Selmarin]") : QStringLiteral("[Selmarin] ") + tag;
  qCritical().noquote() << prefix << error;
}

Alerts& Alerts::instance() {
  static Alerts* alerts = new Alerts;
  return *alerts;
}

// Only the first cancel button runs; a request without one is closed with no action.
void Alerts::answerCancelled(const AlertRequest& request) {
  for (const AlertButton& b : request.buttons) {
    if (b.style != ButtonStyle::cancel) continue;
    if (b.onPress) b.onPress();
    return;
  }
}

void Alerts::alert(AlertRequest request) {
  // Without a button the alert could not be answered by a press, so a default one is added.
  if (request.buttons.isEmpty()) request.buttons = {AlertButton{}};
  if (noHost_) {
    // Nobody can answer: an unseen question is never taken as a yes.
    answerCancelled(request);
    if (request.onAnswered) request.onAnswered();
    return;
  }
  // Replaces the alert shown or waiting; its buttons never run.
  auto superseded = std::exchange(current_, std::move(request));
  Q_EMIT changed();
  // A replaced request gets this call and not onAnswered, which lets AlertSequence tell the two
  // endings apart.
  if (superseded && superseded->onSuperseded) superseded->onSuperseded();
}

void Alerts::alertFromQml(const QString& title, const QString& message, const QVariantList& buttons) {
  AlertRequest request{title, message, {}};
  for (const QVariant& v : buttons) {
    const QVariantMap b = v.toMap();
    AlertButton button;
    // A missing text keeps the label AlertButton starts with, while an empty one overrides it.
    if (b.contains("text")) button.text = b.value("text").toString();
    button.style = styleOf(b.value("style").toString());
    button.onPress = jsAction(b.value("onPress"));
    request.buttons << button;
  }
  alert(std::move(request));
}

void Alerts::attachHost() {
  // A host that comes after a failed boot said none would (a page built again) answers again.
  noHost_ = false;
  hostAttached_ = true;
  Q_EMIT changed();
}

void Alerts::detachHost() {
  // The current request stays in its slot for a host that attaches later.
  hostAttached_ = false;
  Q_EMIT changed();
}

void Alerts::noHostWillCome() {
  // Set before the callbacks below, so an alert raised from one of them is answered at once and
  // does not wait.
  noHost_ = true;
  hostAttached_ = false;
  auto waiting = std::exchange(current_, std::nullopt);
  Q_EMIT changed();
  if (!waiting) return;
  answerCancelled(*waiting);
  if (waiting->onAnswered) waiting->onAnswered();
}

QVariantList Alerts::buttonsForQml() const {
  QVariantList out;
  if (!showing()) return out;
  for (const AlertButton& b : current_->buttons) out << QVariantMap{{"text", b.text}, {"style", styleName(b.style)}};
  return out;
}

void Alerts::press(int index) {
  if (!showing() || index < 0 || index >= current_->buttons.size()) return;
  // Copied because the reset below destroys the request that owns them.
  const AlertButton button = current_->buttons[index];
  const auto answered = current_->onAnswered;
  current_.reset();  // the slot empties before the action runs
  Q_EMIT changed();
  if (button.onPress) button.onPress();
  if (answered) answered();
}

void Alerts::dismiss() {
  if (!showing()) return;
  const AlertRequest request = *current_;
  current_.reset();
  Q_EMIT changed();
  answerCancelled(request);
  if (request.onAnswered) request.onAnswered();
}

void AlertSequence::alert(const QString& title, const QString& message) {
  waiting_.append({title, message});
  // The entry on show stays in the list until it is answered, so a size of 1 means nothing was
  // showing before.
  if (waiting_.size() == 1) showFirst();
}

void AlertSequence::showFirst() {
  if (waiting_.isEmpty()) return;
  AlertRequest request{waiting_.first().first, waiting_.first().second, {AlertButton{}}};
  // Alerts can hold these callbacks longer than the sequence lives; once the flag has expired they
  // must not touch this.
  std::weak_ptr<bool> alive = alive_;
  request.onAnswered = [this, alive] {
    if (alive.expired()) return;
    if (!waiting_.isEmpty()) waiting_.removeFirst();
    showFirst();
  };
  request.onSuperseded = [this, alive] {
    // An alert from elsewhere took the slot, so the rest of the queue is dropped too.
    if (!alive.expired()) waiting_.clear();
  };
  alerts_.alert(std::move(request));
}

Toasts& Toasts::instance() {
  static Toasts* toasts = new Toasts;
  return *toasts;
}

int Toasts::showToast(Toast toast, std::optional<int> ms) {
  toast.id = ++seq_;
  // A given time wins; otherwise a toast with an action stays 8000 ms and a plain one 4500 ms.
  toast.ms = ms ? *ms : (toast.onAction || !toast.actionLabel.isEmpty() ? 8000 : 4500);
  current_ = std::move(toast);
  Q_EMIT changed();
  return current_->id;
}

int Toasts::showFromQml(const QVariantMap& t) {
  Toast toast;
  toast.tone = t.value("tone").toString() == "bad" ? QStringLiteral("bad") : QStringLiteral("ok");
  toast.title = t.value("title").toString();
  toast.detail = t.value("detail").toString();
  const QVariantMap action = t.value("action").toMap();
  toast.actionLabel = action.value("label").toString();
  toast.onAction = jsAction(action.value("onPress"));
  std::optional<int> ms;
  if (t.contains("ms")) ms = t.value("ms").toInt();
  return showToast(std::move(toast), ms);
}

void Toasts::dismissToast(int id) {
  // An id of 0 matches whichever toast is showing. An old id leaves a newer toast alone: after 4
  // replaces 3, dismissing 3 does nothing.
  if (!current_ || (id != 0 && id != current_->id)) return;
  current_.reset();
  Q_EMIT changed();
}

void Toasts::runAction() {
  if (!current_) return;
  // Copied first, because dismissing the toast destroys its action.
  auto action = current_->onAction;
  dismissToast();
  try {
    if (action) action();
  } catch (...) {
  }
}

}  // namespace tq::ui_app
