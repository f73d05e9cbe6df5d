#include "engraving/draw.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "notation/read.h"
#include "marks.h"
#include "scores.h"
#include "support/gpif_writer.h"
#include "test_support/qt_app.h"

namespace tq::engraving {
namespace {

using Role = Mark::Role;
using testing::boxOf;
using testing::firstSystem;
using testing::glyphRect;
using testing::inkOf;
using testing::of;

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The demo score names its chords over the tune and over the accompaniment: each name over the beat
// it begins on, clear of every note, stem and fret number of the system.
TEST_F(Engraving, ChordNamesStandOverTheirBeatsClearOfTheNotes) {
  const notation::Score score = notation::testing::ohSusannaDemo();
  LayoutOptions both;
  both.tracks = {0, 1};
  const ScoreLayout layout(score, both);
  const double sp = LayoutOptions{}.staffSpace;
  int named = 0;
  for (const notation::Track& track : score.tracks)
    for (const auto& bar : track.staves[0].bars)
      for (const auto& beat : bar.voices[0].beats) named += !beat.chordName.empty();
  int drawn = 0;
  for (int s = 0; s < static_cast<int>(layout.systems().size()); ++s) {
    const SystemMarks m = engraveSystem(layout, s);
    const auto names = of(m, Role::chordName);
    drawn += static_cast<int>(names.size());
    for (const Mark* name : names) {
      EXPECT_TRUE(name->text == "C" || name->text == "G" || name->text == "F") << name->text.toStdString();
      const QRectF box(name->at.x(), name->at.y() - 0.8 * name->size, 0.7 * name->size, 0.8 * name->size);
      for (const Mark& k : m.marks) {
        QRectF other;
        if (k.role == Role::notehead) other = QRectF(k.at.x(), k.at.y() - 0.5 * sp, 1.2 * sp, sp);
        else if (k.role == Role::stem) other = QRectF(k.line.p1(), k.line.p2()).normalized().adjusted(-0.1, 0, 0.1, 0);
        else if (k.role == Role::tabNumber && k.kind == Mark::Kind::text) other = QRectF(k.at.x(), k.at.y() - k.size, k.size, k.size);
        else continue;
        EXPECT_FALSE(box.intersects(other)) << "system " << s << ", " << name->text.toStdString() << " at " << name->at.x() << ","
                                            << name->at.y();
      }
    }
  }
  EXPECT_EQ(drawn, named);
  // Without chord names the staves keep their old room; with them a row is kept above.
  notation::Score plain = notation::testing::ohSusanna();
  const ScoreLayout before(plain, {});
  for (auto& bar : plain.tracks[0].staves[0].bars) bar.voices[0].beats[0].chordName = "C";
  const ScoreLayout after(plain, {});
  EXPECT_GT(after.systems()[0].staves[0].top, before.systems()[0].staves[0].top);
  EXPECT_LT(before.systems()[0].staves[0].chordLine, 0);
  EXPECT_GE(after.systems()[0].staves[0].chordLine, 0);
}

TEST_F(Engraving, AccidentalsAreSpelledFromTheKeyAndShownOncePerBar) {
  // C#5, C#5, C5, F5 in one bar.
  notation::Score score = testing::quarterScore(1);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  const int keys[] = {73, 73, 72, 77};
  for (std::size_t i = 0; i < 4; ++i) beats[i].notes[0].pitch = keys[i];
  score.masterBars[0].keySignature = 0;
  {
    auto m = of(firstSystem(score), Role::accidental);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->glyph, Glyph::sharp);
    EXPECT_EQ(m[1]->glyph, Glyph::natural);
  }
  score.masterBars[0].keySignature = 2;  // D major: F# and C#
  {
    const SystemMarks marks = firstSystem(score);
    EXPECT_EQ(marks.count(Role::key), 2u);
    auto m = of(marks, Role::accidental);
    ASSERT_EQ(m.size(), 2u);  // C natural, F natural
    EXPECT_EQ(m[0]->glyph, Glyph::natural);
    EXPECT_EQ(m[1]->glyph, Glyph::natural);
  }
  score.masterBars[0].keySignature = -2;  // B flat major: C# is spelled D flat; C and F are in the key
  {
    auto m = of(firstSystem(score), Role::accidental);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->glyph, Glyph::flat);
  }
  // The file's own spelling wins: B#4 instead of C5.
  score.masterBars[0].keySignature = 0;
  beats[2].notes[0].spelling = {6, 1, 4};
  {
    auto m = of(firstSystem(score), Role::accidental);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1]->glyph, Glyph::sharp);
  }
}

// A system is painted into an item of its own height: the accidental of a note high over the staff,
// whose head keeps its stem down, stands in the room kept over it rather than past the system's top.
TEST_F(Engraving, AnAccidentalOverTheStaffStaysWithinItsSystem) {
  struct Case {
    int pitch, step, alter;
  };
  for (const Case c : {Case{94, 6, -1}, Case{92, 4, 1}, Case{89, 3, 0}, Case{90, 3, 1}}) {
    notation::Score s = quarterScore(2);
    s.title.clear();
    for (auto& bar : s.tracks[0].staves[0].bars)
      for (auto& beat : bar.voices[0].beats) beat.notes[0].pitch = c.pitch, beat.notes[0].spelling = {c.step, c.alter, c.pitch / 12 - 1};
    // In G major the plain F shows its natural.
    if (c.alter == 0) s.masterBars[0].keySignature = 1, s.masterBars[1].keySignature = 1;
    const testing::Engraved e(s, {});
    ASSERT_FALSE(of(e.marks, Mark::Role::accidental).empty()) << c.pitch;
    for (const Mark* m : of(e.marks, Mark::Role::accidental)) {
      const QRectF ink = inkOf(*m);
      EXPECT_GE(ink.top(), 0) << c.pitch;
      EXPECT_LE(ink.bottom(), e.system().height) << c.pitch;
    }
  }
}

TEST_F(Engraving, HeadsStemsAndBeamsOfEighthsFollowTheMeter) {
  notation::Score score = testing::quarterScore(1);
  auto& voice = score.tracks[0].staves[0].bars[0].voices[0];
  notation::Beat proto = voice.beats[0];
  voice.beats.clear();
  for (int i = 0; i < 8; ++i) {
    notation::Beat b = proto;
    b.duration = 8;
    b.durationTicks = 480;
    b.startTicks = 480 * i;
    b.notes[0].pitch = 67 + (i % 3);  // G4, G#4/Ab4, A4: stems up
    voice.beats.push_back(b);
  }
  const SystemMarks m = firstSystem(score);
  EXPECT_EQ(m.count(Role::notehead), 8u);
  EXPECT_EQ(m.count(Role::stem), 8u);
  EXPECT_EQ(m.count(Role::beam), 2u);  // two groups of four, one beam each
  EXPECT_EQ(m.count(Role::flag), 0u);
  // Every stem ends on its beam: stems go up from the heads.
  for (const Mark* stem : of(m, Role::stem)) EXPECT_LT(stem->line.p2().y(), stem->line.p1().y());
}

TEST_F(Engraving, DeadGhostAndTabNotesAreDrawnAsTheyArePlayed) {
  notation::Score score = testing::quarterScore(1, 4, true);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  beats[1].notes[0].dead = true;
  beats[2].notes[0].ghost = true;
  beats[3].notes[0].harmonic = notation::Harmonic::natural;  // sounds two octaves up, shown where it is fingered
  beats[3].notes[0].pitch = 72 + 24;
  const SystemMarks m = firstSystem(score);
  const auto heads = of(m, Role::notehead);
  EXPECT_DOUBLE_EQ(heads.front()->at.y(), heads.back()->at.y());
  std::vector<Glyph> glyphs;
  for (const Mark* h : heads) glyphs.push_back(h->glyph);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), Glyph::noteheadXBlack), 1);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), Glyph::parenthesisLeft), 1);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), Glyph::parenthesisRight), 1);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), Glyph::noteheadDiamondBlack), 1);  // the natural harmonic
  std::vector<QString> numbers;
  for (const Mark* t : of(m, Role::tabNumber))
    if (t->kind == Mark::Kind::text) numbers.push_back(t->text);
  EXPECT_EQ(numbers, (std::vector<QString>{QStringLiteral("13"), QStringLiteral("x"), QStringLiteral("(13)"), QStringLiteral("<13>")}));
  EXPECT_EQ(m.count(Role::clef), 2u);  // treble 8vb above, TAB below
  EXPECT_EQ(m.count(Role::stem), 4u);  // on the standard staff only

  LayoutOptions tabOnly;
  tabOnly.display = {StaffDisplay::tab};
  const SystemMarks alone = firstSystem(score, tabOnly);
  EXPECT_EQ(alone.count(Role::notehead), 0u);
  EXPECT_EQ(alone.count(Role::stem), 4u);  // the rhythm moves under the tablature
  EXPECT_EQ(alone.count(Role::clef), 1u);
}

TEST_F(Engraving, BarlinesAreDrawnAsTheFileEndsEachBar) {
  notation::Score score = testing::quarterScore(4);
  score.masterBars[1].end = notation::MasterBar::End::doubleBar;
  score.masterBars[2].end = notation::MasterBar::End::final;
  LayoutOptions o;
  o.barsPerRow = 4;
  const SystemMarks m = firstSystem(score, o);
  auto barlinesOf = [&](int bar) {
    std::vector<double> widths;
    for (const Mark* k : of(m, Role::barline))
      if (k->masterBar == bar) widths.push_back(k->thickness);
    return widths;
  };
  EXPECT_EQ(barlinesOf(0).size(), 1u);
  EXPECT_EQ(barlinesOf(1).size(), 2u);
  ASSERT_EQ(barlinesOf(2).size(), 2u);
  EXPECT_GT(barlinesOf(2)[1], barlinesOf(2)[0]);  // thin, then thick
  EXPECT_EQ(barlinesOf(3).size(), 2u);            // the score's end
}

