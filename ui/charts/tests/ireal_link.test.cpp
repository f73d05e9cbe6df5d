/*
 * Checks the reading and writing of iReal links, alone, inside text and as whole HTML pages. A
 * link is a scheme followed by percent-encoded records joined by "===", with fields joined by "=".
 * Parsing finds the link, decodes it, splits it and turns the music into cells; irealSongRecord
 * and irealHtml go the other way. Helpers build links field by field, so what the writer makes can
 * be compared with text it did not produce.
 */
#include "charts/ireal_link.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include "charts/ireal_music.h"

using namespace tq::charts;
using namespace tq::charts::testing;

namespace {

// Two sections, a meter, a repeat text and blank cells make a comparison of cells cover more than
// chord names.
const QString kMusic = QStringLiteral(
    "[*AT44C^7 A-7 |D-7 G7 |E-7 A7 |D-7 G7 |C^7 A-7 |D-7 G7 |C^7 F7 |E-7 A7 ]"
    "[*BD-7 G7 |C^7   |<x3>D-7 G7 |C^7   Z ");

// Counted from 0, the music is field 6 and the tempo field 8, the position later tests read. Blank
// arguments get the defaults the writer uses, so a record can match its output byte for byte.
QString record(const QString& title, const QString& composer, const QString& style, const QString& key,
               const QString& music, const QString& tempo = "0") {
  // Empty fields beside the empty ones would join into the record separator "===".
  return QStringList{title, composer.isEmpty() ? " " : composer, "", style.isEmpty() ? "Medium Swing" : style,
                     key.isEmpty() ? "C" : key, "", kMusicMarker + permuteMusicBlocks(music), "", tempo, "0"}
      .join(u'=');
}

// A playlist name is simply one more part after the last record, so the reader has to tell it from
// a song.
QString link(const QStringList& records, const std::optional<QString>& name = std::nullopt) {
  QString text = records.join("===");
  if (name) text += "===" + *name;
  return "irealb://" + percentEncodeComponent(text);
}

// A song's bpm of 0 means that no tempo was given. The chart's bpm then stays unset, and writing
// it gives "0" again.
ChartFile chartOf(const IrealSong& song) {
  ChartFile chart;
  chart.title = song.title;
  chart.composer = song.composer;
  chart.style = song.style;
  chart.key = song.key;
  if (song.bpm > 0) chart.bpm = song.bpm;
  chart.cells = song.cells;
  return chart;
}

// The link of the page's only anchor.
QString hrefOf(const QString& page) {
  // Six is the length of the text searched for, so the result starts just after the opening quote
  // and runs up to the closing one.
  const qsizetype from = page.indexOf("href=\"") + 6;
  return page.mid(from, page.indexOf(u'"', from) - from);
}

}  // namespace

TEST(IrealLink, ReadsAndWritesBackByteForByte) {
  const QString records[] = {
      record("Blue Line", "Lane Mira", "Medium Swing", "C", kMusic, "132"),
      record("Ode à la joie & co", "Nieves Ana María", "Bossa Nova", "F#-", kMusic.left(120) + "Z ", "0"),
      record("Short", " ", "Waltz", "Eb", "{*AT34C^7   |x  } ", "96"),
  };
  for (const QString& rec : records) {
    auto playlist = parseIrealPlaylist("<a href=\"" + link({rec}) + "\">x</a>");
    ASSERT_TRUE(playlist.has_value());
    ASSERT_EQ(playlist->songs.size(), 1u);
    // The composer is turned around twice: "Lane Mira" is read as "Mira Lane" and written as "Lane
    // Mira". A change to one side alone breaks this.
    EXPECT_EQ(irealSongRecord(chartOf(playlist->songs[0])), rec);
    // Through a page of our own and back.
    const QString page = irealHtml({chartOf(playlist->songs[0])}, "");
    EXPECT_EQ(hrefOf(page), link({rec}));
    auto again = parseIrealPlaylist(page);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(irealSongRecord(chartOf(again->songs.at(0))), rec);
  }
}

