#pragma once
// Registers the QML types of Tarvello.Devices (the "Strings" lookup singleton). Main thread; once.

namespace tq::devices {
void registerDevicesTypes();
}
