#include "webview/workers.h"

#include <QThread>
#include <algorithm>

namespace tq::webview {

QThreadPool& workerPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;  // lives to the end of the process; workers may still finish jobs
    p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return p;
  }();
  return *pool;
}

}  // namespace tq::webview
