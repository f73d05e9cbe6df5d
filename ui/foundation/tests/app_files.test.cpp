/*
 * Checks how app-file addresses are read and what AppFiles does with them. The first tests cover
 * the pure path functions, which need no storage. The fixture tests then write, read, copy, list
 * and delete through a private file system in a temporary folder, and the last test runs the same
 * calls with no private file system. Together they fix which failures are reported and which are
 * passed over as success.
 */
#include "foundation/app_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "webview/object_urls.h"
#include "webview/private_files.h"

using namespace tq::foundation;
using tq::Status;
namespace fs = std::filesystem;

// Whatever stands before the Documents folder is dropped, so an absolute path from another device
// still names the same app file. Empty text, blob addresses and opfs addresses come back
// unchanged.
TEST(AppFilePaths, Rules) {
  const struct { const char* in; const char* out; } resolved[] = {
      {"C:/Users/x/Documents/rec/a.m4a", "opfs://Documents/rec/a.m4a"},
      {"opfs://Caches/tmp/x.wav", "opfs://Caches/tmp/x.wav"},
      {"", ""},
      {"blob:tarvello/1", "blob:tarvello/1"},
      {"file:///Users/x/Documents/scores/a.pdf", "opfs://Documents/scores/a.pdf"},
  };
  for (const auto& c : resolved) EXPECT_EQ(resolveAppFile(c.in), c.out) << c.in;
  EXPECT_EQ(getContentUri("x/Documents/a"), "opfs://Documents/a");

  EXPECT_EQ(fileUriToPath("file:///home/u/My%20Song.wav"), "/home/u/My Song.wav");
  // A percent sign without two hex digits leaves the path as it was instead of failing.
  EXPECT_EQ(fileUriToPath("file:///home/u/100%.wav"), "/home/u/100%.wav");
  EXPECT_EQ(fileUriToPath("file:///a/%E2%82%AC"), QString::fromUtf8("/a/€"));
  // %FF is a well-formed escape but not valid UTF-8, so the escape stays in the text. The three
  // escapes of the euro sign above decode together into one character.
  EXPECT_EQ(fileUriToPath("file:///a/%FF"), "/a/%FF");
  EXPECT_EQ(docRelPath("opfs://Documents/rec/a.wav"), QString("rec/a.wav"));
  EXPECT_FALSE(docRelPath("opfs://Caches/a.wav").has_value());
  EXPECT_FALSE(docRelPath("").has_value());
}

