#pragma once
// The services an application registers on the builder: single-instance guard, opener, dialog and
// file system. Each operation reaches them only after the access list granted it; paths and URLs are
// then judged against the grant's scopes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appframework/app.h"

namespace tq::appframework {

// Called on the main thread in the running instance for every later start.
using SecondInstanceFn = std::function<void(App& app, std::vector<std::string> args, std::string workingFolder)>;
std::unique_ptr<Plugin> makeSingleInstancePlugin(SecondInstanceFn onSecondInstance);

// Opens a URL with the desktop's handler (or the named program); a test passes a fake.
using UrlLauncher = std::function<Status(const std::string& url, const std::optional<std::string>& with)>;
std::unique_ptr<Plugin> makeOpenerPlugin(UrlLauncher launcher = {});

std::unique_ptr<Plugin> makeDialogPlugin();
std::unique_ptr<Plugin> makeFsPlugin();

// Largest file read_text_file reads whole.
inline constexpr std::uintmax_t kMaxTextFileBytes = 256ull << 20;

}  // namespace tq::appframework
