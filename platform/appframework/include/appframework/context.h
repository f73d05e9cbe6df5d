#pragma once
// The context the framework is built from: the fixed configuration record, the access list of the
// windows, and where pages come from. Made once, before the application exists, and read-only after.

#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appframework/access.h"

class QObject;
class QQmlEngine;

namespace tq::appframework {

class HostChannel;

struct WindowSettings {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // an application page path
  bool dragDropEnabled = true;
  bool center = false;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnTop = false;
  bool alwaysOnBottom = false;
  bool skipTaskbar = false;
  bool zoomHotkeysEnabled = false;
};

struct SecuritySettings {
  std::string contentSecurityPolicy;
  std::vector<std::string> directivesServedAsWritten;
  std::vector<std::string> assetProtocolScope;  // allowed path patterns
};

struct BuildSettings {
  std::string devUrl;
  std::string frontendDist;
};

struct BundleSettings {
  bool active = true;
  std::vector<std::string> icons;
  std::vector<std::string> externalBin;
};

struct PackageInfo {
  std::string name;
  std::string version;  // semantic version text
  int major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string description;
  std::string crateName;
};

struct Config {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool globalScriptInterface = true;
  BuildSettings build;
  BundleSettings bundle;
};

// The page of a window: where its root document is and the objects it is given. The interface
// layer provides it; the framework loads it once the setup step has returned.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // Installs the scheme that serves the start document and every run-time asset into `engine`.
  virtual void installAssetScheme(QQmlEngine& engine) { (void)engine; }
  // The document for a configured page path ("index.html").
  virtual QUrl resolve(const std::string& pagePath) const = 0;
  // Initial properties of the root, made for this window's channel; owned by `owner`.
  virtual QVariantMap rootProperties(HostChannel& channel, QObject* owner) = 0;
};

struct Context {
  Config config;
  PackageInfo package;
  AccessList access;
  std::shared_ptr<PageSource> pages;  // may be null: the window shows only its frame
  // The product icon as PNG images, one per size; the application and its windows show it.
  std::vector<std::vector<std::uint8_t>> windowIcon;
};

}  // namespace tq::appframework
