/*
 * Checks the bass from its smallest parts up to whole arrangements. Chord qualities are read into
 * semitones, pattern notes are mapped onto chords and folded into the instrument's range, and then
 * lines are produced by registered patterns, by figures for odd meters and by the walking bass.
 * The low-level tests compare exact pitches. Walking lines depend on random draws, so they are
 * mostly tested over many seeds for rules that must hold whatever was drawn. Patterns are written
 * as if over C with 36 as the root, and the registry they go into is shared, so tests that arrange
 * or register reset it first.
 */
#include "band/bass.h"

#include <gtest/gtest.h>

#include "band/arranger.h"
#include "band_fixtures.h"

#include <map>
#include <set>
#include "charts/ireal_music.h"
#include "charts/measures.h"

using namespace tq::band;

namespace {

using fixtures::chordOf;

// Slot A, with the variant and weight left at 1, so a pattern registered in an emptied registry
// has no rival.
ArrangerPattern bassPattern(const char* style, double len, std::vector<NoteEvent> events) {
  return fixtures::patternOf(style, Instrument::bass, PatternSlot::A, len, std::move(events));
}

// A negative bar means the notes of the whole arrangement.
std::vector<int> notesOf(const std::vector<ArrangerEvent>& events, int bar = -1) {
  std::vector<int> out;
  for (const ArrangerEvent& e : events)
    if (e.inst == Instrument::bass && (bar < 0 || e.bar == bar)) out.push_back(e.note);
  return out;
}

}  // namespace

// The seventh is filled in even where the chord has none, 10 for a plain triad, and hasSeventh
// says whether it may be used. Without it the fourth chord tone is the sixth: "" gives 0, 4, 7, 9.
// A plain minor chord counts as having its seventh, "-6" and "-add9" do not.
TEST(BassQuality, ReadsChartQualities) {
  const struct {
    const char* qual;
    int third, fifth, seventh;
    bool hasSeventh;
    std::vector<int> tones;
  } cases[] = {
      {"", 4, 7, 10, false, {0, 4, 7, 9}},     {"7", 4, 7, 10, true, {0, 4, 7, 10}},
      {"-", 3, 7, 10, true, {0, 3, 7, 10}},    {"-6", 3, 7, 10, false, {0, 3, 7, 9}},
      {"^7", 4, 7, 11, true, {0, 4, 7, 11}},   {"o7", 3, 6, 9, true, {0, 3, 6, 9}},
      {"h7", 3, 6, 10, true, {0, 3, 6, 10}},   {"7b5", 4, 6, 10, true, {0, 4, 6, 10}},
      {"+", 4, 8, 10, false, {0, 4, 8, 9}},    {"7sus", 5, 7, 10, true, {0, 5, 7, 10}},
      {"sus2", 2, 7, 10, false, {0, 2, 7, 9}}, {"13", 4, 7, 10, true, {0, 4, 7, 10}},
      {"-add9", 3, 7, 10, false, {0, 3, 7, 9}}, {"7alt", 4, 7, 10, true, {0, 4, 7, 10}},
  };
  for (const auto& c : cases) {
    const Quality q = parseQuality(c.qual);
    EXPECT_EQ(q.third, c.third) << c.qual;
    EXPECT_EQ(q.fifth, c.fifth) << c.qual;
    EXPECT_EQ(q.seventh, c.seventh) << c.qual;
    EXPECT_EQ(q.hasSeventh, c.hasSeventh) << c.qual;
    EXPECT_EQ(chordToneSemitones(q), c.tones) << c.qual;
  }
  // Only a real sixth chord sets the flag; the 13 is a seventh chord with an extension.
  EXPECT_TRUE(parseQuality("6").sixth);
  EXPECT_FALSE(parseQuality("13").sixth);
  EXPECT_EQ(scaleSemitones(parseQuality("o7")), (std::vector<int>{0, 2, 3, 5, 6, 8, 9}));
  EXPECT_EQ(degreeSemitone(parseQuality(""), 10), 9);  // no seventh: the sixth
  EXPECT_EQ(degreeSemitone(parseQuality("^7"), 11), 11);
  EXPECT_EQ(degreeSemitone(parseQuality("-7"), 2), 2);
}

