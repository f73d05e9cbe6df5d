#pragma once
// The one way the program reaches its embedded assets through Qt: the QML engine loads them from the
// app origin ("tarvello://app/<key without its leading slash>") through installScheme, the audio engine
// takes plain bytes, and the font loader installs a font straight from the table.
//
// A resolver is a small value (the table is a constant of the program); copies share nothing mutable.
// bytes() and answer() may be called from any thread; installFont() and installScheme() belong to the
// thread of QGuiApplication and the engine. It never writes an asset out or keeps a decoded copy.

#include <QStringList>
#include <functional>
#include <QUrl>
#include <cstdint>
#include <string_view>
#include <vector>

#include "assetserver/asset_table.h"
#include "assetserver/request.h"
#include "base/result.h"

class QNetworkAccessManager;
class QObject;
class QQmlEngine;

namespace tq::assetserver {

// Schemes the app's own files answer ("opfs:", object URLs): the engine's GET requests for them go to
// a manager made by `makeManager` beside each network manager of the engine, on that manager's thread.
struct SchemeDelegate {
  QStringList schemes;
  std::function<QNetworkAccessManager*(QObject* parent)> makeManager;
};

class AssetResolver {
 public:
  explicit AssetResolver(const AssetTable& table, ServeOptions options = {});

  const AssetTable& table() const { return *table_; }
  const ServeOptions& options() const { return options_; }

  // The decoded bytes of `key` ("/sounds/click.wav"), or "asset not found: <key>". No fallback.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

  // Adds the font asset `key` to the application's fonts; answers its family names.
  Result<QStringList> installFont(std::string_view key) const;

  // The answer to a request for `url` on the app origin (other origins: status 404).
  AssetAnswer answer(const QUrl& url) const;

  // Makes `engine` load "tarvello://app/..." from this table. The engine's other requests: "https:",
  // "data:" and the program's own "qrc:" resources go to Qt's network stack as usual; the schemes of
  // `delegate` to the manager it makes; every other scheme (plain "http:", "file:", ...) is refused.
  // Call before the engine loads anything; the scheme lives as long as the engine.
  void installScheme(QQmlEngine& engine, SchemeDelegate delegate = {}) const;

 private:
  const AssetTable* table_;
  ServeOptions options_;
};

// "tarvello://app" followed by `key`.
QUrl appUrl(std::string_view key);

// The entry document, "tarvello://app/index.qml".
QUrl entryUrl();

// The URL of a window's configured page path: the start page "index.html" (or an empty path) is the
// entry document; any other path is taken as a key below the app origin.
QUrl pageUrl(std::string_view pagePath);

}  // namespace tq::assetserver
