// The recordings list's rules: the bulk selection, the names of exported and shared files, the
// origin labels, and the cards of a practised song.
#include <gtest/gtest.h>

#include "recording/split_view.h"
#include "recording/take_list.h"

using namespace tq;
using namespace tq::recording;

// These rules are free functions checked on literal values, without a database, files or a screen.
// Selection functions return a new selection and leave their argument alone, so `three` can be
// reused after prune(). A selection carries no order of its own that callers rely on:
// inListOrder() takes it from the list, which is why tapping c, a, b still gives a, b, c.
TEST(TakeSelection, TogglesPrunesAndSelectsAllInListOrder) {
  const QStringList ids{"a", "b", "c"};
  Selection s = toggle(toggle(toggle(NO_SELECTION, "c"), "a"), "b");
  EXPECT_TRUE(isAllSelected(s, ids));
  EXPECT_EQ(inListOrder(ids, s), ids);
  s = toggle(s, "b");
  EXPECT_EQ(inListOrder(ids, s), (QStringList{"a", "c"}));
  // One of three deleted elsewhere: two stay selected.
  const Selection three = selectAll(ids);
  EXPECT_EQ(prune(three, {"a", "c"}).size(), 2);
  EXPECT_EQ(prune(three, ids), three);
  // An empty list does not count as fully selected, although nothing in it is unselected.
  EXPECT_FALSE(isAllSelected(NO_SELECTION, {}));
  EXPECT_TRUE(nextAllToggle(three, ids).isEmpty());
  // From a partial selection of a and c the toggle selects all three; it does not invert to b.
  EXPECT_EQ(nextAllToggle(s, ids), three);
}

TEST(TakeFileNames, AreSafeUniqueAndCarryTheirFormat) {
  const struct {
    const char *in, *out;
  } safe[] = {{"a/b:c", "a-b-c"}, {"...", "export"}, {" -My take. ", "My take"}, {"x\\\\y", "x-y"}, {"", "export"}};
  // Separators become a dash, and two backslashes in a row become just one. Dots, dashes and
  // spaces are stripped from the ends, and a name with nothing left becomes "export".
  for (const auto& c : safe) EXPECT_EQ(safeName(c.in), c.out) << c.in;
  EXPECT_EQ(exportFileName("", "a/b:c", "mp3"), "a-b-c.mp3");
  EXPECT_EQ(exportFileName("  Mine  ", "take", "wav"), "Mine.wav");
  // U+202E reverses the text shown after it and could disguise the ending, so it is dropped. The
  // real format is still added after ".exe".
  EXPECT_EQ(exportFileName("", QString::fromUtf16(u"rtl-\u202egpj.exe"), "mp3"), "rtl-gpj.exe.mp3");
  EXPECT_EQ(safeName(QString::fromUtf16(u"rtl-\u202egpj.exe")), "rtl-gpj.exe");
  // The query and fragment are cut off first, so the ".mp3" inside the query is not taken. A dot
  // in a folder name or an overlong ending gives no extension.
  EXPECT_EQ(pathExtension("opfs://Documents/recordings/take-1.webm?x=1.mp3#y"), "webm");
  EXPECT_EQ(pathExtension("a.b/take"), "");
  EXPECT_EQ(pathExtension("take.toolongext"), "");
  // Repeats are counted on the full name, so N.wav needs no number beside N.mp3. The path's
  // extension is used, then the given format, then m4a.
  const auto names = stagedNames({{"x/1.mp3", "N", ""}, {"x/2.mp3", "N", ""}, {"x/3", "N", "wav"}, {"x/4", "...", ""}});
  EXPECT_EQ(names, (QStringList{"N.mp3", "N (2).mp3", "N.wav", "export.m4a"}));
  EXPECT_EQ(defaultExportFormat(), "mp3");
  EXPECT_EQ(exportFormatLabel("m4a"), "M4A · AAC");
}