TEST(BassNotes, PatternNotesFollowTheChordAndTheSlashBass) {
  // The roots lie within one octave from G at 31 up to F# at 42, so G goes below C's 36 and F#
  // above it.
  EXPECT_EQ(bassRootPitch(0), 36);
  EXPECT_EQ(bassRootPitch(7), 31);
  EXPECT_EQ(bassRootPitch(6), 42);
  // Notes outside the range move by whole octaves, which keeps their pitch class: 20 becomes 32
  // and 60 becomes 48.
  EXPECT_EQ(foldIntoRange(20), 32);
  EXPECT_EQ(foldIntoRange(60), 48);
  EXPECT_EQ(fitRange(0, 41), 36);

  const std::vector<NoteEvent> line{{0, 1, 36, 90}, {1, 1, 43, 90}, {2, 1, 40, 90}, {3, 1, 35, 90}};
  const int base = bassPatternBaseOctave(line);
  // Octaves are counted from 60, so a line around 36 has base -2. The span is how far it rises
  // above its root: 43 - 36 = 7.
  EXPECT_EQ(base, -2);
  EXPECT_EQ(bassPatternSpan(line, base), 7);
  const MeasureChord slash = chordOf("C", "", "E");
  const MeasureChord next = chordOf("F");
  // The mapping holds pointers to the chords, so they must live as long as it is used; the test
  // swaps the chord in place below.
  BassMapping m{&slash, &next, base, bassPatternSpan(line, base), BASS_HI};
  EXPECT_EQ(bassNoteForEvent(line[0], m), 40);  // E on the root degree
  EXPECT_EQ(bassNoteForEvent(line[1], m), 43);  // the fifth counted from C
  // 35 is a semitone under the pattern's root and is read against the next chord: F is 41, so it
  // becomes 40, whatever the current chord.
  EXPECT_EQ(bassNoteForEvent(line[3], m), 40);  // a leading tone into F
  const MeasureChord minor = chordOf("A", "-7");
  m.chord = &minor;
  // The pattern's 40 is a major third over C. The degree is kept and the chord's own third used: A
  // is 33, plus 3 gives 36.
  EXPECT_EQ(bassNoteForEvent(line[2], m), 36);  // A's minor third, C
  const MeasureChord none = chordOf("N.C.");
  m.chord = &none;
  // Without a chord there is no note at all, so callers have to handle an empty result.
  EXPECT_FALSE(bassNoteForEvent(line[0], m));
}

TEST(BassNotes, EveryStyleKeepsItsRangeAndLengths) {
  resetRegistry();
  EXPECT_EQ(bassFeelFor("rnb_classic").hiCap, 41);
  EXPECT_EQ(bassFeelFor("pop").b.id, "pop8B");
  EXPECT_DOUBLE_EQ(bassFeelFor("pop").b.maxBeats, 0.6325);
  EXPECT_DOUBLE_EQ(bassFeelFor("pop").b.legato, 0.93);
  EXPECT_DOUBLE_EQ(bassFeelFor("bossa").b.legato, 0.99);
  EXPECT_DOUBLE_EQ(bassFeelFor("polka").a.maxBeats, 2);
  // Roots from both ends of the octave, B, E and F#, push the lines toward the limits of the
  // range.
  const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("[B7 |E-7 A7 |D^7 |F#h7 B7b9 Z"));
  for (const Style& s : STYLES()) {
    const Arrangement a = arrange(measures, {.style = s.id, .seed = "range"});
    for (const ArrangerEvent& e : a.events) {
      if (e.inst != Instrument::bass) continue;
      EXPECT_GE(e.note, BASS_LO) << s.id;
      // The upper limit is the style's own cap, which can be lower than the general one, such as
      // 41 for rnb_classic.
      EXPECT_LE(e.note, bassFeelFor(s.id).hiCap) << s.id;
      // However short the articulation, a note keeps a length above zero.
      EXPECT_GE(e.durBeats, 0.05) << s.id;
    }
  }
}

