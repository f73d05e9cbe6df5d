/*
 * Checks the path from a stored chord to its printed parts, its transposition and its piano notes.
 * chordParts yields a MeasureChord that holds the signs to draw beside the plain root, quality and
 * bass, and transposeChord and chordMidiNotes work on that. A KeySpelling, twelve names indexed by
 * pitch class, decides between sharps and flats.
 */
#include "charts/chord_symbols.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include "charts/key_spelling.h"

using namespace tq::charts;
using namespace tq::charts::testing;

namespace {

// Use it only for notes that give parts, as the result is dereferenced unchecked. An empty bass
// leaves over unset instead of storing a bass without a name.
MeasureChord parts(const char* note, const char* modifiers, const char* bass = "") {
  ChartChord c = chord(note, modifiers);
  if (*bass) c.over = ChordBass{bass, ""};
  return *chordParts(c);
}

QString names(const KeySpelling& spelling) {
  QStringList out(spelling.begin(), spelling.end());
  return out.join(u' ');
}

}  // namespace

// Shorthand is swapped for signs only where it is chord notation: the b in "7 (blues)" stays a
// letter. "sus" gains its 4, but "sus2" is left alone.
TEST(ChordDisplay, QualitiesAndEditorialTexts) {
  const struct { const char* modifiers; const char* tail; } cases[] = {
      {"^7", "Δ7"}, {"h7", "ø7"}, {"o7", "°7"}, {"sus", "sus4"}, {"7sus", "7sus4"}, {"sus2", "sus2"},
      {"69", "6/9"}, {"-7b5", "-7♭5"}, {"7#9", "7♯9"}, {"", ""}, {"7 (blues)", "7 (blues)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parts("C", c.modifiers).tail, QString::fromUtf8(c.tail)) << c.modifiers;

  ChartChord alt = chord("G", "7b9");
  alt.editorial = "alt";
  // The editorial text joins the printed tail but stays out of qual, so it cannot alter the
  // harmony that is transposed or played.
  EXPECT_EQ(chordParts(alt)->tail, "7♭9alt");
  EXPECT_EQ(chordParts(alt)->qual, "7b9");
  EXPECT_EQ(cleanQuality("7b9 (opt)"), "7b9");
  EXPECT_EQ(editorialOf(chord("C", "7b9 (opt)"), "7b9"), " (opt)");

  const MeasureChord slash = parts("Bb", "-7", "Ab");
  // The first three values are the printed head, tail and bass; the last three are the plain root,
  // quality and bass.
  EXPECT_EQ(slash, (MeasureChord{"B♭", "-7", "A♭", "Bb", "-7", "Ab"}));
  EXPECT_EQ(fmtChord(chord("F#", "h7")), "F♯ø7");
  ChartChord withBass = chord("Bb", "-7");
  withBass.over = ChordBass{"Ab", ""};
  EXPECT_EQ(fmtChord(withBass), "B♭-7/A♭");
  EXPECT_EQ(fmtChord(chord("n")), "N.C.");
  EXPECT_EQ(*chordParts(chord("n")), (MeasureChord{"N.C.", "", "", "N.C.", "", ""}));
  // These signs sit in the note field without naming a chord, so they give no parts and no text,
  // unlike "n", which prints as N.C.
  for (const char* sign : {" ", "x", "r", "p", "W"}) {
    EXPECT_FALSE(chordParts(chord(sign)).has_value()) << sign;
    EXPECT_EQ(fmtChord(chord(sign)), "") << sign;
  }
  EXPECT_EQ(fmtChord(std::nullopt), "");
}

TEST(PitchClasses, NamesAndAccidentals) {
  // Accidentals move the letter by semitones and wrap at 12: Cb is 0 - 1, so 11, and B# is 11 + 1,
  // so 0. Two accidentals are the limit, and a lower-case letter is no note.
  const struct { const char* name; std::optional<int> pc; } cases[] = {
      {"C", 0}, {"Cb", 11}, {"B#", 0}, {"F##", 7}, {"Ebb", 2}, {"A", 9}, {"H", std::nullopt},
      {"C###", std::nullopt}, {"c", std::nullopt}, {"", std::nullopt}, {"N.C.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(notePc(c.name), c.pc) << c.name;
  EXPECT_EQ(pcName(1, Accidentals::sharp), "C#");
  EXPECT_EQ(pcName(-2, Accidentals::flat), "Bb");
}

TEST(KeySpellings, ScaleAndChromaticNames) {
  // Names run upwards from pitch class 0. Keys can rename white keys as well: F# has E# at 5 and
  // Gb has Cb at 11. Text that is not a key, such as "waltz" or "Bb7", gets the row of sharps.
  const struct { const char* key; const char* names; } cases[] = {
      {"C", "C Db D Eb E F F# G Ab A Bb B"},
      {"G", "C C# D Eb E F F# G Ab A Bb B"},
      {"A-", "C C# D D# E F F# G G# A Bb B"},
      {"F#", "C C# D D# E E# F# G G# A A# B"},
      {"Gb", "C Db D Eb E F Gb G Ab A Bb Cb"},
      {"Db", "C Db D Eb E F Gb G Ab A Bb B"},
      {"waltz", "C C# D D# E F F# G G# A A# B"},
      {"Bb7", "C C# D D# E F F# G G# A A# B"},
  };
  for (const auto& c : cases) EXPECT_EQ(names(rootSpelling(c.key)), c.names) << c.key;
  // 17 wraps to 5, which F# calls E#.
  EXPECT_EQ(spellPc(17, rootSpelling("F#")), "E#");
}

TEST(KeySpellings, WhichKeysPreferFlats) {
  for (const char* key : {"F", "Bb", "Cb", "Ab", "D-", "Eb-", "C-", " G- "}) EXPECT_TRUE(keyPrefersFlat(key)) << key;
  // C is not a flat key here although its row above uses Db, Eb, Ab and Bb, so the two answers
  // must not be derived from each other. Text after the minor sign, as in "Bb-x", makes the key
  // unknown.
  for (const char* key : {"C", "", "G", "E", "A-", "F#-", "Bb-x", "H"}) EXPECT_FALSE(keyPrefersFlat(key)) << key;
}

TEST(Transposition, KeysAndChords) {
  // Major and minor choose names separately: six semitones above C is Gb, but above C- it is F#-.
  // Unreadable keys count as C, so "nonsense" plus 2 is D. For G, 7 - 19 = -12, which wraps to C.
  const struct { const char* key; int by; const char* out; } keys[] = {
      {"A-", 1, "Bb-"}, {"C", 6, "Gb"}, {"", 0, "C"}, {"Cb", 0, "B"}, {"C", 1, "Db"}, {"C", 4, "E"},
      {"C-", 1, "C#-"}, {"C-", 6, "F#-"}, {"E-", -1, "Eb-"}, {"nonsense", 2, "D"}, {"G", -19, "C"},
  };
  for (const auto& c : keys) EXPECT_EQ(transposeKey(c.key, c.by), c.out) << c.key << " " << c.by;

  const MeasureChord slash = parts("Bb", "-7", "Ab");
  const MeasureChord up = transposeChord(slash, 2, rootSpelling(transposeKey("Bb", 2)));
  EXPECT_EQ(up, (MeasureChord{"C", "-7", "B♭", "C", "-7", "Bb"}));
  const MeasureChord sharpKey = transposeChord(parts("E", "7"), 2, rootSpelling("E"));
  EXPECT_EQ(sharpKey.head, "F♯");
  // A shift of 0 returns the chord untouched, whereas transposeKey respells Cb as B even at 0.
  EXPECT_EQ(transposeChord(slash, 0, rootSpelling("D")), slash);
  const MeasureChord none = *chordParts(chord("n"));
  EXPECT_EQ(transposeChord(none, 3, rootSpelling("C")), none);
}

TEST(Voicings, PianoNotesOfChords) {
  // The bass comes first, between 40 and 51 in these rows, and the other notes lie from 60 to 71
  // in chord order, not by pitch. The upper part holds at most four notes, so a fifth one pushes
  // out the root: G7b9 gives 71, 62, 65, 68 over 43. Dropping the tension brings the root 67 back.
  // A slash bass replaces the low root only.
  const struct { const char* note; const char* modifiers; const char* bass; Tensions tensions; std::vector<int> notes; } cases[] = {
      {"C", "^7", "", Tensions::keep, {48, 60, 64, 67, 71}},
      {"D", "-7", "", Tensions::keep, {50, 62, 65, 69, 60}},
      {"G", "7b9", "", Tensions::keep, {43, 71, 62, 65, 68}},
      {"G", "7b9", "", Tensions::drop, {43, 67, 71, 62, 65}},
      {"C", "", "", Tensions::keep, {48, 60, 64, 67}},
      {"C", "", "E", Tensions::keep, {40, 60, 64, 67}},
      {"C", "69", "", Tensions::keep, {48, 64, 67, 69, 62}},
      {"C", "7sus", "", Tensions::keep, {48, 60, 65, 67, 70}},
      {"C", "sus2", "", Tensions::keep, {48, 60, 62, 67}},
      {"B", "h7", "", Tensions::keep, {47, 71, 62, 65, 69}},
      {"B", "o7", "", Tensions::keep, {47, 71, 62, 65, 68}},
      {"C", "+", "", Tensions::keep, {48, 60, 64, 68}},
      {"C", "add9", "", Tensions::keep, {48, 60, 64, 67, 62}},
      {"F", "7#11", "", Tensions::keep, {41, 69, 60, 63, 71}},
      {"C", "13", "", Tensions::keep, {48, 64, 67, 70, 69}},
      {"A", "-6", "", Tensions::keep, {45, 69, 60, 64, 66}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chordMidiNotes(parts(c.note, c.modifiers, c.bass), c.tensions), c.notes) << c.note << c.modifiers;
  }
  EXPECT_TRUE(chordMidiNotes(*chordParts(chord("n"))).empty());
}
