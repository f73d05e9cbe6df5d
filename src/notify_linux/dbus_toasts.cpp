// The client side of the toasts: asks the toast agent over the session bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "notify_linux/toasts.h"

namespace tq::notify {
namespace {

constexpr int kShowTimeoutMs = 15000;
constexpr int kServerStartTimeoutMs = 20000;

void ensureCoreApplication() {
  // A short process reaches this without any Qt application; the bus wants one.
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "tarvello";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

QDBusMessage agentCall(const char* method, const QVariantList& args, bool autoStart) {
  auto m = QDBusMessage::createMethodCall(kAgentService, kAgentPath, kAgentInterface, method);
  m.setArguments(args);
  m.setAutoStartService(autoStart);
  return m;
}

bool agentAbsent(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

class DbusToastCenter final : public ToastCenter {
 public:
  Status createNotifier() override {
    ensureCoreApplication();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      const QString why = bus.lastError().message();
      return fail(why.isEmpty() ? "no desktop session bus" : why.toStdString());
    }
    return {};
  }

  Result<NotifierSetting> setting() override {
    ensureCoreApplication();
    auto bus = QDBusConnection::sessionBus();
    auto* daemon = bus.interface();
    if (!daemon) return fail("no desktop session bus");
    const QString server = "org.freedesktop.Notifications";
    QDBusReply<bool> owned = daemon->isServiceRegistered(server);
    if (owned.isValid() && owned.value()) return NotifierSetting::enabled;
    QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    if (!activatable.isValid() || !activatable.value().contains(server)) return NotifierSetting::disabled;
    // The bus starts the server on demand: wait for it now, so that a firing that passes this
    // check can be shown, and one whose server cannot start fails before it records anything.
    auto start = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "StartServiceByName");
    start << server << 0u;
    auto reply = bus.call(start, QDBus::Block, kServerStartTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
      return fail("The desktop's notification server did not start: " + reply.errorMessage().toStdString());
    return NotifierSetting::enabled;
  }

  Status show(const ToastRequest& toast) override {
    ensureCoreApplication();
    auto bus = QDBusConnection::sessionBus();
    const int expireMs = toast.expirationMs ? 15000 : -1;
    auto reply = bus.call(agentCall("Show",
                                    {QString::fromStdString(toast.xml), QString::fromStdString(toast.tag),
                                     QString::fromStdString(toast.group), toast.suppressPopup, expireMs},
                                    true),
                          QDBus::Block, kShowTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
      return fail("The toast agent did not show the reminder: " + reply.errorMessage().toStdString());
    return {};
  }

  Status openHistory() override { return createNotifier(); }

  Status removeGroupedTag(const std::string& tag, const std::string& group) override {
    return quietCall("Remove", {QString::fromStdString(tag), QString::fromStdString(group)});
  }

  Status clearAll() override { return quietCall("Clear", {}); }

 private:
  // A call that must not start the agent: no agent means no live toast to touch.
  static Status quietCall(const char* method, const QVariantList& args) {
    ensureCoreApplication();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail("no desktop session bus");
    auto reply = bus.call(agentCall(method, args, false), QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage && !agentAbsent(reply))
      return fail(reply.errorMessage().toStdString());
    return {};
  }
};

}  // namespace

std::unique_ptr<ToastCenter> makeDbusToastCenter() { return std::make_unique<DbusToastCenter>(); }

}  // namespace tq::notify