TEST(BassNotes, TheShufflePlaysItsEighthLineAsQuartersInTwoHalves) {
  resetRegistry(false);
  registerPattern(bassPattern("shuffle", 4, {{0, 0.45, 36, 96}, {0.5, 0.45, 40, 90}, {1, 0.45, 43, 92}, {1.5, 0.45, 45, 90},
                                            {2, 0.45, 46, 94}, {2.5, 0.45, 45, 90}, {3, 0.45, 43, 92}, {3.5, 0.45, 40, 90}}));
  const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("[C7 |C7 |F7 Z"));
  const Arrangement a = arrange(measures, {.style = "shuffle", .seed = "s"});
  // The first bar takes the first four eighths as quarters. The second bar on the same chord
  // starts on the root again and goes on with the pattern's second half: 46, 45, 43.
  EXPECT_EQ(notesOf(a.events, 0), (std::vector<int>{36, 40, 43, 45}));
  EXPECT_EQ(notesOf(a.events, 1), (std::vector<int>{36, 46, 45, 43}));
  // A new chord starts over, an octave down so that its line stays under the cap.
  EXPECT_EQ(notesOf(a.events, 2), (std::vector<int>{29, 33, 36, 38}));
}

TEST(BassNotes, OddMetersPlayAFigureOnTheGroups) {
  resetRegistry();
  const auto grammar = bassGrammarFor("bossa", PatternSlot::A);
  ASSERT_TRUE(grammar);
  EXPECT_DOUBLE_EQ(grammar->density, 1);
  EXPECT_EQ(grammar->velHead, 98);
  EXPECT_FALSE(grammar->headless);
  // The grouping 3 + 2 puts the group heads on beats 0 and 3. The figure adds beat 2, which leads
  // into the second group.
  const tq::charts::BarMeter fiveFour = tq::charts::barMeterOf("5/4", tq::charts::Grouping{3, 2});
  ASSERT_TRUE(meterNeedsBassGrammar(fiveFour));
  const auto figure = meterBassFigure(fiveFour, 0, 5, *grammar, true);
  std::vector<double> at;
  for (const NoteEvent& e : figure) at.push_back(e.t);
  EXPECT_EQ(at, (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(figure[0].vel, 98);
  EXPECT_EQ(figure[1].vel, grammar->velInner);
  // The first head is loudest, the note between the groups softest, and the second head takes the
  // rounded mean of the two.
  EXPECT_EQ(figure[2].vel, static_cast<int>(std::lround((98 + grammar->velInner) / 2.0)));
  // The last note fills the bar to its end: 5 - 3 = 2 beats.
  EXPECT_EQ(figure.back().dur, 2);
  // A dense grammar walks the pulse; the last point, not on a group, leads into the next chord.
  BassGrammar dense = *grammar;
  dense.density = 2;
  dense.headless = true;
  const auto busy = meterBassFigure(fiveFour, 0, 5, dense, true);
  // A headless grammar leaves the downbeat free, so the first note comes half a beat in.
  EXPECT_EQ(busy.front().t, 0.5);
  EXPECT_EQ(busy.back().note, 35);
  // Without a lead into the next chord the last point falls back to 43, the fifth above 36,
  // instead of the leading tone 35.
  EXPECT_EQ(meterBassFigure(fiveFour, 0, 5, dense, false).back().note, 43);
  EXPECT_EQ(bassTierFor(0.69), BassTier::heads);
  EXPECT_EQ(bassTierFor(1.49), BassTier::groups);
}

TEST(BassNotes, ANoteThatWouldRingOverTheNextChordStopsAtIt) {
  resetRegistry(false);
  registerPattern(bassPattern("latin", 2, {{0, 4, 36, 96}}));
  const ChordEntry c{0, chordOf("C"), 0, 2, nullptr};
  // The second chord is silent but still marks an end: the note from the 2-beat C must not ring
  // into it, although it is written 4 beats long.
  const ChordEntry nc{0, chordOf("N.C."), 2, 2, nullptr};
  const BassBar bar{0, tq::charts::barMeterOf("4/4", std::nullopt), PatternSlot::A, {&c, &nc}};
  PatternBassState state;
  std::vector<ArrangerEvent> out;
  // The random source is fixed at 0.5, so the lengths depend on the pattern and the chords only.
  patternBassStep(*styleById("latin"), bar, [] { return 0.5; }, state, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].durBeats, 2);
  // With one chord in the bar the articulation alone sets the length.
  const BassBar whole{0, bar.meter, PatternSlot::A, {&c}};
  // The output is cleared so that out[0] is the new bar's first note. Here min(3.2, 4 * 0.94) =
  // min(3.2, 3.76) gives 3.2.
  out.clear();
  patternBassStep(*styleById("latin"), whole, [] { return 0.5; }, state, out);
  EXPECT_DOUBLE_EQ(out[0].durBeats, std::min(3.2, 4 * 0.94));
}

TEST(WalkingBass, EveryChorusStartsOnTheRootAndTheLastBeatApproachesTheNextChord) {
  resetRegistry();
  const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("[C7 |F7 |C7 |G7 Z"));
  std::map<int, int> fourthBeats;  // bass note on beat 4 of the C7 bar, by how often
  for (int seed = 0; seed < 200; ++seed) {
    const ChorusPlan plan = planChorus(measures, *styleById("swing"), QString::number(seed), 2, {});
    std::vector<PlannedNote> bass;
    for (const PlannedNote& n : plan.events)
      if (n.inst == Instrument::bass) bass.push_back(n);
    ASSERT_FALSE(bass.empty());
    EXPECT_EQ(bass.front().q, 0);
    EXPECT_EQ(bass.front().note, 36);  // C2, the root, whatever the chorus
    // The two margins are added because both act on the same velocity.
    EXPECT_NEAR(bass.front().vel, 96, 3 + 5);  // with the velocity humanising on top
    for (const PlannedNote& n : bass) {
      EXPECT_GE(n.note, BASS_LO);
      EXPECT_LE(n.note, BASS_HI);
      // Positions are compared exactly because timing shifts are kept in offMs and not in q. The
      // length test leaves out short skip notes, which aren't the approach itself.
      if (n.q == 3 && n.durQ > 0.5) ++fourthBeats[n.note];
    }
  }
  // Into F (root pitch 41): most often G above it, C a fifth above, or E a semitone below.
  int common = 0, all = 0;
  for (const auto& [note, count] : fourthBeats) {
    all += count;
    // The remainder joins the octaves, so a G counts in whichever octave the line reaches it.
    if (note % 12 == 7 || note % 12 == 0 || note % 12 == 4) common += count;
  }
  ASSERT_GT(all, 100);
  // A share and not an exact count: the draws are weighted, so other approaches may occur as long
  // as these three make up more than six tenths.
  EXPECT_GT(common, all * 6 / 10);
}

