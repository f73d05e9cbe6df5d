#pragma once
// One offscreen Qt application for the whole test executable, with HOME in a temporary folder so the
// standard folders ($AUDIO, $DOCUMENT, ...) are ours.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace tq::appframework::testing {

inline QTemporaryDir& home() {
  static QTemporaryDir dir;
  return dir;
}

inline QGuiApplication& qtApp() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", home().path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home().path() + "/.config").toLocal8Bit().constData(), 1);
    static int argc = 1;
    static char name[] = "appframework_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// Spins the event loop until `done`. The limit only ends a hang: a loaded machine can take seconds
// to deliver what an idle one delivers at once.
template <class F>
bool waitFor(F done) {
  return QTest::qWaitFor(done, 60000);
}

}  // namespace tq::appframework::testing
