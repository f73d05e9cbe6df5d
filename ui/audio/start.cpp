#include <QCoreApplication>
#include <QTimer>

#include "audio/engine.h"

namespace tq::audio {

void startAudioEngine() {
  auto* app = QCoreApplication::instance();
  static QTimer* timer = nullptr;  // a second call must not add a second timer
  if (!app || timer) return;
  timer = new QTimer(app);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, app, [] {
    if (!TarvelloAudio::instance().pump()) timer->stop();
  });
  // Nothing to pump before the engine has work: an idle program does not wake for it.
  TarvelloAudio::instance().setPumpWake([] {
    if (timer && !timer->isActive()) QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
  });
}

}  // namespace tq::audio