TEST(WalkingBass, AQuarterWalkFillsEveryBeatAndSkipNotesAreGhosts) {
  resetRegistry();
  const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("[C7 |C7 |F7 |F7 |C7 |C7 |G7 |F7 Z"));
  const Arrangement a = arrange(measures, {.style = "swing", .seed = "walk"});
  std::map<int, std::vector<const ArrangerEvent*>> byBar;
  for (const ArrangerEvent& e : a.events)
    if (e.inst == Instrument::bass) byBar[e.bar].push_back(&e);
  ASSERT_EQ(byBar.size(), 8u);
  for (const auto& [bar, notes] : byBar) {
    std::set<double> beats;
    for (const ArrangerEvent* e : notes) {
      EXPECT_EQ(e->patternId, "walk:four");
      // The fixed length 0.29 tells skip notes from walking quarters. They are soft and sit on the
      // half beat; everything else must land on the four beats.
      if (e->durBeats == 0.29) {
        EXPECT_LE(e->vel, 64 + 5);
        EXPECT_EQ(e->beatFrac - std::floor(e->beatFrac), 0.5);
      } else {
        beats.insert(e->beatFrac);
      }
    }
    EXPECT_EQ(beats, (std::set<double>{0, 1, 2, 3})) << bar;
  }
}

