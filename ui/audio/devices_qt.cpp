#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <thread>

#include "audio/devices.h"
#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "audio/master_bus.h"

namespace tq::audio {

namespace {

using Devices = std::optional<std::vector<audiograph::DeviceDescription>>;

void onMain(std::function<void()> f) {
  if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// Asking the sound system takes milliseconds to a second: on a thread of its own.
void enumerateOnThread(std::function<void(Devices)> done) {
  std::thread([done = std::move(done)] {
    auto devices = std::make_shared<Devices>(audiograph::enumerateAudioDevices());
    onMain([done, devices] { done(std::move(*devices)); });
  }).detach();
}

std::shared_ptr<audiograph::RealtimeContext> liveContext() {
  return std::dynamic_pointer_cast<audiograph::RealtimeContext>(TarvelloAudio::instance().ensureAudioContext());
}

struct FirstOutput {
  std::mutex mutex;
  std::string id;
};
FirstOutput& firstOutput() {
  static FirstOutput f;
  return f;
}

OutputRouter& router() {
  static OutputRouter r;
  return r;
}

DevicePlatform qtDevicePlatform() {
  DevicePlatform p;
  p.enumerate = enumerateOnThread;
  p.permission = [] { return liveTuner().micPermissionStatus(); };
  p.switchOutput = [](const std::string& id, std::function<void(bool)> done) {
    auto& engine = TarvelloAudio::instance();
    if (!engine.audioContext()) {
      // Nothing plays yet: the context opens there when the first sound needs it.
      setFirstOutputDevice(id);
      return onMain([done] { done(true); });
    }
    auto rt = liveContext();
    if (!rt) return onMain([done] { done(false); });
    const auto s = rt->setOutputDevice(audiograph::makeSystemOutput(id));
    if (!s.ok())
      engine.warnOnce("setPreferredOutput:" + id, "[tarvello-audio.web] the output \"" + id + "\" could not be opened: " + s.reason());
    else
      engine.debugLog("audio output: " + rt->deviceName());
    const bool ok = s.ok();
    onMain([done, ok] { done(ok); });
  };
  p.outputChannels = [] {
    auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(TarvelloAudio::instance().audioContext());
    return rt ? rt->deviceChannels() : 2;
  };
  p.applyOutputPair = [](int pair) {
    auto& engine = TarvelloAudio::instance();
    auto context = engine.audioContext();
    auto* bus = engine.masterBus();
    if (!context || !bus) return;  // the bus is built on the stereo pair; a wider one needs a device first
    auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(context);
    router().route(context, bus->tail(), pair, rt ? rt->deviceChannels() : 2);
  };
  p.setCaptureInput = [](const std::string& uid) { liveTuner().setPreferredInput(uid); };
  p.emitRoute = [](const Json& route) { TarvelloAudio::instance().emitEvent("onRoute", route); };
  return p;
}

// Follows the sound system: PulseAudio's notices when it gives them, else a look every 3 s.
class ChangeFollower {
 public:
  explicit ChangeFollower(AudioDevices& devices) : devices_(devices) {
    settle_.setSingleShot(true);
    settle_.setInterval(250);  // a plugged interface brings its sink and source in one burst
    QObject::connect(&settle_, &QTimer::timeout, [this] { devices_.devicesChanged(); });
    QPointer<QTimer> settle(&settle_);
    watch_ = audiograph::watchAudioDevices([settle] {
      onMain([settle] {
        if (settle) settle->start();
      });
    });
    if (watch_) return;
    poll_.setInterval(3000);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      enumerateOnThread([this](Devices now) {
        if (!now) return;
        std::vector<std::string> ids;
        for (const auto& d : *now) ids.push_back(d.id + "\n" + d.name);
        if (ids == last_) return;
        const bool first = last_.empty();
        last_ = std::move(ids);
        if (!first) devices_.devicesChanged();
      });
    });
    poll_.start();
  }

 private:
  AudioDevices& devices_;
  QTimer settle_, poll_;
  std::unique_ptr<audiograph::DeviceWatch> watch_;
  std::vector<std::string> last_;
};

}  // namespace

void setFirstOutputDevice(const std::string& id) {
  std::lock_guard lock(firstOutput().mutex);
  firstOutput().id = id;
}

std::string firstOutputDevice() {
  std::lock_guard lock(firstOutput().mutex);
  return firstOutput().id;
}

AudioDevices& audioDevices() {
  // Kept until the process ends, like the tuner it captures through.
  static AudioDevices* devices = [] {
    auto* d = new AudioDevices(qtDevicePlatform());
    d->refreshDeviceLists();  // the module loads: refresh, no "onRoute"
    if (QCoreApplication::instance()) new ChangeFollower(*d);
    return d;
  }();
  return *devices;
}

}  // namespace tq::audio
