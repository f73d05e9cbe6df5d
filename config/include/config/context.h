#pragma once
// The program's fixed configuration: product name, version and identifier, the main window, the page's
// security settings and the asset-protocol scope, build and bundle settings, the package information,
// and the resolved access list of window "main". Built from constants; nothing is read from a file.

#include <array>
#include <string>

#include "appframework/context.h"
#include "base/stems_model.h"

namespace tq::config {

// The origins the page is served from: the application origin over HTTP and HTTPS, and the
// development server.
inline constexpr const char* kDevServerOrigin = "http://localhost:8081";
inline constexpr const char* kAssetProtocolOrigin = "http://asset.localhost";
inline constexpr const char* kCommandChannelOrigin = "http://ipc.localhost";
// The sizes the product icon is drawn at (assets/icons), smallest first.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 256};
inline constexpr const char* kModelServerBase = tq::kModelServerBase;

appframework::Config configurationRecord();
appframework::PackageInfo packageInfo();
appframework::AccessList mainAccessList();
std::string contentSecurityPolicy();

// The whole context. Fails when a fixed text does not parse (the version), which ends the start.
Result<appframework::Context> generateContext();

}  // namespace tq::config
