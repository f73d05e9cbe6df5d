#pragma once
// The access list of service operations ("plugin:<service>|<operation>") and the judging of paths and
// URLs against scopes. The list is built once with the context and only read afterwards. No Qt.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::appframework {

enum class Origin { local, remote };

// Glob over labels and URLs: "*" any run of characters, "?" one character.
bool globMatch(std::string_view pattern, std::string_view text);

struct AccessEntry {
  Origin context = Origin::local;
  std::string remoteUrlPattern;          // only for Origin::remote
  std::vector<std::string> windows;      // label patterns
  std::vector<std::string> webviews;     // label patterns
  std::optional<std::uint64_t> scope;    // a command scope number
};

struct ScopeSet {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AccessList {
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, ScopeSet> commandScopes;
  std::map<std::string, ScopeSet> globalScopes;
  bool appCommandChecking = false;
};

struct Caller {
  std::string window;
  std::string webview;
  Origin origin = Origin::local;
  std::string url;  // the page's URL, for remote origins
};

// The entries that grant `key` to `caller`, in stored order; nothing when refused.
std::optional<std::vector<const AccessEntry*>> checkAccess(const AccessList& list, const std::string& key,
                                                           const Caller& caller);

std::string notAllowedText(const std::string& key);  // "Command {} not allowed by ACL"

// The scope values that apply to one granted request of `service`.
struct Grant {
  std::vector<const ScopeSet*> sets;  // command scopes of the granting entries, then the global scope
};
Grant grantFor(const AccessList& list, const std::string& service, const std::vector<const AccessEntry*>& entries);

// Resolves "$AUDIO", "$DOCUMENT", ... to folders; nothing when unknown or unavailable.
using FolderResolver = std::function<std::optional<std::filesystem::path>(const std::string& variable)>;

// Judges file-system paths. Paths must be absolute, carry no ".." part, and after every link is
// followed the real target must match an allow pattern and no deny pattern. A link that leads nowhere
// is refused, so a write cannot create a file through it.
class PathJudge {
 public:
  explicit PathJudge(FolderResolver resolver) : resolver_(std::move(resolver)) {}
  // The canonical path to act on, or "forbidden path: <path>".
  Result<std::filesystem::path> judge(const std::string& path, const Grant& grant) const;
  // Files and folders opened through a dialog join the scope for the rest of the run.
  void allowFile(const std::filesystem::path& file);
  void allowFolder(const std::filesystem::path& folder);

 private:
  bool matches(const std::string& pattern, const std::string& canonical) const;
  FolderResolver resolver_;
  mutable std::mutex mutex_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

// Glob over paths: "*" stays within one part, "**" crosses parts.
bool pathGlobMatch(std::string_view pattern, std::string_view path);

// Whether `url` passes the "url" values of the grant's sets.
bool urlAllowed(const std::string& url, const Grant& grant);

}  // namespace tq::appframework
