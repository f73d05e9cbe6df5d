/*
 * Builds the process-wide Qt application and temporary home once each, in function-local statics
 * that later calls reuse.
 */
#include "test_support/qt_app.h"

#include <QTemporaryDir>
#include <cstdlib>

namespace tq::test_support {

QGuiApplication& qtApp() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, so they must outlive this lambda.
    static int argc = 1;
    static char name[] = "tarvello_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

const std::filesystem::path& temporaryHome() {
  static const std::filesystem::path home = [] {
    // Static, because QTemporaryDir deletes its folder when destroyed.
    static QTemporaryDir dir;
    ::setenv("HOME", dir.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toLocal8Bit().constData(), 1);
    return std::filesystem::path(dir.path().toStdString());
  }();
  return home;
}

}  // namespace tq::test_support
