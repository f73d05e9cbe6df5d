#pragma once
// The pieces of request answering, apart so that tests can hold each to its rule.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "assetserver/asset_table.h"
#include "assetserver/request.h"

namespace tq::assetserver::detail {

// Percent-decodes `text`; byte sequences that are not UTF-8 become U+FFFD.
std::string percentDecodeLossy(std::string_view text);

// The request path of a target: up to "?" or "#", one trailing "/" removed, percent-decoded, the
// empty path made the entry document, one leading "/" removed.
std::string requestPath(std::string_view target);

// The table key of a path: "/" and its parts joined by "/"; "\" separates too; empty and "." parts go.
std::string keyOf(std::string_view path);

// The page policy: `policy` with the digests added to "script-src" unless it is served as written.
std::string pagePolicy(std::string_view policy, std::span<const std::string> servedAsWritten,
                       const AssetTable& table, std::string_view pageKey);

// The type a file signature gives, or empty when no signature matches.
std::string_view sniffedType(std::span<const std::uint8_t> body);

// The type the extension rule gives for `path`.
std::string_view extensionType(std::string_view path);

}  // namespace tq::assetserver::detail
