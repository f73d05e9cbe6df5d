#pragma once
// Answering a request for an asset on the app origin: the path rules, the fallbacks to the entry
// document, the content type, the cross-origin header and, for an HTML page, the page's security policy.
// A pure function of the table, the request path and the options; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assetserver/asset_table.h"

namespace tq::assetserver {

// The app origin. The entry document is "tarvello://app/index.qml"; "tarvello://app/" and
// "tarvello://app" answer it too, and so does any path the table lacks.
inline constexpr std::string_view kAppScheme = "tarvello";
inline constexpr std::string_view kAppOrigin = "tarvello://app";
inline constexpr std::string_view kEntryDocument = "index.qml";
// A path the table lacks is tried as a document: "<path>.qml", then "<path>/index.qml".
inline constexpr std::string_view kDocumentSuffix = ".qml";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServeOptions {
  std::string origin{kAppOrigin};
  // The content-security policy applied to HTML pages; empty: none.
  std::string contentSecurityPolicy;
  // Directives the server leaves exactly as written.
  std::vector<std::string> directivesServedAsWritten;
  // Sent with every successful answer, before the server's own headers.
  HeaderList extraHeaders;
};

struct AssetAnswer {
  int status = 200;
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::string assetKey;  // the key that answered; empty on failure

  // The value of header `name` (exact, case-sensitive), or empty.
  std::string_view header(std::string_view name) const;
};

// `target` is what follows the origin in the requested URL, as sent: "/sounds/click.wav?x=1".
AssetAnswer answerAssetRequest(const AssetTable& table, std::string_view target, const ServeOptions& options);

// The content type of `body` served for `path`: its file signature, else the path's extension, else
// "application/octet-stream".
std::string contentTypeOf(std::string_view path, std::span<const std::uint8_t> body);

}  // namespace tq::assetserver
