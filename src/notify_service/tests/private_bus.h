#pragma once
// A private session bus for whole-process tests: a bus daemon of its own that starts the toast
// agent on demand, a fake notification server logging each call, a desktop entry for the program a
// toast opens, and the XDG folders of a fresh user under one root.
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace tq::notify::testing {

// The limit only ends a hang: on a loaded machine a process can take many seconds to come up.
template <class F>
bool waitFor(F done, int timeoutMs = 60000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (done()) return true;
    QThread::msleep(20);
  }
  return done();
}

class PrivateSessionBus {
 public:
  static bool available() { return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

  ~PrivateSessionBus() { stop(); }

  // `driver` plays the fake server, and the toast agent unless `agent` names the program that does;
  // `program` is what the desktop entry starts. False when the bus or the server did not come up.
  bool start(const std::filesystem::path& root, const std::string& driver, const std::string& program,
             const std::string& agent = {}) {
    namespace fs = std::filesystem;
    root_ = root;
    fs::remove_all(root_);
    fs::create_directories(root_ / "services");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    writeText(root_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
              "<listen>unix:path=" + (root_ / "bus").string() + "</listen><servicedir>" + (root_ / "services").string() +
                  "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    writeText(root_ / "services/com.vantrelle.quorvia.ToastAgent.service",
              "[D-BUS Service]\nName=com.vantrelle.quorvia.ToastAgent\nExec=" + (agent.empty() ? driver : agent) +
                  " --notification-agent\n");
    writeText(root_ / "xdg/applications/tarvello.desktop",
              "[Desktop Entry]\nType=Application\nName=Tarvello\nExec=\"" + program +
                  "\" %F\nX-AppUserModel-ID=com.vantrelle.quorvia\n"
                  "X-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n");
    env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (root_ / "bus").string()));
    env.insert("TQ_DATA_DIR", QString::fromStdString((root_ / "data").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((root_ / "xdg").string()));
    env.insert("XDG_DATA_DIRS", QString::fromStdString((root_ / "none").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root_ / "run").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root_ / "config").string()));
    env.insert("TQ_STUB_LOG", QString::fromStdString((root_ / "stub.log").string()));
    env.insert("TQ_TOAST_AGENT_IDLE_MS", "3000");
    daemon_.setProcessEnvironment(env);
    daemon_.start("dbus-daemon", {"--nofork", "--config-file", QString::fromStdString((root_ / "bus.conf").string())});
    if (!daemon_.waitForStarted() || !waitFor([&] { return fs::exists(root_ / "bus"); })) return false;
    server_.setProcessEnvironment(env);
    server_.start(QString::fromStdString(driver), {"--fake-notification-server", QString::fromStdString(log().string())});
    return server_.waitForStarted() && waitFor([&] { return !calls("ready").empty(); });
  }

  void stop() {
    for (QProcess* p : {&server_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished();
    }
    if (!root_.empty()) std::filesystem::remove_all(root_);
    root_.clear();
  }

  // Stops the fake server, for tests of a server the bus starts itself.
  void stopServer() {
    server_.kill();
    server_.waitForFinished();
    std::filesystem::remove(log());
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path log() const { return root_ / "server.log"; }

  // The fake server's logged calls named `name`, in order.
  std::vector<nlohmann::json> calls(const char* name) const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(readText(log()));
    for (std::string line; std::getline(lines, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded() && j["call"] == name) out.push_back(j);
    }
    return out;
  }

  QProcessEnvironment env;

 private:
  std::filesystem::path root_;
  QProcess daemon_, server_;
};

}  // namespace tq::notify::testing
