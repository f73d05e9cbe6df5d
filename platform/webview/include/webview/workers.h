#pragma once
// Workers: one shared pool of threads for encoding, stretching and renders, so the main thread
// never waits on them. Results come back as QFutures; attach continuations with a context object
// to be resumed on the main thread.

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace tq::webview {

// At least two threads, at most the machine's ideal thread count.
QThreadPool& workerPool();

template <class F>
auto runOnWorker(F&& job) {
  return QtConcurrent::run(&workerPool(), std::forward<F>(job));
}

}  // namespace tq::webview
