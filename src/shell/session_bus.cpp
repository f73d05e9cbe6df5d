/*
 * Gives the process a session bus address when the environment has none, built from the runtime
 * folder or, failing that, from the user id. One function decides from plain arguments, the other
 * reads and sets the environment, so a non-empty address stays untouched.
 */
#include "shell/session_bus.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tq::shell {
namespace {

// D-Bus address values take these bytes as they are and every other one as %XX.
std::string escapedForAddress(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                       c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // A percent sign, two hex digits and the terminating null fill the four bytes: a space
      // becomes %20. The loop's unsigned char keeps a byte such as 0xC3 from widening to a
      // negative number.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> sessionBusAddressFor(const char* current, const char* runtimeDir, unsigned uid) {
  if (current && *current) return std::nullopt;
  const std::string dir = runtimeDir && *runtimeDir ? std::string(runtimeDir) : "/run/user/" + std::to_string(uid);
  return "unix:path=" + escapedForAddress(dir + "/bus");
}

void pinSessionBus() {
  if (auto address = sessionBusAddressFor(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), ::getuid()))
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

}  // namespace tq::shell
