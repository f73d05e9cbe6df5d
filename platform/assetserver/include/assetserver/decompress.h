#pragma once
// Decompression of one asset's Brotli stream, streamed through fixed buffers so that a large asset
// (a SoundFont) is never held twice. Each call owns its decoder; any number of threads may decompress
// at once. Nothing is cached: every call decodes the whole stream again.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "assetserver/asset_table.h"
#include "base/result.h"

namespace tq::assetserver {

inline constexpr std::size_t kStreamBufferBytes = 4096;

// Hands the decoded bytes to `sink` in pieces of at most kStreamBufferBytes. Fails when the stream does
// not decode, has bytes after its end, or decodes to another length than the table records.
Status streamAsset(const AssetTable& table, const AssetEntry& entry,
                   const std::function<void(std::span<const std::uint8_t>)>& sink);

// The whole decoded asset.
Result<std::vector<std::uint8_t>> decompressAsset(const AssetTable& table, const AssetEntry& entry);

// The decoded bytes of `key`, or a failure "asset not found: <key>" when the table has no such key or
// its stream does not decode. No fallback: this is the call for the audio engine and the font loader.
Result<std::vector<std::uint8_t>> readAsset(const AssetTable& table, std::string_view key);

}  // namespace tq::assetserver
