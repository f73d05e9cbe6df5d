/*
 * Connects the live tuner to Qt and holds the one LiveTuner of the process. liveTuner() builds it
 * on first use from qtPlatform(), whose hooks make timers, open the microphone and report
 * permission. setLiveTunerOrigin() stores the page origin behind a mutex, and both the microphone
 * hook and the permission hook read it from there. Set the origin before either is used: until
 * then the permission hook answers "unknown".
 */
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <thread>

#include "audio/devices.h"
#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "webview/media_capture.h"

namespace tq::audio {

namespace {

class QtTunerTimer final : public TunerTimer {
 public:
  QtTunerTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto fire = fire_;  // the callback may stop or restart this timer
      // A one-shot timer lets go of its callback before running it. Clearing it afterwards would
      // wipe out a new callback that fire() had just handed to start().
      if (timer_.isSingleShot()) fire_ = nullptr;
      if (fire) fire();
    });
  }
  void start(int ms, bool repeat, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.setSingleShot(!repeat);
    timer_.start(ms);
  }
  void stop() override {
    timer_.stop();
    fire_ = nullptr;
  }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

struct Origin {
  std::mutex mutex;
  std::string value;
  // Tells an origin that was never set from one that was set to an empty string.
  bool set = false;
};

Origin& pageOrigin() {
  static Origin o;
  return o;
}

std::string currentOrigin(bool* known = nullptr) {
  auto& o = pageOrigin();
  std::lock_guard lock(o.mutex);
  if (known) *known = o.set;
  return o.value;
}

// Opening a device takes a while with some sound systems: it runs on a thread of its own and the
// answer comes back on the main thread.
void openOnThread(const std::string& deviceId, double sampleRate, MicrophoneDone done) {
  // Read on the calling thread, so a later change of origin does not affect a request already
  // under way.
  const std::string origin = currentOrigin();
  QPointer<QCoreApplication> app = QCoreApplication::instance();
  std::thread([origin, deviceId, sampleRate, done = std::move(done), app] {
    // Held by a shared pointer so the queued lambda, whose own captures are const, can still move
    // the result out.
    auto opened = std::make_shared<Result<MicrophoneStream>>(webview::captureMicrophone(origin, deviceId, sampleRate, 2));
    if (!app) return;
    QMetaObject::invokeMethod(app, [done, opened] { done(std::move(*opened)); }, Qt::QueuedConnection);
  }).detach();
}

TunerPlatform qtPlatform() {
  TunerPlatform p;
  p.getUserMedia = openOnThread;
  p.makeTimer = makeQtTimer;
  p.microphoneOpened = [] { audioDevices().devicesChanged(); };
  p.preferredInputGone = [] { audioDevices().inputFellBack(); };
  p.permission = [] {
    bool known = false;
    const std::string origin = currentOrigin(&known);
    if (!known) return std::string("unknown");
    return std::string(webview::microphoneAllowed(origin) ? "granted" : "denied");
  };
  return p;
}

}  // namespace

std::unique_ptr<TunerTimer> makeQtTimer() { return std::make_unique<QtTunerTimer>(); }

void setLiveTunerOrigin(const std::string& origin) {
  auto& o = pageOrigin();
  std::lock_guard lock(o.mutex);
  o.value = origin;
  o.set = true;
}

LiveTuner& liveTuner() {
  // Kept until the process ends; its captures close when the application quits.
  static LiveTuner* tuner = [] {
    auto* t = new LiveTuner(TarvelloAudio::instance(), qtPlatform(), processClock());
    // The shutdown hook is connected only if the application object already exists at the first
    // call.
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, [t] {
        t->stopInputLevel();
        t->stopTuner();
        t->closeInputLevelCapture();
      });
    return t;
  }();
  return *tuner;
}

}  // namespace tq::audio
