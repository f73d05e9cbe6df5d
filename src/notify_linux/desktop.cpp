/*
 * Ties the running executable to its desktop entry. startMenuShortcuts collects candidate paths,
 * openProgramShortcut reads one and accepts it only if its Exec program is this executable, and
 * carriesIdentity checks the identity keys of the result. withIdentity only returns corrected
 * text; storing it is left to the caller. The parsing helpers work on plain strings, and nothing
 * is cached between calls. The user's identifier and the launch of the notification settings are
 * separate small services.
 */
#include "notify_linux/desktop.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "base/settings_program.h"
#include "notify_linux/files.h"

namespace tq::notify {

namespace fs = std::filesystem;

fs::path thisExecutable() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// canonical needs both files to exist, so an empty path from thisExecutable, a missing file or an
// unreadable folder all give false, never an error.
bool isThisExecutable(const fs::path& candidate, const fs::path& executable) {
  if (candidate.empty() || executable.empty()) return false;
  std::error_code ec1, ec2;
  const auto a = fs::canonical(candidate, ec1);
  const auto b = fs::canonical(executable, ec2);
  if (ec1 || ec2) return false;
  return a == b;
}

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An unknown escape yields the character itself, so a doubled backslash becomes one; a lone
// backslash at the end is kept. For Exec this is the first of two layers: four backslashes inside
// quotes become two here and one in execProgram.
std::string unescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char e = v[++i];
      out += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else {
      out += v[i];
    }
  }
  return out;
}

// A class identifier in braces or without, hex digits in any case.
std::optional<std::string> normalisedClsid(std::string_view v) {
  if (v.size() == 38 && v.front() == '{' && v.back() == '}') v = v.substr(1, 36);
  if (v.size() != 36) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The dashes split the 36 characters into groups of 8, 4, 4, 4 and 12. The result is upper
    // case without braces, so two spellings of one identifier compare equal.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : !std::isxdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])));
  }
  return out;
}

}  // namespace

// depth counts the levels below this folder: at 0 its files are still checked but its subfolders
// are not entered. An error ends this folder's listing and keeps what was already found.
void findStartMenuShortcut(const fs::path& folder, std::uint8_t depth, std::vector<fs::path>& list) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    // A separate error code, so one unreadable entry is skipped without ending the listing.
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (depth != 0) findStartMenuShortcut(it->path(), static_cast<std::uint8_t>(depth - 1), list);
    } else if (equalsFolded(it->path().filename().string(), "tarvello.desktop")) {
      list.push_back(it->path());
    }
  }
}

std::vector<fs::path> startMenuShortcuts() {
  std::vector<fs::path> list;
  // The HOME fallback applies only when XDG_DATA_HOME is unset or not absolute. The user's entries
  // come first in the list, then the system folders in the order given.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && d[0] == '/')
    findStartMenuShortcut(fs::path(d) / "applications", 4, list);
  else if (const char* h = std::getenv("HOME"); h && h[0] == '/')
    findStartMenuShortcut(fs::path(h) / ".local/share/applications", 4, list);
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream all(dirs && dirs[0] ? dirs : "/usr/local/share/:/usr/share/");
  for (std::string dir; std::getline(all, dir, ':');)
    if (!dir.empty() && dir[0] == '/') findStartMenuShortcut(fs::path(dir) / "applications", 4, list);
  return list;
}

std::optional<std::string> desktopValue(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  bool inMain = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      // Other groups, such as desktop actions, can have an Exec of their own, which must not be
      // taken for the main one.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain || line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
    std::size_t i = key.size();
    while (i < line.size() && line[i] == ' ') ++i;
    // Rejects longer keys that merely begin with this one: for "Exec", a line "ExecX=1" stops at
    // the X, while "Exec = /a" gives "/a".
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    return unescapeValue(std::string_view(line).substr(i));
  }
  return std::nullopt;
}

// Quoted words run to the closing quote and may hold spaces; without that quote there is no
// result. Unquoted words end at the first space. Then "%%" becomes "%", so "/opt/50%%/t %u" gives
// "/opt/50%/t".
std::optional<std::string> execProgram(const std::string& exec) {
  std::string word;
  std::size_t i = 0;
  if (!exec.empty() && exec[0] == '"') {
    for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
    if (i >= exec.size()) return std::nullopt;
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
  }
  std::string out;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    out += word[k];
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Result<DesktopEntry> openProgramShortcut(const fs::path& path, const fs::path& executable) {
  auto bytes = readWhole(path);
  if (!bytes) return fail(bytes.reason());
  if (!*bytes) return fail("No such file");
  auto exec = desktopValue(**bytes, "Exec");
  auto program = exec ? execProgram(*exec) : std::nullopt;
  if (!program) return fail("Shortcut has no program");
  if (!isThisExecutable(*program, executable)) return fail("Shortcut belongs to another installation");
  return DesktopEntry{std::move(**bytes), *program};
}

bool carriesIdentity(const DesktopEntry& entry) {
  const auto id = desktopValue(entry.text, kAppIdKey);
  const auto clsid = desktopValue(entry.text, kActivatorKey);
  if (!id || !clsid || *id != "com.vantrelle.quorvia") return false;
  // Testing have first matters: two empty optionals would compare equal.
  const auto have = normalisedClsid(*clsid), want = normalisedClsid(kToastActivatorClsid);
  return have && have == want;
}

// Drops old copies of both keys and writes fresh ones once, at the end of the first main group. A
// text without that group comes back without the keys.
std::string withIdentity(const std::string& text) {
  std::istringstream lines(text);
  std::string out;
  bool inMain = false, written = false;
  auto writeKeys = [&] {
    out += std::string(kActivatorKey) + "=" + std::string(kToastActivatorClsid) + "\n";
    out += std::string(kAppIdKey) + "=com.vantrelle.quorvia\n";
    written = true;
  };
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      // The keys must go out before the next header, or they would belong to the following group.
      if (inMain && !written) writeKeys();
      inMain = line == "[Desktop Entry]";
      out += line + "\n";
      continue;
    }
    auto isKey = [&](std::string_view key) {
      if (line.compare(0, key.size(), key) != 0) return false;
      auto rest = line.find_first_not_of(' ', key.size());
      return rest != std::string::npos && line[rest] == '=';
    };
    if (inMain && (isKey(kAppIdKey) || isKey(kActivatorKey))) continue;
    out += line + "\n";
  }
  // Covers a main group that runs to the end of the text.
  if (inMain && !written) writeKeys();
  return out;
}

// Uid 1000 gives "S-1-22-1-1000".
std::string ownerSid() { return "S-1-22-1-" + std::to_string(::getuid()); }

Status openNotificationSettings() {
  static const std::vector<SettingsProgram> kCandidates = {
      {"gnome-control-center", "notifications"}, {"systemsettings", "kcm_notifications"},
      {"systemsettings5", "kcm_notifications"},  {"xfce4-notifyd-config", nullptr}};
  return startSettingsProgram(kCandidates, "No notification settings program found");
}

}  // namespace tq::notify
