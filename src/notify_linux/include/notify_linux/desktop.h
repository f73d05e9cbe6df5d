#pragma once
// The program's identity on this desktop, in place of the Start-menu shortcut: the XDG desktop entry
// "tarvello.desktop" in the user's or the system's applications folders, whose Exec names this very
// executable and which carries the application identifier and the toast activator keys. Also the
// user identifier, "is this the executable", and the desktop's notification settings program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tq::notify {

inline constexpr std::string_view kToastActivatorClsid = "{C922423D-86B1-4D6F-A829-5760F9E6A87C}";
inline constexpr std::string_view kAppIdKey = "X-AppUserModel-ID";
inline constexpr std::string_view kActivatorKey = "X-AppUserModel-ToastActivatorCLSID";

// This process's executable, resolved; empty when it cannot be read.
std::filesystem::path thisExecutable();
// Both resolve (links followed) to the same final path.
bool isThisExecutable(const std::filesystem::path& candidate, const std::filesystem::path& executable);

// Every "tarvello.desktop" (ASCII case folded) of the user's applications folder, then of the
// system's ($XDG_DATA_DIRS); four folder levels deep; links are never followed. Never fails.
std::vector<std::filesystem::path> startMenuShortcuts();
void findStartMenuShortcut(const std::filesystem::path& folder, std::uint8_t depth,
                           std::vector<std::filesystem::path>& list);

struct DesktopEntry {
  std::string text;
  std::filesystem::path target;  // the program of its Exec key
};

// Reads the entry; fails unless its program is `executable` ("Shortcut belongs to another installation").
Result<DesktopEntry> openProgramShortcut(const std::filesystem::path& path, const std::filesystem::path& executable);
// The application identifier (exact) and the activator (as a class identifier) both match.
bool carriesIdentity(const DesktopEntry& entry);
// The entry's text with both identity keys set in its [Desktop Entry] group.
std::string withIdentity(const std::string& text);

// The value of `key` in the [Desktop Entry] group, string escapes undone.
std::optional<std::string> desktopValue(const std::string& text, std::string_view key);
// The program word of an Exec value; nothing when it does not parse.
std::optional<std::string> execProgram(const std::string& execValue);

// "S-1-22-1-<uid>": the user's identifier in the form task owners have.
std::string ownerSid();

// Starts the desktop's own notification settings, not waiting for it.
Status openNotificationSettings();

}  // namespace tq::notify
