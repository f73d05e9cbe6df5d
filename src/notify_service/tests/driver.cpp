// Stands in for the program in the session test: dispatches the three notification modes and the
// toast agent the way the program's entry does, plays a fake desktop notification server, and in
// any other start records its arguments, as the program would receive an activation.
#include "notify_service/service.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Each incoming Notify or CloseNotification becomes one JSON line in the log, which the test
// process reads back. Invoke plays the user and is not logged.
class FakeServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeServer(std::string log) : log_(std::move(log)) {}

 public slots:
  Q_SCRIPTABLE QStringList GetCapabilities() {
    // The variable is read at each call, and its mere presence adds body-markup, whatever its
    // value.
    if (std::getenv("TQ_FAKE_BODY_MARKUP")) return {"actions", "body", "body-markup"};
    return {"actions", "body"};
  }
  Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    nlohmann::json line = {{"call", "Notify"},           {"app", app.toStdString()},
                           {"replaces", replaces},       {"icon", icon.toStdString()},
                           {"summary", summary.toStdString()}, {"body", body.toStdString()},
                           {"timeout", timeout}};
    line["actions"] = nlohmann::json::array();
    for (const auto& a : actions) line["actions"].push_back(a.toStdString());
    line["hints"] = nlohmann::json::object();
    // Booleans stay JSON booleans. Other hints go through toString, so a number is logged as text,
    // and a type without a string form as an empty string.
    for (auto it = hints.begin(); it != hints.end(); ++it)
      line["hints"][it.key().toStdString()] = it.value().typeId() == QMetaType::Bool
                                                  ? nlohmann::json(it.value().toBool())
                                                  : nlohmann::json(it.value().toString().toStdString());
    // Zero asks for a new toast. Two new ones get 1 and 2; a Notify with replaces 1 then answers 1
    // and leaves the counter at 2.
    const uint id = replaces ? replaces : ++last_;
    line["id"] = id;
    write(line);
    return id;
  }
  Q_SCRIPTABLE void CloseNotification(uint id) {
    write({{"call", "CloseNotification"}, {"id", id}});
    auto s = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                        "NotificationClosed");
    // Both values must be unsigned integers, as the signal's signature is two uints.
    s << id << 3u;
    QDBusConnection::sessionBus().send(s);
  }
  // Test control: a user used the toast `id` through `key`.
  Q_SCRIPTABLE void Invoke(uint id, const QString& key) {
    // The id is not checked against the toasts shown, so a test can also signal one that was never
    // sent.
    auto s = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                        "ActionInvoked");
    s << id << key;
    QDBusConnection::sessionBus().send(s);
  }

 private:
  void write(const nlohmann::json& line) {
    // Opened for appending and closed again for each line, so a process polling the log sees the
    // line as soon as the call is handled.
    std::ofstream(log_, std::ios::app) << line.dump() << "\n" << std::flush;
  }
  std::string log_;
  uint last_ = 0;
};

int fakeServer(int argc, char** argv, const std::string& log) {
  QCoreApplication app(argc, argv);
  FakeServer server(log);
  auto bus = QDBusConnection::sessionBus();
  // The object goes first: once the name is taken, a caller can reach it at once and must find the
  // slots there.
  if (!bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportScriptableSlots) ||
      !bus.registerService("org.freedesktop.Notifications"))
    return 1;
  // A server the bus started outlives the bus unless it notices: once the bus is gone, so is it.
  QTimer busCheck;
  QObject::connect(&busCheck, &QTimer::timeout, [] {
    if (!QDBusConnection::sessionBus().isConnected()) QCoreApplication::exit(0);
  });
  busCheck.start(200);
  // Written only after the name is owned, since waiting tests take this line as the sign that
  // toasts can be sent. Calls arriving before exec wait for the event loop.
  std::ofstream(log, std::ios::app) << "{\"call\":\"ready\",\"pid\":" << ::getpid() << "}\n" << std::flush;
  return app.exec();
}

int invoke(int argc, char** argv, uint id, const QString& key) {
  QCoreApplication app(argc, argv);
  auto m = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "Invoke");
  m << id << key;
  // Blocks until the server has replied, so the signal has been handed to the bus when this
  // process exits.
  auto reply = QDBusConnection::sessionBus().call(m);
  return reply.type() == QDBusMessage::ErrorMessage ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == "--notification-agent") return tq::notify::runToastAgent(argc, argv);
  if (args.size() >= 3 && args[1] == "--fake-notification-server") return fakeServer(argc, argv, args[2]);
  if (args.size() >= 4 && args[1] == "--fake-invoke")
    return invoke(argc, argv, static_cast<uint>(std::stoul(args[2])), QString::fromStdString(args[3]));
  if (args.size() >= 2 &&
      (args[1] == "--notification-install" || args[1] == "--notification-cleanup" || args[1] == "--notification-task")) {
    auto service = tq::notify::makeNotificationService();
    // A task run without an identifier fails here and never reaches the service.
    tq::Status result = args[1] == "--notification-install"   ? service->installShortcut()
                        : args[1] == "--notification-cleanup" ? service->cleanupTasks()
                        : args.size() == 2                    ? tq::Status(tq::fail("Missing notification id"))
                                                              : service->runTask(args[2]);
    if (!result) std::cerr << "Tarvello notification: " << result.reason() << '\n';
    // _Exit runs no destructors or exit handlers and need not flush the streams, so both outputs
    // are flushed by hand first.
    std::fflush(stdout);
    std::cerr.flush();
    std::_Exit(result ? 0 : 1);
  }
  // Each start appends its arguments one per line and closes with "--". A start with two arguments
  // leaves three lines, one without arguments only the "--", so starts can be counted and told
  // apart.
  if (const char* log = std::getenv("TQ_STUB_LOG")) {
    std::ofstream out(log, std::ios::app);
    for (std::size_t i = 1; i < args.size(); ++i) out << args[i] << "\n";
    out << "--\n";
  }
  return 0;
}

#include "driver.moc"
