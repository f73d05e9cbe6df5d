// The band with its bundled patterns and cells over fifty charts of common song forms in six meters,
// heard as a musician would check it: the bass in its register and on the root of each bar, a walking
// line that moves by chord tones and steps, piano voicings that keep the chord's guide tones, and no
// note left ringing into the next chord.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "band/arranger.h"
#include "band/bass.h"
#include "band/cells.h"
#include "band/patterns.h"
#include "band/styles.h"
#include "built_content.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"

using namespace tq::band;
using tq::charts::MeasureChord;

namespace {

struct Form {
  const char* name;
  const char* music;  // iReal cells, bars split by '|', sections marked
};

// Each form's bars as written; a meter is put in front of it.
const Form kForms[] = {
    {"blues", "*A[F7 |Bb7 |F7 |F7 |Bb7 |Bb7 |F7 |D7 |G-7 |C7 |F7 D7 |G-7 C7 ]"},
    {"jazz blues", "*A[Bb7 |Eb7 |Bb7 |F-7 Bb7 |Eb7 |Eo7 |Bb7/D |G7b9 |C-7 |F7 |Bb7 G7 |C-7 F7 ]"},
    {"minor blues", "*A[C-7 |F-7 |C-7 |C-7 |F-7 |F-7 |C-7 |C-7 |Ab7 |G7alt |C-7 |G7 ]"},
    {"rhythm changes",
     "*A{Bb^7 G-7 |C-7 F7 |D-7 G7 |C-7 F7 |F-7 Bb7 |Eb^7 Ab7 |N1D-7 G7 |C-7 F7 }|N2C-7 F7 |Bb6 ]"
     "*B[D7 |D7 |G7 |G7 |C7 |C7 |F7 |F7 ]"
     "*A[Bb^7 G-7 |C-7 F7 |D-7 G7 |C-7 F7 |F-7 Bb7 |Eb^7 Ab7 |C-7 F7 |Bb6 ]"},
    {"AABA standard",
     "*A{C^7 |A-7 |D-7 |G7 |E-7 |A7b9 |N1D-7 |G7sus G7 }|N2D-7 G7 |C6 ]"
     "*B[G-7 |C7 |F^7 |F-6 |E-7 |A7 |D7 |G7 ]"
     "*A[C^7 |A-7 |D-7 |G7 |E-7 A7 |D-7 G7 |C6 |C6 ]"},
    {"minor AABA",
     "*A{Eh7 |A7b9 |D-6 |D-6 |Gh7 |C7b9 |N1F^7 |Eh7 A7b9 }|N2F^7 |F^7 ]"
     "*B[G-7 |C7 |F^7 |Bb^7 |Eh7 |A7alt |D-^7 |D-7 ]"
     "*A[Eh7 |A7b9 |D-6 |D-6 |Gh7 |C7b9 |F^7 Eh7 |A7b9 ]"},
    {"minor ii-V-i", "*A[D-7 |D-7 |Eh7 |A7b9 |D-^7 |D-7 |Gh7 |C7 |F^7 |Bb^7 |Eh7 |A7alt |D-7 |Bbo7 |Eh7 A7b9 |D-6 ]"},
    {"pop verse and chorus",
     "*A[C |G/B |A- |F |C/E |F |G7sus |G7 ]*B[F |G |E-7 |A- |D-7 |G7 |C |C ]"},
    {"modal", "*A[D-7 |D-7 |D-7 |D-7 |D-7 |D-7 |D-7 |D-7 ]*B[Eb-7 |Eb-7 |Eb-7 |Eb-7 |D-7 |D-7 |D-7 |D-7 ]"},
};

struct Meter {
  const char* annotation;
  const char* sig;
};
const Meter kMeters[] = {{"T44", "4/4"}, {"T34", "3/4"}, {"T54", "5/4"}, {"T68", "6/8"}, {"T78", "7/8"}, {"T12", "12/8"}};

struct Chart {
  std::string name;
  std::vector<tq::charts::ChartMeasure> measures;
  QString meter;
};

// Nine forms in six meters, and the first fifty of them.
std::vector<Chart> musicCharts() {
  std::vector<Chart> out;
  for (const Meter& m : kMeters)
    for (const Form& f : kForms) {
      if (out.size() == 50) return out;
      QString music = QString::fromLatin1(f.music);
      const auto open = std::min(music.indexOf(u'['), music.indexOf(u'{') < 0 ? music.size() : music.indexOf(u'{'));
      music.insert(open + 1, QLatin1String(m.annotation));
      out.push_back({std::string(f.name) + " in " + m.sig,
                     tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(music + QStringLiteral(" Z"))),
                     QLatin1String(m.sig)});
    }
  return out;
}

