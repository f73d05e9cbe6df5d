// Work on the shared pool with its answer back on the main thread, as the program's background
// service gives it to the imports.
#pragma once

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

}  // namespace tq::bench