TEST_F(Engraving, BarlinesVoltasAndDirectionsOfTheStructureSong) {
  const auto read = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "structure.gp5"));
  ASSERT_TRUE(read) << read.reason();
  LayoutOptions o;
  o.width = 2000;
  o.barsPerRow = 12;
  const ScoreLayout layout(*read, o);
  ASSERT_EQ(layout.systems().size(), 1u);
  const SystemMarks m = engraveSystem(layout, 0);
  EXPECT_GE(m.count(Role::volta), 3u);
  EXPECT_GE(m.count(Role::marker), 2u);  // its frame and its text
  EXPECT_GE(m.count(Role::sign), 2u);    // segno and coda
  bool jump = false;
  for (const Mark* t : of(m, Role::jump)) jump = jump || t->text.contains(QStringLiteral("D.S. al Coda"));
  EXPECT_TRUE(jump);
}

// Files other programs wrote: TuxGuitar's Guitar Pro files and MuseScore's MusicXML.
TEST_F(Engraving, FilesOtherProgramsWroteEngraveEverySystemAndPaint) {
  const char* names[] = {"tuxguitar.gp3", "tuxguitar.gp4", "tuxguitar.gp5", "tuxguitar-chord.gp3", "five-ten.gp5",
                         "structure3.mxl", "structure4.mxl", "structure5.mxl"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto read = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / name));
    ASSERT_TRUE(read) << read.reason();
    LayoutOptions o;
    o.width = 1200;
    for (int t = 1; t < static_cast<int>(read->tracks.size()); ++t) o.tracks.push_back(t);
    const ScoreLayout layout(*read, o);
    ASSERT_FALSE(layout.systems().empty());
    std::size_t heads = 0, bars = 0;
    QImage image(1200, 400, QImage::Format_ARGB32_Premultiplied);
    for (const System& s : layout.systems()) {
      const SystemMarks m = engraveSystem(layout, s.index);
      heads += m.count(Role::notehead) + m.count(Role::tabNumber);
      bars += s.bars.size();
      image.fill(Qt::white);
      QPainter painter(&image);
      paintMarks(painter, m);
    }
    EXPECT_EQ(bars, read->masterBars.size());
    EXPECT_GT(heads, 0u);
  }
}

