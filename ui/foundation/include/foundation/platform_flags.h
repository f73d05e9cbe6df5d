#pragma once
// Where the program runs: the one place that decides. This build is the desktop host, so every rule
// the interface gates on "inside the desktop shell" holds; affordances that only exist on the other
// desktop system (its settings-page links) are absent here.

#include <QString>

namespace tq::foundation {

// The desktop shell is present (desktop-class layout, sidebar, notifications, native files).
inline constexpr bool IS_WINDOWS = true;
inline constexpr bool IS_MAC = false;
inline constexpr bool IS_PAD = false;
inline constexpr bool IS_DESKTOP = true;
// The system's settings pages ("ms-settings:" links) cannot be opened on this platform.
inline constexpr bool HAS_SYSTEM_SETTINGS_LINKS = false;

inline bool isShellWindowsRuntime() { return IS_WINDOWS; }
inline bool isShellLinuxRuntime() { return !isShellWindowsRuntime(); }

// The export lists do not offer AIFF under the desktop shell.
inline bool isExportFormatHiddenOnWindows(const QString& format) {
  return isShellWindowsRuntime() && format == QLatin1String("aiff");
}

inline constexpr int DESKTOP_MIN = 1000;

// Fixed when the layout store is made; always true under the desktop shell.
inline bool isDesktopClassDevice(double windowWidth) { return IS_MAC || IS_WINDOWS || windowWidth >= DESKTOP_MIN; }

}  // namespace tq::foundation
