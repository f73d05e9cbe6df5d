#pragma once
// The one Qt application of a test process: a QGuiApplication on the offscreen platform, made on first
// use and kept for the life of the process.
#include <QGuiApplication>
#include <filesystem>

namespace tq::test_support {

QGuiApplication& qtApp();

// Points HOME and XDG_CONFIG_HOME at a temporary folder of the process on first call and answers it,
// so the standard folders ($AUDIO, $DOCUMENT, ...) and any settings are the test's own. Call before the
// first qtApp().
const std::filesystem::path& temporaryHome();

}  // namespace tq::test_support
