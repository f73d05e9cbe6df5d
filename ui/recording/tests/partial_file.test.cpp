// The partial files beside a take: slices at their offsets with a matching index, and a full disk
// that stops the appending with what was written kept and described.
#include <gtest/gtest.h>

#include <fstream>

#include "base/js_json.h"
#include "recording/partial_file.h"
#include "test_support/temp_dir.h"

using namespace tq;
using namespace tq::recording;

using tq::test_support::readText;

namespace {

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

}  // namespace

TEST(PartialFile, WritesSlicesAtTheirOffsetsAndAnIndexThatAddsUp) {
  test_support::TempDir dir{"partial"};
  PartialFile file(dir.path() / "recordings" / "take-1.wav", "audio/webm;codecs=opus");
  ASSERT_TRUE(file.append(bytes(5, 'a')).ok());
  ASSERT_TRUE(file.append(bytes(3, 'b')).ok());
  EXPECT_EQ(readText(dir.path() / "recordings" / "take-1.wav.partial"), "aaaaabbb");
  const Json index = Json::parse(readText(dir.path() / "recordings" / "take-1.wav.partial.json"));
  EXPECT_EQ(index["mime"], "audio/webm;codecs=opus");
  EXPECT_EQ(index["chunkSizes"], Json::parse("[5,3]"));
  removePartialFiles(dir.path() / "recordings" / "take-1.wav");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "recordings" / "take-1.wav.partial"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "recordings" / "take-1.wav.partial.json"));
}

TEST(PartialFile, AFailedWriteStopsAppendingAndKeepsWhatWasWritten) {
  test_support::TempDir dir{"partial"};
  const auto disk = diskIo();
  int writes = 0;
  PartialFileIo full = disk;
  full.writeAt = [&](const std::filesystem::path& p, std::uint64_t at, std::span<const std::uint8_t> b) -> Status {
    if (++writes == 3) return fail("No space left on device");
    return disk.writeAt(p, at, b);
  };
  PartialFile file(dir.path() / "take.wav", "audio/webm", full);
  ASSERT_TRUE(file.append(bytes(4, '1')).ok());
  ASSERT_TRUE(file.append(bytes(4, '2')).ok());
  const Status third = file.append(bytes(4, '3'));
  ASSERT_FALSE(third.ok());
  EXPECT_TRUE(file.failed());
  EXPECT_NE(file.failure().find("No space"), std::string::npos);
  // Later slices are refused without touching the disk, so no hole opens in the data.
  EXPECT_FALSE(file.append(bytes(4, '4')).ok());
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(readText(dir.path() / "take.wav.partial"), "11112222");
  EXPECT_EQ(Json::parse(readText(dir.path() / "take.wav.partial.json"))["chunkSizes"], Json::parse("[4,4]"));
  EXPECT_EQ(file.byteTotal(), 8u);
}