TEST(IrealLink, ReadsTheFieldsOfASong) {
  // The outer spaces are deliberate: title, style and key must come back trimmed, and the article
  // must still be found behind the space that follows it.
  auto playlist = parseIrealPlaylist(link({record(" Girl From Tarn, The ", "Lane Mira", " Bossa Nova ", " Bb ", kMusic, "140")}));
  ASSERT_TRUE(playlist.has_value());
  EXPECT_EQ(playlist->name, "");
  const IrealSong& song = playlist->songs.at(0);
  EXPECT_EQ(song.title, "The Girl From Tarn");
  EXPECT_EQ(song.composer, "Mira Lane");
  EXPECT_EQ(song.style, "Bossa Nova");
  EXPECT_EQ(song.key, "Bb");
  EXPECT_EQ(song.bpm, 140);
  EXPECT_EQ(dumpCells(song.cells), dumpCells(tokenizeIrealMusic(kMusic)));

  // The article moves to the front only after a comma and a space, so "Theme,The" stays. Only the
  // last one moves: "A, B, The" becomes "The A, B".
  const struct { const char* title; const char* read; } titles[] = {
      {"Day, A", "A Day"}, {"Hour, An", "An Hour"}, {"Theme,The", "Theme,The"}, {"A, B, The", "The A, B"},
      {"Joker , The", "The Joker"}};
  for (const auto& t : titles) {
    EXPECT_EQ(parseIrealPlaylist(link({record(t.title, "", "", "", "")}))->songs.at(0).title, t.read) << t.title;
  }
  // Leading digits count, so "99x" is 99. A negative number, text without digits and a number too
  // large for an int all give 0, meaning no tempo.
  const struct { const char* field; int bpm; } tempos[] = {{"120", 120}, {"0", 0}, {"-5", 0}, {"abc", 0},
                                                            {"99x", 99}, {"99999999999", 0}};
  for (const auto& t : tempos) {
    EXPECT_EQ(parseIrealPlaylist(link({record("T", "", "", "", "", t.field)}))->songs.at(0).bpm, t.bpm) << t.field;
  }
}

TEST(IrealLink, PlaylistsAndTheirNames) {
  const QString a = record("One", "", "Medium Swing", "C", "[C^7   Z ");
  const QString b = record("Two", "", "Medium Swing", "G", "[G7   Z ");
  auto two = parseIrealPlaylist(link({a, b}, " Set list "));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->name, "Set list");
  ASSERT_EQ(two->songs.size(), 2u);
  EXPECT_EQ(two->songs[1].title, "Two");

  auto one = parseIrealPlaylist(link({a}, "Mine"));
  EXPECT_EQ(one->name, "Mine");
  EXPECT_EQ(one->songs.size(), 1u);

  // Blank parts and records too short to hold music are skipped.
  auto skipped = parseIrealPlaylist(link({a, " ", "Only=Three=Fields", b}, "L"));
  // The blank part and the three-field part vanish without ending the list, so the song after them
  // is still read. "L" is the name.
  EXPECT_EQ(skipped->songs.size(), 2u);
}

TEST(IrealLink, OlderSchemeHasItsOwnFieldsAndNoTempo) {
  // The style is field 2, the key field 3 and the music field 5, each earlier than in the newer
  // scheme. The "120" at the end would look like a tempo, yet bpm must stay 0.
  const QString rec = QStringList{"Old", "Doe John", "Ballad", "D-", "x", kMusicMarker + permuteMusicBlocks(kMusic), "120"}
                          .join(u'=');
  auto playlist = parseIrealPlaylist("irealbook://" + percentEncodeComponent(rec));
  ASSERT_TRUE(playlist.has_value());
  const IrealSong& song = playlist->songs.at(0);
  EXPECT_EQ(song.style, "Ballad");
  EXPECT_EQ(song.key, "D-");
  EXPECT_EQ(song.bpm, 0);
  EXPECT_EQ(song.composer, "John Doe");
  EXPECT_EQ(dumpCells(song.cells), dumpCells(tokenizeIrealMusic(kMusic)));
}

