#pragma once
// The program's own asset table (made from assets/manifest.cmake at build time) and the one resolver
// over it that the QML engine, the audio engine and the font loader share.
//
// Keys are the manifest's: "/assets/fonts/Bravura.otf", "/assets/icons/256x256.png", ... On the app
// origin each key is "tarvello://app" followed by the key; the entry document is
// "tarvello://app/index.qml".

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "assetserver/asset_table.h"
#include "assetserver/resolver.h"
#include "base/result.h"

class QQmlEngine;

namespace tq::assets {

// The table linked into the program (generated).
const assetserver::AssetTable& appAssets();

// The resolver over appAssets(); any thread may use its bytes() and answer().
const assetserver::AssetResolver& appResolver();

// Makes `engine` load "tarvello://app/..." from the table, with the page policy of `options` (the
// configuration's content-security policy and its directives served as written; used for HTML pages
// only). Call once, before the engine loads its first document.
void installAppScheme(QQmlEngine& engine, assetserver::ServeOptions options = {},
                      assetserver::SchemeDelegate delegate = {});

// Plain bytes of an asset for the audio engine and other readers: "asset not found: <key>" if absent.
Result<std::vector<std::uint8_t>> appAssetBytes(std::string_view key);
// The same in Qt's shape, for readers that only ask whether it is there (the band's pattern sets).
std::optional<QByteArray> appAssetByteArray(const QString& key);

// Adds a font asset to the application's fonts (main thread, after QGuiApplication); its families.
Result<QStringList> installAppFont(std::string_view key);

}  // namespace tq::assets
