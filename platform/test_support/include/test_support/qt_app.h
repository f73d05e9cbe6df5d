#pragma once
// The one Qt application of a test process: a QGuiApplication on the offscreen platform, made on first
// use and kept for the life of the process.
#include <QGuiApplication>

namespace tq::test_support {

QGuiApplication& qtApp();

// Points HOME and XDG_CONFIG_HOME at a temporary folder of the process, so the standard folders
// ($AUDIO, $DOCUMENT, ...) and any settings are the test's own. Call before the first qtApp().
void useTemporaryHome();

}  // namespace tq::test_support
