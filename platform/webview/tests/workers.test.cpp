/*
 * Checks that jobs passed to runOnWorker execute on a thread other than the caller's, in a pool
 * that allows at least two threads even on a single-core machine. The storage test shows that the
 * granted answer follows the data folder, turning false once it is removed.
 */
#include "webview/workers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QThread>
#include <cstdlib>
#include <filesystem>

#include "webview/persistent_storage.h"

using namespace tq::webview;

TEST(Workers, RunOffTheCallingThread) {
  EXPECT_GE(workerPool().maxThreadCount(), 2);
  QThread* caller = QThread::currentThread();
  auto future = runOnWorker([caller] { return QThread::currentThread() != caller ? 42 : -1; });
  future.waitForFinished();
  EXPECT_EQ(future.result(), 42);
}

TEST(PersistentStorage, GrantedWhenTheDataFolderExists) {
  // The test runner's data folder lives in a temporary place of its own.
  QByteArray folder = QByteArray("/tmp/tq-persist-") + QByteArray::number(qint64(::getpid()));
  ::setenv("TQ_DATA_DIR", folder.constData(), 1);
  EXPECT_TRUE(requestPersistentStorage());
  EXPECT_TRUE(persistentStorageGranted());
  std::filesystem::remove_all(folder.toStdString());
  EXPECT_FALSE(persistentStorageGranted());
}
