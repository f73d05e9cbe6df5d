#pragma once
// Telling the user, and the makers, that something happened: `reportError` (crash report plus a
// console line "[Selmarin] <tag>"), the in-app alert drawn by the alert host, and the toast bus that
// holds at most one toast. Main thread.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tq::ui_app {

// Reports an unexpected error under a context tag ("boot", "render", ...); never throws.
void reportError(const QString& error, const QString& tag = {});

enum class ButtonStyle { normal, cancel, destructive };

struct AlertButton {
  QString text = QStringLiteral("OK");
  ButtonStyle style = ButtonStyle::normal;
  std::function<void()> onPress;
};

struct AlertRequest {
  QString title;
  QString message;
  QList<AlertButton> buttons;
  // Told when a newer alert takes this one's place before it was answered.
  std::function<void()> onSuperseded;
  // Told once it is answered, by a button, the backdrop or Escape, after the button's action.
  std::function<void()> onAnswered;
};

// The alert call and its host. Without a host the newest alert waits for one; when none will come
// (the boot failed into the error screen) it is answered as cancelled.
class Alerts : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showing READ showing NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QVariantList buttons READ buttonsForQml NOTIFY changed)
 public:
  static Alerts& instance();
  explicit Alerts(QObject* parent = nullptr) : QObject(parent) {}

  void alert(AlertRequest request);
  // From QML: buttons as {text, style, onPress} with a function for onPress.
  Q_INVOKABLE void alertFromQml(const QString& title, const QString& message, const QVariantList& buttons);
  Q_INVOKABLE void attachHost();
  Q_INVOKABLE void detachHost();
  void noHostWillCome();

  bool showing() const { return hostAttached_ && current_.has_value(); }
  // An alert shows or waits for its host.
  bool pending() const { return current_.has_value(); }
  QString title() const { return showing() ? current_->title : QString(); }
  QString message() const { return showing() ? current_->message : QString(); }
  QVariantList buttonsForQml() const;
  // The host's answers: a button by its position, or the backdrop and Escape.
  Q_INVOKABLE void press(int index);
  Q_INVOKABLE void dismiss();

 Q_SIGNALS:
  void changed();

 private:
  static void answerCancelled(const AlertRequest& request);
  bool hostAttached_ = false;
  bool noHost_ = false;
  std::optional<AlertRequest> current_;
};

// Plain alerts that must each be seen: the next shows once the one before is answered. An alert
// from elsewhere that takes the slot drops the ones still waiting. Main thread.
class AlertSequence {
 public:
  explicit AlertSequence(Alerts& alerts) : alerts_(alerts) {}
  ~AlertSequence() { *alive_ = false; }
  void alert(const QString& title, const QString& message);

 private:
  void showFirst();
  Alerts& alerts_;
  QList<std::pair<QString, QString>> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct Toast {
  int id = 0;
  QString tone = QStringLiteral("ok");  // "ok" or "bad"
  QString title;
  QString detail;
  QString actionLabel;
  std::function<void()> onAction;
  int ms = 0;
};

class Toasts : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showing READ showing NOTIFY changed)
  Q_PROPERTY(int currentId READ currentId NOTIFY changed)
  Q_PROPERTY(QString tone READ tone NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  Q_PROPERTY(int ms READ ms NOTIFY changed)
 public:
  static Toasts& instance();
  explicit Toasts(QObject* parent = nullptr) : QObject(parent) {}

  // The toast stays `ms`, else 8,000 ms with an action and 4,500 without. Answers its id.
  int showToast(Toast toast, std::optional<int> ms = std::nullopt);
  Q_INVOKABLE int showFromQml(const QVariantMap& toast);
  // Clears the current toast when no id is given or the id is the current one's.
  Q_INVOKABLE void dismissToast(int id = 0);
  // The action link: dismisses whatever toast shows, then runs the action, ignoring its errors.
  Q_INVOKABLE void runAction();
  const std::optional<Toast>& currentToast() const { return current_; }

  bool showing() const { return current_.has_value(); }
  int currentId() const { return current_ ? current_->id : 0; }
  QString tone() const { return current_ ? current_->tone : QString(); }
  QString title() const { return current_ ? current_->title : QString(); }
  QString detail() const { return current_ ? current_->detail : QString(); }
  QString actionLabel() const { return current_ ? current_->actionLabel : QString(); }
  int ms() const { return current_ ? current_->ms : 0; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<Toast> current_;
  int seq_ = 0;
};

}  // namespace tq::ui_app