TEST(IrealLink, ComposersAreSwappedOnlyWhereThePageSwapsThem) {
  // A swap needs exactly two words, one space between them and none around them. "Lane Mira "
  // keeps its order and merely loses the space, and so does a name of three words.
  const struct { const char* field; const char* read; } cases[] = {
      {"Lane Mira", "Mira Lane"},          {"Lane Mira ", "Lane Mira"}, {" Lane Mira", "Lane Mira"},
      {"Lane  Mira", "Lane  Mira"},        {"Nieves Ana María", "Nieves Ana María"}, {"Solo", "Solo"},
  };
  for (const auto& c : cases) {
    auto playlist = parseIrealPlaylist(link({record("T", QString::fromUtf8(c.field), "", "", "")}));
    EXPECT_EQ(playlist->songs.at(0).composer, QString::fromUtf8(c.read)) << c.field;
  }
}

// Old-style links carry their music as plain text, without the marker and unscrambled.
TEST(IrealLink, ReadsTheChordsOfOldStyleLinks) {
  // The music stands in field 5 as it is. Running it through the block permutation would scramble
  // it, so the missing marker has to be noticed.
  const QString plain = QStringList{"Old", "Doe John", "Ballad", "D-", "n", kMusic}.join(u'=');
  auto old = parseIrealPlaylist("irealbook://" + percentEncodeComponent(plain));
  ASSERT_TRUE(old.has_value());
  ASSERT_EQ(old->songs.size(), 1u);
  EXPECT_EQ(old->songs[0].title, "Old");
  EXPECT_EQ(old->songs[0].key, "D-");
  EXPECT_EQ(dumpCells(old->songs[0].cells), dumpCells(tokenizeIrealMusic(kMusic)));

  // A page mixing both styles: old records beside scrambled ones in the link, and a new-style link
  // after it.
  const QString scrambled =
      QStringList{"New", "", "Waltz", "F", "n", kMusicMarker + permuteMusicBlocks(kMusic)}.join(u'=');
  // The first link holds two records and the name "Mixed", the second holds "Later". Two songs in
  // the result show that the marker is judged record by record and that the second link is not
  // read.
  const QString page = "<a href=\"irealbook://" + percentEncodeComponent(plain + "===" + scrambled + "===Mixed") +
                       "\">Mixed</a> <a href=\"" + link({record("Later", "", "", "", kMusic)}) + "\">Later</a>";
  auto mixed = parseIrealPlaylist(page);
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->name, "Mixed");
  ASSERT_EQ(mixed->songs.size(), 2u);
  for (const IrealSong& song : mixed->songs)
    EXPECT_EQ(dumpCells(song.cells), dumpCells(tokenizeIrealMusic(kMusic))) << song.title.toStdString();
  // A new-style record without the marker still has no music.
  auto bare = parseIrealPlaylist("irealb://" + percentEncodeComponent(QStringList{"T", " ", "", "S", "C", "", "[C Z", "", "0"}.join(u'=')));
  // One empty cell is the result, not an error, and the song itself is kept.
  EXPECT_EQ(dumpCells(bare->songs.at(0).cells), "_");
}

