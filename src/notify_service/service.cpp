/*
 * Wraps the notification engine in the interface the program's commands call, turning its results
 * and failures into answers. List, cancel, schedule, permission and takeReceived take the worker
 * lock first, so they run one at a time, and a broken lock answers with a fixed error. Activation
 * arguments are parsed by the engine and the accepted response is parked in a slot with a lock of
 * its own, from which lastResponse reads. The real platform is assembled here from the desktop
 * parts, while another can be handed in through the other factory.
 */
#include "notify_service/service.h"

#include <chrono>
#include <thread>

#include "base/poison_lock.h"
#include "instance/guard.h"
#include "internal/engine.h"
#include "notify_linux/desktop.h"

namespace tq::notify {
namespace {

constexpr const char* kWorkerBroken = "Notification worker unavailable";
constexpr int kInFrontWaitMs = 500;

commands::Answer answerOf(const Result<Json>& r) {
  return r ? commands::Answer::json(*r) : commands::Answer::failure(r.reason());
}
commands::Answer answerOf(const Status& s) { return s ? commands::Answer::null() : commands::Answer::failure(s.reason()); }

class Service final : public commands::NotificationService {
 public:
  explicit Service(Platform platform) : engine_(std::move(platform)) {}

  // These three call the engine without the worker lock and hand back its plain Status.
  Status installShortcut() override { return engine_.installShortcut(); }
  Status cleanupTasks() override { return engine_.cleanup(); }
  Status runTask(const std::string& id) override { return engine_.runTask(id); }

  // Reads the job only for its error text: no lock, no engine call, nothing stored.
  std::optional<std::string> jobArgumentError(const Json& value) override {
    auto job = notify::readJob(value);
    if (!job) return job.reason();
    return std::nullopt;
  }

  commands::Answer list() override {
    auto worker = worker_.lock();
    if (!worker) return commands::Answer::failure(kWorkerBroken);
    return answerOf(engine_.list());
  }
  commands::Answer cancel(const std::string& id) override {
    auto worker = worker_.lock();
    if (!worker) return commands::Answer::failure(kWorkerBroken);
    return answerOf(engine_.cancel(id));
  }
  commands::Answer schedule(const Json& value) override {
    auto worker = worker_.lock();
    if (!worker) return commands::Answer::failure(kWorkerBroken);
    // The job is read before the engine is called, so a malformed one fails with the reader's
    // reason and changes nothing.
    auto job = notify::readJob(value);
    if (!job) return commands::Answer::failure(job.reason());
    auto id = engine_.schedule(*job);
    return id ? commands::Answer::json(Json(*id)) : commands::Answer::failure(id.reason());
  }
  commands::Answer permission(bool request) override {
    auto worker = worker_.lock();
    if (!worker) return commands::Answer::failure(kWorkerBroken);
    return answerOf(engine_.permission(request));
  }
  commands::Answer takeReceived() override {
    auto worker = worker_.lock();
    if (!worker) return commands::Answer::failure(kWorkerBroken);
    return answerOf(engine_.takeReceived());
  }
  commands::Answer lastResponse() override {
    auto slot = slot_.lock();
    // A broken lock and an empty slot both answer null. The response is copied out and stays, so
    // asking twice gives the same answer.
    if (!slot || !**slot) return commands::Answer::null();
    return commands::Answer::json(***slot);
  }
  commands::Answer openSettings() override { return answerOf(engine_.openSettings()); }

  bool captureActivationArgs(const std::vector<std::string>& args) override {
    // Index 0 is the program's own path. Arguments that are no valid activation are passed over,
    // and the first accepted one ends the loop, so later ones are not parsed.
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto response = engine_.parseActivation(args[i]);
      if (!response) continue;
      auto slot = slot_.lock();
      if (!slot) continue;
      **slot = std::move(*response);
      return true;
    }
    return false;
  }

 private:
  Engine engine_;
  // The int means nothing; the lock is there to serialize the worker commands.
  PoisonLock<int> worker_;
  PoisonLock<std::optional<Json>> slot_;
};

// A scheduler that can only say why there is none.
class NoScheduler final : public notify::TaskScheduler {
 public:
  explicit NoScheduler(std::string why) : why_(std::move(why)) {}
  Status registerTask(const std::string&, const std::string&, const std::string&) override { return fail(why_); }
  Result<std::optional<notify::TaskDefinition>> task(const std::string&) override { return fail(why_); }
  Result<std::vector<std::string>> taskNames() override { return fail(why_); }
  Status deleteTask(const std::string&) override { return fail(why_); }
  Status ready() override { return fail(why_); }

 private:
  std::string why_;
};

}  // namespace

Platform systemPlatform() {
  Platform p;
  auto folder = notify::userUnitFolder();
  if (folder)
    p.scheduler = notify::makeSystemdScheduler(*folder, notify::realSystemctl());
  else
    p.scheduler = std::make_shared<NoScheduler>(folder.reason());
  // Unlike the scheduler, the toast center is made without a failure branch here.
  p.toasts = notify::makeDbusToastCenter();
  p.shortcuts = [] { return notify::startMenuShortcuts(); };
  p.ownerSid = []() -> Result<std::string> { return notify::ownerSid(); };
  // No answer from a running instance counts as not in front.
  p.appInFront = [] { return instance::askRunningInstanceInFront(kInFrontWaitMs).value_or(false); };
  p.openSettings = [] { return notify::openNotificationSettings(); };
  p.executable = notify::thisExecutable();
  p.sleepMs = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return p;
}

std::unique_ptr<commands::NotificationService> makeNotificationService(Platform platform) {
  return std::make_unique<Service>(std::move(platform));
}

std::unique_ptr<commands::NotificationService> makeNotificationService() {
  return makeNotificationService(systemPlatform());
}

}  // namespace tq::notify
