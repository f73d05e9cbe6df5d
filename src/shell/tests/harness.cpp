// Test-only start of the shell: `tarvello_harness <mode> [program arguments...]`.
// Modes: thread, context, build, window, menu (each injects one fault of the start), close (the main
// window is destroyed right after the setup step), trace (prints the host events of window "main"
// and what the take commands then answer, one line each, flushed; at start it makes the interface's
// first requests and two bad ones), upload (queues a large stems upload in chunks and quits at once),
// write (once the page's database is open, writes a new weekly goal every 100 ms and prints
// "wrote <n>" after each, so a save is always pending), reminder (once the interface is up, leaves the
// home screen, turns the daily reminder on, minimizes the window and prints "scheduled", then "route <name>" on each
// navigation), plans (prints "ready" once the page's database is open, then every alert the
// interface shows as "alert <title>|<message>", answering "Import" to a plan's question, and every
// session plan that appears as "plan <name> <blocks>"). Any other first argument is a program argument, so the harness also runs the
// program's own modes (a timer's "--notification-task", a toast's activation).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <QQuickItem>
#include <QTimer>

#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "db/database.h"
#include "journal/reminders.h"
#include "notify_service/service.h"
#include "shell/cli.h"
#include "shell/run.h"
#include "ui_app/boot.h"
#include "ui_app/interface.h"
#include "ui_app/navigator.h"
#include "ui_app/notices.h"
#include "ui_app/page.h"