TEST(IrealLink, FindsTheLinkInsideAnyText) {
  const QString rec = record("Found", "", "", "", "[C   Z ");
  const QString href = link({rec});
  // Both scheme names occur here, but without "://" they are not links. No link gives no playlist
  // at all, unlike an empty link below, which gives one without songs.
  EXPECT_FALSE(parseIrealPlaylist("no link here, irealb:/ nor irealbook:").has_value());
  // A link ends at the quote that opened it, at a space or at "<", depending on what surrounds it.
  // The second link in each text must not add a song.
  const QString texts[] = {
      "<a href=\"" + href + "\">Found</a><a href=\"irealb://Other=x\">",
      "<a href='" + href + "'>Found</a> <a href='irealb://Other=x'>",
      "see " + href + " and irealb://Other=x",
      "<p>" + href + "<br>irealb://Other=x</p>",
  };
  for (const QString& text : texts) {
    auto playlist = parseIrealPlaylist(text);
    ASSERT_TRUE(playlist.has_value()) << text.toStdString();
    ASSERT_EQ(playlist->songs.size(), 1u) << text.toStdString();
    EXPECT_EQ(playlist->songs[0].title, "Found") << text.toStdString();
  }
  // A link opened by a single quote ends at the next one, so the rest of the page stays out of it.
  auto single = parseIrealPlaylist("<a href='" + href + "'===Trap'>Found</a>");
  // Reading past the quote would turn "Trap" into the playlist name, so the empty name shows where
  // the link ended.
  EXPECT_EQ(single->name, "");
  EXPECT_EQ(irealSongRecord(chartOf(single->songs.at(0))), rec);
  // The first link wins, even an empty one.
  EXPECT_TRUE(parseIrealPlaylist("irealbook:// later " + href)->songs.empty());
  // Apostrophes are plain in a link and stay inside a double-quoted one.
  const QString apostrophe = record("Don't Go", "", "", "", "[C   Z ");
  // Percent encoding leaves the apostrophe as it is, so ending at a single quote inside a
  // double-quoted link would cut the title after "Don".
  auto quoted = parseIrealPlaylist("<a href=\"" + link({apostrophe}) + "\">");
  EXPECT_EQ(quoted->songs.at(0).title, "Don't Go");
}

TEST(IrealLink, AMalformedEscapeLeavesTheBodyUndecoded) {
  // "%=x" is no valid escape, so the body is used as it stands and splits into the usual fields,
  // with the music in field 6.
  auto playlist = parseIrealPlaylist("irealb://100%=x==s=k==" + QString(kMusicMarker) + "[C  Z");
  ASSERT_TRUE(playlist.has_value());
  EXPECT_EQ(playlist->songs.at(0).title, "100%");
  // Decoding is strict about UTF-8: a sequence cut short, an overlong slash, a surrogate and half
  // an escape each give no value rather than a replacement character.
  EXPECT_FALSE(percentDecodeComponent("%E2%82").has_value());
  EXPECT_FALSE(percentDecodeComponent("%C0%AF").has_value());
  EXPECT_FALSE(percentDecodeComponent("%ED%A0%80").has_value());
  EXPECT_FALSE(percentDecodeComponent("%4").has_value());
  // A plus sign stays a plus sign; it does not stand for a space as it does in form data.
  EXPECT_EQ(percentDecodeComponent("%E2%82%AC+%41"), QString::fromUtf8("€+A"));
  EXPECT_EQ(percentEncodeComponent(QString::fromUtf8("a b/é'!~*()-_.")), "a%20b%2F%C3%A9'!~*()-_.");
}

TEST(IrealLink, ComposerOfTwoWordsIsStoredFamilyNameFirst) {
  // The separator survives the swap, so a tab remains a tab. Equals signs become a space first,
  // which is why "Mira==Lane" still counts as two words. An empty composer is stored as one space,
  // which keeps its empty neighbour from forming "===".
  const struct { const char* composer; const char* stored; } cases[] = {
      {"Mira Lane", "Lane Mira"}, {"Ana  María Nieves", "Ana  María Nieves"}, {"Mira\tLane", "Lane\tMira"},
      {"", " "}, {"Solo", "Solo"}, {"Mira==Lane", "Lane Mira"},
  };
  for (const auto& c : cases) {
    ChartFile chart;
    chart.composer = QString::fromUtf8(c.composer);
    const QStringList fields = irealSongRecord(chart).split(u'=');
    EXPECT_EQ(fields.at(1), QString::fromUtf8(c.stored)) << c.composer;
    // Reading must undo the swap. If the writer swapped a name that the reader leaves alone, or
    // the reverse, the composer would change with each export and import.
    const QString back = parseIrealPlaylist(link({irealSongRecord(chart)}))->songs.at(0).composer;
    EXPECT_EQ(back, QString::fromUtf8(c.composer).replace("==", " ").trimmed()) << c.composer;
  }
}

