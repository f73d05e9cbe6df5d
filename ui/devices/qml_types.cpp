#include "devices/qml_types.h"

#include <QtQml>

#include "foundation/strings.h"

namespace tq::devices {

void registerDevicesTypes() {
  static const bool once = [] {
    qmlRegisterSingletonInstance("Tarvello.Devices", 1, 0, "Strings", &foundation::setupI18n());
    return true;
  }();
  (void)once;
}

}  // namespace tq::devices