TEST(WalkingBass, StaysInsideTheChordsScaleAndLeadsInByASteps) {
  resetRegistry();
  // The scales a walking line may use over each quality (pitch classes above the root); a note
  // outside its chord's scale must lead by a step (two semitones at most) into the note after it or
  // the one after that (an enclosure).
  const std::map<QString, std::set<int>> scales = {
      {"", {0, 2, 4, 5, 7, 9, 11}},        {"6", {0, 2, 4, 5, 7, 9, 11}},       {"7", {0, 2, 4, 5, 7, 9, 10}},
      {"^7", {0, 2, 4, 5, 7, 9, 11}},      {"-7", {0, 2, 3, 5, 7, 9, 10}},      {"-6", {0, 2, 3, 5, 7, 9}},
      {"-^7", {0, 2, 3, 5, 7, 9, 11}},     {"h7", {0, 1, 2, 3, 5, 6, 8, 10}},   {"-7b5", {0, 1, 2, 3, 5, 6, 8, 10}},
      {"o7", {0, 2, 3, 5, 6, 8, 9, 11}},   {"7b9", {0, 1, 4, 5, 7, 8, 9, 10}},  {"7#9", {0, 1, 3, 4, 5, 7, 8, 9, 10}},
      {"7b13", {0, 2, 4, 5, 7, 8, 10}},    {"7alt", {0, 1, 3, 4, 6, 8, 10}},    {"7sus", {0, 2, 5, 7, 9, 10}},
      {"7b13sus", {0, 2, 5, 7, 8, 10}},
  };
  const char* charts[] = {
      "[C-7 |F7 |Bb^7 |Eb^7 |Ah7 |D7b13 |G-6 |G-6 |C-7 |F7 |Bb^7 |Eb^7 |Ah7 |D7b13 |G-6 |G-6 Z",
      "[Eb-7 Bb7 |Eb-7 Ab7 |Db^7 Gb7 |F-7 E7 |Eb-7 Bb7 |Bb-7 Eb7 |Ab7 Db7 |Gb^7 F7 Z",
      "[F7 |Bb7 |F7 |C-7 F7 |Bb7 |Bo7 |F7 |D7b9 |G-7 |C7alt |F7 D7#9 |G-7 C7 Z",
      "[C-^7 |C-7 |F-7 |Bb7 |Eb^7 |Ah7 |D7alt |G7b9 Z",
      "[Bb^7 G-7 |C-7 F7 |D-7 G7 |C-7 F7 |F-7 Bb7 |Eb^7 Eo7 |D-7 G7 |C-7 F7 Z",
      "[F-7b5 |Bb7b9 |Eb-6 |Eb-6 |A/C# |D-7 |G7b13sus |G7 |C6 |A7#9 |D-7 |G7 Z",
  };
  int notes = 0, outside = 0;
  QStringList faults;
  for (const char* text : charts) {
    const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(text));
    for (int seed = 0; seed < 24; ++seed) {
      const Arrangement a = arrange(measures, {.style = "swing", .seed = QString::number(seed), .chorusCount = 2});
      std::vector<const ArrangerEvent*> bass;
      for (const ArrangerEvent& e : a.events)
        if (e.inst == Instrument::bass) bass.push_back(&e);
      // The last note is left out, since it has no following note to lead into.
      for (size_t i = 0; i + 1 < bass.size(); ++i) {
        const ArrangerEvent& e = *bass[i];
        const tq::charts::CompiledChord* under = nullptr;
        // The last chord starting at or before the note wins; the small allowance keeps a note
        // right on a chord change with the new chord.
        for (const tq::charts::CompiledChord& c : a.timeline.bars[static_cast<size_t>(e.bar)].chords)
          if (c.startBeat <= e.beatFrac + 1e-6) under = &c;
        ASSERT_TRUE(under);
        const auto scale = scales.find(under->chord.qual);
        // A chart with a new quality needs an entry in the table above, or the test stops here.
        ASSERT_NE(scale, scales.end()) << under->chord.qual.toStdString();
        // Counted from the chord's root and not from a slash bass: C# at 37 over A/C# gives (37 -
        // 9) % 12 = 4, the third.
        const int pc = ((e.note - *tq::charts::notePc(under->chord.root)) % 12 + 12) % 12;
        ++notes;
        if (scale->second.count(pc)) continue;
        size_t after = i + 2;  // the note after the next one and its ghost: an enclosure
        while (after < bass.size() && bass[after]->note == bass[i + 1]->note) ++after;
        const bool leads = std::abs(bass[i + 1]->note - e.note) <= 2 || (after < bass.size() && std::abs(bass[after]->note - e.note) <= 2);
        if (leads) continue;
        ++outside;
        // Only the first six faults are described, enough to find the pattern without flooding the
        // log; the total is still counted.
        if (faults.size() < 6)
          faults << QStringLiteral("%1 bar %2 beat %3: %4 over %5%6, then %7").arg(text).arg(e.bar).arg(e.beatFrac).arg(e.note).arg(under->chord.root, under->chord.qual).arg(bass[i + 1]->note);
      }
    }
  }
  // Guards against passing on too few notes: 64 bars, two choruses and 24 seeds should give far
  // more than this.
  ASSERT_GT(notes, 4000);
  EXPECT_EQ(outside, 0) << outside * 100.0 / notes << " % of " << notes << " notes\n" << faults.join(u'\n').toStdString();
}
