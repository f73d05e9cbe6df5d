// The run-time table: one probe finds every placed key, absent keys miss, and each stream decodes
// to the original bytes, streamed in pieces no larger than the decoder's buffer.
#include "assetserver/asset_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <set>

#include "assetserver/decompress.h"
#include "table_fixture.h"

namespace {

using namespace tq::assetserver;
using tq::assetserver::testing::bytesOf;
using tq::assetserver::testing::FixtureAsset;

// The same size and seed give the same bytes on every run. About one byte in seven is arbitrary
// and the others are "a", "b" or "c", so the data compresses without being trivial.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3);
  return out;
}

// Asset i has 50 + i * 13 bytes, from 50 for the first to 5237 for the 400th. No two have the same
// length, so bytes taken from the wrong entry cannot compare equal.
std::vector<FixtureAsset> manyAssets(std::size_t count) {
  std::vector<FixtureAsset> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({"/assets/sounds/s" + std::to_string(i) + ".wav", noise(50 + i * 13, unsigned(i))});
  return out;
}

class TableOfSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TableOfSize, EveryKeyIsFoundAtTheSlotItHashesTo) {
  auto assets = manyAssets(GetParam());
  auto packed = tq::assetserver::testing::pack(assets);
  const AssetTable& table = packed->view();
  ASSERT_EQ(table.entries.size(), GetParam());
  // One displacement for every five keys, rounded up, and at least one: 5 keys need 1, 6 need 2
  // and 77 need 16.
  EXPECT_EQ(table.displacements.size(), std::max<std::size_t>(1, (GetParam() + 4) / 5));
  for (const auto& a : assets) {
    // The slot is checked apart from findAsset, so a failure shows whether the placement or the
    // lookup is wrong.
    const std::uint32_t slot =
        probeSlot(table.hashKey, table.displacements, static_cast<std::uint32_t>(table.entries.size()), a.key);
    EXPECT_EQ(table.entries[slot].key, a.key) << "one probe must land on the key's own entry";
    const AssetEntry* entry = findAsset(table, a.key);
    ASSERT_NE(entry, nullptr) << a.key;
    auto bytes = decompressAsset(table, *entry);
    ASSERT_TRUE(bytes.ok()) << bytes.reason();
    EXPECT_EQ(*bytes, a.bytes) << a.key;
  }
}

TEST_P(TableOfSize, AbsentKeysMiss) {
  auto packed = tq::assetserver::testing::pack(manyAssets(GetParam()));
  const AssetTable& table = packed->view();
  // Near misses of a key that is present: one character short, one too many, another case, no
  // leading slash, and a number beyond the largest table.
  const char* absent[] = {"", "/", "/assets/sounds/s0.wa", "/assets/sounds/s0.wav/", "/Assets/sounds/s0.wav",
                          "assets/sounds/s0.wav", "/assets/sounds/s100000.wav"};
  for (const char* key : absent) EXPECT_EQ(findAsset(table, key), nullptr) << key;
  // A key with a NUL inside is compared by length too.
  EXPECT_EQ(findAsset(table, std::string_view("/assets/sounds/s0.wav\0", 22)), nullptr);
}

// 1 is the smallest table with an entry, and 5 and 6 lie on either side of the step from one
// displacement to two.
INSTANTIATE_TEST_SUITE_P(Sizes, TableOfSize, ::testing::Values(1, 2, 5, 6, 77, 400));

// With no entries there is no slot to probe, so both the lookup and the read must cope with a size
// of zero.
TEST(AssetTable, AnEmptyTableAnswersNothing) {
  auto packed = tq::assetserver::testing::pack({});
  EXPECT_EQ(findAsset(packed->view(), "/index.qml"), nullptr);
  EXPECT_FALSE(readAsset(packed->view(), "/index.qml").ok());
}

