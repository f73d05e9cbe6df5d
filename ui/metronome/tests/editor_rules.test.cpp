/*
 * Checks the rules behind the sound and groove editors as pure functions, mostly through tables of
 * input and expected output. The trimming tests follow a selection from its automatic choice,
 * through dragging either handle, to the text shown and the length of the preview. The rest cover
 * the names and extensions given to stored files, the step grid's layout and what is made of typed
 * names and tempos. None of them needs an engine, a database or a clock.
 */
#include "metronome/editor_rules.h"

#include <gtest/gtest.h>

using namespace tq::metronome;

namespace {

// Builds a waveform of SAMPLE_BARS levels, zero except for `hit` placed after the silent bars.
// silentBars plus the length of `hit` must not exceed SAMPLE_BARS, because the writes are not
// bounds-checked.
std::vector<double> silenceThenHit(int silentBars, std::vector<double> hit) {
  std::vector<double> w(SAMPLE_BARS, 0.0);
  for (std::size_t i = 0; i < hit.size(); ++i) w[static_cast<std::size_t>(silentBars) + i] = hit[i];
  return w;
}

}  // namespace

TEST(AutoTrim, StartsJustBeforeTheHitAndEndsJustAfterIt) {
  struct Case {
    const char* what;
    std::vector<double> wave;
    double duration;
    double start, end;
  };
  // 140 bars over 2.8 s: 20 ms a bar; the hit at bar 60 (1.2 s), loud until bar 62.
  const Case cases[] = {
      {"hit after 1.2 s", silenceThenHit(60, {1, 0.5, 0.2, 0.1, 0.05}), 2.8, 1.2 - 0.015, 63 * 0.02 + 0.06},
      {"quiet hit under the floor", silenceThenHit(10, {0.2, 0.07, 0.05}), 2.8, 0.2 - 0.015, 12 * 0.02 + 0.06},
      {"loud throughout", std::vector<double>(SAMPLE_BARS, 1.0), 7, 0, 2},
      {"silent", std::vector<double>(SAMPLE_BARS, 0.0), 1, 0, 1.0 / 140 + 0.06},
      {"silent and very short", std::vector<double>(SAMPLE_BARS, 0.0), 0.01, 0, 0.01},
      {"no values", {}, 3, 0, 2},
      {"no values, short", {}, 1, 0, 1},
      {"no duration", silenceThenHit(0, {1}), 0, 0, 2},
  };
  for (const Case& c : cases) {
    const TrimSelection sel = autoTrim(c.wave, c.duration);
    EXPECT_NEAR(sel.start, c.start, 1e-9) << c.what;
    EXPECT_NEAR(sel.end, c.end, 1e-9) << c.what;
  }
  // A short loud click gets at least 0.03 s.
  const TrimSelection click = autoTrim(silenceThenHit(0, {1}), 0.02);
  EXPECT_NEAR(click.end - click.start, 0.02, 1e-12);  // the whole of a file shorter than that
  const TrimSelection tiny = autoTrim(silenceThenHit(70, {1}), 0.5);
  EXPECT_GE(tiny.end - tiny.start, SAMPLE_MIN_SEC - 1e-12);
}

TEST(TrimHandles, KeepTheSelectionBetweenThreeHundredthsAndTwoSeconds) {
  const TrimSelection sel{0.5, 1.0};
  EXPECT_EQ(moveTrimStart(sel, 0.99), (TrimSelection{0.97, 1.0}));  // stops 0.03 s before the end
  EXPECT_EQ(moveTrimStart(sel, -1), (TrimSelection{0, 1.0}));
  // Moving the start to 0.1 would leave 2.3 s selected, so the end follows to 2.1 and keeps the
  // length at 2 s.
  EXPECT_EQ(moveTrimStart({0.5, 2.4}, 0.1), (TrimSelection{0.1, 2.1}));
  EXPECT_EQ(moveTrimEnd(sel, 0.4, 5), (TrimSelection{0.5, 0.53}));
  EXPECT_EQ(moveTrimEnd(sel, 4, 5), (TrimSelection{2, 4}));  // pulls the start along
  // The target is first held to the file's 5 s, then the start is pulled to 3 to keep within 2 s.
  EXPECT_EQ(moveTrimEnd(sel, 9, 5), (TrimSelection{3, 5}));
  // Touches map onto the box and pick the nearer handle, the start on a tie.
  EXPECT_EQ(trimTimeAt(50, 100, 2), 1);
  EXPECT_EQ(trimTimeAt(-5, 100, 2), 0);
  EXPECT_EQ(trimTimeAt(500, 100, 2), 2);
  EXPECT_EQ(trimX(1, 100, 2), 50);
  // x = 50 is 1 s, which is 0.5 s from both handles, so the tie goes to the start. x = 51 is 1.02
  // s, nearer to the end at 1.5.
  EXPECT_TRUE(trimPicksStart(50, 100, 2, {0.5, 1.5}));
  EXPECT_FALSE(trimPicksStart(51, 100, 2, {0.5, 1.5}));
}

