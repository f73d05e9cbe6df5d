#include <QDir>

#include "appframework/services.h"
#include "appframework/window.h"
#include "instance/guard.h"

namespace tq::app {
namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceFn fn) : onSecond_(std::move(fn)) {}
  std::string name() const override { return "single-instance"; }
  Status initialize(App& app) override {
    guard_ = std::make_unique<instance::Guard>();
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    instance::Handover self{app.arguments(), ec ? std::string() : cwd.string()};
    switch (guard_->acquire(self)) {
      case instance::Role::handedOver: app.requestEarlyExit(0); break;
      case instance::Role::standalone: break;
      case instance::Role::primary:
        guard_->setHandoverHandler([this, &app](instance::Handover h) {
          if (onSecond_) onSecond_(app, std::move(h.args), std::move(h.workingFolder));
        });
        guard_->setInFrontQuery([&app] {
          Window* w = app.window("main");
          return w && w->isInFront();
        });
        break;
    }
    return {};
  }

 private:
  SecondInstanceFn onSecond_;
  std::unique_ptr<instance::Guard> guard_;
};

}  // namespace

std::unique_ptr<Plugin> makeSingleInstancePlugin(SecondInstanceFn fn) {
  return std::make_unique<SingleInstancePlugin>(std::move(fn));
}

}  // namespace tq::app
