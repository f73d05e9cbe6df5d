/*
 * Answers byte reads and font installs from one shared resolver over the linked table, while the
 * URL scheme gets a resolver of its own that carries the caller's serve options.
 */
#include "assets/app_assets.h"

namespace tq::assets {

using assetserver::AssetResolver;

const AssetResolver& appResolver() {
  // Built on the first call; C++ makes this initialisation thread-safe.
  static const AssetResolver resolver(appAssets());
  return resolver;
}

void installAppScheme(QQmlEngine& engine, assetserver::ServeOptions options, assetserver::SchemeDelegate delegate) {
  AssetResolver(appAssets(), std::move(options)).installScheme(engine, std::move(delegate));
}

Result<std::vector<std::uint8_t>> appAssetBytes(std::string_view key) { return appResolver().bytes(key); }

std::optional<QByteArray> appAssetByteArray(const QString& key) {
  const auto bytes = appAssetBytes(key.toStdString());
  if (!bytes.ok()) return std::nullopt;
  // This constructor copies, so the result outlives `bytes`.
  return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

Result<QStringList> installAppFont(std::string_view key) { return appResolver().installFont(key); }

}  // namespace tq::assets