TEST(TrimTexts, ShowTheSelectionAndHowLongAPreviewPlays) {
  EXPECT_EQ(trimRangeText({0.12, 0.36}), "0.12s \u2192 0.36s");
  EXPECT_EQ(trimLengthMs({0.12, 0.36}), 240);
  // The preview runs 60 ms past the selection but at least 120 ms: 30 + 60 is only 90, so 120
  // applies, while 1000 + 60 stays 1060.
  EXPECT_EQ(previewStopMs({0, 0.03}), 120);
  EXPECT_EQ(previewStopMs({0.5, 1.5}), 1060);
}

TEST(ClickFiles, KeepTheSourcesShortExtensionOnlyWhenNotCut) {
  struct Case {
    const char* source;
    bool trimming;
    const char* ext;
  };
  // A cut sound becomes wav whatever its source. Uncut, the query is dropped, dots in folder names
  // don't count and the extension is lowercased; one that is empty, too long (aiff2x) or has
  // another character (m_4a) falls back to wav as a whole.
  const Case cases[] = {
      {"hit.MP3", true, "wav"},         {"hit.MP3", false, "mp3"},
      {"take.aiff2x", false, "wav"},    {"opfs://Documents/a.b/take-1.webm?v=2", false, "webm"},
      {"noextension", false, "wav"},    {"a.wav?", false, "wav"},
      {"ends.", false, "wav"},          {"clip.m_4a", false, "wav"},
      {"clip.FLAC", false, "flac"},     {"clip.ogg", true, "wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(clickExtension(c.source, c.trimming), c.ext) << c.source;
  EXPECT_EQ(clickFileName(1700000000123, "wav"), "click-1700000000123.wav");
}

// The typed name is trimmed first, so one made only of spaces counts as missing and the next
// choice applies.
TEST(ClickNames, FallBackToTheDisplayNameThenRecordedClick) {
  EXPECT_EQ(clickSampleName(std::nullopt, "Recorded click"), "Recorded click");
  EXPECT_EQ(clickSampleName(std::string("  Snap  "), "hit.wav"), "Snap");
  EXPECT_EQ(clickSampleName(std::string("   "), "hit.wav"), "hit.wav");
  EXPECT_EQ(clickSampleName(std::nullopt, ""), "Recorded click");
}

TEST(GroovePictures, TakeASafeExtensionFromThePickedName) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // Unlike clickExtension, this removes unwanted characters instead of rejecting the extension, so
  // "p/n g" becomes png and no slash reaches the file name; underscores stay. The query goes
  // first: "a.?b.c" leaves "a." with nothing after the dot, hence jpg and not c.
  const Case cases[] = {{"photo.JPEG", "jpeg"}, {"img.pn-g?x=1", "png"}, {"noext", "jpg"},
                        {"a.?b.c", "jpg"},      {"a.we_bp", "we_bp"},    {"../../x.p/n g", "png"}};
  for (const Case& c : cases) EXPECT_EQ(pictureExtension(c.name), c.ext) << c.name;
  EXPECT_EQ(pictureFileName(1700000000000, 42, "png"), "1700000000000-42.png");
}

TEST(EditorGrid, CellsGrowWithTheWidthUpToSixtyFourPixels) {
  struct Case {
    double width, cell, group;
    bool centred;
  };
  // The sizes fit cell = (width - 130) / 16, so 600 gives 470 / 16 = 29.375, and a group is four
  // cells plus 15. At 1200 the cell would be 66.875, so it is capped at 64 and the grid is
  // centred. Too narrow a width gives zeros, not negative sizes.
  const Case cases[] = {
      {600, 29.375, 132.5, false},
      {1000, 54.375, 232.5, false},
      {1200, 64, 271, true},
      {70, 0, 0, false},
  };
  for (const Case& c : cases) {
    const EditorGrid g = editorGrid(c.width);
    EXPECT_DOUBLE_EQ(g.cell, c.cell) << c.width;
    EXPECT_DOUBLE_EQ(g.group, c.group) << c.width;
    EXPECT_EQ(g.centred, c.centred) << c.width;
  }
}

TEST(EditorEntries, NameAndTempoKeypad) {
  EXPECT_EQ(editorSaveName("   "), "Custom");
  EXPECT_EQ(editorSaveName("  Half-time "), "Half-time");
  struct Case {
    const char* text;
    std::optional<double> bpm;
  };
  // An empty result means the text is not a number as a whole, so "12a" is refused and not read as
  // 12. Numbers are rounded to one decimal and held between 1 and 300, and a comma works as the
  // decimal point.
  const Case cases[] = {{"999", 300}, {"", std::nullopt}, {"92,5", 92.5}, {"abc", std::nullopt},
                        {"0", 1},     {"120.44", 120.4}, {"12a", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(editorTempoFromKeypad(c.text), c.bpm) << c.text;
}