// The tempo is rounded, and a click without a tempo shows no number. What makes a take multitrack
// depends on its origin: a backing track for playalong, the overdub kind for score. An overdub
// from "rec" is not multitrack.
TEST(RecordingLabels, NameWhereATakeWasMade) {
  const struct {
    Json row;
    const char* label;
    bool multitrack;
  } cases[] = {
      {{{"bpm", 120.4}}, "Click 120", false},
      {{{"bpm", 0}, {"withClick", 0}}, "Free time", false},
      {Json::object(), "Free time", false},
      {{{"bpm", 96}, {"withClick", 1}, {"accompaniment", "drums"}}, "Drums 96", false},
      {{{"bpm", 0}, {"withClick", 1}}, "Click", false},
      {{{"origin", "playalong"}, {"backingTrackId", "b"}}, "Play Along 2-track", true},
      {{{"origin", "playalong"}}, "Play Along", false},
      {{{"origin", "score"}, {"takeKind", "single"}}, "Score", false},
      {{{"origin", "score"}, {"takeKind", "overdub"}}, "Score 2-track", true},
      {{{"origin", "rec"}, {"takeKind", "overdub"}, {"bpm", 80}}, "Click 80", false},
  };
  for (const auto& c : cases) {
    const auto info = recordingLabelInfo(c.row);
    EXPECT_EQ(info.label, c.label) << c.row.dump();
    EXPECT_EQ(info.multitrack, c.multitrack) << c.row.dump();
  }
}

TEST(TakeCards, PutThePractisedSongsTakesFirst) {
  const std::vector<Json> rows{{{"id", "3"}, {"pieceId", "p"}}, {{"id", "2"}}, {{"id", "1"}, {"pieceId", "p"}}};
  const auto cards = takeCards(rows, QString("p"), "Song");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].title, "Practicing · Song");
  EXPECT_EQ(cards[0].rows.size(), 2u);
  // Within the card the rows keep the order they came in, 3 before 1.
  EXPECT_EQ(cards[0].rows[1]["id"], "1");
  EXPECT_EQ(cards[1].title, "All recordings");
  // A practised song without takes: one untitled card.
  const auto one = takeCards(rows, QString("q"), "Other");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].title.isEmpty());
  EXPECT_EQ(one[0].rows.size(), 3u);
  EXPECT_TRUE(takeCards({}, std::nullopt, "").empty());
  EXPECT_EQ(bulkDeleteTitle(1), "Delete 1 recording?");
  EXPECT_EQ(skippedFilesText(3), "3 files were skipped — they are no longer on this device.");
  EXPECT_EQ(selectedCountText(1), "1 selected");
}

TEST(SplitView, KeepsTheListWithinItsBoundsAndFoldsItOnlyWhenAllowed) {
  EXPECT_EQ(restingMasterWidth({0.4, 0, 300, 560, false}), 300);   // not measured yet
  // The wanted width is ratio times total, held within the bounds: 0.9 × 1000 = 900 is cut to 560,
  // while 0.4 × 1000 = 400 stands.
  EXPECT_EQ(restingMasterWidth({0.9, 1000, 280, 560, false}), 560);
  EXPECT_EQ(restingMasterWidth({0.4, 1000, 300, 560, false}), 400);
  EXPECT_EQ(restingMasterWidth({0.4, 1000, 300, 560, true}), 0);
  EXPECT_EQ(liveMasterWidth(-20, 560), 0);
  // During a drag the minimum does not apply, so the list can follow the pointer below it; it is
  // enforced on release.
  EXPECT_EQ(liveMasterWidth(50, 560), 50);
  const auto folded = resolveSplitRelease(130, 280, 560, true);
  EXPECT_TRUE(folded.collapsed);
  // A fold reports no width to commit, whereas the release at 150 springs back to the minimum and
  // commits 280.
  EXPECT_FALSE(folded.commitRatioWidth.has_value());
  const auto open = resolveSplitRelease(150, 280, 560, true);
  EXPECT_FALSE(open.collapsed);
  EXPECT_EQ(open.width, 280);
  EXPECT_EQ(open.commitRatioWidth, 280);
  EXPECT_EQ(resolveSplitRelease(50, 280, 560, false).width, 280);
}
