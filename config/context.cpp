/*
 * Assembles the start-up context in generateContext, which fills in the configuration record, the
 * package information, the access list and the window icons in turn. configurationRecord takes the
 * page's policy text from contentSecurityPolicy, and mainAccessList expands the compact rows of
 * kMainAccessRows into entries with their scopes. The functions share no mutable state. The one
 * failure returned is a version text that does not parse.
 */
#include "config/context.h"

#include <charconv>

#include "assets/app_assets.h"
#include "base/app_identity.h"
#include "config/access_rows.h"

namespace tq::config {

std::string contentSecurityPolicy() {
  const std::string asset = kAssetProtocolOrigin;
  const std::string ipc = kCommandChannelOrigin;
  // An array keeps the written order in the output, so default-src comes first. 'wasm-unsafe-eval'
  // lets WebAssembly compile without also allowing eval of script text.
  const std::pair<const char*, std::string> directives[] = {
      {"default-src", "'self' asset: " + asset},
      {"script-src", "'self' 'wasm-unsafe-eval' blob:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"font-src", "'self' asset: " + asset + " data:"},
      {"img-src", "'self' asset: " + asset + " data: blob:"},
      {"media-src", "'self' asset: " + asset + " data: blob:"},
      {"worker-src", "'self' blob:"},
      {"frame-src", "'self' blob:"},
      {"connect-src", "'self' asset: " + asset + " ipc: " + ipc + " data: blob: https:"},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    // The separator goes before each directive but the first, so none trails at the end.
    if (!out.empty()) out += "; ";
    out += std::string(name) + " " + sources;
  }
  return out;
}

appframework::Config configurationRecord() {
  appframework::Config c;
  c.productName = kProductName;
  c.version = kProductVersion;
  c.identifier = kAppIdentifier;
  appframework::WindowSettings main;
  // mainAccessList grants its entries to a window of this label; change one without the other and
  // the window's commands are refused.
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.dragDropEnabled = false;
  main.center = true;
  main.width = 1280;
  main.height = 800;
  main.minWidth = 390;
  main.minHeight = 390;
  main.title = kProductName;
  main.zoomHotkeysEnabled = false;
  c.windows = {main};
  c.security.contentSecurityPolicy = contentSecurityPolicy();
  c.security.directivesServedAsWritten = {"style-src"};
  c.security.assetProtocolScope = {"$RESOURCE/**", "$APPDATA/**", "$APPLOCALDATA/**"};
  c.globalScriptInterface = true;
  c.build.devUrl = std::string(kDevServerOrigin) + "/";
  c.build.frontendDist = "../dist";
  c.bundle.active = true;
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.bundle.externalBin = {"binaries/tarvello-stems"};
  return c;
}

namespace {

// Reads three numbers with dots between and nothing after: "1.3.22" gives {1, 3, 22}, "1.3" fails
// at the missing second dot, and "1.3.22-beta" fails on what is left over.
Result<std::array<int, 3>> parseVersion(const std::string& text) {
  std::array<int, 3> parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[static_cast<std::size_t>(i)]);
    if (ec != std::errc() || next == p) return fail("invalid version: " + text);
    p = next;
    if (i < 2) {
      // The end is tested first, since p may already stand past the last character.
      if (p == end || *p != '.') return fail("invalid version: " + text);
      ++p;
    }
  }
  if (p != end) return fail("invalid version: " + text);
  return parts;
}

}  // namespace

appframework::PackageInfo packageInfo() {
  appframework::PackageInfo p;
  p.name = kProductName;
  p.version = kProductVersion;
  p.authors = "Vantrelle";
  p.description = "A practice companion for musicians, for Linux desktops";
  p.crateName = "tarvello";
  return p;
}

appframework::AccessList mainAccessList() {
  appframework::AccessList list;
  for (std::size_t i = 0; i < kMainAccessRowCount; ++i) {
    const auto& row = kMainAccessRows[i];
    std::vector<appframework::AccessEntry> entries;
    for (int e = 0; e < row.entries; ++e) {
      appframework::AccessEntry entry;
      entry.windows = {"main"};
      // A row with entries = 2 and secondEntryScope = 1 becomes one plain entry and one carrying
      // scope 1.
      if (e == 1 && row.secondEntryScope) entry.scope = row.secondEntryScope;
      entries.push_back(std::move(entry));
    }
    list.allowed.emplace(row.key, std::move(entries));
  }
  // Entries reach this scope by its number, so the 1 has to agree with secondEntryScope in the
  // rows; the global scopes below go by name.
  list.commandScopes[1].allow = {Json{{"url", "ms-settings:*"}}};
  auto& fs = list.globalScopes["fs"].allow;
  // Each folder needs two patterns: one for the folder itself, one for what lies below it.
  for (const char* folder : {"$AUDIO", "$DOCUMENT", "$DESKTOP", "$DOWNLOAD"}) {
    fs.push_back(Json{{"path", folder}});
    fs.push_back(Json{{"path", std::string(folder) + "/**"}});
  }
  auto& opener = list.globalScopes["opener"].allow;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.push_back(Json{{"url", url}});
  list.appCommandChecking = false;
  return list;
}

Result<appframework::Context> generateContext() {
  appframework::Context ctx;
  ctx.config = configurationRecord();
  ctx.package = packageInfo();
  auto v = parseVersion(ctx.package.version);
  if (!v) return fail(v.reason());
  ctx.package.major = (*v)[0];
  ctx.package.minor = (*v)[1];
  ctx.package.patch = (*v)[2];
  ctx.access = mainAccessList();
  for (int size : kWindowIconSizes) {
    // A size whose asset is not found is skipped without failing the start, so windowIcon may hold
    // fewer images than kWindowIconSizes, still smallest first.
    auto png = assets::appAssetBytes("/assets/icons/" + std::to_string(size) + "x" + std::to_string(size) + ".png");
    if (png) ctx.windowIcon.push_back(std::move(*png));
  }
  return ctx;
}

}  // namespace tq::config