// The type depends on the last extension alone, in any letter case and without the query:
// "Song.MP3?v=2" counts as mp3, while "a.tar.gz" counts as gz and has no type. A bare "wav" is
// taken as an extension too. Unknown ones give empty text, and a dot in a folder name does not
// count.
TEST(AppFilePaths, MimeTable) {
  const struct { const char* path; const char* mime; } cases[] = {
      {"Song.MP3?v=2", "audio/mpeg"}, {"notes", ""}, {"wav", "audio/wav"}, {"a.m4a", "audio/mp4"},
      {"a.mp4", "audio/mp4"}, {"a.aac", "audio/aac"}, {"a.webm", "audio/webm"}, {"a.ogg", "audio/ogg"},
      {"a.opus", "audio/ogg"}, {"a.aif", "audio/aiff"}, {"a.aiff", "audio/aiff"}, {"a.flac", "audio/flac"},
      {"a.caf", "audio/x-caf"}, {"a.pdf", "application/pdf"}, {"a.png", "image/png"}, {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"}, {"a.heic", "image/heic"}, {"a.webp", "image/webp"}, {"a.gif", "image/gif"},
      {"a.bmp", "image/bmp"}, {"a.tiff", "image/tiff"}, {"a.json", "application/json"},
      {"a.xml", "application/xml"}, {"a.musicxml", "application/vnd.recordare.musicxml+xml"},
      {"a.mxl", "application/vnd.recordare.musicxml"}, {"a.tar.gz", ""}, {"opfs://Documents/x.y/z", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeForPath(c.path), c.mime) << c.path;
}

TEST(AppFilePaths, SegmentsAndRefusals) {
  // An empty address gives an empty list, while a refused one gives no list at all, so callers
  // must tell the two apart. Doubled slashes collapse, but a "." or ".." segment refuses the whole
  // address, also when backslashes separate it. The zero character is added as a QChar because a C
  // string literal would end there.
  const struct { QString uri; std::optional<QStringList> segments; } cases[] = {
      {"opfs://Documents/rec/a.m4a", QStringList{"Documents", "rec", "a.m4a"}},
      {"opfs://Documents/rec//a.m4a", QStringList{"Documents", "rec", "a.m4a"}},
      // "." names the folder it stands in: a stems id "." would name the whole stems folder.
      {"opfs://Documents/stems/./", std::nullopt},
      {"opfs://Documents/./rec/a.m4a", std::nullopt},
      {"file:///Users/x/Documents/scores/a.pdf", QStringList{"Documents", "scores", "a.pdf"}},
      {"opfs://Caches/x.wav", QStringList{"Caches", "x.wav"}},
      {"", QStringList{}},
      {"opfs://Documents/../storage/app.json", std::nullopt},
      {"opfs://Caches/..", std::nullopt},
      {"opfs://Documents/a\\..\\b", std::nullopt},
      {QString("opfs://Documents/a") + QChar(0) + "b", std::nullopt},
      {"opfs://storage/app.json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(appFileSegments(c.uri), c.segments) << c.uri.toStdString();
}

// Paths read from rows or stored state reach files only inside the private file system.
TEST(AppFilePaths, StoredPathsNameOnlyAppFiles) {
  const struct { QString path; std::optional<QString> file; } cases[] = {
      {"opfs://Documents/backings/a.mp3", QString("opfs://Documents/backings/a.mp3")},
      {"opfs://Caches/renders/1-1.wav", QString("opfs://Caches/renders/1-1.wav")},
      {"/home/x/.local/share/Tarvello/Documents/backings/a.mp3", QString("opfs://Documents/backings/a.mp3")},
      {"file:///Users/x/Documents/scores/a.pdf", QString("opfs://Documents/scores/a.pdf")},
      {"/etc/passwd", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"opfs://storage/app.json", std::nullopt},
      {"opfs://selmarin.db", std::nullopt},
      {"opfs://Documents/", std::nullopt},
      {"opfs://Documents/stems/./", std::nullopt},
      {"opfs://Documents/../selmarin.db", std::nullopt},
      {"https://example.org/a.mp3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(storedAppFile(c.path), c.file) << c.path.toStdString();
}

namespace {
// The members depend on each other in this order: the folder must exist before the root path is
// taken from it, and AppFiles keeps a pointer to the private file system. Destruction runs in
// reverse, so the temporary folder goes last.
struct Files : ::testing::Test {
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  tq::webview::PrivateFileSystem privateFiles{root};
  AppFiles files{&privateFiles};
};
}  // namespace

using AppFilesTest = Files;

TEST_F(AppFilesTest, WriteReadCopyListDelete) {
  // No folder was made beforehand: writing creates "notes" on its way.
  ASSERT_TRUE(files.writeAsString("opfs://Documents/notes/a.json", QString::fromUtf8("{\"a\":\"é\"}")).ok());
  EXPECT_EQ(files.readAsString("opfs://Documents/notes/a.json").value(), QString::fromUtf8("{\"a\":\"é\"}"));
  ASSERT_TRUE(files.writeAsString("opfs://Caches/b.bin", "AAEC/w==", TextEncoding::base64).ok());
  // The length is given because the first byte is zero, and a plain literal would be read as empty
  // text.
  EXPECT_EQ(files.readAsBytes("opfs://Caches/b.bin").value(), QByteArray("\x00\x01\x02\xff", 4));
  EXPECT_EQ(files.readAsString("opfs://Caches/b.bin", TextEncoding::base64).value(), "AAEC/w==");
  EXPECT_FALSE(files.writeAsString("opfs://Caches/c.bin", "not base64!", TextEncoding::base64).ok());

  ASSERT_TRUE(files.copy({"opfs://Caches/b.bin"}, {"opfs://Documents/notes/b.bin"}).ok());
  QStringList names = files.listDirectory("opfs://Documents/notes");
  // Sorted so that the test does not depend on the order in which the file system lists entries.
  names.sort();
  EXPECT_EQ(names, QStringList({"a.json", "b.bin"}));

  FileInfo info = files.getInfo("opfs://Documents/notes/b.bin");
  EXPECT_TRUE(info.exists);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(info.uri, "opfs://Documents/notes/b.bin");
  EXPECT_TRUE(files.getInfo("opfs://Documents/notes").isDirectory);
  EXPECT_FALSE(files.getInfo("").exists);

  ASSERT_TRUE(files.deleteAsync("opfs://Documents/notes").ok());
  EXPECT_FALSE(files.getInfo("opfs://Documents/notes/a.json").exists);
}

// Reading reports a missing file as a failure, with a different reason when its folder is missing
// too. Fetching answers 404 with an empty body, listing gives an empty list, and deleting counts
// as done.
TEST_F(AppFilesTest, MissingThingsAnswerAsTheCallersExpect) {
  auto read = files.readAsBytes("opfs://Documents/missing/a.wav");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.reason(), "[appFiles.web] cannot read opfs://Documents/missing/a.wav (missing folder or no OPFS)");
  EXPECT_EQ(files.fetchAppFile("opfs://Documents/missing/a.wav").status, 404);
  EXPECT_TRUE(files.fetchAppFile("opfs://Documents/missing/a.wav").body.isEmpty());
  ASSERT_TRUE(files.makeDirectory("opfs://Documents/there").ok());
  auto missingFile = files.readAsBytes("opfs://Documents/there/a.wav");
  ASSERT_FALSE(missingFile.ok());
  EXPECT_NE(missingFile.reason().find("could not be found"), std::string::npos);
  EXPECT_TRUE(files.listDirectory("opfs://Documents/missing").isEmpty());
  EXPECT_TRUE(files.deleteAsync("opfs://Documents/missing/a.wav").ok());
  EXPECT_TRUE(files.deleteAsync("opfs://Documents/missing/a.wav", false).ok());
}

TEST_F(AppFilesTest, DotDotPathIsRefusedAndTouchesNothing) {
  // The target folder has to exist here. Otherwise the write could fail just because "storage" is
  // missing, and the test would prove nothing about the refusal.
  fs::create_directories(root / "storage");
  const QString escape = "opfs://Documents/../storage/app.json";
  Status written = files.writeAsBytes(escape, "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.reason(), "[appFiles.web] refused path opfs://Documents/../storage/app.json");
  EXPECT_FALSE(fs::exists(root / "storage" / "app.json"));
  // The refusal comes before any folder is created, so not even the harmless first part of the
  // path appears on disk.
  EXPECT_FALSE(fs::exists(root / "Documents"));
  EXPECT_FALSE(files.readAsBytes(escape).ok());
  // Deleting a missing file succeeds, but a refused path is still an error, with the same second
  // argument.
  EXPECT_FALSE(files.deleteAsync("opfs://Documents/../storage", false).ok());
  EXPECT_TRUE(fs::exists(root / "storage"));
}

TEST_F(AppFilesTest, UrlsAndObjectUrls) {
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/a.wav", "RIFF").ok());
  FetchAnswer answer = files.fetchAppFile("opfs://Documents/a.wav");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.statusText, "OK");
  EXPECT_EQ(answer.body, "RIFF");
  // The type comes from the file name; the four bytes written are no complete audio file.
  EXPECT_EQ(answer.mimeType, "audio/wav");

  QString blob = files.toBlobUrl("opfs://Documents/a.wav").value();
  auto resolved = tq::webview::resolveObjectUrl(blob);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->bytes, "RIFF");
  EXPECT_EQ(resolved->mimeType, "audio/wav");
  // An address that is not an app file passes through unchanged, without being fetched.
  EXPECT_EQ(files.toBlobUrl("https://example.org/x").value(), "https://example.org/x");
  EXPECT_EQ(files.readUrlAsBytes(blob).value(), "RIFF");
  tq::webview::revokeObjectUrl(blob);
  // The object URL holds the bytes only until it is revoked; the file itself is still there, yet
  // the read fails.
  EXPECT_FALSE(files.readUrlAsBytes(blob).ok());

  EXPECT_EQ(files.readUrlAsBytes("data:text/plain;base64,aGk=").value(), "hi");
  EXPECT_EQ(files.readUrlAsBytes("data:,a%20b").value(), "a b");
  EXPECT_FALSE(files.readUrlAsBytes("file:///etc/passwd").ok());
  // The import hands back the destination address, and creates the "imp" folder as it writes.
  EXPECT_EQ(files.importUrlToOpfs("data:,x", "opfs://Caches/imp/x.txt").value(), "opfs://Caches/imp/x.txt");
  EXPECT_EQ(files.readAsBytes("opfs://Caches/imp/x.txt").value(), "x");
}

// Without a private file system, reads and writes fail with a reason, but making and deleting
// folders still report success. A good status from makeDirectory is therefore no proof that the
// folder exists.
TEST(AppFilesWithoutPrivateFiles, AreInert) {
  AppFiles files(nullptr);
  auto read = files.readAsBytes("opfs://Documents/a.wav");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.reason(), "[appFiles.web] cannot read opfs://Documents/a.wav (missing folder or no OPFS)");
  Status written = files.writeAsBytes("opfs://Documents/a.wav", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.reason(), "[appFiles.web] OPFS unavailable — cannot write opfs://Documents/a.wav");
  EXPECT_TRUE(files.listDirectory("opfs://Documents").isEmpty());
  EXPECT_TRUE(files.makeDirectory("opfs://Documents/x").ok());
  EXPECT_TRUE(files.deleteAsync("opfs://Documents/x", false).ok());
  EXPECT_FALSE(files.getInfo("opfs://Documents/x").exists);
}
