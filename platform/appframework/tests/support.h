#pragma once
// The test process's Qt application, with HOME in a temporary folder so the standard folders
// ($AUDIO, $DOCUMENT, ...) are ours.
#include <QTest>

#include "test_support/qt_app.h"

namespace tq::appframework::testing {

inline QGuiApplication& qtApp() {
  test_support::temporaryHome();
  return test_support::qtApp();
}

// Spins the event loop until `done`. The limit only ends a hang: a loaded machine can take seconds
// to deliver what an idle one delivers at once.
template <class F>
bool waitFor(F done) {
  return QTest::qWaitFor(done, 60000);
}

}  // namespace tq::appframework::testing
