// The column's texts and choices: durations, titles, the import notice in each of its forms, the
// link the score panel opens, the files an import takes and the track opened after it.
#include <gtest/gtest.h>

#include "playlists/playlist_rules.h"

using namespace tq::playlists;

TEST(PlaylistRules, DurationsAndTitles) {
  // The rows fix that seconds are rounded before they are split: 59.5 becomes 60 and carries to
  // "1:00", while 3599.4 falls to 3599 and stays "59:59". Whether there is a duration at all is
  // decided on the unrounded value, so 0.4 prints "0:00" but 0.0 prints nothing.
  const std::vector<std::pair<std::optional<double>, QString>> durations{
      {std::nullopt, ""}, {0.0, ""}, {-3.0, ""}, {0.4, "0:00"}, {59.5, "1:00"}, {61.0, "1:01"},
      {599.0, "9:59"}, {3599.4, "59:59"}, {3600.0, "1:00:00"}, {3725.0, "1:02:05"}};
  // A missing duration shows as -1 in a failure message.
  for (const auto& [sec, text] : durations) EXPECT_EQ(fmtDuration(sec), text) << sec.value_or(-1);

  // A stored title wins over the file name, but an empty one counts as missing. Just the last
  // ending is cut, in either case of letters, and only when it is a known media ending:
  // "notes.ogg" keeps its own, and "mp3" has no dot and so no ending.
  EXPECT_EQ(trackTitle(QString("Intro"), "song.mp3"), "Intro");
  EXPECT_EQ(trackTitle(QString(""), "Song.Final.MP3"), "Song.Final");
  EXPECT_EQ(trackTitle(std::nullopt, "clip.m4v"), "clip");
  EXPECT_EQ(trackTitle(std::nullopt, "notes.ogg"), "notes.ogg");
  EXPECT_EQ(trackTitle(std::nullopt, "mp3"), "mp3");
}

TEST(PlaylistRules, MediaNamesByTheirLastExtension) {
  // What follows the last dot decides, ignoring case: "x.tar.flac" passes on "flac" and
  // "a.mp3.txt" fails on "txt". A bare "mp3" has no ending, so it is refused too.
  for (const char* yes : {"a.mp3", "B.WAV", "x.tar.flac", "v.MTS", "clip.3gp", "s.aiff"}) EXPECT_TRUE(isMediaFileName(yes)) << yes;
  for (const char* no : {"book.pdf", "mp3", "a.mp3.txt", "song.ogg", ""}) EXPECT_FALSE(isMediaFileName(no)) << no;
}

