// Packing: keys are checked, a supplied stream must give back its file, streams lie end to end in
// the blob, and the command-line tool writes the files the build links (or says why it cannot).
#include "assetpack/pack.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assetpack/writers.h"
#include "assetserver/decompress.h"

namespace {

using namespace tq::assetpack;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Pack, KeysMustBeAsARequestMakesThem) {
  // The last two keys fail as UTF-8: \xE9 opens a sequence that never continues, and \xED\xA0\x80
  // encodes a surrogate, which UTF-8 forbids.
  const struct {
    const char* key;
    bool ok;
  } cases[] = {{"/index.qml", true},       {"/assets/fonts/a.otf", true}, {"/\xC3\xA9t\xC3\xA9", true},
               {"", false},                {"/", false},                  {"index.qml", false},
               {"/a//b", false},           {"/a/./b", false},             {"/a/", false},
               {"/a\\b", false},           {"/a?b", false},               {"/a#b", false},
               {"/caf\xE9", false},        {"/\xED\xA0\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(checkKey(c.key).ok(), c.ok) << c.key;
  // packAssets must hand on checkKey's own reason, with the key in it, so that whoever wrote the
  // list can find the entry.
  auto refused = packAssets({{"/a//b", bytesOf("x"), {}, false}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(), "asset key \"/a//b\" has an empty or \".\" part");
}

TEST(Pack, ASuppliedStreamMustGiveBackItsFile) {
  auto stream = compressBrotli(bytesOf("the original"), 5);
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(packAssets({{"/a.txt", bytesOf("the original"), *stream, false}}).ok());
  // The stream decodes to 12 bytes. Against the 11-byte text it fits the spare byte and fails on
  // size, against the 13-byte text it also fails on size, and the capitals have the right length
  // and fail only on content.
  for (const char* other : {"the origina", "the original!", "THE ORIGINAL"}) {
    auto packed = packAssets({{"/a.txt", bytesOf(other), *stream, false}});
    ASSERT_FALSE(packed.ok()) << other;
    EXPECT_EQ(packed.reason(), "the compressed stream of /a.txt does not give back its file");
  }
}

TEST(Pack, StreamsLieEndToEndAndDigestsFollowTheScripts) {
  auto packed = packAssets({{"/one.js", bytesOf("abc"), {}, true},
                            {"/two.txt", bytesOf(std::string(3000, 'z')), {}, false},
                            {"/three.js", bytesOf(""), {}, true}});
  ASSERT_TRUE(packed.ok()) << packed.reason();
  const auto& t = (*packed)->view();
  std::size_t at = 0;
  // Entries come in slot order, whichever key landed where. Each must start where the one before
  // ended, and the sum must reach the end of the blob, which rules out gaps, overlaps and leftover
  // bytes.
  for (const auto& e : t.entries) {
    EXPECT_EQ(e.offset, at);
    at += e.storedBytes;
  }
  EXPECT_EQ(at, t.blobBytes);
  // /two.txt is not marked as a script and adds no digest. The other two appear in input order, so
  // the first value is the SHA-256 of "abc" and the second that of no bytes at all.
  ASSERT_EQ(t.scriptDigests.size(), 2u);
  EXPECT_EQ(t.scriptDigests[0], "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(t.scriptDigests[1], "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // An empty file still has a Brotli stream of at least one byte, so it must be stored and read
  // back like any other asset.
  auto empty = tq::assetserver::readAsset(t, "/three.js");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(Writers, LiteralsHoldAnyBytesExactly) {
  EXPECT_EQ(cxxLiteral("/a.txt"), "\"/a.txt\"");
  EXPECT_EQ(cxxLiteral("q\"b\\"), "\"q\\\"b\\\\\"");
  // A digit right after an escape is the risky case. Octal escapes end after three digits, so the
  // 1 stays a character of its own, whereas a hex escape would swallow it. The input literal is
  // split in two for the same reason.
  EXPECT_EQ(cxxLiteral("\xC3\xA9" "1"), "\"\\303\\2511\"");
  // The zero byte needs all three octal digits: written as \0, it would join with the 7 into a
  // single character.
  EXPECT_EQ(cxxLiteral(std::string_view("\0" "7", 2)), "\"\\0007\"");
}

// Returns the raw result of std::system, so callers only compare it with 0. The command goes
// through the shell without quoting, so paths and arguments must hold no spaces or shell
// characters. Each run overwrites `errFile`.
int runTool(const std::string& args, const std::filesystem::path& errFile) {
  const std::string command = std::string(TQ_ASSETPACK_EXE) + " " + args + " 2>" + errFile.string();
  return std::system(command.c_str());
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search in the tests below.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Tool, CompressesPacksAndWritesTheLinkedFiles) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::filesystem::path dir = tmp.path().toStdString();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool opens it.
  std::ofstream(dir / "a.txt") << "hello assets";
  std::ofstream(dir / "b.js") << "abc";
  const auto err = dir / "err.txt";
  // pack reads streams that already exist, so both files are compressed first, one with a given
  // quality and one with the default.
  ASSERT_EQ(runTool("compress --quality 9 " + (dir / "a.txt").string() + " " + (dir / "a.br").string(), err), 0);
  ASSERT_EQ(runTool("compress " + (dir / "b.js").string() + " " + (dir / "b.br").string(), err), 0);
  std::ofstream(dir / "list") << "/a.txt\t" << (dir / "a.br").string() << "\t" << (dir / "a.txt").string() << "\t-\n"
                              << "/b.js\t" << (dir / "b.br").string() << "\t" << (dir / "b.js").string() << "\tscript\n";
  ASSERT_EQ(runTool("pack --name testAssets --list " + (dir / "list").string() + " --out " + (dir / "out").string(), err),
            0)
      << slurp(err);
  for (const char* made : {"testAssets.blob", "testAssets_blob.cpp", "testAssets_index.cpp", "testAssets.h"})
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / made)) << made;
  const std::string blobSource = slurp(dir / "out" / "testAssets_blob.cpp");
  // The directive stands inside a string literal in the generated source, so its quotes are
  // expected there with backslashes before them.
  EXPECT_NE(blobSource.find(".incbin \\\"" + (dir / "out" / "testAssets.blob").string() + "\\\""), std::string::npos);
  const std::string blob = slurp(dir / "out" / "testAssets.blob");
  const std::string digest =
      QCryptographicHash::hash(QByteArray::fromStdString(blob), QCryptographicHash::Sha256).toHex().toStdString();
  EXPECT_NE(blobSource.find(digest), std::string::npos) << "the blob's digest keeps compiler caches honest";
  const std::string index = slurp(dir / "out" / "testAssets_index.cpp");
  EXPECT_NE(index.find("\"/a.txt\"sv"), std::string::npos);
  EXPECT_NE(index.find("'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"), std::string::npos);

  // Packing the same list again leaves the files untouched, so the build does not relink.
  const auto before = std::filesystem::last_write_time(dir / "out" / "testAssets_index.cpp");
  ASSERT_EQ(runTool("pack --name testAssets --list " + (dir / "list").string() + " --out " + (dir / "out").string(), err),
            0);
  // This holds only if the second run chooses the same hash key and slots as the first, so it also
  // guards the reproducible search.
  EXPECT_EQ(std::filesystem::last_write_time(dir / "out" / "testAssets_index.cpp"), before);
}

TEST(Tool, SaysWhatIsWrongWithItsInput) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  std::ofstream(dir / "a.txt") << "hello";
  std::ofstream(dir / "other.txt") << "other";
  ASSERT_EQ(runTool("compress " + (dir / "a.txt").string() + " " + (dir / "a.br").string(), dir / "e"), 0);
  // The cases fail at successive stages: the field count, reading the stream, comparing the
  // decoded stream with its file, and the duplicate check before placement. "hello" and "other"
  // are both five bytes long, so the third is refused on content and not on size.
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {"/a.txt\t" + (dir / "a.br").string() + "\n", "expected key, stream, file and \"script\" or \"-\""},
      {"/a.txt\t" + (dir / "none.br").string() + "\t" + (dir / "a.txt").string() + "\t-\n", "cannot read"},
      {"/a.txt\t" + (dir / "a.br").string() + "\t" + (dir / "other.txt").string() + "\t-\n",
       "does not give back its file"},
      {"/a.txt\t" + (dir / "a.br").string() + "\t" + (dir / "a.txt").string() + "\t-\n" + "/a.txt\t" +
           (dir / "a.br").string() + "\t" + (dir / "a.txt").string() + "\t-\n",
       "duplicate key /a.txt"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "list", std::ios::trunc) << c.list;
    const auto err = dir / "err.txt";
    EXPECT_NE(runTool("pack --name t --list " + (dir / "list").string() + " --out " + (dir / "out").string(), err), 0);
    EXPECT_NE(slurp(err).find(c.message), std::string::npos) << slurp(err);
  }
  // Neither a nor b has to exist, because the quality is refused while the arguments are still
  // being read.
  EXPECT_NE(runTool("compress --quality 12 a b", dir / "err.txt"), 0);
  EXPECT_NE(slurp(dir / "err.txt").find("--quality takes 0 to 11"), std::string::npos);
  // The loop left a list with a duplicate key behind. A good list is written here so that the
  // table name is the only thing wrong.
  std::ofstream(dir / "list", std::ios::trunc) << "/a.txt\t" << (dir / "a.br").string() << "\t"
                                               << (dir / "a.txt").string() << "\t-\n";
  EXPECT_NE(runTool("pack --name 9bad --list " + (dir / "list").string() + " --out " + (dir / "o").string(),
                    dir / "err.txt"),
            0);
  EXPECT_NE(slurp(dir / "err.txt").find("table name \"9bad\" is not a C++ identifier"), std::string::npos);
}

}  // namespace