namespace {

// Treats "tarvello-activation:<anything>" as a valid toast activation.
class TraceNotifications final : public tq::commands::NotificationService {
 public:
  tq::Status installShortcut() override { return {}; }
  tq::Status cleanupTasks() override { return {}; }
  tq::Status runTask(const std::string&) override { return {}; }
  std::optional<std::string> jobArgumentError(const tq::Json&) override { return std::nullopt; }
  tq::commands::Answer list() override { return tq::commands::Answer::json(tq::Json::array()); }
  tq::commands::Answer cancel(const std::string&) override { return tq::commands::Answer::null(); }
  tq::commands::Answer schedule(const tq::Json&) override { return tq::commands::Answer::null(); }
  tq::commands::Answer permission(bool) override { return tq::commands::Answer::null(); }
  tq::commands::Answer takeReceived() override { return tq::commands::Answer::json(tq::Json::array()); }
  tq::commands::Answer lastResponse() override { return tq::commands::Answer::json(last_); }
  tq::commands::Answer openSettings() override { return tq::commands::Answer::null(); }
  bool captureActivationArgs(const std::vector<std::string>& args) override {
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i].rfind("tarvello-activation:", 0) == 0) {
        last_ = tq::Json(args[i]);
        return true;
      }
    }
    return false;
  }

 private:
  tq::Json last_;
};

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const bool known = mode == "thread" || mode == "context" || mode == "build" || mode == "window" || mode == "menu" ||
                     mode == "close" || mode == "trace" || mode == "upload" || mode == "write" || mode == "reminder";
  // A timer's task run and the toast agent end before anything else exists, as in the shipped program.
  if (mode == "--notification-agent") return tq::notify::runToastAgent(argc, argv);
  if (tq::shell::isModeName(mode)) {
    auto notifications = tq::notify::makeNotificationService();
    const auto outcome = tq::shell::handleCommandLine({argv, argv + argc}, *notifications, std::cerr);
    if (outcome.handled) return outcome.exitCode;
  }
  std::vector<char*> rest{argv[0]};
  for (int i = known ? 2 : 1; i < argc; ++i) rest.push_back(argv[i]);
  rest.push_back(nullptr);
  int restCount = static_cast<int>(rest.size()) - 1;

  tq::shell::RunOptions options;
  options.failContextThreadCreation = mode == "thread";
  options.failContext = mode == "context";
  options.failBuild = mode == "build";
  options.failWindow = mode == "window";
  if (mode == "menu") {
    options.makeMenuItem = [](std::string id, std::string label, std::string accelerator) -> tq::Result<tq::appframework::MenuItem> {
      if (id == "met.tap") return tq::fail("injected menu failure");
      return tq::appframework::MenuItem::create(std::move(id), std::move(label), std::move(accelerator));
    };
  }
  if (mode == "close") {
    options.afterSetup = [](tq::appframework::App& app) {
      QMetaObject::invokeMethod(app.window("main"), [&app] { app.window("main")->destroy(); }, Qt::QueuedConnection);
    };
  }
  if (mode == "write") {
    options.afterSetup = [](tq::appframework::App& app) {
      auto* timer = new QTimer(app.window("main"));
      auto written = std::make_shared<int>(0);
      QObject::connect(timer, &QTimer::timeout, [&app, written] {
        auto* page = qobject_cast<QQuickItem*>(app.window("main") ? app.window("main")->pageRoot() : nullptr);
        QObject* root = page ? page->property("item").value<QObject*>() : nullptr;
        auto* store = root ? qobject_cast<tq::ui_app::RootStore*>(root->property("store").value<QObject*>()) : nullptr;
        tq::db::Database* database = store ? store->practiceDatabase() : nullptr;
        if (!database) return;
        ++*written;
        database->runSync("UPDATE settings SET weekly_goal_minutes = ? WHERE id = 'default'", {*written});
        line("wrote " + std::to_string(*written));
      });
      timer->start(100);
    };
  }
  if (mode == "reminder") {
    options.afterSetup = [](tq::appframework::App& app) {
      auto* timer = new QTimer(app.window("main"));
      QObject::connect(timer, &QTimer::timeout, [&app, timer] {
        auto* page = qobject_cast<QQuickItem*>(app.window("main") ? app.window("main")->pageRoot() : nullptr);
        QObject* root = page ? page->property("item").value<QObject*>() : nullptr;
        auto* store = root ? qobject_cast<tq::ui_app::RootStore*>(root->property("store").value<QObject*>()) : nullptr;
        auto* ui = root ? qobject_cast<tq::ui_app::Interface*>(root->property("app").value<QObject*>()) : nullptr;
        tq::db::Database* database = store ? store->practiceDatabase() : nullptr;
        // A fresh user meets the onboarding first; the navigator mounts once it is done.
        if (ui && ui->root().booted() && !ui->root().onboarded()) ui->root().completeOnboarding();
        if (!database || !ui || !ui->navigator().isReady() || !ui->reminders()) return;
        timer->stop();
        auto& navigator = ui->navigator();
        QObject::connect(&navigator, &tq::ui_app::Navigator::stateChanged, &navigator,
                         [&navigator] { line("route " + navigator.currentName().toStdString()); });
        (void)app.window("main")->channel().listen("notification-response", [](const tq::Json&) { line("event notification-response"); });
        navigator.navigate(QStringLiteral("Tuner"));
        database->runSync("UPDATE settings SET reminder_enabled = 1 WHERE id = 'default'", {});
        // The user leaves the program in the background: a reminder shows only then.
        ui->reminders()->rescheduleReminders([&app] {
          if (auto* view = app.window("main")->view()) view->setWindowStates(Qt::WindowMinimized);
          line("scheduled");
        });
      });
      timer->start(50);
    };
  }
  if (mode == "plans") {
    options.afterSetup = [](tq::appframework::App& app) {
      auto* timer = new QTimer(app.window("main"));
      auto seen = std::make_shared<std::set<std::string>>();
      auto ready = std::make_shared<bool>(false);
      QObject::connect(timer, &QTimer::timeout, [&app, seen, ready] {
        auto* page = qobject_cast<QQuickItem*>(app.window("main") ? app.window("main")->pageRoot() : nullptr);
        QObject* root = page ? page->property("item").value<QObject*>() : nullptr;
        auto* store = root ? qobject_cast<tq::ui_app::RootStore*>(root->property("store").value<QObject*>()) : nullptr;
        tq::db::Database* database = store ? store->practiceDatabase() : nullptr;
        if (!database || !database->isOpen()) return;
        if (!std::exchange(*ready, true)) line("ready");
        auto& alerts = tq::ui_app::Alerts::instance();
        if (alerts.showing()) {
          line("alert " + alerts.title().toStdString() + "|" + alerts.message().toStdString());
          if (alerts.title().startsWith("Import")) alerts.press(1);
          else alerts.dismiss();
        }
        for (const auto& row : database->getAllSync("SELECT id, name, blocks FROM session_plans WHERE deleted_at IS NULL")) {
          if (!seen->insert(row["id"].get<std::string>()).second) continue;
          const auto blocks = tq::Json::parse(row["blocks"].get<std::string>(), nullptr, false);
          line("plan " + row["name"].get<std::string>() + " " + std::to_string(blocks.is_array() ? blocks.size() : 0));
        }
      });
      timer->start(100);
    };
  }
  if (mode == "upload") {
    options.afterSetup = [](tq::appframework::App& app) {
      auto& channel = app.window("main")->channel();
      const tq::commands::Bytes chunk(8u << 20, 'x');
      for (int i = 0; i < 12; ++i) {
        channel.invoke("stems_write", chunk, {{"x-tq-rel", "jobs/up/in.wav"}, {"x-tq-append", i ? "1" : "0"}},
                       [](tq::appframework::Reply) {});
      }
      QMetaObject::invokeMethod(app.window("main"), [&app] { app.window("main")->destroy(); }, Qt::QueuedConnection);
    };
  }
  if (mode == "trace") {
    options.makeNotifications = [] { return std::make_unique<TraceNotifications>(); };
    options.afterSetup = [](tq::appframework::App& app) {
      auto& channel = app.window("main")->channel();
      const std::pair<const char*, const char*> watched[] = {{"notification-response", "notification_last_response"},
                                                            {"plan-open", "plan_take_pending"},
                                                            {"external-open", "external_open_take_pending"},
                                                            {"ui-command", nullptr}};
      for (const auto& [event, take] : watched) {
        std::string name = event;
        const char* command = take;
        (void)channel.listen(name, [&channel, name, command](const tq::Json& payload) {
          line("event " + name + " " + tq::toJsJson(payload));
          if (!command) return;
          channel.invoke(command, tq::Json::object(), {}, [command](tq::appframework::Reply reply) {
            line(std::string("take ") + command + " " + (reply.ok() ? tq::toJsJson(reply.jsonValue()) : reply.errorText()));
          });
        });
      }
      line("ready");
      // What the interface does first, plus two requests it should never make.
      const std::pair<const char*, tq::Json> first[] = {{"no_such_command", tq::Json::object()},
                                                        {"stems_start", {{"jobId", "a"}, {"frames", "0"}}},
                                                        {"plan_take_pending", tq::Json::object()},
                                                        {"external_open_take_pending", tq::Json::object()}};
      for (const auto& [name, body] : first) {
        std::string n = name;
        channel.invoke(n, body, {}, [n](tq::appframework::Reply reply) {
          line("reply " + n + " " + (reply.ok() ? tq::toJsJson(reply.jsonValue()) : reply.errorText()));
        });
      }
    };
  }
  return tq::shell::runDesktop(restCount, rest.data(), std::move(options));
}
