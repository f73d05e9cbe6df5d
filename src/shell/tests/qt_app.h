#pragma once
// One offscreen Qt application for the whole test executable.
#include <QGuiApplication>
#include <cstdlib>

namespace tq::shell::testing {

inline QGuiApplication& qtApp() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tq::shell::testing