TEST(IrealSongRecord, FieldsDefaultsAndTempo) {
  ChartFile chart;
  chart.title = "A=B ==";
  chart.cells = {cellOf(chord("C"), "[Z")};
  // The title's equals signs turn into spaces and its end is trimmed, giving "A B". In the music,
  // "[" goes before the chord and Z after it, although both come from one bars text.
  EXPECT_EQ(irealSongRecord(chart), "A B= ==Medium Swing=C==1r34LbKcu7[CZ==0=0");
  // Tempos are rounded to whole numbers, 120.5 to 121. Unset, zero, negative and NaN values all
  // become "0", so the field is present in each case.
  const struct { std::optional<double> bpm; const char* field; } tempos[] = {
      {std::nullopt, "0"}, {120.5, "121"}, {119.4, "119"}, {0.0, "0"}, {-3.0, "0"}, {std::nan(""), "0"}};
  for (const auto& t : tempos) {
    chart.bpm = t.bpm;
    EXPECT_EQ(irealSongRecord(chart).split(u'=').at(8), t.field);
  }
  chart.title = "";
  EXPECT_EQ(irealSongRecord(chart).split(u'=').at(0), "Untitled");
}

TEST(IrealSongRecord, AnEqualsSignInTheMusicCannotSplitTheRecord) {
  ChartFile chart;
  chart.title = "Signs";
  chart.bpm = 120;
  chart.cells = {cellOf(chord("C"), "["), cellOf(chord("D"), "Z")};
  // Left as it is, "===" would end the record and a single "=" would push the tempo out of field
  // 8. Each run becomes one space, and the bpm of 120 shows that the fields kept their places.
  chart.cells[0].comments = {"a=b===c"};
  auto read = parseIrealPlaylist(irealHtml({chart}, ""));
  ASSERT_EQ(read->songs.size(), 1u);
  EXPECT_EQ(read->songs[0].bpm, 120);
  EXPECT_EQ(read->songs[0].cells.at(0).comments, QStringList{"a b c"});
  // Two cells went out and three come back: the music ends with an empty cell after the closing Z,
  // so charts are not equal cell for cell after this trip.
  EXPECT_EQ(dumpCells(read->songs[0].cells), "b=[ c=a b c C | b=Z D | _");
}

TEST(IrealHtml, OnePageWithOneLink) {
  // With no charts there is no page, so the caller gets an empty text instead of a link without
  // songs.
  EXPECT_EQ(irealHtml({}, "x"), "");
  ChartFile chart;
  chart.title = "Tom & \"Jerry\" <3";
  chart.cells = {cellOf(chord("C"), "[Z")};
  const QString page = irealHtml({chart}, "ignored");
  // The same title takes two forms: escaped for HTML in the heading and the anchor text, but
  // percent-encoded from the raw title inside the link. Escaping it before encoding would put
  // "&amp;" into the song's name.
  const QString title = "Tom &amp; &quot;Jerry&quot; &lt;3";
  const QString expected = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>" + title +
                           "</title></head>\n<body>\n<a href=\"irealb://" + percentEncodeComponent(irealSongRecord(chart)) +
                           "\">" + title + "</a>\n</body>\n</html>\n";
  EXPECT_EQ(page, expected);
  EXPECT_EQ(page.count(u'\n'), 7);

  ChartFile second = chart;
  second.title = "Second";
  const QString playlist = irealHtml({chart, second}, "  ");
  // A page with several charts needs a name, so a blank one is replaced by a fixed default, and
  // that default also travels in the link. With a single chart the given name is ignored and the
  // chart's title is used.
  EXPECT_TRUE(playlist.contains("<title>Tarvello</title>"));
  auto read = parseIrealPlaylist(playlist);
  EXPECT_EQ(read->name, "Tarvello");
  EXPECT_EQ(read->songs.size(), 2u);
  // An equals sign in the name would make it look like a record with fields, so it becomes a
  // space. With the spaces around it, that makes three.
  EXPECT_TRUE(irealHtml({chart, second}, "Gig = Friday").contains("<title>Gig   Friday</title>"));
}
