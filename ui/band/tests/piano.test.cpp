/*
 * Tests the piano from single voicings up to whole arrangements. compVoicingForChord picks notes
 * for a chord using a random stream and a CompState carried from chord to chord; pianoStep places
 * hits in a bar and appends them as events, with a PianoState remembering what still sounds from
 * the bar before. Since voicings are drawn, the tests run many fixed seeds and check either a
 * share or rules that must hold each time. The last test goes through arrange, where neighbouring
 * bars must agree.
 */
#include "band/piano.h"

#include <gtest/gtest.h>

#include <set>

#include "band/arranger.h"
#include "band_fixtures.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"

using namespace tq::band;

namespace {

using fixtures::chordOf;

std::set<int> degreesOf(const Voicing& v) { return {v.degrees.begin(), v.degrees.end()}; }

// The bar holds plain pointers to the chord entries, so the caller has to keep those alive while
// the bar is in use.
PianoBar barWith(const std::vector<const ChordEntry*>& entries, const char* meter = "4/4") {
  PianoBar bar;
  bar.meter = tq::charts::barMeterOf(meter, std::nullopt);
  bar.entries = entries;
  bar.sectionStart = true;
  return bar;
}

}  // namespace

TEST(PianoVoicing, DominantsBeforeAMinorChordAreAlteredThreeTimesInFour) {
  const MeasureChord g7 = chordOf("G", "7");
  const MeasureChord cm7 = chordOf("C", "-7");
  const MeasureChord cmaj = chordOf("C", "^7");
  const auto alteredShare = [&](const MeasureChord& next) {
    int altered = 0;
    // Each seed gets a fresh stream and a fresh state, which makes the 600 voicings independent of
    // one another. The seeds are fixed, so the measured share is the same on every run and the
    // tolerances cannot fail by chance.
    for (std::uint32_t seed = 0; seed < 600; ++seed) {
      Mulberry32 stream(seed);
      CompState state;
      VoicingOptions o;
      o.next = &next;
      const Voicing v = compVoicingForChord(g7, CompFamily::jazz, state, [&] { return stream(); }, o);
      const std::set<int> d = degreesOf(v);
      if (d.count(8) || d.count(1)) ++altered;  // the flat thirteenth or the flat ninth
    }
    return altered / 600.0;
  };
  EXPECT_NEAR(alteredShare(cm7), 0.75, 0.06);
  EXPECT_NEAR(alteredShare(cmaj), 0.2, 0.05);
}

TEST(PianoVoicing, PlainChordsKeepToTheirTonesAndEveryVoicingFitsTheHands) {
  const MeasureChord c7 = chordOf("C", "7");
  const MeasureChord next = chordOf("F");
  for (std::uint32_t seed = 0; seed < 100; ++seed) {
    Mulberry32 stream(seed);
    CompState state;
    VoicingOptions o;
    o.plain = true;
    o.next = &next;
    const Voicing v = compVoicingForChord(c7, CompFamily::jazz, state, [&] { return stream(); }, o);
    for (int d : v.degrees) EXPECT_TRUE(d == 0 || d == 4 || d == 7 || d == 10) << d;
  }
  // Through a whole chorus of changes, in every family and role.
  const char* qualities[] = {"", "7", "-7", "^7", "h7", "o7", "7sus", "-6", "7alt", "^7#11", "6", "sus2", "7b9", "13"};
  for (CompFamily family : {CompFamily::jazz, CompFamily::pop})
    for (CompRole role : {CompRole::jazz, CompRole::groove, CompRole::pad}) {
      Mulberry32 stream(7);
      // Stream and state are shared by the whole row of qualities, so a voicing is chosen with
      // whatever the chords before it left behind, as in real playing.
      CompState state;
      int k = 0;
      for (const char* q : qualities) {
        const MeasureChord c = chordOf(k % 3 == 0 ? "Bb" : (k % 3 == 1 ? "E" : "F#"), q, k % 5 == 0 ? "D" : "");
        ++k;
        VoicingOptions o;
        o.role = role;
        // 2 is the pitch class of D, the one slash bass used in this loop. It falls on the first,
        // sixth and eleventh chords, for example Bb over D.
        o.slashPc = c.bassNote.isEmpty() ? std::nullopt : std::optional(2);
        const Voicing v = compVoicingForChord(c, family, state, [&] { return stream(); }, o);
        ASSERT_GE(v.notes.size(), 2u) << q;
        EXPECT_TRUE(std::is_sorted(v.notes.begin(), v.notes.end()));
        EXPECT_LE(v.notes.back() - v.notes.front(), 24) << q;
        EXPECT_GE(v.notes.front(), COMP_LO) << q;
        EXPECT_LE(v.notes.back(), COMP_HI) << q;
      }
    }
  // A bar without harmony must give no notes. Dereferencing the unique_ptr provides a modifiable
  // state that lives until the call is done.
  EXPECT_TRUE(compVoicingForChord(chordOf("N.C."), CompFamily::jazz, *std::make_unique<CompState>(), [] { return 0.5; }, {}).notes.empty());
}

