/*
 * Brings up the audio engine and has a 10 ms Qt timer pump it from the event loop, then logs and
 * returns whether output runs on the null device.
 */
#include <QCoreApplication>
#include <QTimer>

#include "tarvello-audio/engine.h"

namespace tq::audio {

bool startAudioEngine() {
  auto& engine = TarvelloAudio::instance();
  engine.masterBusInput();
  static bool pumping = false;  // a second call must not add a second timer
  // Without an application object no timer is made and the flag stays false, so a later call can
  // still add it.
  if (auto* app = QCoreApplication::instance(); app && !pumping) {
    pumping = true;
    auto* timer = new QTimer(app);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, app, [] { TarvelloAudio::instance().pump(); });
    timer->start();
  }
  auto rt = std::dynamic_pointer_cast<ag::RealtimeContext>(engine.audioContext());
  const bool onNull = !rt || rt->onNullDevice();
  engine.debugLog(std::string("audio output: ") + (onNull ? "null device" : rt->deviceName()));
  return onNull;
}

}  // namespace tq::audio
