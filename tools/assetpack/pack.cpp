/*
 * Turns a list of assets into one blob with an index that a perfect hash can probe. packAssets
 * first checks each key and makes or verifies its stream, then has placeTables choose the slots,
 * and last copies the streams into the blob in slot order. The view is filled in at the end
 * because it refers to storage the PackedTable owns, which must not grow afterwards. Any failure
 * returns a reason and drops the half-built table.
 */
#include "assetpack/pack.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <limits>

#include "assetpack/perfect_hash.h"
#include "base/utf8.h"

namespace tq::assetpack {
namespace {

bool decodesTo(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> original) {
  // One byte of room more than the original catches a stream that is too long.
  std::vector<std::uint8_t> out(original.size() + 1);
  std::size_t outSize = out.size();
  if (BrotliDecoderDecompress(stored.size(), stored.data(), &outSize, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
    return false;
  // For a 3-byte original the buffer holds 4. A stream of 4 bytes decodes but fails the size test,
  // and one of 5 or more already fails in the decoder for lack of room.
  return outSize == original.size() && std::equal(original.begin(), original.end(), out.begin());
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

Result<std::vector<std::uint8_t>> compressBrotli(std::span<const std::uint8_t> original, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(original.size()) + 16);
  // Goes in as the room available and comes back as the bytes written, which is what the resize
  // below cuts the buffer to.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(), original.data(), &size,
                             out.data()))
    return fail("Brotli could not compress " + std::to_string(original.size()) + " bytes");
  out.resize(size);
  return out;
}

Status checkKey(std::string_view key) {
  const std::string shown = "asset key \"" + std::string(key) + "\"";
  if (key.size() < 2 || key.front() != '/') return fail(shown + " must begin with / and name a file");
  if (key.find_first_of("\\?#") != std::string_view::npos) return fail(shown + " holds \\, ? or #");
  if (!isValidUtf8(key)) return fail(shown + " is not UTF-8");
  std::size_t start = 1;
  // The `<=` lets the loop see the empty part after a trailing slash: for "/a/" the second pass
  // starts at 3, equal to the size, and finds it. For "/a" the next start is 3, past the size of
  // 2, and the loop ends.
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view part = key.substr(start, end - start);
    if (part.empty() || part == ".") return fail(shown + " has an empty or \".\" part");
    start = end + 1;
  }
  return {};
}

std::string scriptDigest(std::span<const std::uint8_t> bytes) {
  const QByteArray sha = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), QCryptographicHash::Sha256);
  return "'sha256-" + sha.toBase64().toStdString() + "'";
}

Result<std::unique_ptr<PackedTable>> packAssets(std::vector<AssetInput> inputs, int quality) {
  auto table = std::unique_ptr<PackedTable>(new PackedTable());
  PackedTable& t = *table;
  for (AssetInput& in : inputs) {
    if (Status ok = checkKey(in.key); !ok) return fail(ok.reason());
    // The index keeps sizes and offsets in 32 bits, so a larger value would be cut short by the
    // casts below.
    if (in.original.size() > std::numeric_limits<std::uint32_t>::max())
      return fail("asset " + in.key + " is larger than 4 GiB");
    if (in.stored.empty()) {
      auto packed = compressBrotli(in.original, quality);
      if (!packed) return fail(packed.reason() + " for " + in.key);
      in.stored = std::move(packed).value();
    } else if (!decodesTo(in.stored, in.original)) {
      return fail("the compressed stream of " + in.key + " does not give back its file");
    }
    // Keys are pushed in input order, so index i means the same asset in `inputs`, `keys_` and
    // `slotOf`. The layout below relies on this.
    t.keys_.push_back(in.key);
    if (endsWith(in.key, ".html")) t.pageKeys_.push_back(in.key);
  }

  auto placed = placeTables(t.keys_, t.pageKeys_);
  if (!placed) return fail(placed.reason());

  // Streams lie in the blob in slot order, so the blob reads in the order of the index.
  t.entries_.resize(inputs.size());
  std::vector<std::size_t> inputAtSlot(inputs.size());
  // Turns the key-to-slot map round: slotOf {2, 0, 1} becomes inputAtSlot {1, 2, 0}, so slot 0
  // takes input 1.
  for (std::size_t i = 0; i < inputs.size(); ++i) inputAtSlot[placed->assets.slotOf[i]] = i;
  for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
    const AssetInput& in = inputs[inputAtSlot[slot]];
    if (t.blob_.size() + in.stored.size() > std::numeric_limits<std::uint32_t>::max())
      return fail("the asset blob would pass 4 GiB");
    t.entries_[slot] = {t.keys_[inputAtSlot[slot]], static_cast<std::uint32_t>(t.blob_.size()),
                        static_cast<std::uint32_t>(in.stored.size()), static_cast<std::uint32_t>(in.original.size())};
    t.blob_.insert(t.blob_.end(), in.stored.begin(), in.stored.end());
  }
  t.displacements_ = placed->assets.displacements;

  // The digest is taken over the original bytes, not the Brotli stream, since a browser hashes the
  // script after decoding it. Digests keep input order, not slot order.
  for (const AssetInput& in : inputs)
    if (in.script) t.digests_.push_back(scriptDigest(in.original));
  // Taken only once `digests_` is complete, because growing that vector could move the strings
  // these views point into.
  t.digestViews_.assign(t.digests_.begin(), t.digests_.end());

  t.pages_.resize(t.pageKeys_.size());
  for (std::size_t i = 0; i < t.pageKeys_.size(); ++i) t.pages_[placed->pages.slotOf[i]] = {t.pageKeys_[i], {}};
  t.pageDisplacements_ = placed->pages.displacements;

  t.view_.hashKey = placed->hashKey;
  t.view_.displacements = t.displacements_;
  t.view_.entries = t.entries_;
  t.view_.blob = t.blob_.data();
  t.view_.blobBytes = t.blob_.size();
  t.view_.scriptDigests = t.digestViews_;
  t.view_.pageDisplacements = t.pageDisplacements_;
  t.view_.pages = t.pages_;
  return table;
}

}  // namespace tq::assetpack
