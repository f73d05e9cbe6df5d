// What the playlist benchmarks share: the application object, and work on the shared pool with its
// answer back on the main thread, as the program's background service gives it to the imports.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <functional>

#include "base/js_json.h"

namespace tq::bench {

inline void onPool(std::function<Json()> work, std::function<void(Json)> answer) {
  auto* receiver = new QObject;
  QThreadPool::globalInstance()->start([work = std::move(work), answer = std::move(answer), receiver] {
    Json out = work();
    QMetaObject::invokeMethod(receiver, [answer, out, receiver] { answer(out); receiver->deleteLater(); }, Qt::QueuedConnection);
  });
}

// The one application object a benchmark's event loop and queued answers need, made on first use.
inline QCoreApplication& benchApp() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

}  // namespace tq::bench
