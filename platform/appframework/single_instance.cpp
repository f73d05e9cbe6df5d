/*
 * Keeps one primary process and passes later starts on to it. beforeApplication tries to acquire
 * the guard, offering its arguments and working folder; if they were handed over it returns exit
 * code 0, otherwise the start goes on. initialize then makes only the primary serve: handovers go
 * to the callback, and the guard can ask whether the main window is in front.
 */
#include <QDir>

#include "appframework/services.h"
#include "appframework/window.h"
#include "instance/guard.h"

namespace tq::appframework {
namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceFn fn) : onSecond_(std::move(fn)) {}
  std::string name() const override { return "single-instance"; }
  std::optional<int> beforeApplication(const std::vector<std::string>& args) override {
    guard_ = std::make_unique<instance::Guard>();
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // A working folder that cannot be read is sent as an empty string and does not stop the start.
    role_ = guard_->acquire(instance::Handover{args, ec ? std::string() : cwd.string()});
    if (role_ == instance::Role::handedOver) return 0;
    return std::nullopt;
  }
  Status initialize(App& app) override {
    if (!guard_) {  // an application built without the builder's early step
      if (auto code = beforeApplication(app.arguments())) {
        app.requestEarlyExit(*code);
        return {};
      }
    }
    if (role_ != instance::Role::primary) return {};
    // Both callbacks are set before serve, so a request finds them in place.
    guard_->setHandoverHandler([this, &app](instance::Handover h) {
      if (onSecond_) onSecond_(app, std::move(h.args), std::move(h.workingFolder));
    });
    guard_->setInFrontQuery([&app] {
      Window* w = app.window("main");
      return w && w->isInFront();
    });
    guard_->serve();
    return {};
  }

 private:
  SecondInstanceFn onSecond_;
  std::unique_ptr<instance::Guard> guard_;
  instance::Role role_ = instance::Role::standalone;
};

}  // namespace

std::unique_ptr<Plugin> makeSingleInstancePlugin(SecondInstanceFn fn) {
  return std::make_unique<SingleInstancePlugin>(std::move(fn));
}

}  // namespace tq::appframework