TEST(PlaylistRules, TheImportNoticeInEachForm) {
  struct Case {
    TrackImportResult r;
    QString title, detail;
    bool ok;
  };
  // Takes the counts in the order copied, bytes, reused, added, already, failed. The other fields
  // keep their defaults, so a case that needs diskFull sets it afterwards.
  auto result = [](int copied, long long bytes, int reused, int added, int already, int failed) {
    TrackImportResult r;
    r.copied = copied;
    r.copiedBytes = bytes;
    r.reused = reused;
    r.added = added;
    r.alreadyInPlaylist = already;
    r.failed = failed;
    return r;
  };
  // The title follows the added count, and the detail must not tell of one file twice. Reused
  // files that were already in the playlist are taken off the reused phrase: 3 reused with 1
  // already there reads "2 were already in the app", and 1 with 1 drops the phrase. Sizes appear
  // in the megabyte cases and not for 50 KB or 2000 bytes; 25.4 MB loses its decimal while 2.34 MB
  // keeps one.
  const std::vector<Case> cases{
      // The same small file twice in one drop.
      {result(1, 50 * 1024, 1, 1, 1, 0), "1 file added to \u00abSet\u00bb", "1 copied into Tarvello \u00b7 1 already in this playlist", true},
      {result(1, 2000, 0, 1, 0, 1), "1 file added to \u00abSet\u00bb", "1 copied into Tarvello \u00b7 1 couldn\u2019t be read", true},
      {result(0, 0, 2, 0, 2, 0), "Nothing added to \u00abSet\u00bb", "2 already in this playlist", true},
      {result(0, 0, 0, 0, 0, 3), "No files added to \u00abSet\u00bb", "3 couldn\u2019t be read", false},
      {result(3, static_cast<long long>(25.4 * 1048576), 0, 3, 0, 0), "3 files added to \u00abSet\u00bb", "3 copied into Tarvello (25 MB)", true},
      {result(1, static_cast<long long>(2.34 * 1048576), 0, 1, 0, 0), "1 file added to \u00abSet\u00bb", "1 copied into Tarvello (2.3 MB)", true},
      {result(0, 0, 1, 1, 0, 0), "1 file added to \u00abSet\u00bb", "1 was already in the app, reused", true},
      {result(0, 0, 3, 2, 1, 0), "2 files added to \u00abSet\u00bb", "2 were already in the app, reused \u00b7 1 already in this playlist", true},
      {result(0, 0, 0, 0, 0, 0), "Nothing added to \u00abSet\u00bb", "", false},
      // A full disk is said as one, not as files that could not be read.
      {[&] {
         // The failed count includes the files stopped by the full disk, as the import counts them
         // in both fields. Of 4 failed with 3 for space, 4 - 3 = 1 is left as unreadable.
         TrackImportResult r = result(1, 2000, 0, 1, 0, 4);
         r.diskFull = 3;
         return r;
       }(),
       "1 file added to \u00abSet\u00bb", "1 copied into Tarvello \u00b7 1 couldn\u2019t be read \u00b7 3 couldn\u2019t be copied because the disk is full", true},
  };
  for (const Case& c : cases) {
    const ImportNotice n = summaryText(c.r, "Set");
    EXPECT_EQ(n.title, c.title);
    EXPECT_EQ(n.detail, c.detail) << c.title.toStdString();
    // The flag is not the same as "something was added": two files already in the playlist add
    // nothing and are still fine, while three unreadable files or an empty import are not.
    EXPECT_EQ(n.ok, c.ok) << c.title.toStdString();
  }
}

TEST(PlaylistRules, ThePanelPrefersThePdfUnlessTheTabIsChosen) {
  // A link holds the TAB's id, the PDF's id and the PDF's page, each of them optional.
  const PlaylistLink both{Id("tab"), Id("pdf"), 3LL}, tabOnly{Id("tab"), std::nullopt, std::nullopt},
      pdfOnly{std::nullopt, Id("pdf"), std::nullopt};
  // The flag in the target is true for a PDF. With no choice made the PDF wins, and a choice
  // counts only if the link has that side: asking for the TAB of a PDF-only link still gives the
  // PDF, and the reverse holds as well.
  EXPECT_EQ(preferredTarget(both, std::nullopt), (ScoreTarget{"pdf", true}));
  EXPECT_EQ(preferredTarget(both, ScoreView::tab), (ScoreTarget{"tab", false}));
  EXPECT_EQ(preferredTarget(pdfOnly, ScoreView::tab), (ScoreTarget{"pdf", true}));
  EXPECT_EQ(preferredTarget(tabOnly, ScoreView::pdf), (ScoreTarget{"tab", false}));
  // A link with neither side gives no target, so callers have to handle an empty answer.
  EXPECT_FALSE(preferredTarget(PlaylistLink{}, ScoreView::pdf));
}

TEST(PlaylistRules, OpensTheFirstTrackOnlyForOneFileOrAnEmptyStudio) {
  // With the second argument true, three imported files open nothing and a single one still opens.
  // With it false the first id is taken however many there are, and an import without ids opens
  // nothing in any case.
  TrackImportResult three;
  three.backingIds = {"a", "b", "c"};
  TrackImportResult one;
  one.backingIds = {"a"};
  EXPECT_FALSE(backingToOpenAfterImport(three, true));
  EXPECT_EQ(backingToOpenAfterImport(three, false), Id("a"));
  EXPECT_EQ(backingToOpenAfterImport(one, true), Id("a"));
  EXPECT_FALSE(backingToOpenAfterImport(TrackImportResult{}, false));
}

