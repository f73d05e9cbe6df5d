// The toast agent: shows toasts with the desktop's notification server and turns a used toast into
// a new start of the program with the toast's activation text.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "notify_linux/desktop.h"
#include "notify_linux/toasts.h"

namespace tq::notify {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr int kBusCheckMs = 2000;

// One toast still on screen, kept in live_ under the server's id; callers of the agent know it by
// group and tag instead.
struct LiveToast {
  QString group;
  QString tag;
  QString launch;
  QStringList buttons;  // activation texts
};

// The ampersand goes first: replaced last, it would also change the "&lt;" just made from "<" into
// "&amp;lt;".
QString markupEscaped(QString text) {
  text.replace('&', "&amp;");
  text.replace('<', "&lt;");
  text.replace('>', "&gt;");
  return text;
}

// Show, Remove and Clear are called over the bus, while onAction and onClosed follow the server's
// signals; both sides meet in live_. The idle timer runs only while live_ is empty, so the agent
// stays as long as a toast can still be used.
class ToastAgent final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.vantrelle.quorvia.ToastAgent")

 public:
  ToastAgent(QString program, int idleMs) : program_(std::move(program)) {
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, qApp, &QCoreApplication::quit);
    idle_.start();
    // A bus that went away takes every live toast with it.
    busCheck_.setInterval(kBusCheckMs);
    connect(&busCheck_, &QTimer::timeout, this, [] {
      if (!QDBusConnection::sessionBus().isConnected()) QCoreApplication::quit();
    });
    busCheck_.start();
  }

 public slots:
  Q_SCRIPTABLE uint Show(const QString& xml, const QString& tag, const QString& group, bool suppressPopup,
                         int expireMs) {
    auto content = parseToastXml(xml.toStdString());
    if (!content) {
      sendErrorReply(QDBusError::InvalidArgs, QString::fromStdString(content.reason()));
      return 0;
    }
    // There is no history apart from the popup: a toast meant only for the history is dropped.
    if (suppressPopup) return 0;
    // Zero asks the server for a new notification; an id from live_ makes the new toast take the
    // place of the one with the same group and tag.
    uint replaces = 0;
    for (auto it = live_.begin(); it != live_.end(); ++it)
      if (it->group == group && it->tag == tag) replaces = it.key();
    // The server takes actions as a flat list of key and caption pairs. Each button's key is its
    // whole activation text, so onAction needs no table to turn a key back into one.
    QStringList actions = {"default", "Open"};
    LiveToast toast{group, tag, QString::fromStdString(content->launch), {}};
    for (const auto& [activation, caption] : content->buttons) {
      actions << QString::fromStdString(activation) << QString::fromStdString(caption);
      toast.buttons << QString::fromStdString(activation);
    }
    QVariantMap hints;
    hints["desktop-entry"] = "tarvello";
    if (content->silent) hints["suppress-sound"] = true;
    QString body = QString::fromStdString(content->body);
    // Escaped only for a server that reads markup; another would show the entities literally.
    if (serverHasMarkup()) body = markupEscaped(body);
    auto call = QDBusMessage::createMethodCall(kServer, kServerPath, kServer, "Notify");
    call.setArguments({QString("Tarvello"), replaces, QString("tarvello"), QString::fromStdString(content->title), body,
                       actions, hints, expireMs});
    QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (!reply.isValid()) {
      sendErrorReply(QDBusError::Failed, reply.error().message());
      return 0;
    }
    // The server may answer with another id than the one to be replaced; the old entry would then
    // linger and keep the agent from going idle.
    if (replaces && replaces != reply.value()) live_.remove(replaces);
    live_.insert(reply.value(), toast);
    idle_.stop();
    return reply.value();
  }

  Q_SCRIPTABLE void Remove(const QString& tag, const QString& group) {
    for (auto it = live_.begin(); it != live_.end();) {
      if (it->group == group && it->tag == tag) {
        close(it.key());
        it = live_.erase(it);
      } else {
        ++it;
      }
    }
    idleIfEmpty();
  }

  Q_SCRIPTABLE void Clear() {
    for (auto it = live_.begin(); it != live_.end(); ++it) close(it.key());
    live_.clear();
    idleIfEmpty();
  }

 private slots:
  void onAction(uint id, const QString& key) {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    // Only texts this agent handed out ever reach the program.
    QString activation;
    if (key == "default")
      activation = it->launch;
    else if (it->buttons.contains(key))
      activation = key;
    else
      return;
    QProcess::startDetached(program_, {activation}, QDir::homePath());
    // Forgotten before it is closed; the NotificationClosed signal that follows then finds no
    // entry, and the remove in onClosed does nothing.
    live_.erase(it);
    close(id);
    idleIfEmpty();
  }

  void onClosed(uint id, uint) {
    live_.remove(id);
    idleIfEmpty();
  }

 private:
  bool serverHasMarkup() {
    if (!markupKnown_) {
      auto call = QDBusMessage::createMethodCall(kServer, kServerPath, kServer, "GetCapabilities");
      QDBusReply<QStringList> caps = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
      markup_ = caps.isValid() && caps.value().contains("body-markup");
      // Remembered only after a valid reply: a failed query counts as no markup for this toast and
      // is asked again for the next one.
      markupKnown_ = caps.isValid();
    }
    return markup_;
  }
  static void close(uint id) {
    auto call = QDBusMessage::createMethodCall(kServer, kServerPath, kServer, "CloseNotification");
    call.setArguments({id});
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
  }
  void idleIfEmpty() {
    if (live_.isEmpty()) idle_.start();
  }

  QString program_;
  QHash<uint, LiveToast> live_;
  QTimer idle_;
  QTimer busCheck_;
  bool markupKnown_ = false;
  bool markup_ = false;
};

}  // namespace

int runToastAgent(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "Tarvello toast agent: no session bus\n");
    return 1;
  }
  int idleMs = 60000;
  // atoi gives 0 for text that is no number, so "abc" and "50" both end up as 100 ms.
  if (const char* v = std::getenv("TQ_TOAST_AGENT_IDLE_MS")) idleMs = std::max(100, std::atoi(v));
  ToastAgent agent(QString::fromStdString(thisExecutable().string()), idleMs);
  // Only slots marked Q_SCRIPTABLE become callable on the bus, which leaves out onAction and
  // onClosed.
  if (!bus.registerObject(kAgentPath, &agent, QDBusConnection::ExportScriptableSlots)) return 1;
  // The server's signals count only from the owner of its name.
  bus.connect(kServer, kServerPath, kServer, "ActionInvoked", &agent, SLOT(onAction(uint, QString)));
  bus.connect(kServer, kServerPath, kServer, "NotificationClosed", &agent, SLOT(onClosed(uint, uint)));
  // The name is claimed last, so a caller who finds it also finds the object and the signal
  // connections in place. The claim fails when another agent holds the name, and this one ends.
  if (!bus.registerService(kAgentService)) {
    std::fprintf(stderr, "Tarvello toast agent: another agent is running\n");
    return 1;
  }
  return app.exec();
}

}  // namespace tq::notify

#include "toast_agent.moc"
