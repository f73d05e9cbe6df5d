/*
 * Makes the splash's run object creatable from QML, registering it a single time per process.
 */
#include "firstrun/firstrun_types.h"

#include <QtQml/qqml.h>

#include "firstrun/splash_run.h"

namespace tq::firstrun {

void registerFirstrunTypes() {
  static const bool once = [] {
    qmlRegisterType<SplashRun>("Tarvello.Firstrun", 1, 0, "SplashRun");
    return true;
  }();
  (void)once;
}

}  // namespace tq::firstrun
