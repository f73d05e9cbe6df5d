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

app::Reply toReply(const host::Answer& a) {
  if (!a.ok()) return app::Reply::error(a.error());
  if (a.isBytes()) return app::Reply::bytes(a.bytesValue());
  return app::Reply::json(a.jsonValue());
}

// A service whose start fails: a fault for the harness.
class FailingPlugin final : public app::Plugin {
 public:
  std::string name() const override { return "fault"; }
  Status initialize(app::App&) override { return fail("injected build failure"); }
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

  app::Builder builder;
  builder.plugin(app::makeSingleInstancePlugin([state](app::App& app, std::vector<std::string> args, std::string cwd) {
    onSecondInstance(app, *state, args, cwd);
  }));
  builder.plugin(app::makeOpenerPlugin());
  builder.plugin(app::makeDialogPlugin());
  builder.plugin(app::makeFsPlugin());
  if (options.failBuild) builder.plugin(std::make_unique<FailingPlugin>());

  // The table answers the page's own commands; files it hands over become servable through the asset
  // protocol of the application that asked.
  app::App* current = nullptr;
  auto table = std::make_shared<CommandTable>(CommandDeps{
      *state->stems, *state->notifications, state->files, state->plan,
      [&current](const std::string& path) { return current && current->allowAssetFile(path); },
      [&workers](std::function<void()> job) { workers.start(std::move(job)); },
      [lane = stemsLane.get()](std::function<void()> job) {
        lane->post([job = std::move(job)] { job(); return host::Answer::null(); }, [](host::Answer) {});
      }});
  builder.invokeHandler([table, &current](app::App& app, const app::Request& r, app::Responder respond) {
    current = &app;
    return table->dispatch(r, [respond](host::Answer a) { respond(toReply(a)); });
  });
  // When the loop ends, the stems jobs still queued run while the application and the table exist;
  // service events stop reaching the application before it goes.
  auto endCommands = [&stemsLane, state] {
    stemsLane.reset();
    state->events.attach(nullptr);
  };
  auto makeMenuItem = options.makeMenuItem;
  auto afterSetup = options.afterSetup;
  builder.setup([state, makeMenuItem, afterSetup, &endCommands](app::App& app) -> Status {
    state->events.attach(&app);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&endCommands] { endCommands(); });
    auto status = setup(app, *state, makeMenuItem);
    if (status && afterSetup) afterSetup(app);
    return status;
  });

  // The context is built on a thread with a larger stack than the main thread's.
  std::optional<Result<app::Context>> built;
  const bool failContext = options.failContext;
  auto created = runOnContextThread(
      [&built, failContext] { built = failContext ? Result<app::Context>(fail("injected context failure")) : config::generateContext(); },
      options.failContextThreadCreation);
  if (!created) app::fatal("unable to create thread with 8MiB stack: " + created.reason());
  if (!built || !built->ok()) {
    std::fprintf(stderr, "context thread failed: %s\n", built ? built->reason().c_str() : "no context");
    std::fprintf(stderr, "failed to create the generated context\n");
    std::fflush(nullptr);
    ::_exit(101);
  }
  app::Context context = std::move(**built);
  context.pages = ui::makeAppPage(context.config.security);
  if (options.failWindow) context.config.windows.push_back(context.config.windows.front());  // a second "main"

  const int code = builder.run(argc, argv, std::move(context));
  endCommands();
  workers.waitForDone();
  return code;
}

}  // namespace tq::shell