TEST(PlaylistRules, TheLinkBarOverTheOpenScore) {
  const PlaylistLink both{Id("tab"), Id("pdf"), 12LL}, pdfOnly{std::nullopt, Id("pdf"), std::nullopt};
  // Each case names the open score, the page stepped to if any, the book row being edited if any,
  // the track's link and the track's name, followed by the bar expected for them.
  struct Case {
    const char* name;
    LinkBarInput in;
    LinkBarMode mode;
    QString text;
    bool stepper;
    long long page;
    QString useLabel;
    bool tabPdfSwitch, tabOpen, pdfOpen, openIt;
  };
  const QString other = QStringLiteral("This track is linked to another score \u00b7 Song");
  // A book row takes precedence over the track's link, as the first case has both and expects book
  // mode. The page shown is the stepped one, then the stored one, then 1: 14 over 12, 12 alone, or
  // 1 with neither. In book mode the use label is there even when the page is unchanged, while a
  // linked PDF gets it only once stepped away from its stored page.
  const Case cases[] = {
      // Stepping the book to page 14 while track 3's page is edited.
      {"book, stepped", {"book", 14LL, BookPageRow{"i3", 3, 12LL}, both, "Song.mp3"},
       LinkBarMode::book, "Book page for track 3", true, 14, "Use p.14 for track 3", false, false, false, false},
      {"book, the row's page", {"book", std::nullopt, BookPageRow{"i3", 3, 12LL}, std::nullopt, ""},
       LinkBarMode::book, "Book page for track 3", true, 12, "Use p.12 for track 3", false, false, false, false},
      {"book, no page yet", {"book", std::nullopt, BookPageRow{"i1", 1, std::nullopt}, std::nullopt, ""},
       LinkBarMode::book, "Book page for track 1", true, 1, "Use p.1 for track 1", false, false, false, false},
      // A TAB and page 12 of a PDF: the switch in both, the stepper on the PDF.
      {"the PDF at its page", {"pdf", std::nullopt, std::nullopt, both, "Song.mp3"},
       LinkBarMode::linked, "Linked to Song", true, 12, "", true, false, true, false},
      {"the PDF stepped", {"pdf", 14LL, std::nullopt, both, "Song.mp3"},
       LinkBarMode::linked, "Linked to Song", true, 14, "Use p.14 for this track", true, false, true, false},
      {"the TAB", {"tab", std::nullopt, std::nullopt, both, "Song.WAV"},
       LinkBarMode::linked, "Linked to Song", false, 1, "", true, true, false, false},
      {"another score, both links", {"x", std::nullopt, std::nullopt, both, "Song.flac"},
       LinkBarMode::linked, other, false, 1, "", true, false, false, false},
      {"another score, a PDF only", {"x", 3LL, std::nullopt, pdfOnly, "Song.aiff"},
       LinkBarMode::linked, other, false, 1, "", false, false, false, true},
      {"a PDF without a page asks page 1", {"pdf", std::nullopt, std::nullopt, pdfOnly, "Song"},
       LinkBarMode::linked, "Linked to Song", true, 1, "", false, false, true, false},
      {"no link", {"pdf", std::nullopt, std::nullopt, std::nullopt, "Song.mp3"},
       LinkBarMode::none, "", false, 1, "", false, false, false, false},
  };
  for (const Case& c : cases) {
    const LinkBar b = linkBar(c.in);
    EXPECT_EQ(b.mode, c.mode) << c.name;
    EXPECT_EQ(b.text, c.text) << c.name;
    EXPECT_EQ(b.stepper, c.stepper) << c.name;
    // Without a stepper the page has no meaning on the bar, so the 1 written in those cases is a
    // filler and is not compared.
    if (c.stepper) {
      EXPECT_EQ(b.page, c.page) << c.name;
    }
    EXPECT_EQ(b.useLabel, c.useLabel) << c.name;
    EXPECT_EQ(b.tabPdfSwitch, c.tabPdfSwitch) << c.name;
    EXPECT_EQ(b.tabOpen, c.tabOpen) << c.name;
    EXPECT_EQ(b.pdfOpen, c.pdfOpen) << c.name;
    EXPECT_EQ(b.openIt, c.openIt) << c.name;
  }
  // The link's own page is reported apart from the page being shown, here with nothing stepped.
  EXPECT_EQ(linkBar({"pdf", std::nullopt, std::nullopt, both, "Song"}).linkPage, 12);
  // Only audio endings leave the name.
  EXPECT_EQ(linkBar({"pdf", std::nullopt, std::nullopt, both, "Clip.mov"}).text, "Linked to Clip.mov");
}
