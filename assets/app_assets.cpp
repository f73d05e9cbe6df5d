#include "assets/app_assets.h"

namespace tq::assets {

using assetserver::AssetResolver;

const AssetResolver& appResolver() {
  static const AssetResolver resolver(appAssets());
  return resolver;
}

void installAppScheme(QQmlEngine& engine, assetserver::ServeOptions options, assetserver::SchemeDelegate delegate) {
  AssetResolver(appAssets(), std::move(options)).installScheme(engine, std::move(delegate));
}

Result<std::vector<std::uint8_t>> appAssetBytes(std::string_view key) { return appResolver().bytes(key); }

Result<QStringList> installAppFont(std::string_view key) { return appResolver().installFont(key); }

}  // namespace tq::assets