bool sameHarmony(const MeasureChord& a, const MeasureChord& b) {
  return a.root == b.root && a.qual == b.qual && a.bassNote == b.bassNote;
}

struct TimedChord {
  double start = 0, end = 0;  // quarters from the chorus start
  double harmonyEnd = 0;      // where the next other chord begins
  const MeasureChord* chord = nullptr;
};

std::vector<TimedChord> timedChords(const tq::charts::CompiledChart& timeline) {
  std::vector<TimedChord> out;
  for (const auto& bar : timeline.bars)
    for (const auto& c : bar.chords)
      out.push_back({bar.startBeat + c.startBeat, bar.startBeat + c.startBeat + c.durBeats, 0, &c.chord});
  for (size_t i = out.size(); i-- > 0;) {
    out[i].harmonyEnd = timeline.totalBeats;
    for (size_t j = i + 1; j < out.size(); ++j)
      if (!sameHarmony(*out[j].chord, *out[i].chord)) {
        out[i].harmonyEnd = out[j].start;
        break;
      }
  }
  return out;
}

const TimedChord* chordAt(const std::vector<TimedChord>& chords, double q) {
  for (const TimedChord& c : chords)
    if (q >= c.start - 1e-6 && q < c.end - 1e-6) return &c;
  return chords.empty() ? nullptr : &chords.back();
}

// The tensions a chord symbol names, as semitones over its root: a written b9 is as much the chord's
// as its third.
std::vector<int> writtenTensions(const QString& qual) {
  std::vector<int> out;
  const struct {
    const char* text;
    std::vector<int> semis;
  } marks[] = {{"b9", {1}}, {"#9", {3}}, {"#11", {6}}, {"b5", {6}}, {"b13", {8}}, {"#5", {8}}, {"+", {8}}, {"alt", {1, 3, 6, 8}}};
  for (const auto& m : marks)
    if (qual.contains(QLatin1String(m.text))) out.insert(out.end(), m.semis.begin(), m.semis.end());
  return out;
}

int pcOf(int note) { return ((note % 12) + 12) % 12; }

struct Tally {
  int bars = 0, rootOnOne = 0;
  int walked = 0, walkedOff = 0;
  int voicings = 0, voicingsOff = 0;
  int notes = 0, ringing = 0, outOfRange = 0;
  std::vector<std::string> faults;  // the first few, to show
  void fault(std::string text) {
    if (faults.size() < 8) faults.push_back(std::move(text));
  }
};


