#pragma once
// The session bus the program talks to. With no address in the environment, the D-Bus library starts
// a bus of its own (dbus-launch --autolaunch) when there is a display, and that daemon outlives the
// program. Pointed at the user's bus, where the session manager puts it, a missing bus is only
// missing: notifications and the reminder agent say so as they do on any machine without one. Called
// first in the process entry, before any thread or Qt object exists.

#include <optional>
#include <string>

namespace tq::shell {

// The address to set, or nothing when the environment already names one. `runtimeDir` is
// XDG_RUNTIME_DIR (null or empty: the standard /run/user/<uid>).
std::optional<std::string> sessionBusAddressFor(const char* current, const char* runtimeDir, unsigned uid);

// Sets DBUS_SESSION_BUS_ADDRESS from the environment as above.
void pinSessionBus();

}  // namespace tq::shell
