#include "shell/run.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <cstdio>
#include <cstring>

#include "appframework/host_channel.h"
#include "appframework/services.h"
#include "config/context.h"
#include "shell/command_table.h"
#include "shell/services.h"
#include "shell/setup.h"
#include "stems/command_lane.h"
#include "ui_app/page.h"

namespace tq::shell {
namespace {

void* contextThreadMain(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

appframework::Reply toReply(const commands::Answer& a) {
  if (!a.ok()) return appframework::Reply::error(a.error());
  if (a.isBytes()) return appframework::Reply::bytes(a.bytesValue());
  return appframework::Reply::json(a.jsonValue());
}

// A service whose start fails: a fault for the harness.
class FailingPlugin final : public appframework::Plugin {
 public:
  std::string name() const override { return "fault"; }
  Status initialize(appframework::App&) override { return fail("injected build failure"); }
};

}  // namespace

Status runOnContextThread(const std::function<void()>& body, bool failCreation) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = failCreation ? EAGAIN : pthread_create(&thread, &attr, contextThreadMain, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_setname_np(thread, "tq-context");
  pthread_join(thread, nullptr);
  return {};
}

int runDesktop(int argc, char** argv, RunOptions options) {
  auto state = std::make_shared<ShellState>();
  state->stems = makeStemsService(state->events);
  state->notifications = options.makeNotifications ? options.makeNotifications() : makeNotificationService();
  QThreadPool workers;
  // Ended before the table goes: the jobs still queued on it when the loop ends run against it.
  auto stemsLane = std::make_unique<stems::CommandLane>();

  appframework::Builder builder;
  builder.plugin(appframework::makeSingleInstancePlugin([state](appframework::App& app, std::vector<std::string> args, std::string cwd) {
    onSecondInstance(app, *state, args, cwd);
  }));
  builder.plugin(appframework::makeOpenerPlugin());
  builder.plugin(appframework::makeDialogPlugin());
  builder.plugin(appframework::makeFsPlugin());
  if (options.failBuild) builder.plugin(std::make_unique<FailingPlugin>());

  // The table answers the page's own commands; files it hands over become servable through the asset
  // protocol of the application that asked.
  appframework::App* current = nullptr;
  auto table = std::make_shared<CommandTable>(CommandDeps{
      *state->stems, *state->notifications, state->files, state->plan,
      [&current](const std::string& path) { return current && current->allowAssetFile(path); },
      [&workers](std::function<void()> job) { workers.start(std::move(job)); },
      [lane = stemsLane.get()](std::function<void()> job) {
        lane->post([job = std::move(job)] { job(); return commands::Answer::null(); }, [](commands::Answer) {});
      }});
  builder.invokeHandler([table, &current](appframework::App& app, const appframework::Request& r, appframework::Responder respond) {
    current = &app;
    return table->dispatch(r, [respond](commands::Answer a) { respond(toReply(a)); });
  });
  // When the loop ends, the stems jobs still queued run while the application and the table exist;
  // service events stop reaching the application before it goes.
  auto endCommands = [&stemsLane, state] {
    stemsLane.reset();
    state->events.attach(nullptr);
  };
  auto makeMenuItem = options.makeMenuItem;
  auto afterSetup = options.afterSetup;
  builder.setup([state, makeMenuItem, afterSetup, &endCommands](appframework::App& app) -> Status {
    state->events.attach(&app);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&endCommands] { endCommands(); });
    auto status = setup(app, *state, makeMenuItem);
    if (status && afterSetup) afterSetup(app);
    return status;
  });

  // The context is built on a thread with a larger stack than the main thread's.
  std::optional<Result<appframework::Context>> built;
  const bool failContext = options.failContext;
  auto created = runOnContextThread(
      [&built, failContext] { built = failContext ? Result<appframework::Context>(fail("injected context failure")) : config::generateContext(); },
      options.failContextThreadCreation);
  if (!created) appframework::fatal("unable to create thread with 8MiB stack: " + created.reason());
  if (!built || !built->ok()) {
    std::fprintf(stderr, "context thread failed: %s\n", built ? built->reason().c_str() : "no context");
    std::fprintf(stderr, "failed to create the generated context\n");
    std::fflush(nullptr);
    ::_exit(101);
  }
  appframework::Context context = std::move(**built);
  context.pages = ui_app::makeAppPage(context.config.security);
  if (options.failWindow) context.config.windows.push_back(context.config.windows.front());  // a second "main"

  const int code = builder.run(argc, argv, std::move(context));
  endCommands();
  workers.waitForDone();
  return code;
}

}  // namespace tq::shell