// Two choruses of every chart in every style that plays its meter.
void checkStyleOverCharts(const Style& style, const std::vector<Chart>& charts, Tally& t) {
  for (const Chart& chart : charts) {
    if (!styleFitsMeter(QLatin1String(style.id), chart.meter, std::nullopt)) continue;
    ArrangeOptions o;
    o.style = QLatin1String(style.id);
    o.seed = QString::fromStdString(chart.name);
    o.chorusCount = 2;
    const Arrangement a = arrange(chart.measures, o);
    const auto chords = timedChords(a.timeline);
    const auto& bars = a.timeline.bars;
    const auto where = [&](const ArrangerEvent& e) {
      return chart.name + " bar " + std::to_string(e.bar) + " at " + std::to_string(e.beatFrac);
    };

    std::vector<const ArrangerEvent*> bass, walk;
    std::map<std::pair<int, long long>, std::vector<const ArrangerEvent*>> hits;  // piano, by bar and start
    for (const ArrangerEvent& e : a.events) {
      if (e.inst == Instrument::bass) {
        bass.push_back(&e);
        if (e.patternId == u"walk:four") walk.push_back(&e);
        if (e.note < BASS_LO || e.note > BASS_HI) {
          ++t.outOfRange;
          t.fault(where(e) + ": bass " + std::to_string(e.note));
        }
      }
      if (e.inst == Instrument::piano) hits[{e.bar, std::llround(e.beatFrac * 1e6)}].push_back(&e);
      if (e.inst == Instrument::drums) continue;
      const double q = bars[static_cast<size_t>(e.bar)].startBeat + e.beatFrac;
      if (e.patternId.endsWith(QLatin1String(ANTICIPATION_MARK))) continue;  // belongs to the next chord
      ++t.notes;
      const TimedChord* c = chordAt(chords, q);
      if (c && q + e.durBeats > c->harmonyEnd + 1e-6) {
        ++t.ringing;
        t.fault(where(e) + ": " + (e.inst == Instrument::bass ? "bass" : "piano") + " rings past its chord");
      }
    }

    // The root, or the slash bass, on the first beat of every bar with a chord.
    if (style.bass == BassKind::pattern)
      for (const auto& bar : bars) {
        if (bar.chords.empty() || isNoChord(bar.chords.front().chord)) continue;
        ++t.bars;
        const auto want = bassRootPc(bar.chords.front().chord);
        const bool found = std::any_of(bass.begin(), bass.end(), [&](const ArrangerEvent* e) {
          return e->bar == bar.index && e->beatFrac < 1e-6 && want && pcOf(e->note) == *want;
        });
        if (found) ++t.rootOnOne;
        else t.fault(chart.name + " bar " + std::to_string(bar.index) + ": no root on one");
      }

    // A walking note is a chord tone, or a step or half step to the note after it.
    for (size_t i = 0; i + 1 < walk.size(); ++i) {
      const ArrangerEvent& e = *walk[i];
      const double q = bars[static_cast<size_t>(e.bar)].startBeat + e.beatFrac;
      const TimedChord* c = chordAt(chords, q);
      if (!c) continue;
      ++t.walked;
      const Quality quality = parseQuality(c->chord->qual);
      const int root = *harmonyRootPc(*c->chord);
      std::set<int> tones;
      for (int s : chordToneSemitones(quality)) tones.insert((root + s) % 12);
      if (const auto slash = bassRootPc(*c->chord)) tones.insert(*slash);
      for (int s : writtenTensions(c->chord->qual)) tones.insert((root + s) % 12);
      std::set<int> scale;
      for (int s : scaleSemitones(quality)) scale.insert((root + s) % 12);
      const bool chordTone = tones.count(pcOf(e.note)) > 0;
      const bool onTheChord = std::abs(q - c->start) < 1e-6;
      const bool passing = !onTheChord && scale.count(pcOf(e.note)) > 0;
      // A step or half step to the next note, in whatever octave the line takes it; or, before a new
      // chord, its bass's fifth above or below, the dominant approach.
      const int toNext = pcOf(walk[i + 1]->note - e.note);
      const bool step = toNext <= 2 || toNext >= 10;
      const TimedChord* following = chordAt(chords, bars[static_cast<size_t>(walk[i + 1]->bar)].startBeat + walk[i + 1]->beatFrac);
      const bool intoNewChord = following && following != c && !sameHarmony(*following->chord, *c->chord);
      const int toTarget = intoNewChord ? pcOf(*bassRootPc(*following->chord) - e.note) : -1;
      const bool targetApproach = toTarget == 1 || toTarget == 2 || toTarget == 5 || toTarget == 7 || toTarget == 10 || toTarget == 11;
      // Or the first of an enclosure: a step from the note after the next (and its ghost).
      size_t after = i + 2;
      while (after < walk.size() && walk[after]->note == walk[i + 1]->note) ++after;
      const bool enclosing = after < walk.size() && std::abs(walk[after]->note - e.note) <= 2;
      const bool approach = step || targetApproach || enclosing;
      if (!chordTone && !passing && !approach) {
        ++t.walkedOff;
        t.fault(where(e) + ": walks " + std::to_string(e.note) + " to " + std::to_string(walk[i + 1]->note));
      }
    }

    // Every voicing holds the chord's third and its seventh or sixth.
    for (const auto& [at, notes] : hits) {
      const auto& bar = bars[static_cast<size_t>(at.first)];
      const bool anticipated = notes.front()->patternId.endsWith(QLatin1String(ANTICIPATION_MARK));
      const double q = bar.startBeat + notes.front()->beatFrac;
      const TimedChord* c = chordAt(chords, q);
      if (!c) continue;
      const MeasureChord* chord = c->chord;
      if (anticipated) {
        const auto next = std::find_if(chords.begin(), chords.end(), [&](const TimedChord& x) { return x.start >= c->harmonyEnd - 1e-6; });
        if (next == chords.end()) continue;
        chord = next->chord;
      }
      const Quality quality = parseQuality(chord->qual);
      const int root = *harmonyRootPc(*chord);
      std::set<int> pcs;
      for (const ArrangerEvent* e : notes) pcs.insert(pcOf(e->note - root));
      ++t.voicings;
      const bool third = quality.sus || pcs.count(quality.third);
      const bool seventh = quality.sixth ? pcs.count(9) > 0 : !quality.hasSeventh || pcs.count(quality.seventh) > 0;
      if (!third || !seventh) {
        ++t.voicingsOff;
        QStringList held;
        for (int pc : pcs) held << QString::number(pc);
        t.fault(where(*notes.front()) + ": " + (chord->root + chord->qual).toStdString() + " voiced " + held.join(u' ').toStdString());
      }
    }
  }
}

}  // namespace

class BandMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    setArrangerAssetReader(tq::bandcontent::testing::builtAsset);
    resetRegistry();
    resetCells();
    ASSERT_GT(loadBundledPatterns(), 300);
    ASSERT_GT(loadBundledCells(), 500);
  }
  void TearDown() override {
    setArrangerAssetReader({});
    resetRegistry();
    resetCells();
  }
};

TEST_F(BandMusic, FiftyChartsInEveryStyleSoundAsTheStyleIsPlayed) {
  const std::vector<Chart> charts = musicCharts();
  ASSERT_EQ(charts.size(), 50u);
  for (const Chart& c : charts) ASSERT_GE(c.measures.size(), 8u) << c.name;
  for (const Style& style : STYLES()) {
    SCOPED_TRACE(style.id);
    Tally t;
    checkStyleOverCharts(style, charts, t);
    std::string shown;
    for (const auto& f : t.faults) shown += "\n  " + f;
    ASSERT_GT(t.notes, 0);
    EXPECT_EQ(t.ringing, 0) << shown;
    if (style.bass == BassKind::pattern) {
      ASSERT_GT(t.bars, 0);
      EXPECT_GE(t.rootOnOne, 0.9 * t.bars) << t.rootOnOne << " of " << t.bars << shown;
    } else {
      ASSERT_GT(t.walked, 0);
      EXPECT_EQ(t.walkedOff, 0) << t.walkedOff << " of " << t.walked << shown;
    }
    ASSERT_GT(t.voicings, 0);
    EXPECT_EQ(t.voicingsOff, 0) << t.voicingsOff << " of " << t.voicings << shown;
    EXPECT_EQ(t.outOfRange, 0) << shown;
  }
}

TEST_F(BandMusic, SwingSwingsTheSameInEveryQuarterMeter) {
  // The ride's skip note, swung as the arranger sends it at 120 bpm: at the style's ratio of the beat
  // in 3/4 and 5/4 as in 4/4.
  for (const char* styleId : {"swing", "shuffle"}) {
    const Style& style = *styleById(QLatin1String(styleId));
    const double ratio = feelGrid(style, Feel::automatic, 120).ratio;
    for (const Meter& m : {kMeters[0], kMeters[1], kMeters[2]}) {
      QString music = QString::fromLatin1(kForms[0].music);
      music.insert(music.indexOf(u'[') + 1, QLatin1String(m.annotation));
      const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(music + QStringLiteral(" Z")));
      const Arrangement a = arrange(measures, {.style = QLatin1String(styleId), .seed = QStringLiteral("swing"), .chorusCount = 2});
      std::vector<double> skips;
      for (const ArrangerEvent& e : a.events) {
        if (e.inst != Instrument::drums || (e.note != 51 && e.note != 42) || e.patternId.startsWith(u"seam")) continue;
        const double swung = swungBeats(e.beatFrac, ratio, style.swingUnit);
        const double frac = swung - std::floor(swung);
        if (frac > 0.05) skips.push_back(frac);
      }
      ASSERT_GT(skips.size(), 10u) << styleId << " " << m.sig;
      std::sort(skips.begin(), skips.end());
      EXPECT_NEAR(skips[skips.size() / 2], ratio, 0.01) << styleId << " " << m.sig;
    }
  }
}

TEST_F(BandMusic, TheWaltzCompVariesItsFigures) {
  // No one figure of hits in most bars of a 3/4 chart.
  for (const Form& f : {kForms[0], kForms[4], kForms[6]}) {
    QString music = QString::fromLatin1(f.music);
    const auto open = std::min(music.indexOf(u'['), music.indexOf(u'{') < 0 ? music.size() : music.indexOf(u'{'));
    music.insert(open + 1, QStringLiteral("T34"));
    const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(music + QStringLiteral(" Z")));
    std::map<std::set<long long>, int> figures;
    int bars = 0;
    for (int run = 0; run < 12; ++run) {
      const Arrangement a = arrange(measures, {.style = "swing", .seed = QStringLiteral("waltz %1").arg(run / 4), .chorusNumber = 1 + run % 4});
      std::map<int, std::set<long long>> byBar;
      for (const ArrangerEvent& e : a.events)
        if (e.inst == Instrument::piano && !e.patternId.endsWith(QLatin1String(ANTICIPATION_MARK)))
          byBar[e.bar].insert(std::llround(e.beatFrac * 1000));
      for (const auto& [bar, onsets] : byBar) {
        ++figures[onsets];
        ++bars;
      }
    }
    int most = 0;
    for (const auto& [figure, count] : figures) most = std::max(most, count);
    ASSERT_GT(bars, 20) << f.name;
    EXPECT_LE(most, 0.4 * bars) << f.name << ": one figure in " << most << " of " << bars << " bars";
  }
}
