/*
 * Checks how a picked file becomes a stored score, how it is deleted again, and how the library
 * lists are built from rows. The import tests write a file outside the private file system, import
 * it, then look at the result and at what landed in the scores folder. A chord chart page takes a
 * longer path: one song is written at once, while several come back as a playlist and are written
 * when persistIrealSongs is called with the chosen ones. The remaining tests call plain functions
 * for kinds, PDF page counts and sorting, with no fixture.
 */
#include "scores/score_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "charts/chart_file.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"
#include "foundation/app_files.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

namespace tq::scores {
namespace {

// Fixed composer, key, style and tempo give the round trip something to compare. Empty music makes
// a song without cells, which an import has to drop.
charts::ChartFile chart(const QString& title, const QString& music) {
  charts::ChartFile c;
  c.title = title;
  c.composer = "Lane Mira";
  c.key = "F";
  c.style = "Medium Swing";
  c.bpm = 132;
  c.cells = charts::tokenizeIrealMusic(music);
  return c;
}

class Import : public ::testing::Test {
 protected:
  Import() { test_support::qtApp(); }
  // Writes into the picked folder, which lies outside the private file system, and returns the
  // absolute path, as for a file chosen on the device.
  QString outside(const QString& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((picked.path() / name.toStdString()).string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Without a mime type, the kind has to come from the name.
  ImportResult import(const QString& name, const QByteArray& bytes, const QString& mime = {}) {
    return importScoreFromFile(files, clock, outside(name, bytes), name, mime);
  }
  // Two separate folders: root backs the private file system and picked holds the source files, so
  // a test can tell a copy from its original.
  test_support::TempDir root{"tq-scores"}, picked{"tq-scores-picked"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  // A known time makes the stored names predictable, since each begins with these milliseconds.
  test_support::FakeClock clock{1'700'000'000'000};
};

// The cases cover upper-case extensions, names without an extension that rely on the mime type,
// and the bare name "pdf", which counts as its own extension. An empty kind means the file is not
// supported.
TEST(ScoreKinds, ComeFromTheNameOrTheMimeTypeOnly) {
  struct Case {
    const char* name;
    const char* mime;
    const char* kind;
    const char* label;
  } cases[] = {{"song.MXL", "", "musicxml", "Notation"},     {"scan.JPG", "", "image", "Image"},
               {"scan", "application/pdf", "pdf", "PDF"},     {"photo", "image/heic", "image", "Image"},
               {"tune.gp5", "", "guitarpro", "Guitar Pro"},    {"tune.gpif", "", "guitarpro", "Guitar Pro"},
               {"page.htm", "", "ireal", "Chord chart"},       {"score.musicxml", "", "musicxml", "Notation"},
               {"piece.sib", "", "", ""},                      {"piece.doc", "application/msword", "", ""},
               {"pdf", "", "pdf", "PDF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(detectKind(c.name, c.mime), c.kind) << c.name;
    // Unsupported cases have no kind, so there is no label to compare.
    if (*c.kind) {
      EXPECT_EQ(kindLabel(c.kind), c.label) << c.name;
    }
  }
  // A closed format is a narrower case than an unsupported one: "sib" and "musx" belong to it,
  // while "doc" is merely unsupported. Letter case makes no difference.
  EXPECT_TRUE(isClosedFormat(extensionOf("piece.SIB")));
  EXPECT_TRUE(isClosedFormat(extensionOf("a.musx")));
  EXPECT_FALSE(isClosedFormat(extensionOf("piece.doc")));
  // A run of characters outside the safe set becomes one underscore: the space and bracket before
  // "final" give a single one, and so does the sign after "n" with its space. The dot of the
  // extension stays.
  EXPECT_EQ(safeFileName("Étude nº 3 (final).pdf"), "_tude_n_3_final_.pdf");
}

TEST_F(Import, CopiesAFileUnderTheTimeAndItsSafeName) {
  const ImportResult first = import("My Étude.pdf", "%PDF-1.4 tiny");
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(first.scores.size(), 1u);
  const ImportedScore& s = first.scores[0];
  EXPECT_EQ(s.kind, "pdf");
  EXPECT_EQ(s.title, "My Étude");
  EXPECT_EQ(s.fileName, "My Étude.pdf");
  // The space and the accented letter form one run, so "My Étude" is stored as "My_tude"; the
  // title and fileName above keep the original spelling.
  EXPECT_EQ(s.filePath, "opfs://Documents/scores/1700000000000_My_tude.pdf");
  EXPECT_EQ(files.readAsBytes(s.filePath).value(), "%PDF-1.4 tiny");
  // The same name within the same millisecond never overwrites the first copy.
  const ImportResult again = import("My Étude.pdf", "%PDF-1.4 other");
  // The name for this millisecond is taken, so the number in front goes up by one, from
  // 1700000000000 to 1700000000001.
  EXPECT_EQ(again.scores.at(0).filePath, "opfs://Documents/scores/1700000000001_My_tude.pdf");
  // Reading the first copy again shows that its content was left alone, which the differing path
  // by itself would not prove.
  EXPECT_EQ(files.readAsBytes(s.filePath).value(), "%PDF-1.4 tiny");
  EXPECT_EQ(import(".gp5", "x").scores.at(0).title, ".gp5") << "nothing left without the extension";
}

TEST_F(Import, RefusesWhatItCannotTakeWithTheReason) {
  const ImportResult sib = import("piece.sib", "x");
  EXPECT_EQ(sib.reason, "unsupported");
  EXPECT_EQ(sib.ext, "sib");
  // The variant tells QML whether the format is a closed one, so the two kinds of refusal can be
  // worded differently.
  EXPECT_TRUE(toVariant(sib).value("closed").toBool());
  EXPECT_FALSE(toVariant(import("piece.doc", "x")).value("closed").toBool());
  // The kind is supported here, so the import gets as far as reading the source and fails there.
  EXPECT_EQ(importScoreFromFile(files, clock, "/nonexistent/tune.gp5", "tune.gp5").reason, "copyFailed");
  // The source is an address in the private file system that climbs out of Documents with ".."; it
  // is refused like any other copy that fails.
  EXPECT_EQ(importScoreFromFile(files, clock, "opfs://Documents/../etc/passwd.pdf", "passwd.pdf").reason, "copyFailed");
  // None of the refusals above may leave a file behind.
  EXPECT_TRUE(files.listDirectory(SCORES_FOLDER).isEmpty());
}

// When the scores folder cannot be written, a small file is kept whole as a "data:" address; a large
// one is refused with its size and the limit rather than swelling the database image.
TEST_F(Import, KeepsOnlySmallFilesAsDataAddressesWhenTheCopyFails) {
  // A plain file in the place of the folder makes each copy into it fail, without depending on
  // permissions.
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores", "a file where the folder should be").ok());
  const ImportResult small = import("scan.png", "\x89PNG tiny");
  ASSERT_TRUE(small.ok);
  const QString address = small.scores.at(0).filePath;
  EXPECT_TRUE(address.startsWith("data:image/png;base64,")) << address.toStdString();
  // Reading goes through readUrlAsBytes, the call the PDF and notation views use, so a score kept
  // this way opens like a copied one.
  EXPECT_EQ(files.readUrlAsBytes(address).value(), "\x89PNG tiny");

  // One byte over the limit is enough to be refused, and the size in the message still rounds to
  // 2.0 MB.
  const ImportResult large = import("book.pdf", QByteArray(kMaxDataUrlBytes + 1, 'x'));
  EXPECT_FALSE(large.ok);
  EXPECT_EQ(large.reason, "copyFailed");
  EXPECT_TRUE(large.message.contains("2.0 MB")) << large.message.toStdString();
  EXPECT_TRUE(large.message.contains("limit is 2 MB")) << large.message.toStdString();
  EXPECT_EQ(toVariant(large).value("message").toString(), large.message);
}

TEST_F(Import, WritesTheOnlySongOfAnIrealPageAsAChartFile) {
  // The spaces around the title are there on purpose: the stored title and the file name below
  // must come out trimmed.
  const QString page = charts::irealHtml({chart("  Blue Line ", "[*AT44C^7 |F7 |C^7 |G7 Z ")}, "");
  const ImportResult one = import("blue.html", page.toUtf8());
  ASSERT_TRUE(one.ok) << one.reason.toStdString();
  const ImportedScore& s = one.scores.at(0);
  EXPECT_EQ(s.kind, "ireal");
  EXPECT_EQ(s.title, "Blue Line");
  EXPECT_EQ(s.fileName, "blue.html");
  // The name is built from the time, the song's position among those written (0 here), the safe
  // title and the chart extension. fileName above still names the page the song came from.
  EXPECT_EQ(s.filePath, "opfs://Documents/scores/1700000000000_0_Blue_Line.ireal.json");
  auto stored = charts::readChartFileText(files.readAsString(s.filePath).value().toStdString());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->title, "Blue Line");
  EXPECT_EQ(stored->key, "F");
  EXPECT_EQ(stored->bpm, 132);
  EXPECT_FALSE(stored->userChart.has_value());
  // The music must survive being written into a link and read back, so the cells are compared with
  // a fresh tokenizing of the same text.
  EXPECT_EQ(stored->cells, charts::tokenizeIrealMusic("[*AT44C^7 |F7 |C^7 |G7 Z "));
}

TEST_F(Import, HandsAPlaylistToThePickerAndDropsSongsWithoutMusic) {
  // The writer names an untitled song: the page's records are joined here to keep one without a title.
  QStringList records;
  for (const auto& c : {chart("One", "[C Z "), chart("Two", "[F Z "), chart("X", "[G Z "), chart("Empty", "")}) records << charts::irealSongRecord(c);
  // A record begins with its title, up to the first equals sign. Cutting up to that sign turns
  // "X=..." into "=...", a song with an empty title.
  records[2] = records[2].mid(records[2].indexOf(u'='));
  // Records are joined with "===" and the last part is the playlist's name. The whole is
  // percent-encoded to fit into a link.
  const QString three = "<a href=\"irealb://" + charts::percentEncodeComponent(records.join("===") + "===Set list") + "\">Set</a>";
  const ImportResult r = import("set.html", three.toUtf8());
  EXPECT_EQ(r.reason, "playlist");
  EXPECT_EQ(r.playlistName, "Set list");
  EXPECT_EQ(r.fileName, "set.html");
  // Four records went in; "Empty" has no music and is left out.
  ASSERT_EQ(r.songs.size(), 3u);
  EXPECT_EQ(r.songs[2].title, "set") << "an untitled song takes the file's name";
  EXPECT_TRUE(files.listDirectory(SCORES_FOLDER).isEmpty()) << "nothing is written before a song is picked";
  const QVariantList songs = toVariant(r).value("songs").toList();
  EXPECT_EQ(songs.at(1).toMap().value("title").toString(), "Two");

  // Picks the second and third songs. The numbers in the file names count within this selection,
  // so "Two" gets 0 although it was second in the playlist.
  const auto written = persistIrealSongs(files, clock, {r.songs[1], r.songs[2]}, "set.html");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].filePath, "opfs://Documents/scores/1700000000000_0_Two.ireal.json");
  EXPECT_EQ(written[1].filePath, "opfs://Documents/scores/1700000000000_1_set.ireal.json");

  // When dropping songs without music leaves nothing, the import fails instead of offering an
  // empty picker.
  EXPECT_EQ(import("empty.html", charts::irealHtml({chart("Empty", "")}, "").toUtf8()).reason, "copyFailed");
  EXPECT_EQ(import("nolink.html", "<html>no link</html>").reason, "copyFailed");
}

// A text file can only list its songs as links, one a line: every link is read, in order. A text
// file without a link is not a score.
TEST_F(Import, ReadsEveryLinkOfATextFileOneALine) {
  QString lines;
  for (const char* title : {"One", "Two", "Three"}) {
    const QString page = charts::irealHtml({chart(title, "[*AT44C^7 |F7 Z ")}, "");
    const qsizetype at = page.indexOf("irealb://");
    // Cuts the bare link out of the page, from its scheme up to the quote that closes the
    // attribute, and puts it on a line of its own.
    lines += page.mid(at, page.indexOf(u'"', at) - at) + "\n";
  }
  const ImportResult r = import("songs.txt", lines.toUtf8());
  ASSERT_EQ(r.reason, "playlist");
  ASSERT_EQ(r.songs.size(), 3u);
  EXPECT_EQ(r.songs[0].title, "One");
  EXPECT_EQ(r.songs[2].title, "Three");
  // Section 1 is the second line, counting from 0. A single link skips the picker and is imported
  // at once.
  const ImportResult single = import("one.txt", lines.section(u'\n', 1, 1).toUtf8());
  ASSERT_TRUE(single.ok) << single.reason.toStdString();
  EXPECT_EQ(single.scores.at(0).title, "Two");
  const ImportResult notes = import("notes.txt", "a shopping list");
  // A page without a link gives "copyFailed", but a text file without one gives "unsupported": its
  // extension alone doesn't make it a score.
  EXPECT_EQ(notes.reason, "unsupported");
  EXPECT_EQ(notes.ext, "txt");
  // The name alone still yields the chart kind, so the refusal above comes from looking at the
  // content.
  EXPECT_EQ(detectKind("songs.TXT"), "ireal");
}

// More bars than a chart holds, or more songs than one import reads, is refused in words, and no
// file is left behind.
TEST_F(Import, RefusesAChartTooLongOrAPlaylistTooLargeAndWritesNothing) {
  QString music = "[*AT44";
  for (int b = 0; b < charts::MAX_CHART_BARS; ++b) music += "C7 |";
  // The loop adds exactly as many bars as a chart may hold; this last one takes it one over, 4,097
  // against 4,096.
  music += "F7 Z ";
  const ImportResult longChart = import("long.html", charts::irealHtml({chart("Long", music)}, "").toUtf8());
  EXPECT_EQ(longChart.reason, "copyFailed");
  EXPECT_EQ(longChart.message, "This chart has more than 4,096 bars, more than a chord chart can hold. Nothing was imported.");
  // In a playlist the long song is left out and the others are offered.
  const ImportResult mixed = import("mixed.html", charts::irealHtml({chart("Long", music), chart("Short", "[C Z "), chart("Also", "[F Z ")}, "Mixed").toUtf8());
  EXPECT_EQ(mixed.reason, "playlist");
  // Three songs went in. Only the long one is missing, and the rest keep their order.
  ASSERT_EQ(mixed.songs.size(), 2u);
  EXPECT_EQ(mixed.songs[0].title, "Short");

  // The smallest record there is, nothing in it to escape.
  const QString record = "T=C==S=C==1r34LbKcu7C==0=0===";
  QString body;
  // Reserves room for all the records at once, so the string doesn't have to grow again and again
  // during the loop.
  body.reserve(record.size() * (charts::MAX_PLAYLIST_SONGS + 1) + 8);
  // The "<=" makes one record more than the limit, 100,001 in all, which is the number the message
  // must show.
  for (int i = 0; i <= charts::MAX_PLAYLIST_SONGS; ++i) body += record;
  const ImportResult huge = import("huge.html", ("<a href=\"irealb://" + body + "Huge\">x</a>").toUtf8());
  EXPECT_EQ(huge.reason, "copyFailed");
  EXPECT_EQ(huge.message, "This file lists 100,001 songs, more than the 100,000 one import can read. Split it into smaller "
                          "playlists and import them one by one. Nothing was imported.");
  // Covers the whole test: the refused chart, the mixed playlist that is still waiting for a
  // choice, and the oversized one.
  EXPECT_TRUE(files.listDirectory(SCORES_FOLDER).isEmpty());
}

// A row names its file and a restored backup can make it name anything: only a plain file under the
// scores folder goes.
TEST_F(Import, DeletesOnlyAPlainFileUnderTheScoresFolder) {
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/1_a.pdf", "%PDF").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/kept/inner.pdf", "%PDF").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/backing/Band.mp3", "ID3").ok());
  const std::filesystem::path precious = picked.path() / "precious.pdf";
  outside("precious.pdf", "%PDF");
  // The link sits inside the scores folder but points at a file outside it, so checking the path
  // text alone would let it through.
  std::filesystem::create_symlink(precious, root.path() / "Documents" / "scores" / "link.pdf");
  // Each refused path breaks the rule in its own way: a folder, a symbolic link, a climb with
  // "..", a neighbouring folder, an address that names no stored file, or a file that doesn't
  // exist. The last case shows that a proper path is still deleted.
  struct Case {
    const char* path;
    bool removed;
  } cases[] = {{"opfs://Documents/", false},
               {"opfs://Documents/scores/", false},
               {"opfs://Documents/scores/kept", false},
               {"opfs://Documents/scores/link.pdf", false},
               {"opfs://Documents/scores/../backing/Band.mp3", false},
               {"opfs://Documents/backing/Band.mp3", false},
               {"data:application/pdf;base64,JVBERg==", false},
               {"/etc/hostname", false},
               {"opfs://Documents/scores/missing.pdf", false},
               {"opfs://Documents/scores/1_a.pdf", true}};
  for (const Case& c : cases) EXPECT_EQ(deleteScoreFile(files, c.path), c.removed) << c.path;
  // A false result doesn't prove that nothing was touched, so the files that could have been hit
  // are looked up as well.
  EXPECT_TRUE(files.getInfo("opfs://Documents/scores/kept/inner.pdf").exists);
  EXPECT_TRUE(files.getInfo("opfs://Documents/backing/Band.mp3").exists);
  EXPECT_TRUE(std::filesystem::exists(precious));
}

// A PDF 1.5 written by qpdf keeps its page tree in a compressed object stream: no "/Count" in its bytes.
TEST(PdfPages, AreCountedByThePdfReaderObjectStreamsAndAll) {
  QFile f(QStringLiteral(SCORES_FIXTURES "/objstm-3pages.pdf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // Guards the fixture: if "/Count" stood in the bytes, a plain text search could pass this test
  // too.
  ASSERT_FALSE(bytes.contains("/Count"));
  EXPECT_EQ(countPdfPages(bytes), 3);
  // The reverse case: the text claims nine pages but isn't a readable PDF, so the count is 0, the
  // same as for empty bytes.
  EXPECT_EQ(countPdfPages("%PDF-1.4 /Type /Pages /Count 9"), 0);
  EXPECT_EQ(countPdfPages(QByteArray()), 0);
}

// The sort order, last opening and both links are Json rather than numbers or strings, so a test
// can pass null for a value that was never set.
Json scoreRow(const char* id, const char* title, const char* kind, double addedAt, Json sortOrder, Json lastOpenedAt,
              Json pieceId = nullptr, Json projectId = nullptr) {
  return {{"id", id},           {"title", title},               {"kind", kind},       {"addedAt", addedAt},
          {"sortOrder", sortOrder}, {"lastOpenedAt", lastOpenedAt}, {"pieceId", pieceId}, {"projectId", projectId}};
}

// Keeps the order of the rows, which is what the sorting checks compare.
QStringList idsOf(const Json& rows) {
  QStringList out;
  for (const Json& r : rows) out << QString::fromStdString(r["id"].get<std::string>());
  return out;
}

// Rows s, t and o belong to a piece and so stay out of the library lists. The other five have
// values chosen so that the sorts give different orders, apart from the unknown one, which falls
// back to manual.
TEST(ScoreLibrary, SortsSearchesAndSplitsTheRows) {
  const std::vector<Json> scores{
      scoreRow("a", "Blues in F", "pdf", 10, 40, 5),        scoreRow("b", "autumn", "ireal", 20, nullptr, nullptr),
      scoreRow("c", "Cello part", "guitarpro", 30, 25, 9, nullptr, "p1"), scoreRow("d", "Duet", "musicxml", 40, 50, nullptr),
      scoreRow("e", "Étude", "image", 50, 60, 7),           scoreRow("s", "Song's tab", "guitarpro", 60, 70, 1, "piece1"),
      scoreRow("t", "Song's chart", "ireal", 70, 80, nullptr, "piece1"), scoreRow("o", "Other song", "pdf", 80, 90, 3, "piece2")};
  const std::vector<Json> projects{{{"id", "p1"}, {"title", "Recital"}}};
  struct Case {
    const char* sort;
    QStringList order;
  } cases[] = {{"manual", {"e", "d", "a", "c", "b"}},  // b has no order: its addedAt (20) stands in
               {"bogus", {"e", "d", "a", "c", "b"}},
               {"name", {"b", "a", "c", "d", "e"}},
               {"newest", {"e", "d", "c", "b", "a"}},
               {"format", {"b", "c", "e", "d", "a"}},  // Chord chart, Guitar Pro, Image, Notation, PDF
               {"recent", {"c", "e", "a", "d", "b"}}};
  for (const Case& c : cases) {
    // Manual order runs from high to low: e 60, d 50, a 40, c 25, b 20. By name, letter case is
    // ignored and "Étude" sorts as an E, after "Duet". By last opening, c 9, e 7 and a 5 come
    // first, then the two that were never opened.
    const Json lib = scoreLibrary(scores, projects, c.sort, "", "piece1");
    EXPECT_EQ(idsOf(lib["library"]), c.order) << c.sort;
  }
  const Json lib = scoreLibrary(scores, projects, "manual", "  BL ", "piece1");
  // The search text is trimmed and matched without regard to case, so "  BL " finds "Blues in F"
  // alone.
  EXPECT_EQ(idsOf(lib["found"]), QStringList{"a"});
  // Scores that were never opened, d and b, are missing here, although sorting the library by
  // "recent" merely puts them last.
  EXPECT_EQ(idsOf(lib["recent"]), (QStringList{"c", "e", "a"}));
  // Only the rows of "piece1" appear; o belongs to another piece. t is newer than s but was never
  // opened, so it comes second.
  EXPECT_EQ(idsOf(lib["practicing"]), (QStringList{"s", "t"})) << "the song's scores, opened first, then newest";
  // Index 3 in manual order is c, the one row with a project: its title follows the kind. Without
  // a project, as for index 0, the kind stands alone.
  EXPECT_EQ(lib["library"][3]["meta"], "Guitar Pro · Recital");
  EXPECT_EQ(lib["library"][3]["place"], "Recital");
  EXPECT_EQ(lib["library"][0]["meta"], "Image");
  EXPECT_EQ(lib["sortLabel"], "Manual");
  EXPECT_EQ(scoreLibrary(scores, projects, "recent", "", "")["sortLabel"], "Last opened");

  std::vector<Json> many;
  for (int i = 0; i < 8; ++i) many.push_back(scoreRow(std::to_string(i).c_str(), "x", "pdf", i, i, 100 + i));
  // All eight rows were opened, at 100 to 107, yet the list stops at five, the latest first.
  EXPECT_EQ(idsOf(scoreLibrary(many, {}, "manual", "", "")["recent"]), (QStringList{"7", "6", "5", "4", "3"}));
}

}  // namespace
}  // namespace tq::scores