TEST(PianoVoicing, WrittenAlterationsAndSlashBassesAreHeard) {
  // Pitch classes above the root every voicing over many draws must hold (one of each set) and
  // must never hold; with extensions off ("play the chords as written") and on.
  const struct {
    const char* root;
    const char* qual;
    const char* bass;
    bool plain;
    // One member of a set is enough, but each set must be met: for C7alt, {1, 3} accepts either
    // altered ninth and {8, 6} either altered fifth. A over C# asks for the root and fifth alone,
    // since the third is already in the bass.
    std::vector<std::set<int>> needs;
    std::set<int> never;
  } cases[] = {
      {"D", "7b13", "", true, {{8}, {4}, {10}}, {7, 9}},
      {"G", "7b9", "", true, {{1}, {4}, {10}}, {2}},
      {"G", "7#9", "", true, {{3}, {4}, {10}}, {2}},
      {"C", "7alt", "", true, {{1, 3}, {8, 6}, {4}, {10}}, {7, 2, 9}},
      {"C", "7", "", true, {{4}, {10}}, {1, 2, 3, 6, 8, 9}},
      {"F", "-7b5", "", false, {{6}, {3}, {10}}, {7}},
      {"F", "-7b5", "", true, {{6}, {3}}, {7}},
      {"G", "7b13sus", "", false, {{5}, {10}}, {4, 9}},
      {"A", "", "C#", false, {{0}, {7}}, {}},
      {"A", "", "C#", true, {{0}, {7}}, {}},
      {"D", "7b13", "", false, {{8}, {4}, {10}}, {9}},
  };
  for (const auto& c : cases) {
    const MeasureChord chord = chordOf(c.root, c.qual, c.bass);
    const int root = *tq::charts::notePc(c.root);
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
      Mulberry32 stream(seed);
      CompState state;
      VoicingOptions o;
      o.plain = c.plain;
      if (*c.bass) o.slashPc = tq::charts::notePc(c.bass);
      const Voicing v = compVoicingForChord(chord, CompFamily::jazz, state, [&] { return stream(); }, o);
      std::set<int> pcs;
      // Gives the distance above the root within an octave: note 60 over G (7) is 53, and 53 % 12
      // = 5, a fourth. Adding 12 keeps the result from going negative for a note number below the
      // root.
      for (int n : v.notes) pcs.insert(((n - root) % 12 + 12) % 12);
      for (const std::set<int>& need : c.needs)
        EXPECT_TRUE(std::any_of(need.begin(), need.end(), [&](int d) { return pcs.count(d); }))
            << c.root << c.qual << "/" << c.bass << (c.plain ? " plain" : "") << " seed " << seed << " lacks " << *need.begin();
      for (int d : c.never)
        EXPECT_FALSE(pcs.count(d)) << c.root << c.qual << (c.plain ? " plain" : "") << " seed " << seed << " holds " << d;
      // Stops at the first bad seed, so one broken rule doesn't print up to 200 similar failures.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(PianoVoicing, AccentsAndHitVelocities) {
  EXPECT_EQ(compAccentPoints(CompAccent::swing, 0.5, 80), 7);
  EXPECT_EQ(compAccentPoints(CompAccent::clave, 2.5, 80), 8);
  EXPECT_EQ(compAccentPoints(CompAccent::sixteenth, 4.25, 80), 4);  // the next bar's second sixteenth
  // Beat 0.1 is no accented place, so it earns nothing. The next check keeps the accented beat 0.5
  // but lowers the last argument from 80 to 50, and the accent disappears as well.
  EXPECT_EQ(compAccentPoints(CompAccent::swing, 0.1, 80), 0);
  EXPECT_EQ(compAccentPoints(CompAccent::swing, 0.5, 50), 0);
  EXPECT_EQ(compAccentPoints(CompAccent::none, 0.5, 80), 0);
  // The lowest note goes 5 below the given velocity and the top one 6 above. A lone note is raised
  // like a top note, and from 124 that stops at the limit of 127.
  EXPECT_EQ(hitVelocities({60, 64, 67}, 80), (std::vector<int>{75, 80, 86}));
  EXPECT_EQ(hitVelocities({60}, 124), (std::vector<int>{127}));
}

TEST(PianoComping, DenseBarsAndTheSkank) {
  resetRegistry();
  const ChordEntry a{0, chordOf("C"), 0, 1, nullptr}, b{0, chordOf("D", "-"), 1, 1, nullptr}, c{0, chordOf("E", "-"), 2, 1, nullptr},
      d{0, chordOf("F"), 3, 1, nullptr};
  PianoState state;
  std::vector<ArrangerEvent> out;
  pianoStep(*styleById("pop"), barWith({&a, &b, &c, &d}), [] { return 0.5; }, state, out);
  // A chord adds several events at the same beat, so sets reduce them to the distinct starts and
  // ids. Four chords of one beat each must give a hit on every beat.
  std::set<double> starts;
  std::set<QString> ids;
  for (const ArrangerEvent& e : out) starts.insert(e.beatFrac), ids.insert(e.patternId);
  EXPECT_EQ(starts, (std::set<double>{0, 1, 2, 3}));
  EXPECT_EQ(ids, (std::set<QString>{"dense1", "dense2", "dense3", "dense4"}));
  // The previous bar's last hit already sustains C into this one: no hit on it again.
  PianoState carried;
  carried.carried = a.chord;
  carried.carriedReachesEnd = true;
  // pianoStep appends to the list, so the earlier bar's events have to go before the next check.
  out.clear();
  pianoStep(*styleById("pop"), barWith({&a, &b, &c, &d}), [] { return 0.5; }, carried, out);
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const ArrangerEvent& e) { return e.beatFrac == 0; }));

  const ChordEntry whole{0, chordOf("G"), 0, 4, nullptr};
  PianoState reggae;
  out.clear();
  pianoStep(*styleById("reggae"), barWith({&whole}), [] { return 0.5; }, reggae, out);
  starts.clear();
  for (const ArrangerEvent& e : out) {
    starts.insert(e.beatFrac);
    EXPECT_EQ(e.durBeats, 0.25);
  }
  EXPECT_EQ(starts, (std::set<double>{1, 3}));
}