TEST_F(Engraving, OneSystemPaintsTheSameAtAnyScale) {
  const notation::Score score = testing::quarterScore(4);
  LayoutOptions o;
  o.width = 400;
  const ScoreLayout layout(score, o);
  const SystemMarks m = engraveSystem(layout, 0);
  auto inked = [&](double scale) {
    const System& s = layout.systems()[0];
    QImage image(static_cast<int>(s.width * scale) + 1, static_cast<int>(s.height * scale) + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintMarks(painter, m);
    painter.end();
    long dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return static_cast<double>(dark) / (scale * scale);
  };
  const double one = inked(1), three = inked(3);
  EXPECT_GT(one, 100);
  EXPECT_NEAR(three / one, 1.0, 0.35);  // the same ink per unit of area, only finer
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// The chord of a bar's first beat, tied into the second: which way each tie curves and each stem runs.
struct TiedChord {
  std::vector<double> tieBulge;  // the tie's middle less its end, per tie from the top: < 0 curves up
  bool stemUp = false;
};
TiedChord tiedChord(const std::vector<int>& pitches) {
  notation::Score score = testing::quarterScore(1);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  for (int b : {0, 1}) {
    beats[static_cast<std::size_t>(b)].notes.clear();
    for (int key : pitches) {
      notation::Note n;
      n.pitch = key;
      n.tieOrigin = b == 0;
      n.tieDestination = b == 1;
      beats[static_cast<std::size_t>(b)].notes.push_back(n);
    }
  }
  const SystemMarks marks = engraveSystem(ScoreLayout(score, {}), 0);
  TiedChord out;
  std::vector<std::pair<double, double>> ties;  // end y, bulge
  for (const Mark* m : of(marks, Mark::Role::tie)) {
    const QPointF end = m->path.elementAt(0);
    const QRectF box = m->path.boundingRect();
    const double farthest = std::abs(box.top() - end.y()) > std::abs(box.bottom() - end.y()) ? box.top() : box.bottom();
    ties.push_back({end.y(), farthest - end.y()});
  }
  std::sort(ties.begin(), ties.end());
  for (const auto& t : ties) out.tieBulge.push_back(t.second);
  const auto stems = of(marks, Mark::Role::stem);
  if (!stems.empty()) out.stemUp = stems.front()->line.p2().y() < stems.front()->line.p1().y();
  return out;
}

TEST_F(Engraving, TiesCurveAwayFromTheStemAndAChordsTiesNeverCross) {
  struct Case {
    const char* name;
    std::vector<int> pitches;
    bool stemUp;
    std::vector<bool> curvesUp;  // per tie, top first
  } cases[] = {
      {"a note above the middle line", {79}, false, {true}},
      {"a note below it", {64}, true, {false}},
      {"a note on the middle line", {71}, false, {true}},
      {"a chord above the middle line", {72, 76, 79}, false, {true, true, false}},
      {"a chord below it", {60, 64, 67}, true, {true, false, false}},
      {"a chord of four", {65, 69, 72, 76}, false, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    const TiedChord got = tiedChord(c.pitches);
    EXPECT_EQ(got.stemUp, c.stemUp) << c.name;
    ASSERT_EQ(got.tieBulge.size(), c.curvesUp.size()) << c.name;
    for (std::size_t i = 0; i < c.curvesUp.size(); ++i) EXPECT_EQ(got.tieBulge[i] < 0, c.curvesUp[i]) << c.name << ", tie " << i;
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// One bar of eighths or sixteenths at the given keys.
notation::Score runScore(const std::vector<int>& keys, int duration) {
  notation::Score score = testing::quarterScore(1);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  beats.clear();
  const int ticks = notation::kTicksPerQuarter * 4 / duration;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    notation::Beat beat;
    beat.startTicks = static_cast<int>(i) * ticks;
    beat.durationTicks = ticks;
    beat.duration = duration;
    notation::Note n;
    n.pitch = keys[i];
    beat.notes.push_back(n);
    beats.push_back(beat);
  }
  return score;
}

// A beam raised over a higher head in its middle: every stem still ends on the beam, and the beam stays
// inside the room the system keeps for it, at one bar a row as at four.
TEST_F(Engraving, RaisedBeamsMeetEveryStemAndStayInsideTheSystem) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int duration;
  } cases[] = {
      {"eighths over a higher middle", {60, 67, 67, 60, 60, 67, 67, 60}, 8},
      {"sixteenths over a higher middle", {60, 72, 72, 60, 60, 72, 72, 60, 60, 72, 72, 60, 60, 72, 72, 60}, 16},
      {"eighths under a lower middle", {84, 74, 74, 84, 84, 74, 74, 84}, 8},
      {"thirty-seconds high up", std::vector<int>(32, 88), 32},
  };
  for (const Case& c : cases) {
    const notation::Score score = runScore(c.keys, c.duration);
    for (int barsPerRow : {1, 4}) {
      LayoutOptions o;
      o.barsPerRow = barsPerRow;
      o.showTitle = false;
      const ScoreLayout layout(score, o);
      const SystemMarks marks = engraveSystem(layout, 0);
      const double height = layout.systems()[0].height;
      for (const Mark& m : marks.marks) {
        const QRectF box = boxOf(m);
        EXPECT_GE(box.top(), -0.5) << c.name << ": a mark above the system's room, role " << int(m.role);
        EXPECT_LE(box.bottom(), height + 0.5) << c.name << ": a mark below it, role " << int(m.role);
      }
      const auto beams = of(marks, Mark::Role::beam);
      ASSERT_FALSE(beams.empty()) << c.name;
      for (const Mark* stem : of(marks, Mark::Role::stem)) {
        const QPointF tip = stem->line.p2();
        double nearest = 1e9;
        for (const Mark* b : beams) {
          const QRectF r = b->polygon.boundingRect();
          if (tip.x() < r.left() - 0.5 || tip.x() > r.right() + 0.5) continue;
          nearest = std::min(nearest, std::min(std::abs(tip.y() - r.top()), std::abs(tip.y() - r.bottom())));
          if (b->polygon.containsPoint(tip, Qt::OddEvenFill)) nearest = 0;
        }
        EXPECT_LT(nearest, 1.0) << c.name << ": a stem at x " << tip.x() << " stops " << nearest << " px from its beam";
      }
    }
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

notation::Beat quarter(int index, std::optional<int> key) {
  notation::Beat beat;
  beat.startTicks = index * notation::kTicksPerQuarter;
  beat.durationTicks = notation::kTicksPerQuarter;
  beat.duration = 4;
  if (key) {
    notation::Note n;
    n.pitch = *key;
    beat.notes.push_back(n);
  } else {
    beat.rest = true;
  }
  return beat;
}

// Two voices: where one rests, its rest keeps clear of the other's heads, on its own side.
TEST_F(Engraving, ARestInTwoVoicesKeepsClearOfTheOtherVoicesHeads) {
  struct Case {
    const char* name;
    int restingVoice;
    int otherKey;  // the other voice's key under the rest
  } cases[] = {
      {"the upper voice rests over high notes", 0, 76},
      {"the upper voice rests over middle notes", 0, 71},
      {"the lower voice rests under low notes", 1, 62},
      {"the lower voice rests under middle notes", 1, 71},
  };
  for (const Case& c : cases) {
    notation::Score score = testing::quarterScore(1);
    notation::Bar& bar = score.tracks[0].staves[0].bars[0];
    bar.voices.assign(2, notation::Voice{});
    const int restingKey = c.restingVoice == 0 ? 79 : 57;
    for (int i = 0; i < 4; ++i) {
      bar.voices[static_cast<std::size_t>(c.restingVoice)].beats.push_back(
          quarter(i, i == 1 ? std::nullopt : std::optional(restingKey)));
      bar.voices[static_cast<std::size_t>(1 - c.restingVoice)].beats.push_back(quarter(i, c.otherKey));
    }
    LayoutOptions o;
    o.showTitle = false;
    const SystemMarks marks = engraveSystem(ScoreLayout(score, o), 0);
    const auto rests = of(marks, Mark::Role::rest);
    ASSERT_EQ(rests.size(), 1u) << c.name;
    const QRectF rest = glyphRect(*rests[0]);
    for (const Mark* head : of(marks, Mark::Role::notehead)) {
      const QRectF h = glyphRect(*head);
      if (h.right() < rest.left() || h.left() > rest.right()) continue;  // not under the rest
      EXPECT_FALSE(h.intersects(rest)) << c.name << ": the rest covers a head";
      if (c.restingVoice == 0) EXPECT_LE(rest.bottom(), h.top() + 0.5) << c.name << ": the rest is not above";
      else EXPECT_GE(rest.top(), h.bottom() - 0.5) << c.name << ": the rest is not below";
    }
  }
}

// Guitar Pro keeps an empty bar as one empty quarter beat, or (7 and later) as no beat at all: either
// reads as a whole-bar rest, centred.
TEST_F(Engraving, AnEmptyBarShowsAWholeBarRest) {
  for (const bool noBeat : {false, true}) {
    notation::Score score = testing::quarterScore(2);
    auto& beats = score.tracks[0].staves[0].bars[1].voices[0].beats;
    if (noBeat) beats.clear();
    else beats.assign(1, quarter(0, std::nullopt));
    const ScoreLayout layout(score, {});
    const SystemMarks marks = engraveSystem(layout, 0);
    const auto rests = of(marks, Mark::Role::rest);
    ASSERT_EQ(rests.size(), 1u) << noBeat;
    EXPECT_EQ(rests[0]->glyph, Glyph::restWhole) << noBeat;
    const SystemBar& bar = layout.systems()[0].bars[1];
    const double centre = rests[0]->at.x() + MusicFont::bravura().advance(Glyph::restWhole) * 8 / 2;
    EXPECT_NEAR(centre, bar.x + (bar.contentX + bar.width) / 2, 1.0) << noBeat << ": centred in the bar";
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// A time signature written as a sign shows the sign; the same sign asked of another meter keeps the
// numbers, and a change to or from the sign is shown again.
TEST_F(Engraving, CommonAndCutTimeShowTheirSigns) {
  const std::string measure = R"(<note><rest measure="yes"/><duration>4</duration></note></measure>)";
  const std::string xml = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>
<part id="P1">
<measure number="1"><attributes><divisions>1</divisions><key><fifths>0</fifths></key>
<time symbol="common"><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>)") +
                          measure + R"(<measure number="2">)" + measure +
                          R"(<measure number="3"><attributes><time symbol="cut"><beats>2</beats><beat-type>2</beat-type></time></attributes>)" +
                          measure +
                          R"(<measure number="4"><attributes><time symbol="common"><beats>3</beats><beat-type>4</beat-type></time></attributes>)" +
                          R"(<note><rest measure="yes"/><duration>3</duration></note></measure></part></score-partwise>)";
  const auto read = notation::readScore(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
  ASSERT_TRUE(read.ok()) << read.reason();
  using Symbol = notation::MasterBar::TimeSymbol;
  ASSERT_EQ(read->masterBars.size(), 4u);
  EXPECT_EQ(read->masterBars[0].timeSymbol, Symbol::common);
  EXPECT_EQ(read->masterBars[2].timeSymbol, Symbol::cut);
  EXPECT_EQ(read->masterBars[3].timeSymbol, Symbol::numbers) << "a C on 3/4 means nothing";
  LayoutOptions o;
  o.barsPerRow = 4;
  const SystemMarks marks = engraveSystem(ScoreLayout(*read, o), 0);
  std::vector<std::pair<int, Glyph>> shown;
  for (const Mark* m : of(marks, Mark::Role::time)) shown.push_back({m->masterBar, m->glyph});
  const std::vector<std::pair<int, Glyph>> expected = {
      {0, Glyph::timeSigCommon}, {2, Glyph::timeSigCutCommon}, {3, Glyph::timeSig3}, {3, Glyph::timeSig4}};
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// The first system starts at bar 1 and says nothing; every later one names its first bar over the clef,
// above its top staff.
TEST_F(Engraving, EverySystemAfterTheFirstNumbersItsFirstBar) {
  for (const bool pickup : {false, true}) {
    SCOPED_TRACE(pickup ? "after a pickup bar, numbered 0" : "no pickup");
    notation::Score score = testing::quarterScore(9);
    if (pickup) {
      score.masterBars[0].pickupTicks = notation::kTicksPerQuarter;
      score.tracks[0].staves[0].bars[0].voices[0].beats.resize(1);
    }
    LayoutOptions o;
    o.barsPerRow = 4;
    const ScoreLayout layout(score, o);
    ASSERT_EQ(layout.systems().size(), 3u);
    const QStringList expected = pickup ? QStringList{"", "4", "8"} : QStringList{"", "5", "9"};
    for (int s = 0; s < 3; ++s) {
      const SystemMarks marks = engraveSystem(layout, s);
      const auto numbers = of(marks, Mark::Role::barNumber);
      if (expected[s].isEmpty()) {
        EXPECT_TRUE(numbers.empty()) << s;
        continue;
      }
      ASSERT_EQ(numbers.size(), 1u) << s;
      EXPECT_EQ(numbers[0]->text, expected[s]);
      const System& sys = layout.systems()[static_cast<std::size_t>(s)];
      EXPECT_LT(numbers[0]->at.y(), sys.staves.front().top) << "above the top line";
      EXPECT_LT(numbers[0]->at.x(), sys.bars.front().x + sys.bars.front().contentX) << "before the first note's room";
    }
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// A ghost note's accidental stands outside its brackets, where both can be read.
TEST_F(Engraving, AGhostNotesAccidentalStandsLeftOfItsBrackets) {
  for (const int key : {73, 70, 66}) {  // C#5, Bb4, F#4 in C major
    notation::Score score = testing::quarterScore(1);
    auto& note = score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0];
    note.pitch = key;
    note.ghost = true;
    score.masterBars[0].keySignature = 0;
    const SystemMarks marks = engraveSystem(ScoreLayout(score, {}), 0);
    const Mark* bracket = nullptr;
    for (const Mark* m : of(marks, Mark::Role::notehead))
      if (m->glyph == Glyph::parenthesisLeft) bracket = m;
    auto accidentals = of(marks, Mark::Role::accidental);  // the ghost's, and the naturals after it
    std::sort(accidentals.begin(), accidentals.end(), [](const Mark* x, const Mark* y) { return x->at.x() < y->at.x(); });
    ASSERT_NE(bracket, nullptr) << key;
    ASSERT_FALSE(accidentals.empty()) << key;
    const QRectF a = glyphRect(*accidentals[0]), b = glyphRect(*bracket);
    EXPECT_FALSE(a.intersects(b)) << key << ": the accidental covers the bracket";
    EXPECT_LE(a.right(), b.left() + 0.5) << key;
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// Without a key the black keys are written as they usually are in C: C#, Eb, F#, G#, Bb; a key's own
// side wins where it has one.
TEST_F(Engraving, BlackKeysWithoutAKeyAreSpelledAsTheyAreUsuallyWritten) {
  struct Case {
    int key;
    std::vector<Glyph> accidentals;
  } cases[] = {
      {0, {Glyph::sharp, Glyph::flat, Glyph::sharp, Glyph::sharp, Glyph::flat}},
      {2, {Glyph::sharp, Glyph::sharp, Glyph::sharp}},  // D major has F# and C#: only D#, G#, A# are marked
      {-2, {Glyph::flat, Glyph::flat, Glyph::flat}},     // B-flat major has Bb and Eb: Db, Gb, Ab are marked
  };
  for (const Case& c : cases) {
    notation::Score score = runScore({61, 63, 66, 68, 70}, 8);
    score.masterBars[0].keySignature = c.key;
    std::vector<Glyph> got;
    auto marks = of(engraveSystem(ScoreLayout(score, {}), 0), Mark::Role::accidental);
    std::sort(marks.begin(), marks.end(), [](const Mark* a, const Mark* b) { return a->at.x() < b->at.x(); });
    for (const Mark* m : marks) got.push_back(m->glyph);
    EXPECT_EQ(got, c.accidentals) << "key " << c.key;
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// High eighths (beams far above the staff) under a volta and a section marker, with a chord name and a
// text on every other beat and two verses of lyrics; on a guitar the tablature is drawn too.
notation::Score textScore(bool guitar, int key) {
  notation::Score score = testing::quarterScore(2, 4, guitar);
  score.masterBars[0].endings = 1;
  score.masterBars[0].marker = "Verse";
  for (auto& bar : score.tracks[0].staves[0].bars) {
    auto& beats = bar.voices[0].beats;
    beats.clear();
    for (int i = 0; i < 8; ++i) {
      notation::Beat beat;
      beat.startTicks = i * notation::kTicksPerQuarter / 2;
      beat.durationTicks = notation::kTicksPerQuarter / 2;
      beat.duration = 8;
      notation::Note n;
      n.pitch = key, n.string = 1, n.fret = key - 64;
      beat.notes.push_back(n);
      if (i % 2 == 0) beat.chordName = "Gmaj7", beat.text = "swing";
      beat.lyrics = {"la", i % 4 == 0 ? "dum" : ""};
      beats.push_back(beat);
    }
  }
  notation::finishMasterBars(score);
  return score;
}

// The guitar's tablature under its notation.
ScoreLayout oneBarARow(const notation::Score& score, bool guitar) {
  LayoutOptions o;
  o.barsPerRow = 1;
  o.display = {guitar ? StaffDisplay::both : StaffDisplay::asFile};
  return ScoreLayout(score, o);
}

TEST_F(Engraving, ChordNamesAndBeatTextsStandAboveEveryOtherMarkOfTheirBar) {
  for (bool guitar : {false, true})
    for (int key : {64, 91}) {
      SCOPED_TRACE(std::string(guitar ? "guitar" : "one staff") + ", key " + std::to_string(key));
      const notation::Score score = textScore(guitar, key);
      const ScoreLayout layout = oneBarARow(score, guitar);
      const SystemMarks marks = engraveSystem(layout, 0);
      const auto chords = of(marks, Role::chordName);
      const auto texts = of(marks, Role::beatText);
      ASSERT_EQ(chords.size(), 4u);
      ASSERT_EQ(texts.size(), 4u);
      const SystemBar& bar = layout.systems()[0].bars[0];
      for (std::size_t i = 0; i < chords.size(); ++i) {
        EXPECT_EQ(chords[i]->text, QStringLiteral("Gmaj7"));
        EXPECT_NEAR(chords[i]->at.x(), bar.x + bar.xAt(static_cast<int>(i) * notation::kTicksPerQuarter), 0.5);
      }
      for (const Mark& m : marks.marks) {
        if (m.masterBar != 0 || m.role == Role::chordName) continue;
        for (const Mark* c : chords)
          EXPECT_LE(inkOf(*c).bottom(), inkOf(m).top() + 0.5) << "role " << int(m.role) << " reaches over a chord name";
        if (m.role == Role::beatText) continue;
        for (const Mark* t : texts)
          EXPECT_LE(inkOf(*t).bottom(), inkOf(m).top() + 0.5) << "role " << int(m.role) << " reaches over a beat text";
      }
      for (const Mark* c : chords) EXPECT_GE(inkOf(*c).top(), -0.5) << "a chord name above the system's room";
    }
}

TEST_F(Engraving, LyricsStandUnderTheStaffsLowestMarkOneRowAVerse) {
  for (bool guitar : {false, true})
    for (int key : {55, 76}) {
      SCOPED_TRACE(std::string(guitar ? "guitar" : "one staff") + ", key " + std::to_string(key));
      const notation::Score score = textScore(guitar, key);
      const ScoreLayout layout = oneBarARow(score, guitar);
      const SystemMarks marks = engraveSystem(layout, 0);
      std::vector<const Mark*> first, second;
      for (const Mark* m : of(marks, Role::lyric)) (m->text == QStringLiteral("la") ? first : second).push_back(m);
      ASSERT_EQ(first.size(), 8u);
      ASSERT_EQ(second.size(), 2u);
      double lowest = -1e9;
      for (const Mark& m : marks.marks)
        if (m.role != Role::lyric) lowest = std::max(lowest, inkOf(m).bottom());
      for (const Mark* m : first) EXPECT_GE(inkOf(*m).top(), lowest - 0.5);
      for (const Mark* m : second) {
        EXPECT_GE(inkOf(*m).top(), inkOf(*first.front()).bottom() - 0.5) << "the second verse under the first";
        EXPECT_LE(inkOf(*m).bottom(), layout.systems()[0].height + 0.5) << "inside the system";
      }
      // Centred under the head of its beat.
      const auto heads = of(marks, Role::notehead);
      ASSERT_FALSE(heads.empty());
      const QRectF head = inkOf(*heads.front()), lyric = inkOf(*first.front());
      EXPECT_NEAR(lyric.center().x(), head.center().x(), 1.0);
    }
}

// The sustain pedal: a line under every other mark of the staff from where it goes down, through its
// change, over the system's end, to where it is let go in the next.
TEST_F(Engraving, ThePedalsLineRunsUnderTheStaffFromDownToUp) {
  notation::Score score = testing::quarterScore(2);
  auto& bars = score.tracks[0].staves[0].bars;
  for (auto& bar : bars)
    for (auto& beat : bar.voices[0].beats) beat.notes[0].pitch = 55;  // G3, under the staff, stems up
  bars[0].voices[0].beats[0].pedal = notation::Beat::Pedal::down;
  bars[0].voices[0].beats[2].pedal = notation::Beat::Pedal::change;
  bars[1].voices[0].beats[3].pedal = notation::Beat::Pedal::up;
  bars[0].voices[0].beats[0].dynamic = "p";
  LayoutOptions o;
  o.barsPerRow = 1;
  const ScoreLayout layout(score, o);
  ASSERT_EQ(layout.systems().size(), 2u);
  for (int sys = 0; sys < 2; ++sys) {
    SCOPED_TRACE("system " + std::to_string(sys));
    const System& system = layout.systems()[static_cast<std::size_t>(sys)];
    const SystemMarks marks = engraveSystem(layout, sys);
    const auto pedal = of(marks, Role::pedal);
    ASSERT_FALSE(pedal.empty());
    double lowest = -1e9, right = -1e9, left = 1e9;
    for (const Mark& m : marks.marks)
      if (m.role != Role::pedal && m.role != Role::barNumber) lowest = std::max(lowest, inkOf(m).bottom());
    for (const Mark* m : pedal) {
      const QRectF box = boxOf(*m);
      EXPECT_GE(box.top(), lowest - 0.5) << "under every other mark";
      EXPECT_LE(box.bottom(), system.height);
      right = std::max(right, box.right()), left = std::min(left, box.left());
    }
    const SystemBar& bar = system.bars.front();
    if (sys == 0) {
      EXPECT_NEAR(left, bar.x + bar.xAt(0), layout.options().staffSpace) << "down at the first note";
      EXPECT_NEAR(right, system.width - 0.5 * layout.options().staffSpace, 1) << "on over the system's end";
      EXPECT_GE(pedal.size(), 4u) << "the hook, the notch's two strokes and the lines";
    } else {
      EXPECT_LT(left, bar.x + bar.xAt(0)) << "on from the system's start";
      EXPECT_NEAR(right, bar.x + bar.xAt(3 * notation::kTicksPerQuarter), layout.options().staffSpace) << "up at the last note";
    }
  }
}

// The title is the page's: centred on the layout's width even over a short last system, and never cut
// at its left edge; the composer under it at the right.
TEST_F(Engraving, TheTitleStandsCentredOnThePageOverAShortSystem) {
  notation::Score score = testing::quarterScore(1);
  score.title = "A Title Wider Than Its One Short Bar";
  LayoutOptions o;
  o.width = 900;
  const ScoreLayout layout(score, o);
  ASSERT_LT(layout.systems()[0].width, 0.5 * o.width);
  const SystemMarks marks = engraveSystem(layout, 0);
  const auto titles = of(marks, Role::title);
  ASSERT_EQ(titles.size(), 1u);
  const QRectF box = inkOf(*titles[0]);
  EXPECT_GE(box.left(), 0);
  EXPECT_NEAR(box.center().x(), o.width / 2, 1.0);

  // The composer the file names stands at the right under it, over the staff.
  score.music = "Anna Composer";
  const ScoreLayout credited(score, o);
  const SystemMarks withCredit = engraveSystem(credited, 0);
  const auto lines = of(withCredit, Role::title);
  ASSERT_EQ(lines.size(), 2u);
  const QRectF title = inkOf(*lines[0]), credit = inkOf(*lines[1]);
  EXPECT_EQ(lines[1]->text, "Anna Composer");
  EXPECT_NEAR(credit.right(), o.width, 1.0);
  EXPECT_GE(credit.top(), title.bottom() - 1);
  EXPECT_LT(credit.bottom(), credited.systems()[0].staves.front().top - credited.options().staffSpace);
  EXPECT_NEAR(title.top(), box.top(), 0.5) << "the title stays where it was";
}

// `bars` bars of eight eighths C5.
notation::Score eighthsScore(int bars) {
  notation::Score score = testing::quarterScore(bars);
  for (auto& bar : score.tracks[0].staves[0].bars) {
    auto& beats = bar.voices[0].beats;
    const notation::Beat note = beats.front();
    beats.clear();
    for (int i = 0; i < 8; ++i) {
      notation::Beat beat = note;
      beat.startTicks = i * notation::kTicksPerQuarter / 2;
      beat.durationTicks = notation::kTicksPerQuarter / 2;
      beat.duration = 8;
      beats.push_back(beat);
    }
  }
  return score;
}

// More bars in a row than fit at their own spacing: the notes move closer, but two chord names on
// neighbouring notes still stand apart and the row stays in the system's width.
TEST_F(Engraving, SqueezedBarsKeepTheirWordsApart) {
  notation::Score score = eighthsScore(6);
  auto& first = score.tracks[0].staves[0].bars[0].voices[0].beats;
  first[0].chordName = "C7\u266D9\u266F11";
  first[1].chordName = "Gmaj13/B";
  LayoutOptions o;
  o.barsPerRow = 6;
  const ScoreLayout layout(score, o);
  ASSERT_EQ(layout.systems().size(), 1u);
  EXPECT_LE(layout.systems()[0].width, o.width + 0.5);
  const SystemMarks marks = engraveSystem(layout, 0);
  const auto names = of(marks, Role::chordName);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_GE(inkOf(*names[1]).left(), inkOf(*names[0]).right());
}

// Words wider together than the whole row: the row still ends at the system's edge, where the view
// clips it, with every bar in it, and its notes keep their order.
TEST_F(Engraving, WordsWiderThanTheRowLeaveTheRowInTheWidth) {
  notation::Score score = quarterScore(8);
  score.title.clear();
  for (auto& bar : score.tracks[0].staves[0].bars)
    for (auto& beat : bar.voices[0].beats) beat.lyrics = {"wonderful"};
  for (const double width : {346.0, 500.0}) {
    LayoutOptions o;
    o.width = width;
    o.barsPerRow = 4;
    const ScoreLayout layout(score, o);
    ASSERT_EQ(layout.systems().size(), 2u);
    for (const System& s : layout.systems()) {
      EXPECT_LE(s.width, width + 0.5) << width;
      ASSERT_FALSE(s.bars.empty());
      EXPECT_LE(s.bars.back().x + s.bars.back().width, width + 0.5) << width;
      double previous = -1;
      for (const SystemBar& b : s.bars)
        for (const auto& onset : b.onsets) EXPECT_GT(b.x + onset.x, previous) << width, previous = b.x + onset.x;
    }
    const SystemMarks marks = engraveSystem(layout, 0);
    for (const Mark* m : of(marks, Role::notehead)) EXPECT_LE(inkOf(*m).right(), width + 0.5) << width;
  }
}

// A word sung over several notes has a hyphen centred between its syllables, and one after the last
// syllable of a system when the word goes on in the next.
TEST_F(Engraving, AWordsHyphensStandBetweenItsSyllables) {
  notation::Score score = testing::quarterScore(2);
  const char* words[2][4] = {{"won-", "der-", "ful", "hap-"}, {"py", "days", "", ""}};
  for (std::size_t b = 0; b < 2; ++b)
    for (std::size_t i = 0; i < 4; ++i) score.tracks[0].staves[0].bars[b].voices[0].beats[i].lyrics = {words[b][i]};
  LayoutOptions o;
  o.barsPerRow = 1;
  const ScoreLayout layout(score, o);
  ASSERT_EQ(layout.systems().size(), 2u);
  const SystemMarks first = engraveSystem(layout, 0);
  std::vector<QRectF> syllables, hyphens;
  for (const Mark* m : of(first, Role::lyric)) {
    if (m->kind == Mark::Kind::text) {
      EXPECT_FALSE(m->text.endsWith(u'-')) << m->text.toStdString();
      syllables.push_back(inkOf(*m));
    } else {
      hyphens.push_back(boxOf(*m));
    }
  }
  ASSERT_EQ(syllables.size(), 4u);
  ASSERT_EQ(hyphens.size(), 3u);  // won-der, der-ful, and hap- before the line's end
  auto byLeft = [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); };
  std::sort(syllables.begin(), syllables.end(), byLeft);
  std::sort(hyphens.begin(), hyphens.end(), byLeft);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_GT(hyphens[k].left(), syllables[k].right());
    EXPECT_LT(hyphens[k].right(), syllables[k + 1].left());
    EXPECT_NEAR(hyphens[k].center().x(), (syllables[k].right() + syllables[k + 1].left()) / 2, 1.0);
    EXPECT_LT(hyphens[k].top(), syllables[k].bottom());
    EXPECT_GT(hyphens[k].top(), syllables[k].top());
  }
  EXPECT_GT(hyphens[2].left(), syllables[3].right());
  EXPECT_LE(hyphens[2].right(), o.width);
  // The next system's first syllable ends the word: no hyphen before it.
  const SystemMarks second = engraveSystem(layout, 1);
  for (const Mark* m : of(second, Role::lyric)) EXPECT_EQ(m->kind, Mark::Kind::text);
}

// Chord names, texts and syllables on eighths (a chord change on each, a long word) push the notes apart
// rather than run into one another, within a bar and over its barline, wherever the bar has the room.
TEST_F(Engraving, ChordNamesTextsAndSyllablesOnShortNotesNeverMeet) {
  struct Case {
    const char* name;
    std::string notation::Beat::*field;
    Role role;
    const char* words[2];
  } cases[] = {
      {"chord names", &notation::Beat::chordName, Role::chordName, {"C\u266F7\u266D9\u266F11", "Gmaj13/B"}},
      {"beat texts", &notation::Beat::text, Role::beatText, {"poco a poco", "sempre legato"}},
  };
  for (const Case& c : cases)
    for (int barsPerRow : {0, 1})
    for (double weight : {1.0, 0.3}) {  // as the page fit narrows a bar to even out its system
      SCOPED_TRACE(std::string(c.name) + ", bars a row " + std::to_string(barsPerRow) + ", weight " + std::to_string(weight));
      notation::Score score = eighthsScore(3);
      for (auto& bar : score.tracks[0].staves[0].bars)
        for (std::size_t i = 0; i < bar.voices[0].beats.size(); ++i) {
          notation::Beat& beat = bar.voices[0].beats[i];
          // Texts on every other note: the last is pulled back into the system, clear of the one before.
          if (c.role == Role::chordName || i % 2 == 0) beat.*c.field = c.words[i % 4 / 2];
          beat.lyrics = {i % 2 ? "everlasting-" : "wonderful"};
        }
      LayoutOptions o;
      o.barsPerRow = barsPerRow;
      o.barWeights.assign(score.masterBars.size(), weight);
      const ScoreLayout layout(score, o);
      for (int sys = 0; sys < static_cast<int>(layout.systems().size()); ++sys) {
        const SystemMarks marks = engraveSystem(layout, sys);
        for (Role role : {c.role, Role::lyric}) {
          std::vector<QRectF> boxes;
          for (const Mark* m : of(marks, role)) boxes.push_back(inkOf(*m));
          ASSERT_FALSE(boxes.empty());
          std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
          for (std::size_t i = 1; i < boxes.size(); ++i)
            EXPECT_GE(boxes[i].left(), boxes[i - 1].right()) << "system " << sys << ", word " << i << (role == Role::lyric ? " of the lyrics" : "");
          if (role != Role::lyric) EXPECT_LE(boxes.back().right(), o.width + 0.5) << "system " << sys << ": the last words end in the system";
        }
      }
    }
}

// A slur over more systems than two is drawn in each one between, level over (or under) every head.
TEST_F(Engraving, ASlurPassesOverEverySystemBetweenItsEnds) {
  // Stems down, the slur over the heads; stems up, under them; where it starts and ends, it leaves the
  // system level with the heads it passes, the first head far from them.
  for (const int key : {81, 64}) {
    SCOPED_TRACE("key " + std::to_string(key));
    notation::Score score = testing::quarterScore(3);
    for (auto& bar : score.tracks[0].staves[0].bars)
      for (auto& beat : bar.voices[0].beats) beat.notes[0].pitch = key;
    score.tracks[0].staves[0].bars.front().voices[0].beats.front().notes[0].pitch = key > 71 ? 64 : 84;
    score.tracks[0].staves[0].bars.back().voices[0].beats.back().notes[0].pitch = key > 71 ? 64 : 84;
    score.tracks[0].staves[0].bars.front().voices[0].beats.front().slurStarts = 1;
    score.tracks[0].staves[0].bars.back().voices[0].beats.back().slurEnds = 1;
    LayoutOptions o;
    o.barsPerRow = 1;
    const ScoreLayout layout(score, o);
    ASSERT_EQ(layout.systems().size(), 3u);
    for (int sys = 0; sys < 3; ++sys) {
      const SystemMarks marks = engraveSystem(layout, sys);
      const auto slurs = of(marks, Role::slur);
      ASSERT_EQ(slurs.size(), 1u) << "system " << sys;
      const QRectF box = slurs[0]->path.boundingRect();
      EXPECT_GE(box.top(), 0) << "system " << sys;
      EXPECT_LE(box.bottom(), layout.systems()[static_cast<std::size_t>(sys)].height) << "system " << sys;
      if (sys != 1) continue;
      EXPECT_GT(box.width(), 0.8 * o.width);
      for (const Mark* head : of(marks, Role::notehead)) {
        const QRectF h = inkOf(*head);
        if (key > 71) EXPECT_LT(box.bottom(), h.top());
        else EXPECT_GT(box.top(), h.bottom());
      }
    }
  }
}

// A staff keeps room for a stem on the side the stem stands, not on both, where nothing else may stand
// on the other side; every mark stays inside the system either way.
TEST_F(Engraving, AStaffKeepsRoomForItsStemsOnTheirOwnSide) {
  struct Case {
    const char* name;
    int key, otherKey, duration;  // every other note at the other key
    bool staccato, slur;  // a slur from the first note to the last, both low
    double above, below;  // the most room kept over and under the staff's lines, in spaces
  } cases[] = {
      {"low quarters, stems up", 64, 64, 4, false, false, 2.5, 2.5},
      {"high quarters, stems down", 81, 81, 4, false, false, 2.5, 2.5},
      {"whole notes on a ledger line", 60, 60, 1, false, false, 2.5, 2.5},
      {"low eighths beamed, stems up", 64, 65, 8, false, false, 2.5, 2.5},
      {"eighths leaping, beamed down by the high ones", 81, 64, 8, false, false, 2.5, 5.5},
      {"high quarters with a staccato over them", 81, 81, 4, true, false, 5.5, 2.5},
      {"high quarters under a slur from a low note to a low note", 81, 81, 4, false, true, 6.5, 5.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = testing::quarterScore(2);
    score.title.clear();
    for (auto& bar : score.tracks[0].staves[0].bars) {
      auto& beats = bar.voices[0].beats;
      const notation::Beat note = beats.front();
      beats.clear();
      for (int i = 0; i < c.duration; ++i) {
        notation::Beat beat = note;
        beat.duration = c.duration;
        beat.durationTicks = 4 * notation::kTicksPerQuarter / c.duration;
        beat.startTicks = i * beat.durationTicks;
        beat.notes[0].pitch = i % 2 ? c.otherKey : c.key;
        beat.notes[0].staccato = c.staccato;
        beats.push_back(beat);
      }
    }
    if (c.slur) {
      auto& bars = score.tracks[0].staves[0].bars;
      // From a low note to a low note, over high ones whose stems point down.
      auto& beats = bars.front().voices[0].beats;
      beats.front().slurStarts = 1;
      beats.back().slurEnds = 1;
      beats.front().notes[0].pitch = beats.back().notes[0].pitch = 64;
    }
    const ScoreLayout layout(score, LayoutOptions{});
    const System& sys = layout.systems()[0];
    const double sp = layout.options().staffSpace;
    const StaffPlacement& p = sys.staves.front();
    EXPECT_LE(p.top, c.above * sp + 0.01);
    EXPECT_LE(sys.height - 2 * sp - (p.top + p.height()), c.below * sp + 0.01);
    const SystemMarks marks = engraveSystem(layout, 0);
    for (const Mark& m : marks.marks) {
      const QRectF ink = inkOf(m);
      EXPECT_GE(ink.top(), -0.5) << static_cast<int>(m.role);
      EXPECT_LE(ink.bottom(), sys.height + 0.5) << static_cast<int>(m.role);
    }
  }
}

TEST_F(Engraving, ArticulationsStandAwayFromTheStemInASpace) {
  struct Case {
    int key;
    bool staccato;
    notation::Accent accent;
    std::vector<Glyph> glyphs;  // nearest the head first
  } cases[] = {
      {67, true, notation::Accent::none, {Glyph::articStaccatoBelow}},             // G4, stem up, dot under a line
      {71, true, notation::Accent::normal, {Glyph::articStaccatoAbove, Glyph::articAccentAbove}},  // B4, stem down
      {72, false, notation::Accent::heavy, {Glyph::articMarcatoAbove}},             // C5, stem down
      {62, false, notation::Accent::normal, {Glyph::articAccentBelow}},             // D4 under the staff
      {79, true, notation::Accent::heavy, {Glyph::articStaccatoAbove, Glyph::articMarcatoAbove}},  // G5 over it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    notation::Score score = testing::quarterScore(1);
    for (auto& beat : score.tracks[0].staves[0].bars[0].voices[0].beats) {
      beat.notes[0].pitch = c.key;
      beat.notes[0].staccato = c.staccato;
      beat.notes[0].accent = c.accent;
    }
    LayoutOptions o;
    o.showTitle = false;
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const auto arts = of(marks, Role::articulation);
    const auto heads = of(marks, Role::notehead);
    const auto stems = of(marks, Role::stem);
    ASSERT_EQ(arts.size(), 4 * c.glyphs.size());
    ASSERT_EQ(heads.size(), 4u);
    ASSERT_EQ(stems.size(), 4u);
    const StaffPlacement& staff = layout.systems()[0].staves[0];
    for (std::size_t n = 0; n < 4; ++n) {
      const QRectF head = glyphRect(*heads[n]);
      const QLineF stem = stems[n]->line;
      const bool stemUp = std::min(stem.y1(), stem.y2()) < head.top();
      double previous = head.center().y();
      for (std::size_t k = 0; k < c.glyphs.size(); ++k) {
        const Mark& a = *arts[n * c.glyphs.size() + k];
        EXPECT_EQ(a.glyph, c.glyphs[k]);
        const QRectF r = glyphRect(a);
        EXPECT_NEAR(r.center().x(), head.center().x(), 1.0);
        if (stemUp) EXPECT_GT(r.top(), previous) << "under the head, away from an up stem";
        else EXPECT_LT(r.bottom(), previous) << "over the head, away from a down stem";
        previous = stemUp ? r.bottom() : r.top();
        for (int l = 0; l < staff.lines; ++l)
          EXPECT_GT(std::abs(r.center().y() - (staff.top + l * staff.lineSpacing)), 0.3 * staff.lineSpacing) << "on a staff line";
        if (a.glyph != Glyph::articStaccatoAbove && a.glyph != Glyph::articStaccatoBelow)
          EXPECT_TRUE(r.bottom() <= staff.top || r.top() >= staff.top + staff.height()) << "an accent inside the staff";
      }
    }
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

// A guitar bar of quarters on the first string: a hammer-on from the first to the second (frets 13 to
// 15) and a pull-off from the third to the fourth, palm muting on the first two, let ring on the last
// two, vibrato on the last.
TEST_F(Engraving, GuitarEffectsStandInTheirOwnRowsOverTheTablature) {
  for (StaffDisplay display : {StaffDisplay::tab, StaffDisplay::both}) {
    SCOPED_TRACE(display == StaffDisplay::tab ? "tablature" : "both");
    notation::Score score = testing::quarterScore(1, 4, true);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    const int frets[] = {13, 15, 15, 13};
    for (std::size_t i = 0; i < 4; ++i) {
      notation::Note& n = beats[i].notes[0];
      n.string = 1, n.fret = frets[i], n.pitch = 64 + frets[i];
      n.hammerOrPull = i == 0 || i == 2;
      n.palmMute = i < 2;
      n.letRing = i >= 2;
      n.vibrato = i == 3;
    }
    LayoutOptions o;
    o.display = {display};
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const System& sys = layout.systems()[0];
    const StaffPlacement& tab = sys.staves.back();
    ASSERT_EQ(tab.kind, StaffKind::tab);
    const SystemBar& bar = sys.bars[0];
    auto beatX = [&](int i) { return bar.x + bar.xAt(i * notation::kTicksPerQuarter); };
    const auto effects = of(marks, Role::effect);
    std::vector<const Mark*> texts, arcs, waves, lines;
    for (const Mark* m : effects) {
      if (m->kind == Mark::Kind::text) texts.push_back(m);
      else if (m->kind == Mark::Kind::line) lines.push_back(m);
      else (m->path.elementCount() > 12 ? waves : arcs).push_back(m);  // a stroked wave, or an arc of two curves
    }
    auto textAt = [&](const QString& t) -> const Mark* {
      for (const Mark* m : texts)
        if (m->text == t) return m;
      return nullptr;
    };
    const Mark* pm = textAt(QStringLiteral("P.M."));
    const Mark* ring = textAt(QStringLiteral("let ring"));
    const Mark* h = textAt(QStringLiteral("H"));
    const Mark* pull = textAt(QStringLiteral("P"));
    ASSERT_TRUE(pm && ring && h && pull);
    EXPECT_NEAR(pm->at.x(), beatX(0), 0.5);
    EXPECT_NEAR(ring->at.x(), beatX(2), 0.5);
    // Each text's run ends on its last note and no further.
    double pmEnd = 0, ringEnd = 0;
    for (const Mark* l : lines) {
      const double right = std::max(l->line.x1(), l->line.x2());
      if (std::abs(std::min(l->line.y1(), l->line.y2()) - (pm->at.y() - 0.35 * pm->size)) < 0.5) pmEnd = std::max(pmEnd, right);
      if (std::abs(std::min(l->line.y1(), l->line.y2()) - (ring->at.y() - 0.35 * ring->size)) < 0.5) ringEnd = std::max(ringEnd, right);
    }
    EXPECT_GT(pmEnd, beatX(1));
    EXPECT_LT(pmEnd, beatX(2));
    EXPECT_GT(ringEnd, beatX(3));
    EXPECT_LE(ringEnd, bar.x + bar.width);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_GE(waves[0]->path.boundingRect().left(), beatX(3) - 1.5);
    // Two arcs, each from one number to the next, over the first string.
    ASSERT_EQ(arcs.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const QRectF r = arcs[static_cast<std::size_t>(k)]->path.boundingRect();
      EXPECT_GT(r.left(), beatX(2 * k));
      EXPECT_LT(r.right(), beatX(2 * k + 1) + 8);
      EXPECT_LT(r.bottom(), tab.top + 0.5);
    }
    // The rows keep clear of each other and of every mark of the music.
    std::vector<QRectF> rows = {inkOf(*pm), inkOf(*ring), waves[0]->path.boundingRect(), inkOf(*h), inkOf(*pull)};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i].top(), -0.5);
      for (std::size_t j = i + 1; j < 3; ++j) EXPECT_FALSE(rows[i].intersects(rows[j])) << i << " over " << j;
    }
    for (const Mark& m : marks.marks) {
      if (m.role == Role::effect || m.role == Role::staffLine || m.role == Role::barline || m.role == Role::title ||
          m.role == Role::clef || m.role == Role::other)
        continue;
      for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_FALSE(rows[i].intersects(inkOf(m))) << "effect " << i << " over a mark of role " << int(m.role);
    }
  }
}

}  // namespace
}  // namespace tq::engraving

namespace tq::engraving {
namespace {

notation::Score keysScore(std::initializer_list<int> keys) {
  notation::Score score = testing::quarterScore(1);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  std::size_t i = 0;
  for (int k : keys) beats[i++].notes[0].pitch = k;
  return score;
}

TEST_F(Engraving, SlursCurveAwayFromTheStemsAndClearEveryHead) {
  struct Case {
    const char* name;
    std::initializer_list<int> keys;
    bool above;
  } cases[] = {
      {"stems up: under the heads", {64, 65, 67, 69}, false},
      {"stems down: over the heads", {76, 77, 79, 81}, true},
      {"stems down, a high note between", {74, 91, 77, 74}, true},
      {"mixed stems: over", {64, 84, 65, 69}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = keysScore(c.keys);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    beats[0].slurStarts = 1;
    beats[3].slurEnds = 1;
    const SystemMarks marks = firstSystem(score);
    auto slurs = of(marks, Role::slur);
    ASSERT_EQ(slurs.size(), 1u);
    const QRectF box = slurs[0]->path.boundingRect();
    for (const Mark* h : of(marks, Role::notehead)) {
      EXPECT_FALSE(slurs[0]->path.intersects(glyphRect(*h)));
      if (c.above) EXPECT_LT(box.top(), h->at.y());
      else EXPECT_GT(box.bottom(), h->at.y());
    }
    for (const Mark* s : of(marks, Role::stem)) EXPECT_FALSE(slurs[0]->path.intersects(QRectF(s->line.p1(), s->line.p2()).normalized().adjusted(-0.5, 0, 0.5, 0)));
  }
  // A hammer-on or pull-off is slurred in the notation too, to the next note.
  notation::Score score = keysScore({64, 65, 67, 69});
  score.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].hammerOrPull = true;
  EXPECT_EQ(firstSystem(score).count(Role::slur), 1u);
}

TEST_F(Engraving, DynamicsAndHairpinsStandUnderTheStaffsLowestMark) {
  // Low notes with stems and ledgers under the staff, "mf" at the first, a crescendo from the second to the last.
  notation::Score score = keysScore({57, 55, 53, 52});
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  beats[0].dynamic = "mf";
  beats[1].hairpin = notation::Hairpin::crescendo;
  beats[3].hairpinEnds = true;
  beats[3].dynamic = "ff";
  const ScoreLayout layout(score, {});
  const SystemMarks marks = engraveSystem(layout, 0);
  auto dynamics = of(marks, Role::dynamic);
  ASSERT_EQ(dynamics.size(), 4u);  // m f, f f
  EXPECT_EQ(dynamics[0]->glyph, Glyph::dynamicMezzo);
  EXPECT_EQ(dynamics[1]->glyph, Glyph::dynamicForte);
  double lowest = -1e9;
  for (Role r : {Role::notehead, Role::ledger, Role::stem, Role::flag, Role::staffLine})
    for (const Mark* m : of(marks, r))
      lowest = std::max(lowest, m->kind == Mark::Kind::glyph ? glyphRect(*m).bottom() : std::max(m->line.y1(), m->line.y2()));
  for (const Mark* d : dynamics) {
    EXPECT_GT(glyphRect(*d).top(), lowest);
    EXPECT_LT(glyphRect(*d).bottom(), layout.systems()[0].height);
  }
  auto hairpin = of(marks, Role::hairpin);
  ASSERT_EQ(hairpin.size(), 2u);
  for (const Mark* h : hairpin) {
    EXPECT_GT(std::min(h->line.y1(), h->line.y2()), lowest);
    EXPECT_LT(std::max(h->line.x1(), h->line.x2()), glyphRect(*dynamics[2]).left());  // it closes before the "ff"
    EXPECT_GT(std::min(h->line.x1(), h->line.x2()), glyphRect(*dynamics[1]).right());
  }
  // A crescendo opens to the right.
  EXPECT_LT(std::abs(hairpin[0]->line.y1() - hairpin[1]->line.y1()), std::abs(hairpin[0]->line.y2() - hairpin[1]->line.y2()));
}

TEST_F(Engraving, APianosStavesAreBracedAndAClefChangeWithinTheStaffPlacesTheNotesAfterIt) {
  auto score = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "marks-piano.musicxml"));
  ASSERT_TRUE(score) << score.reason();
  const ScoreLayout layout(*score, {});
  const SystemMarks marks = engraveSystem(layout, 0);
  const System& sys = layout.systems()[0];
  ASSERT_EQ(sys.staves.size(), 2u);
  const StaffPlacement& upper = sys.staves[0];
  const StaffPlacement& lower = sys.staves[1];
  auto brace = of(marks, Role::brace);
  ASSERT_EQ(brace.size(), 1u);
  const QRectF b = brace[0]->path.boundingRect();
  EXPECT_NEAR(b.top(), upper.top, 1);
  EXPECT_NEAR(b.bottom(), lower.top + lower.height(), 1);
  EXPECT_LE(b.right(), sys.indent);
  EXPECT_GE(b.left(), 0);
  for (const Mark& m : marks.marks) EXPECT_GE(m.kind == Mark::Kind::text ? m.at.x() : 0.0, 0) << m.text.toStdString();  // nothing cut off at the left
  // Barlines run through from staff to staff.
  int through = 0;
  for (const Mark* m : of(marks, Role::barline))
    through += std::abs(std::min(m->line.y1(), m->line.y2()) - upper.top) < 0.5 && std::abs(std::max(m->line.y1(), m->line.y2()) - lower.top) < 0.5;
  EXPECT_GE(through, 2);
  // The lower staff's second half note, C#4 under a treble clef drawn small before it, stands on the first ledger below.
  std::vector<const Mark*> lowerHeads, smallClefs;
  for (const Mark* m : of(marks, Role::notehead))
    if (m->at.y() > lower.top - 4 * layout.options().staffSpace && m->masterBar == 0) lowerHeads.push_back(m);
  for (const Mark* m : of(marks, Role::clef))
    if (m->size < layout.options().staffSpace) smallClefs.push_back(m);
  ASSERT_EQ(lowerHeads.size(), 2u);
  ASSERT_EQ(smallClefs.size(), 1u);
  EXPECT_EQ(smallClefs[0]->glyph, Glyph::gClef);
  EXPECT_LT(glyphRect(*smallClefs[0]).right(), lowerHeads[1]->at.x());
  EXPECT_GT(glyphRect(*smallClefs[0]).left(), lowerHeads[0]->at.x());
  EXPECT_NEAR(lowerHeads[1]->at.y(), lower.top + 5 * lower.lineSpacing, 0.01);
  EXPECT_NEAR(lowerHeads[0]->at.y(), lower.top + 2.5 * lower.lineSpacing, 0.01);  // C#3 in the bass clef
  // The change from A major to C cancels its three sharps on each staff.
  int naturals = 0;
  for (const Mark* m : of(marks, Role::key)) naturals += m->masterBar == 1 && m->glyph == Glyph::natural;
  EXPECT_EQ(naturals, 6);
  // The tenuto under its F, the fermata over the staff and the last note's stem.
  auto articulations = of(marks, Role::articulation);
  ASSERT_EQ(articulations.size(), 2u);
  EXPECT_EQ(articulations[0]->glyph, Glyph::articTenutoBelow);
  EXPECT_EQ(articulations[1]->glyph, Glyph::fermataAbove);
  double tip = 1e9;
  for (const Mark* s : of(marks, Role::stem))
    if (std::abs(s->line.x1() - glyphRect(*articulations[1]).center().x()) < 2 * layout.options().staffSpace) tip = std::min({tip, s->line.y1(), s->line.y2()});
  EXPECT_LT(glyphRect(*articulations[1]).bottom(), std::min(tip, upper.top));
}

TEST_F(Engraving, ATupletStandsBeyondTheStemsOnTheSideMostOfThemPointTo) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int duration;
    bool numberAbove;
    bool bracket;
  } cases[] = {
      {"quarters, stems up: the bracket over them", {64, 64, 64}, 4, true, true},
      {"quarters, stems down: the bracket under them", {81, 81, 81}, 4, false, true},
      {"quarters, the first down, the others up: over them", {81, 62, 64}, 4, true, true},
      {"beamed eighths, stems up: the number over the beam", {64, 64, 64}, 8, true, false},
      {"beamed eighths, stems down: the number under the beam", {81, 81, 81}, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = testing::quarterScore(1);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    beats.resize(3);
    for (std::size_t i = 0; i < 3; ++i) {
      beats[i].duration = c.duration;
      beats[i].tupletNumerator = 3, beats[i].tupletDenominator = 2;
      beats[i].durationTicks = 4 * notation::kTicksPerQuarter / c.duration * 2 / 3;
      beats[i].startTicks = static_cast<int>(i) * beats[i].durationTicks;
      beats[i].notes[0].pitch = c.keys[i];
    }
    const SystemMarks marks = firstSystem(score);
    double top = 1e9, bottom = -1e9;
    for (Role r : {Role::notehead, Role::stem, Role::beam})
      for (const Mark* m : of(marks, r)) {
        const QRectF box = m->kind == Mark::Kind::glyph ? glyphRect(*m)
                           : m->kind == Mark::Kind::line ? QRectF(m->line.p1(), m->line.p2()).normalized()
                                                         : m->polygon.boundingRect();
        top = std::min(top, box.top()), bottom = std::max(bottom, box.bottom());
      }
    auto tuplet = of(marks, Role::tuplet);
    ASSERT_FALSE(tuplet.empty());
    std::size_t lines = 0;
    for (const Mark* m : tuplet) {
      const QRectF box = m->kind == Mark::Kind::glyph ? glyphRect(*m) : QRectF(m->line.p1(), m->line.p2()).normalized();
      if (c.numberAbove) EXPECT_LT(box.bottom(), top);
      else EXPECT_GT(box.top(), bottom);
      lines += m->kind == Mark::Kind::line;
    }
    EXPECT_EQ(lines > 0, c.bracket);
  }
}

// Guitar Pro keeps no tuplet's start: our grouping of its lengths makes the triplet MuseScore's export marks.
TEST_F(Engraving, ATupletOfDottedNotesIsGroupedAsMuseScoreMarksIt) {
  auto ours = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "dotted-tuplets.gp5"));
  auto theirs = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "musescore-dotted-tuplets.musicxml"));
  ASSERT_TRUE(ours) << ours.reason();
  ASSERT_TRUE(theirs) << theirs.reason();
  auto startsOf = [](const notation::Score& s) {
    const auto& voice = s.tracks.at(0).staves.at(0).bars.at(0).voices.at(0);
    std::vector<std::vector<int>> ticks;
    for (const auto& group : tupletGroups(voice)) {
      ticks.emplace_back();
      for (int i : group) ticks.back().push_back(voice.beats[static_cast<std::size_t>(i)].startTicks);
    }
    return ticks;
  };
  EXPECT_EQ(startsOf(*theirs), (std::vector<std::vector<int>>{{2160, 2640, 3120}}));
  EXPECT_EQ(startsOf(*ours), startsOf(*theirs));
}

// Slurs, tuplets, dynamics and fermatas stand inside the room their system keeps (the view clips the rest).
TEST_F(Engraving, SlursTupletsAndDynamicsStayInsideTheSystem) {
  auto piano = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "marks-piano.musicxml"));
  ASSERT_TRUE(piano) << piano.reason();
  // The marks in the second bar, a system without the title's band above it.
  auto second = [](std::initializer_list<int> keys) {
    notation::Score score = testing::quarterScore(2);
    auto& beats = score.tracks[0].staves[0].bars[1].voices[0].beats;
    std::size_t i = 0;
    for (int k : keys) beats[i++].notes[0].pitch = k;
    return score;
  };
  notation::Score triplet = second({72, 72, 72});
  {
    auto& beats = triplet.tracks[0].staves[0].bars[1].voices[0].beats;
    beats.resize(3);
    for (std::size_t i = 0; i < 3; ++i)
      beats[i].tupletNumerator = 3, beats[i].tupletDenominator = 2, beats[i].durationTicks = 640, beats[i].startTicks = 640 * static_cast<int>(i);
    beats[0].dynamic = "ff";
  }
  notation::Score slurred = second({69, 84, 69, 69});
  slurred.tracks[0].staves[0].bars[1].voices[0].beats[0].slurStarts = 1;
  slurred.tracks[0].staves[0].bars[1].voices[0].beats[2].slurEnds = 1;
  slurred.tracks[0].staves[0].bars[1].voices[0].beats[3].fermata = true;
  notation::Score low = second({57, 79, 55, 53});
  low.tracks[0].staves[0].bars[1].voices[0].beats[0].slurStarts = 1;
  low.tracks[0].staves[0].bars[1].voices[0].beats[3].slurEnds = 1;
  low.tracks[0].staves[0].bars[1].voices[0].beats[1].hairpin = notation::Hairpin::diminuendo;
  struct Case {
    const char* name;
    const notation::Score* score;
  } cases[] = {{"the piano's marks", &*piano}, {"a triplet of quarters under the staff", &triplet}, {"a slur from stem to stem", &slurred},
                 {"a slur under low notes, a hairpin under it", &low}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutOptions o;
    o.barsPerRow = 1;
    o.width = 50 * o.staffSpace;
    const ScoreLayout layout(*c.score, o);
    for (std::size_t s = 0; s < layout.systems().size(); ++s) {
      const SystemMarks marks = engraveSystem(layout, static_cast<int>(s));
      for (const Mark& m : marks.marks) {
        if (m.kind == Mark::Kind::text) continue;
        const QRectF box = m.kind == Mark::Kind::glyph ? glyphRect(m) : boxOf(m);
        EXPECT_GE(box.top(), -0.5) << "role " << int(m.role);
        EXPECT_LE(box.bottom(), layout.systems()[s].height + 0.5) << "role " << int(m.role);
      }
    }
  }
}

TEST_F(Engraving, TheFilesBracketJoinsItsPartsLeftOfTheSystemAndTheNamesStandLeftOfIt) {
  auto score = notation::readScore(bytesOf(std::filesystem::path(NOTATION_FIXTURES) / "strings-group.musicxml"));
  ASSERT_TRUE(score) << score.reason();
  ASSERT_EQ(score->groups.size(), 1u);
  EXPECT_EQ(score->groups[0].first, 0);
  EXPECT_EQ(score->groups[0].last, 1);
  EXPECT_EQ(score->groups[0].symbol, notation::TrackGroup::Symbol::bracket);
  LayoutOptions o;
  o.tracks = {0, 1, 2};
  const ScoreLayout layout(*score, o);
  const SystemMarks marks = engraveSystem(layout, 0);
  const System& sys = layout.systems()[0];
  ASSERT_EQ(sys.staves.size(), 4u);
  const Mark* bracket = nullptr;
  const Mark* brace = nullptr;
  for (const Mark* m : of(marks, Role::brace)) {
    if (m->kind == Mark::Kind::line) bracket = m;
    if (m->kind == Mark::Kind::path) brace = m;
  }
  ASSERT_TRUE(bracket && brace);
  // The bracket over the violin and the viola, the piano's brace beside it over the piano's two staves.
  EXPECT_LT(std::min(bracket->line.y1(), bracket->line.y2()), sys.staves[0].top);
  EXPECT_GT(std::max(bracket->line.y1(), bracket->line.y2()), sys.staves[1].top + sys.staves[1].height());
  EXPECT_LT(std::max(bracket->line.y1(), bracket->line.y2()), sys.staves[2].top);
  EXPECT_NEAR(brace->path.boundingRect().top(), sys.staves[2].top, 1);
  EXPECT_LT(bracket->line.x1() + bracket->thickness / 2, brace->path.boundingRect().left() + 1);
  double namesRight = 0;
  for (const Mark* m : of(marks, Role::other))
    namesRight = std::max(namesRight, m->at.x() + textWidthOf(m->text, m->size, QStringLiteral("serif")));
  EXPECT_LT(namesRight, bracket->line.x1() - bracket->thickness / 2);
  for (const Mark& m : marks.marks) EXPECT_GE(m.kind == Mark::Kind::text ? m.at.x() : 0.0, 0);
}

TEST_F(Engraving, ANoteTiedOverTheBarlineLeavesTheNextNoteOfItsLetterToSayItsOwnAccidental) {
  struct Case {
    int after;
    std::optional<Glyph> shown;
  } cases[] = {{65, Glyph::natural}, {66, Glyph::sharp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    notation::Score score = testing::quarterScore(2);
    auto& one = score.tracks[0].staves[0].bars[0].voices[0].beats;
    auto& two = score.tracks[0].staves[0].bars[1].voices[0].beats;
    one[3].notes[0].pitch = 66, one[3].notes[0].tieOrigin = true;
    two[0].notes[0].pitch = 66, two[0].notes[0].tieDestination = true;
    two[1].notes[0].pitch = c.after;
    std::vector<const Mark*> inTwo;
    const SystemMarks marks = firstSystem(score);
    for (const Mark* m : of(marks, Role::accidental))
      if (m->masterBar == 1) inTwo.push_back(m);
    ASSERT_EQ(inTwo.size(), 1u);
    EXPECT_EQ(inTwo[0]->glyph, *c.shown);
  }
}

TEST_F(Engraving, AccidentalsInTwoVoicesHoldFromWhereTheyStandInTime) {
  // The upper voice's F#4 on the third beat; the lower voice's F4 before it (none: the key's) and after it (a natural).
  notation::Score score = testing::quarterScore(1);
  auto& bar = score.tracks[0].staves[0].bars[0];
  bar.voices[0].beats[2].notes[0].pitch = 66;
  notation::Voice lower;
  for (int tick : {0, 1920, 2880}) {
    notation::Beat beat;
    beat.startTicks = tick;
    beat.duration = tick == 0 ? 2 : 4;
    beat.durationTicks = tick == 0 ? 1920 : 960;
    notation::Note n;
    n.pitch = tick == 1920 ? 60 : 65;
    beat.notes.push_back(n);
    lower.beats.push_back(beat);
  }
  bar.voices.push_back(lower);
  auto accidentals = of(firstSystem(score), Role::accidental);
  ASSERT_EQ(accidentals.size(), 2u);
  EXPECT_EQ(accidentals[0]->glyph, Glyph::sharp);
  EXPECT_EQ(accidentals[1]->glyph, Glyph::natural);
  EXPECT_GT(accidentals[1]->at.x(), accidentals[0]->at.x());
}

TEST_F(Engraving, PrintShowsTheTempoOverTheFirstStaffAndTheLastNoteClearsTheClosingBarline) {
  notation::Score score = testing::quarterScore(4);
  score.tempo = 96;
  score.masterBars[2].tempos.push_back({0, 120});
  for (bool shown : {false, true}) {
    LayoutOptions o;
    o.showTempo = shown;
    o.barsPerRow = 4;
    o.width = 40 * o.staffSpace;  // tight: the notes' spacing shrinks, the closing barline's room does not
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    auto tempo = of(marks, Role::tempo);
    if (!shown) {
      EXPECT_TRUE(tempo.empty());
      continue;
    }
    ASSERT_EQ(tempo.size(), 4u);  // a quarter note and its count, twice
    EXPECT_EQ(tempo[0]->glyph, Glyph::metNoteQuarterUp);
    EXPECT_EQ(tempo[1]->text, QStringLiteral(" = 96"));
    EXPECT_EQ(tempo[3]->text, QStringLiteral(" = 120"));
    EXPECT_EQ(tempo[2]->masterBar, 2);
    const System& sys = layout.systems()[0];
    double highestNote = 1e9;
    for (const Mark* m : of(marks, Role::notehead)) highestNote = std::min(highestNote, glyphRect(*m).top());
    EXPECT_LT(glyphRect(*tempo[0]).bottom(), std::min(sys.staves[0].top, highestNote));
    EXPECT_GT(glyphRect(*tempo[0]).top(), sys.titleHeight - 1);
    double lastHead = 0, closing = 1e9;
    for (const Mark* m : of(marks, Role::notehead)) lastHead = std::max(lastHead, glyphRect(*m).right());
    for (const Mark* m : of(marks, Role::barline))
      if (m->masterBar == 3) closing = std::min(closing, m->line.x1() - m->thickness / 2);
    EXPECT_LT(lastHead + 0.5 * o.staffSpace, closing);
  }
}

}  // namespace
}  // namespace tq::engraving
