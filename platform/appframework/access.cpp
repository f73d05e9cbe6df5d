/*
 * Decides which commands a caller may use and which paths and URLs those commands may touch.
 * checkAccess returns the entries that match the caller, grantFor turns them into scope sets, and
 * PathJudge::judge or urlAllowed tests a concrete path or URL against those sets. Within the sets
 * a matching deny pattern outweighs the allow patterns. PathJudge also keeps files and folders
 * admitted at run time, guarded by a mutex.
 */
#include "appframework/access.h"

#include <sys/stat.h>

#include <system_error>

namespace tq::appframework {
namespace {

bool globImpl(std::string_view p, std::string_view t, bool pathMode) {
  std::size_t pi = 0, ti = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  bool starCrosses = false;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starCrosses = !pathMode || (pi + 1 < p.size() && p[pi + 1] == '*');
      pi += (pathMode && starCrosses) ? 2 : 1;
      starP = pi;
      starT = ti;
      continue;
    }
    if (pi < p.size() && (p[pi] == t[ti] || (p[pi] == '?' && !(pathMode && t[ti] == '/')))) {
      ++pi;
      ++ti;
      continue;
    }
    if (starP != std::string_view::npos && (starCrosses || t[starT] != '/')) {
      pi = starP;
      ti = ++starT;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up, so the pattern fits only if nothing but stars was left of it.
  return pi == p.size();
}

// A remote caller must also fit the entry's URL pattern. After that one hit among the webview or
// window patterns is enough; an entry that lists neither matches nobody.
bool entryMatches(const AccessEntry& e, const Caller& caller) {
  if (e.context != caller.origin) return false;
  if (e.context == Origin::remote && !globMatch(e.remoteUrlPattern, caller.url)) return false;
  for (const auto& w : e.webviews)
    if (globMatch(w, caller.webview)) return true;
  for (const auto& w : e.windows)
    if (globMatch(w, caller.window)) return true;
  return false;
}

// Compares whole path parts, so "/a/b..c" passes and "/a/../b" is caught.
bool hasDotDot(const std::string& path) {
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return true;
  return false;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) { return globImpl(pattern, text, false); }
bool pathGlobMatch(std::string_view pattern, std::string_view path) { return globImpl(pattern, path, true); }

// A denied key is refused whoever asks. A returned list is never empty, and its pointers lead into
// the AccessList, which must outlive them unchanged.
std::optional<std::vector<const AccessEntry*>> checkAccess(const AccessList& list, const std::string& key,
                                                           const Caller& caller) {
  if (list.denied.count(key)) return std::nullopt;
  auto it = list.allowed.find(key);
  if (it == list.allowed.end()) return std::nullopt;
  std::vector<const AccessEntry*> granted;
  for (const auto& e : it->second)
    if (entryMatches(e, caller)) granted.push_back(&e);
  if (granted.empty()) return std::nullopt;
  return granted;
}

std::string notAllowedText(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Collects the command scopes named by the matching entries, then the service's global scope. The
// sets are pointers into the list, not copies.
Grant grantFor(const AccessList& list, const std::string& service, const std::vector<const AccessEntry*>& entries) {
  Grant g;
  for (const auto* e : entries) {
    if (!e->scope) continue;
    auto it = list.commandScopes.find(*e->scope);
    if (it != list.commandScopes.end()) g.sets.push_back(&it->second);
  }
  auto global = list.globalScopes.find(service);
  if (global != list.globalScopes.end()) g.sets.push_back(&global->second);
  return g;
}

// A leading variable is replaced by its canonical folder, because the path it is compared with is
// canonical as well. If TEMP resolves to /tmp, "$TEMP/a*" becomes "/tmp/a*". An unknown variable
// makes the pattern match nothing.
bool PathJudge::matches(const std::string& pattern, const std::string& canonical) const {
  std::string expanded = pattern;
  if (!pattern.empty() && pattern[0] == '$') {
    auto slash = pattern.find('/');
    auto var = pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    auto folder = resolver_ ? resolver_(var) : std::nullopt;
    if (!folder) return false;
    std::error_code ec;
    auto base = std::filesystem::weakly_canonical(*folder, ec);
    if (ec) return false;
    expanded = base.string() + (slash == std::string::npos ? "" : pattern.substr(slash));
  }
  return pathGlobMatch(expanded, canonical);
}

Result<std::filesystem::path> PathJudge::judge(const std::string& path, const Grant& grant) const {
  auto forbidden = [&] { return fail("forbidden path: " + path); };
  // Tested on the raw text, since canonicalising would resolve the ".." parts and hide them.
  if (path.empty() || path[0] != '/' || hasDotDot(path) || path.find('\0') != std::string::npos) return forbidden();
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec) return forbidden();
  struct stat st {};
  // Canonicalising follows links whose target exists, so one that is still a link here has no
  // target. A path that does not exist at all passes this test and can still be allowed.
  if (::lstat(canonical.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return forbidden();  // leads nowhere
  const std::string c = canonical.string();
  {
    // Run-time admissions are answered before the scope sets are read. The lock ends with this
    // block, so the resolver is not called while it is held.
    std::lock_guard lock(mutex_);
    if (files_.count(c)) return canonical;
    for (const auto& f : folders_)
      if (c == f || (c.size() > f.size() && c.compare(0, f.size(), f) == 0 && c[f.size()] == '/')) return canonical;
  }
  bool allowed = false;
  // An allow hit is only remembered, because a later set may still deny the path.
  for (const auto* set : grant.sets) {
    for (const auto& v : set->deny)
      if (v.is_object() && v.contains("path") && v["path"].is_string() && matches(v["path"].get<std::string>(), c))
        return forbidden();
    for (const auto& v : set->allow)
      if (v.is_object() && v.contains("path") && v["path"].is_string() && matches(v["path"].get<std::string>(), c))
        allowed = true;
  }
  if (!allowed) return forbidden();
  return canonical;
}

// Stored in canonical form, the form judge() looks up. A path that cannot be canonicalised is
// silently not admitted.
void PathJudge::allowFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(file, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  files_.insert(c.string());
}

void PathJudge::allowFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  folders_.insert(c.string());
}

bool urlAllowed(const std::string& url, const Grant& grant) {
  bool allowed = false;
  for (const auto* set : grant.sets) {
    for (const auto& v : set->deny)
      if (v.is_object() && v.contains("url") && v["url"].is_string() && globMatch(v["url"].get<std::string>(), url))
        return false;
    for (const auto& v : set->allow)
      if (v.is_object() && v.contains("url") && v["url"].is_string() && globMatch(v["url"].get<std::string>(), url))
        allowed = true;
  }
  return allowed;
}

}  // namespace tq::appframework
