/*
 * Decodes an asset's Brotli stream through a fixed buffer and checks it against the lengths in the
 * table. streamAsset does the work and passes each piece to a sink; decompressAsset gathers the
 * pieces, and readAsset adds the lookup by key. A sink may have received pieces before a failure
 * shows, so its output counts only once the status is ok.
 */
#include "assetserver/decompress.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace tq::assetserver {
namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

Status streamAsset(const AssetTable& table, const AssetEntry& entry,
                   const std::function<void(std::span<const std::uint8_t>)>& sink) {
  const std::span<const std::uint8_t> stored = storedBytes(table, entry);
  // An entry without stored bytes is refused too: even an empty file takes at least one byte as a
  // Brotli stream.
  if (stored.size() != entry.storedBytes || stored.empty())
    return fail("the stream of " + std::string(entry.key) + " lies outside the blob");
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail("no memory for a Brotli decoder");

  std::array<std::uint8_t, kStreamBufferBytes> out{};
  std::size_t consumed = 0;
  std::size_t produced = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // Feed the decoder the same way a reader of a 4 KiB input buffer would.
    std::size_t availIn = std::min(kStreamBufferBytes, stored.size() - consumed);
    const std::uint8_t* nextIn = stored.data() + consumed;
    const std::size_t offered = availIn;
    std::size_t availOut = out.size();
    std::uint8_t* nextOut = out.data();
    result = BrotliDecoderDecompressStream(decoder.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    // The decoder lowers availIn by what it used: 4096 offered with 96 left over advances by 4000,
    // and the rest is offered again.
    consumed += offered - availIn;
    const std::size_t written = out.size() - availOut;
    if (written) {
      produced += written;
      // Checked before the sink is called, so it never receives more than sizeBytes in total.
      if (produced > entry.sizeBytes) return fail("the stream of " + std::string(entry.key) + " is longer than recorded");
      // The piece is valid only during the call, as the next round overwrites the buffer.
      sink({out.data(), written});
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_ERROR)
      return fail("the stream of " + std::string(entry.key) + " does not decode: " +
                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    // A full output buffer is no failure: the loop goes round again with the buffer emptied.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && consumed == stored.size())
      return fail("the stream of " + std::string(entry.key) + " ends early");
  }
  // The decoder stops at the end of its stream, so trailing bytes show up only here.
  if (consumed != stored.size()) return fail("the stream of " + std::string(entry.key) + " has bytes after its end");
  if (produced != entry.sizeBytes) return fail("the stream of " + std::string(entry.key) + " is shorter than recorded");
  return {};
}

Result<std::vector<std::uint8_t>> decompressAsset(const AssetTable& table, const AssetEntry& entry) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entry.sizeBytes);
  Status status = streamAsset(table, entry, [&](std::span<const std::uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  });
  if (!status) return fail(status.reason());
  return bytes;
}

Result<std::vector<std::uint8_t>> readAsset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = findAsset(table, key);
  if (!entry) return fail("asset not found: " + std::string(key));
  auto bytes = decompressAsset(table, *entry);
  if (!bytes) return fail("asset not found: " + std::string(key));
  return bytes;
}

}  // namespace tq::assetserver