TEST(Decompress, StreamsInPiecesOfTheBufferSize) {
  const auto big = noise(200'000, 7);
  auto packed = tq::assetserver::testing::pack({{"/big.bin", big}});
  const AssetEntry* entry = findAsset(packed->view(), "/big.bin");
  ASSERT_NE(entry, nullptr);
  std::vector<std::uint8_t> joined;
  std::size_t largest = 0;
  tq::Status s = streamAsset(packed->view(), *entry, [&](std::span<const std::uint8_t> piece) {
    // Comparing the largest piece for equality below checks two things: no piece exceeds the
    // buffer, and at least one fills it. That needs an asset no smaller than the buffer.
    largest = std::max(largest, piece.size());
    joined.insert(joined.end(), piece.begin(), piece.end());
  });
  ASSERT_TRUE(s.ok()) << s.reason();
  EXPECT_EQ(joined, big);
  EXPECT_EQ(largest, kStreamBufferBytes);
}

TEST(Decompress, ABrokenStreamIsAFailureNotData) {
  auto packed = tq::assetserver::testing::pack({{"/a.txt", bytesOf(std::string(5000, 'x') + "tail")}});
  // The copied view still points into the memory of `packed`, which therefore has to live until
  // the end of the test.
  const AssetTable good = packed->view();
  const AssetEntry& entry = good.entries[0];

  struct Case {
    const char* what;
    AssetEntry changed;
    std::vector<std::uint8_t> blob;
  };
  // Each damaged blob is a separate copy, so the cases do not affect one another. XOR with a
  // nonzero value is certain to change the byte.
  std::vector<std::uint8_t> flipped(packed->blob());
  flipped[flipped.size() / 2] ^= 0x5a;
  std::vector<std::uint8_t> trailing(packed->blob());
  trailing.push_back(0);
  // Two cases change the stored bytes and four the entry's numbers; "bytes after the end" needs
  // both, since the extra byte is read only if storedBytes covers it. The size cases are off by
  // one, 5003 and 5005 against the true 5004.
  const Case cases[] = {
      {"a flipped byte", entry, flipped},
      {"cut short", {entry.key, entry.offset, entry.storedBytes - 3, entry.sizeBytes}, packed->blob()},
      {"bytes after the end", {entry.key, entry.offset, entry.storedBytes + 1, entry.sizeBytes}, trailing},
      {"longer than recorded", {entry.key, entry.offset, entry.storedBytes, entry.sizeBytes - 1}, packed->blob()},
      {"shorter than recorded", {entry.key, entry.offset, entry.storedBytes, entry.sizeBytes + 1}, packed->blob()},
      {"outside the blob", {entry.key, entry.offset + 10, entry.storedBytes, entry.sizeBytes}, packed->blob()},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact table and swaps in its own entry and blob, which stay alive
    // in `cases` while the table points at them.
    AssetTable t = good;
    t.entries = std::span<const AssetEntry>(&c.changed, 1);
    t.blob = c.blob.data();
    t.blobBytes = c.blob.size();
    auto bytes = decompressAsset(t, c.changed);
    EXPECT_FALSE(bytes.ok()) << c.what;
    auto read = readAsset(t, "/a.txt");
    ASSERT_FALSE(read.ok()) << c.what;
    // readAsset reports a damaged asset with the same words as an absent one, so its callers
    // cannot tell the two apart by the reason.
    EXPECT_EQ(read.reason(), "asset not found: /a.txt") << c.what;
  }
}

// Thread t starts at asset t and steps by two, so threads 0 and 2 share the even assets and 1 and
// 3 the odd ones. The same streams are thus decoded by two threads, over five rounds.
TEST(Decompress, ManyThreadsReadTheSameTableAtOnce) {
  auto assets = manyAssets(40);
  auto packed = tq::assetserver::testing::pack(assets);
  std::vector<std::thread> threads;
  // The threads only count mismatches; the single check comes after all are joined, when the total
  // is final.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (std::size_t i = t; i < assets.size(); i += 2) {
          auto bytes = readAsset(packed->view(), assets[i].key);
          if (!bytes.ok() || *bytes != assets[i].bytes) ++wrong;
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
