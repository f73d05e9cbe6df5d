/*
 * Screens handed-over paths twice: by name when they are queued, by name and on disk when they are
 * taken. queueExternalOpen makes arguments absolute where it can and appends those that
 * isOpenableFile passes; externalOpenTakePending empties the list and sends each path through
 * acceptExternalOpenFile, dropping the refused ones without a message. A file can vanish or change
 * while it waits, so the disk checks belong to the take. A lock that cannot be had counts as no
 * files.
 */
#include "shell/opened_files.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "shell/text.h"

namespace tq::shell {
namespace {

constexpr std::array<const char*, 21> kOpenable = {"gp3", "gp4", "gp5", "gpx", "gp", "xml", "musicxml",
                                                    "mxl", "pdf", "png", "jpg", "jpeg", "mp3", "wav",
                                                    "m4a", "aac", "flac", "ogg", "aiff", "html", "htm"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Expects lower-case input. "com1" to "com9" and "lpt1" to "lpt9" match; "com0" and "com10" do
// not.
bool isReservedDeviceName(const std::string& lower) {
  static const char* base[] = {"con", "prn", "aux", "nul"};
  for (const char* b : base)
    if (lower == b) return true;
  if (lower.size() == 4 && (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0))
    return lower[3] >= '1' && lower[3] <= '9';
  return false;
}

std::string_view lastComponent(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isDeviceOrVerbatimPath(std::string_view p) {
  return p.size() >= 4 && isSeparator(p[0]) && isSeparator(p[1]) && (p[2] == '?' || p[2] == '.') && isSeparator(p[3]);
}

std::optional<std::string> extensionOf(std::string_view path) {
  const auto name = lastComponent(path);
  if (name == "..") return std::nullopt;
  const auto dot = name.find_last_of('.');
  // A leading dot does not start an extension, so ".pdf" has none; "a." yields an empty one, which
  // matches no listed type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool isOpenableFile(std::string_view path) {
  auto ext = extensionOf(path);
  if (!ext || !isValidUtf8(*ext) || ext->size() > 15) return false;
  const auto lower = asciiLower(*ext);
  bool listed = false;
  for (const char* e : kOpenable) listed = listed || lower == e;
  if (!listed) return false;
  if (isDeviceOrVerbatimPath(path)) return false;
  auto cut = path.find_last_of("/\\");
  std::string_view stem = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // The stem ends at the first dot, not the last, and then loses trailing spaces: "/x/con
  // .tar.pdf" gives "con" and is refused although "pdf" is listed.
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return !isReservedDeviceName(asciiLower(stem));
}

std::string absolutePath(const std::string& arg, const std::optional<std::string>& workingFolder) {
  if (!arg.empty() && arg[0] == '/') return arg;
  if (!workingFolder || workingFolder->empty()) return arg;
  return (std::filesystem::path(*workingFolder) / arg).string();
}

bool queueExternalOpen(PendingFiles& pending, const std::vector<std::string>& args,
                       const std::optional<std::string>& workingFolder) {
  auto list = pending.lock();
  if (!list) return false;
  bool added = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Paths still waiting from earlier starts count towards the limit; once it is reached, the
    // remaining arguments are dropped.
    if ((*list)->size() >= kMaxPendingFiles) break;
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '-') continue;
    // Tested on the raw argument, since joining it onto the working folder would hide a leading
    // "\\?\".
    if (isDeviceOrVerbatimPath(arg)) continue;
    std::string path = absolutePath(arg, workingFolder);
    if (!isOpenableFile(path)) continue;
    (*list)->push_back(std::move(path));
    added = true;
  }
  return added;
}

std::optional<Json> acceptExternalOpenFile(const std::string& path, const AssetGrant& grant) {
  // The name check and the record use the repaired text; stat and the grant need the original
  // bytes to find a file whose name is not valid UTF-8.
  const std::string text = lossyUtf8(path);
  if (!isOpenableFile(text)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // follows links; a dangling one fails
  // Only a regular file: a folder, FIFO or device would stall or mislead the page.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxOpenedFileBytes) return std::nullopt;
  if (grant && !grant(path)) return std::nullopt;
  const auto name = lastComponent(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  Json record = Json::object();
  record["path"] = text;
  record["name"] = lossyUtf8(name);
  return record;
}

Json externalOpenTakePending(PendingFiles& pending, const AssetGrant& grant) {
  std::vector<std::string> taken;
  {
    auto list = pending.lock();
    if (!list) return Json::array();
    // Swapping under the lock empties the list in one step: no entry is taken twice, and a path
    // queued during the checks waits for the next take.
    taken.swap(**list);
  }
  Json out = Json::array();
  for (const auto& path : taken)
    if (auto record = acceptExternalOpenFile(path, grant)) out.push_back(std::move(*record));
  return out;
}

}  // namespace tq::shell