TEST(PianoComping, PoolsPadsAndOddMeters) {
  resetRegistry();
  const auto pop = compCellsFor("pop", PatternSlot::A, tq::charts::barMeterOf("4/4", std::nullopt), CompRole::pad, PadShape::blocks13);
  ASSERT_FALSE(pop.empty());
  EXPECT_EQ(pop.back().id, "pad:blocks13");
  EXPECT_EQ(pop.back().weight, 70);
  const auto seven = compCellsFor("swing", PatternSlot::A, tq::charts::barMeterOf("7/8", tq::charts::Grouping{2, 2, 3}), CompRole::jazz, PadShape::none);
  ASSERT_FALSE(seven.empty());
  EXPECT_TRUE(seven.front().id.endsWith("@2+2+3")) << seven.front().id.toStdString();
  // 7/8 lasts 3.5 quarters; an onset at or after that would belong to the next bar.
  for (const CompCell& cell : seven)
    for (const CompOnset& o : cell.onsets) EXPECT_LT(o.t, 3.5);
  const auto triplets = compCellsFor("rock128", PatternSlot::A, tq::charts::barMeterOf("4/4", std::nullopt), CompRole::pad, PadShape::triplets);
  ASSERT_FALSE(triplets.empty());
  // Three onsets for each of the four quarters make 12.
  EXPECT_EQ(triplets.back().onsets.size(), 12u);
}

TEST(PianoComping, SwingAnticipatesAndTheNextBarLeavesItsDownbeat) {
  resetRegistry();
  const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("[D-7 |G7 |C^7 |A7 |D-7 |G7 |E-7 A7 |D-7 G7 Z"));
  int anticipations = 0;
  for (int seed = 0; seed < 40; ++seed) {
    const Arrangement a = arrange(measures, {.style = "swing", .seed = QString::number(seed)});
    EXPECT_TRUE(a.warnings.isEmpty());
    for (const ArrangerEvent& e : a.events) {
      if (e.inst != Instrument::piano || !e.patternId.endsWith("~ant")) continue;
      ++anticipations;
      // An anticipated chord has to ring at least to the barline, because the next bar then has no
      // piano hit on its downbeat. A chord that stopped short would leave a hole there. The small
      // tolerance absorbs rounding in the sum.
      EXPECT_GE(e.beatFrac + e.durBeats, a.timeline.bars[static_cast<size_t>(e.bar)].beats - 1e-9);
      EXPECT_TRUE(std::none_of(a.events.begin(), a.events.end(), [&](const ArrangerEvent& n) {
        return n.inst == Instrument::piano && n.bar == e.bar + 1 && n.beatFrac == 0;
      })) << "bar " << e.bar + 1;
    }
  }
  // Without this, the checks in the loop would pass even if no seed produced an anticipation.
  EXPECT_GT(anticipations, 0);
}
