#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engraving/draw.h"
#include "marks.h"
#include "scores.h"

namespace tq::engraving {
namespace {

using Role = Mark::Role;
using testing::boxOf;
using testing::glyphRect;
using testing::inkOf;
using testing::of;

constexpr double kSpace = 8;  // the layout's default staff space

std::vector<const Mark*> glyphsOf(const SystemMarks& m, Glyph g) {
  std::vector<const Mark*> out;
  for (const Mark& k : m.marks)
    if (k.kind == Mark::Kind::glyph && k.glyph == g) out.push_back(&k);
  return out;
}

// Every mark of the system stays inside the room the layout keeps for it.
void expectInsideTheSystem(const ScoreLayout& layout, const SystemMarks& marks) {
  const System& sys = layout.systems()[static_cast<std::size_t>(marks.system)];
  for (const Mark& m : marks.marks) {
    if (m.kind == Mark::Kind::text && m.role == Role::title) continue;
    const QRectF r = inkOf(m);
    EXPECT_GE(r.top(), -0.5) << "role " << int(m.role);
    EXPECT_LE(r.bottom(), sys.height + 0.5) << "role " << int(m.role);
  }
}

// A four-quarter bar of C5s on one staff, the given note changed on the third beat.
notation::Score withThirdNote(int key, int duration = 4) {
  notation::Score score = testing::quarterScore(1);
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  beats.resize(3);
  beats[2].notes[0].pitch = key;
  beats[2].duration = duration;
  beats[2].durationTicks = 4 * notation::kTicksPerQuarter / duration;
  if (duration > 2) beats.resize(4), beats[3].startTicks = 3 * notation::kTicksPerQuarter;
  return score;
}

// An ornament stands over everything of its note, a stem pointing up included, centred on its head; a
// trill's wavy line, where it has one, runs from the sign to the end of its note and no further.
TEST_F(Engraving, OrnamentsStandOverEverythingOfTheirNoteAndATrillsLineRunsToItsEnd) {
  struct Case {
    const char* name;
    notation::Ornament sign;
    Glyph glyph;
    int key;  // a low one has its stem up, towards the sign
    bool line = false;
  } cases[] = {
      {"a trill and its line over a stem pointing up", notation::Ornament::trill, Glyph::ornamentTrill, 64, true},
      {"a trill and its line over a high head", notation::Ornament::trill, Glyph::ornamentTrill, 84, true},
      {"a trill's sign alone", notation::Ornament::trill, Glyph::ornamentTrill, 72},
      {"a mordent", notation::Ornament::mordent, Glyph::ornamentMordent, 62},
      {"a short trill", notation::Ornament::shortTrill, Glyph::ornamentShortTrill, 79},
      {"a turn", notation::Ornament::turn, Glyph::ornamentTurn, 60},
      {"a turn from below", notation::Ornament::invertedTurn, Glyph::ornamentTurnInverted, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = withThirdNote(c.key, 2);
    score.tracks[0].staves[0].bars[0].voices[0].beats[2].notes[0].ornamentSign = c.sign;
    score.tracks[0].staves[0].bars[0].voices[0].beats[2].notes[0].trillLine = c.line;
    LayoutOptions o;
    o.showTitle = false;
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const SystemBar& bar = layout.systems()[0].bars[0];
    const StaffPlacement& staff = layout.systems()[0].staves[0];
    const auto signs = glyphsOf(marks, c.glyph);
    ASSERT_EQ(signs.size(), 1u);
    const QRectF sign = glyphRect(*signs[0]);
    const auto heads = of(marks, Role::notehead);
    ASSERT_EQ(heads.size(), 3u);
    const QRectF head = glyphRect(*heads[2]);
    if (c.glyph != Glyph::ornamentTrill) EXPECT_NEAR(sign.center().x(), head.center().x(), 0.5);
    else EXPECT_NEAR(sign.left(), head.left(), 1.0);
    EXPECT_LE(sign.bottom(), staff.top);
    for (const Mark& m : marks.marks) {
      if (m.role == Role::ornament || m.role == Role::staffLine || m.role == Role::barline) continue;
      const QRectF r = inkOf(m);
      if (r.right() < head.left() || r.left() > head.right()) continue;  // not in the note's column
      EXPECT_LE(sign.bottom(), r.top() + 0.5) << "role " << int(m.role) << " reaches over the ornament";
    }
    const auto waves = glyphsOf(marks, Glyph::wiggleTrill);
    if (c.line) {
      ASSERT_GE(waves.size(), 2u);
      const double end = bar.x + bar.xAt(4 * notation::kTicksPerQuarter);
      for (const Mark* w : waves) {
        const QRectF r = glyphRect(*w);
        EXPECT_GE(r.left(), sign.right() - 0.5);
        EXPECT_LE(r.right(), end);
        EXPECT_LT(r.top(), sign.bottom());
        EXPECT_GT(r.bottom(), sign.top());
      }
      EXPECT_GT(glyphRect(*waves.back()).right(), bar.x + bar.xAt(3 * notation::kTicksPerQuarter));  // past the note's middle
    } else {
      EXPECT_TRUE(waves.empty());
    }
    expectInsideTheSystem(layout, marks);
  }
  // A note the line goes on over (a trill tied on) has the line and no sign of its own.
  notation::Score tied = testing::quarterScore(1);
  auto& beats = tied.tracks[0].staves[0].bars[0].voices[0].beats;
  beats[1].notes[0].ornamentSign = notation::Ornament::trill;
  beats[1].notes[0].trillLine = beats[2].notes[0].trillLine = true;
  const ScoreLayout layout(tied, {});
  const SystemMarks marks = engraveSystem(layout, 0);
  EXPECT_EQ(glyphsOf(marks, Glyph::ornamentTrill).size(), 1u);
  const SystemBar& bar = layout.systems()[0].bars[0];
  double right = 0;
  for (const Mark* w : glyphsOf(marks, Glyph::wiggleTrill)) right = std::max(right, glyphRect(*w).right());
  EXPECT_GT(right, bar.x + bar.xAt(2 * notation::kTicksPerQuarter) + kSpace);
  EXPECT_LE(right, bar.x + bar.xAt(3 * notation::kTicksPerQuarter));
}

// Tremolo strokes: as many as the repeated value has beams beyond the note's own, across the stem
// between its head and its tip, or by a whole note's head; between the stems of two notes that alternate.
TEST_F(Engraving, TremoloStrokesCrossTheStemBetweenItsHeadAndItsTip) {
  struct Case {
    const char* name;
    int duration, key, repeatTicks;
    Glyph strokes;
  } cases[] = {
      {"a quarter in sixteenths, stem up", 4, 67, 240, Glyph::tremolo2},
      {"a quarter in eighths, stem down", 4, 79, 480, Glyph::tremolo1},
      {"a half in thirty-seconds", 2, 64, 120, Glyph::tremolo3},
      {"an eighth in sixteenths", 8, 67, 240, Glyph::tremolo1},
      {"a whole note in eighths", 1, 67, 480, Glyph::tremolo1},
      {"a high whole note in eighths", 1, 76, 480, Glyph::tremolo1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = testing::quarterScore(1);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    beats.resize(1);
    beats[0].duration = c.duration;
    beats[0].durationTicks = 4 * notation::kTicksPerQuarter / c.duration;
    beats[0].notes[0].pitch = c.key;
    beats[0].notes[0].tremoloTicks = c.repeatTicks;
    LayoutOptions o;
    o.showTitle = false;
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const auto strokes = of(marks, Role::ornament);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->glyph, c.strokes);
    const QRectF r = glyphRect(*strokes[0]);
    const QRectF head = glyphRect(*of(marks, Role::notehead).at(0));
    EXPECT_FALSE(r.intersects(head));
    const auto stems = of(marks, Role::stem);
    if (c.duration == 1) {
      EXPECT_TRUE(stems.empty());
      EXPECT_NEAR(r.center().x(), head.center().x(), 0.5);
      if (c.key < 71) EXPECT_LT(r.bottom(), head.top()) << "over a low head, where its stem would point";
      else EXPECT_GT(r.top(), head.bottom()) << "under a high head, as MuseScore and LilyPond draw it";
      expectInsideTheSystem(layout, marks);
      continue;
    }
    ASSERT_EQ(stems.size(), 1u);
    const QRectF stem = boxOf(*stems[0]);
    EXPECT_NEAR(r.center().x(), stem.center().x(), 0.5);
    EXPECT_GE(r.top(), stem.top());
    EXPECT_LE(r.bottom(), stem.bottom());
    for (const Mark* flag : of(marks, Role::flag)) EXPECT_FALSE(r.intersects(glyphRect(*flag))) << "the strokes cross the flag";
    expectInsideTheSystem(layout, marks);
  }
  // A tremolo between two half notes (as MusicXML writes it, each at a tuplet of its own): strokes between
  // the stems, clear of both, and no tuplet.
  {
    notation::Score between = testing::quarterScore(1);
    auto& beats = between.tracks[0].staves[0].bars[0].voices[0].beats;
    beats.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
      beats[i].duration = 2, beats[i].durationTicks = notation::kTicksPerQuarter, beats[i].startTicks = static_cast<int>(i) * 960;
      beats[i].tupletNumerator = 2, beats[i].tupletDenominator = 1;
      beats[i].notes[0].pitch = i == 0 ? 60 : 64;
      beats[i].notes[0].trillPitch = i == 0 ? 64 : 60, beats[i].notes[0].trillTicks = 240;
    }
    const SystemMarks marks = testing::firstSystem(between);
    EXPECT_EQ(marks.count(Role::tuplet), 0u);
    const auto strokes = of(marks, Role::ornament);
    ASSERT_EQ(strokes.size(), 2u);
    const auto stems = of(marks, Role::stem);
    ASSERT_EQ(stems.size(), 2u);
    for (const Mark* k : strokes) {
      const QRectF r = boxOf(*k);
      EXPECT_GT(r.left(), boxOf(*stems[0]).right());
      EXPECT_LT(r.right(), boxOf(*stems[1]).left());
      for (const Mark* h : of(marks, Role::notehead)) EXPECT_FALSE(k->polygon.intersects(QPolygonF(glyphRect(*h))));
    }
  }
  // Tablature alone carries them on the rhythm's stems under its lines.
  notation::Score picked = testing::quarterScore(1, 4, true);
  picked.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].tremoloTicks = 240;
  LayoutOptions tabOnly;
  tabOnly.display = {StaffDisplay::tab};
  const ScoreLayout layout(picked, tabOnly);
  const SystemMarks marks = engraveSystem(layout, 0);
  const auto strokes = of(marks, Role::ornament);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0]->glyph, Glyph::tremolo2);
  const auto stems = of(marks, Role::stem);
  ASSERT_EQ(stems.size(), 4u);
  const QRectF stem = boxOf(*stems[1]), r = glyphRect(*strokes[0]);
  EXPECT_NEAR(r.center().x(), stem.center().x(), 0.5);
  EXPECT_GE(r.top(), stem.top());
  EXPECT_LE(r.bottom(), stem.bottom());
  EXPECT_GT(r.top(), layout.systems()[0].staves[0].top + layout.systems()[0].staves[0].height());
  expectInsideTheSystem(layout, marks);
}

// Under an ottava line a note stands where the key an octave (two, for "15ma") below it would; the sign
// stands at the run's first note over everything of the run, its dashed line ends at the run's last note
// with a hook, and an "8vb" or "15mb" line does the same under the staff.
TEST_F(Engraving, AnOttavaLineRunsOverTheNotesItWritesOctavesBelowTheirKeys) {
  struct Case {
    const char* name;
    int ottava;
    Glyph sign;
  } cases[] = {{"8va", 1, Glyph::ottavaAlta},
               {"15ma", 2, Glyph::quindicesimaAlta},
               {"8vb", -1, Glyph::ottavaBassaVb},
               {"15mb", -2, Glyph::quindicesimaBassaMb}};
  const int written[] = {76, 79, 72, 72};  // as the notes are to be written
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score plain = testing::quarterScore(1), shifted = testing::quarterScore(1);
    auto& beats = shifted.tracks[0].staves[0].bars[0].voices[0].beats;
    for (std::size_t i = 0; i < 4; ++i) {
      plain.tracks[0].staves[0].bars[0].voices[0].beats[i].notes[0].pitch = written[i];
      const bool under = i < 2;
      beats[i].ottava = static_cast<std::int8_t>(under ? c.ottava : 0);
      beats[i].notes[0].pitch = written[i] + (under ? 12 * c.ottava : 0);
    }
    LayoutOptions o;
    o.showTitle = false;
    const ScoreLayout layout(shifted, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const SystemMarks reference = testing::firstSystem(plain, o);
    const auto heads = of(marks, Role::notehead), plainHeads = of(reference, Role::notehead);
    ASSERT_EQ(heads.size(), 4u);
    const StaffPlacement& staff = layout.systems()[0].staves[0];
    const StaffPlacement& plainStaff = ScoreLayout(plain, o).systems()[0].staves[0];
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(heads[i]->at.y() - staff.top, plainHeads[i]->at.y() - plainStaff.top, 0.01) << i;
    const auto ottava = of(marks, Role::ottava);
    ASSERT_FALSE(ottava.empty());
    const auto signs = glyphsOf(marks, c.sign);
    ASSERT_EQ(signs.size(), 1u);
    const QRectF sign = glyphRect(*signs[0]);
    const QRectF first = glyphRect(*heads[0]), second = glyphRect(*heads[1]), third = glyphRect(*heads[2]);
    EXPECT_NEAR(sign.left(), first.left(), 1.0);
    const bool above = c.ottava > 0;
    if (above) EXPECT_LE(sign.bottom(), staff.top);
    else EXPECT_GE(sign.top(), staff.top + staff.height());
    double lineEnd = 0, hookY = 0;
    for (const Mark* m : ottava) {
      if (m->kind != Mark::Kind::line) continue;
      const QRectF r = boxOf(*m);
      if (r.width() < 0.01) hookY = m->line.y2() - m->line.y1();  // the hook, drawn from the line towards the staff
      lineEnd = std::max(lineEnd, r.right());
    }
    EXPECT_GE(lineEnd, second.right());
    EXPECT_LT(lineEnd, third.left());
    EXPECT_NE(hookY, 0);
    EXPECT_EQ(hookY > 0, above) << "the hook points to the staff";
    // Clear of every other mark under the line.
    QRectF line;
    for (const Mark* m : ottava) line = line.isNull() ? inkOf(*m) : line.united(inkOf(*m));
    for (const Mark& m : marks.marks) {
      if (m.role == Role::ottava || m.role == Role::staffLine || m.role == Role::barline) continue;
      EXPECT_FALSE(line.intersects(inkOf(m))) << "role " << int(m.role) << " under the ottava's line";
    }
    expectInsideTheSystem(layout, marks);
  }
}

// A line that goes on into the next system runs to this one's end without a hook, and shows its sign
// again at the next system's start, where it ends with its hook.
TEST_F(Engraving, AnOttavaLineGoesOnIntoTheNextSystem) {
  notation::Score score = testing::quarterScore(2);
  for (auto& bar : score.tracks[0].staves[0].bars)
    for (auto& beat : bar.voices[0].beats) beat.ottava = 1, beat.notes[0].pitch = 84;
  LayoutOptions o;
  o.barsPerRow = 1;
  const ScoreLayout layout(score, o);
  ASSERT_EQ(layout.systems().size(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const SystemMarks marks = engraveSystem(layout, s);
    EXPECT_EQ(glyphsOf(marks, Glyph::ottavaAlta).size(), 1u);
    int hooks = 0;
    double right = 0;
    for (const Mark* m : of(marks, Role::ottava)) {
      if (m->kind != Mark::Kind::line) continue;
      hooks += m->line.x1() == m->line.x2();
      right = std::max(right, std::max(m->line.x1(), m->line.x2()));
    }
    EXPECT_EQ(hooks, s == 0 ? 0 : 1);
    const System& sys = layout.systems()[static_cast<std::size_t>(s)];
    if (s == 0) {
      EXPECT_GT(right, sys.width - kSpace);
    }
  }
}

// In tablature (and over the notation beside it): a slide from a number to the next on its string
// rising to the higher fret, a slide into a number from below, a bend's arrow and amount over the first
// string, a rolled chord's arrow left of its numbers, and a tap's letter and a pick's stroke in their row
// over the tablature.
TEST_F(Engraving, SlidesBendsStrokesAndTechniquesStandAtTheirNumbers) {
  for (StaffDisplay display : {StaffDisplay::tab, StaffDisplay::both}) {
    SCOPED_TRACE(display == StaffDisplay::tab ? "tablature" : "both");
    notation::Score score = testing::quarterScore(1, 4, true);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    auto set = [&](std::size_t i, int string, int fret) {
      notation::Note& n = beats[i].notes[0];
      n.string = string, n.fret = fret, n.pitch = score.tracks[0].staves[0].tuning[static_cast<std::size_t>(string - 1)] + fret;
    };
    set(0, 3, 5), set(1, 3, 7), set(2, 2, 8), set(3, 4, 2);
    beats[0].notes[0].slide = notation::Slide::shift;
    beats[1].notes[0].slide = notation::Slide::intoFromBelow;
    beats[2].notes[0].bend = {{0, 0}, {0.5, 2}, {1, 2}};
    notation::Note top = beats[3].notes[0];
    top.string = 2, top.fret = 3, top.pitch = 59 + 3;
    beats[3].notes.push_back(top);
    beats[3].stroke = notation::Stroke::highToLow;
    beats[3].technique = notation::Technique::tap;
    beats[0].pickStroke = notation::Beat::PickStroke::down;
    const testing::Engraved shown(score, {.display = {display}, .showTitle = false});
    const ScoreLayout& layout = shown.layout;
    const SystemMarks& marks = shown.marks;
    const StaffPlacement& tab = shown.system().staves.back();
    ASSERT_EQ(tab.kind, StaffKind::tab);
    auto numberAt = [&](const QString& t) -> QRectF {
      for (const Mark* m : of(marks, Role::tabNumber))
        if (m->kind == Mark::Kind::text && m->text == t) return inkOf(*m);
      ADD_FAILURE() << "no number " << t.toStdString();
      return {};
    };
    auto stringY = [&](int string) { return tab.top + (string - 1) * tab.lineSpacing; };
    const QRectF five = numberAt("5"), seven = numberAt("7"), eight = numberAt("8"), two = numberAt("2"), three = numberAt("3");
    std::vector<QLineF> slides;
    for (const Mark* m : of(marks, Role::slide))
      if (std::abs(m->line.y1() - stringY(3)) < tab.lineSpacing) slides.push_back(m->line);
    ASSERT_EQ(slides.size(), 2u);
    // From the 5 to the 7, rising; then into the 7 from lower left.
    EXPECT_GE(slides[0].x1(), five.right() - 1);
    EXPECT_LE(slides[0].x2(), seven.left() + 1);
    EXPECT_LT(slides[0].y2(), slides[0].y1());
    EXPECT_LT(slides[1].x1(), slides[1].x2());
    EXPECT_LE(slides[1].x2(), seven.left() + 1);
    EXPECT_GT(slides[1].y1(), slides[1].y2());
    if (display == StaffDisplay::both) {
      EXPECT_EQ(of(marks, Role::slide).size(), 4u);  // the same two between the heads
    }
    // A shift slide has no slur; a legato one is slurred, without a hammer-on's letter.
    std::size_t arcs = 0;
    for (const Mark* m : of(marks, Role::effect)) arcs += m->kind == Mark::Kind::path;
    EXPECT_EQ(arcs, 0u);
    EXPECT_EQ(marks.count(Role::slur), 0u);
    {
      notation::Score legato = score;
      legato.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].slide = notation::Slide::legato;
      const testing::Engraved slurred(legato, {.display = {display}, .showTitle = false});
      std::size_t tabArcs = 0, letters = 0;
      for (const Mark* m : of(slurred.marks, Role::effect)) {
        tabArcs += m->kind == Mark::Kind::path;
        letters += m->kind == Mark::Kind::text && (m->text == QStringLiteral("H") || m->text == QStringLiteral("P"));
      }
      EXPECT_EQ(tabArcs, 1u);
      EXPECT_EQ(letters, 0u);
      EXPECT_EQ(slurred.marks.count(Role::slur), display == StaffDisplay::both ? 1u : 0u);
      expectInsideTheSystem(slurred.layout, slurred.marks);
    }

    const auto bend = of(marks, Role::bend);
    const Mark* amount = nullptr;
    QRectF arrows;
    for (const Mark* m : bend) {
      if (m->kind == Mark::Kind::text) amount = m;
      else arrows = arrows.isNull() ? boxOf(*m) : arrows.united(boxOf(*m));
    }
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->text, QStringLiteral("full"));
    EXPECT_GE(arrows.left(), eight.right() - 1);
    EXPECT_LT(arrows.top(), tab.top);
    EXPECT_LE(inkOf(*amount).bottom(), arrows.top() + 0.5);
    EXPECT_LT(arrows.right(), numberAt("2").left());

    std::vector<const Mark*> tabStrokes;
    for (const Mark* m : of(marks, Role::stroke))
      if (boxOf(*m).top() >= tab.top - kSpace) tabStrokes.push_back(m);
    ASSERT_EQ(tabStrokes.size(), 2u);  // its line and its arrowhead
    QRectF stroke = boxOf(*tabStrokes[0]).united(boxOf(*tabStrokes[1]));
    EXPECT_LT(stroke.right(), std::min(two.left(), three.left()));
    EXPECT_LE(stroke.top(), three.top());
    EXPECT_GE(stroke.bottom(), two.center().y());
    EXPECT_EQ(tabStrokes[1]->kind, Mark::Kind::polygon);
    EXPECT_LT(tabStrokes[1]->polygon.boundingRect().center().y(), stroke.center().y()) << "an upstroke's arrow points up";

    const Mark* tap = nullptr;
    for (const Mark* m : of(marks, Role::effect))
      if (m->text == QStringLiteral("T")) tap = m;
    ASSERT_TRUE(tap);
    const QRectF t = inkOf(*tap);
    EXPECT_LT(t.bottom(), tab.top);
    EXPECT_NEAR(t.center().x(), (two.center().x() + three.center().x()) / 2, 0.5 * kSpace);
    const auto picks = glyphsOf(marks, Glyph::stringsDownBow);
    ASSERT_EQ(picks.size(), 1u);
    const QRectF pick = glyphRect(*picks[0]);
    EXPECT_NEAR(pick.center().x(), five.center().x(), 0.5 * kSpace);
    EXPECT_NEAR(pick.bottom(), t.bottom(), 0.3 * kSpace) << "in the tap's row";
    for (const Mark& m : marks.marks) {
      if (m.role == Role::staffLine || m.role == Role::barline || m.role == Role::other) continue;
      if (&m != tap) {
        EXPECT_FALSE(t.intersects(inkOf(m))) << "role " << int(m.role) << " under the tap's letter";
      }
      if (&m != picks[0]) {
        EXPECT_FALSE(pick.intersects(inkOf(m))) << "role " << int(m.role) << " under the pick's stroke";
      }
    }
    expectInsideTheSystem(layout, marks);
  }
}

// A rolled chord that opens a bar, its accidental too, keeps its arrow clear of the barline before it,
// in the notation and in the tablature, at the spacing the page fit narrows a bar to as well.
TEST_F(Engraving, ARolledChordsArrowStandsClearOfTheBarlineBeforeIt) {
  for (double weight : {1.0, 0.8}) {
    for (bool sharp : {false, true}) {
      SCOPED_TRACE(std::string(sharp ? "with a sharp" : "plain") + ", weight " + std::to_string(weight));
      notation::Score score = testing::quarterScore(2, 4, true);
      notation::Beat& beat = score.tracks[0].staves[0].bars[1].voices[0].beats[0];
      notation::Note low = beat.notes[0];
      low.string = 3, low.fret = sharp ? 1 : 2, low.pitch = 55 + low.fret;
      beat.notes.push_back(low);
      beat.stroke = notation::Stroke::lowToHigh;
      const testing::Engraved shown(score, {.barWeights = {weight, weight}, .display = {StaffDisplay::both}, .showTitle = false});
      const SystemBar& second = shown.system().bars.at(1);
      std::vector<QRectF> barlines;
      for (const Mark* m : of(shown.marks, Role::barline)) {
        const QRectF r = inkOf(*m).adjusted(-m->thickness / 2, 0, m->thickness / 2, 0);
        if (std::abs(r.center().x() - second.x) < 2 * kSpace) barlines.push_back(r);
      }
      ASSERT_FALSE(barlines.empty());
      const auto strokes = of(shown.marks, Role::stroke);
      ASSERT_EQ(strokes.size(), 4u);  // a line and an arrowhead over each staff
      for (const Mark* m : strokes) {
        const QRectF r = inkOf(*m);
        for (const QRectF& line : barlines) {
          if (line.bottom() > r.top() && line.top() < r.bottom()) {
            EXPECT_GE(r.left() - line.right(), 0.3 * kSpace) << "an arrow at y " << r.center().y() << " on the barline";
          }
        }
      }
    }
  }
}

// Notation shown without its tablature carries the bends: from the head's right up over everything of
// the note, its stem too, to the arrow and the amount; beside the tablature, the tablature alone has them.
TEST_F(Engraving, ABendInNotationWithoutTablatureRisesOverItsNote) {
  for (StaffDisplay display : {StaffDisplay::standard, StaffDisplay::both}) {
    SCOPED_TRACE(display == StaffDisplay::standard ? "notation" : "both");
    notation::Score score = testing::quarterScore(1, 4, true);
    auto& note = score.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0];
    note.string = 3, note.fret = 7, note.pitch = 55 + 7;  // low: its stem points up, towards the arrow
    note.bend = {{0, 0}, {0.4, 1}, {1, 1}};
    LayoutOptions o;
    o.showTitle = false;
    o.display = {display};
    const ScoreLayout layout(score, o);
    const SystemMarks marks = engraveSystem(layout, 0);
    const StaffPlacement& first = layout.systems()[0].staves.front();
    ASSERT_EQ(first.kind, StaffKind::standard);
    std::vector<const Mark*> amounts;
    QRectF arrow;
    for (const Mark* m : of(marks, Role::bend)) {
      if (m->kind == Mark::Kind::text) amounts.push_back(m);
      else arrow = arrow.isNull() ? boxOf(*m) : arrow.united(boxOf(*m));
    }
    ASSERT_EQ(amounts.size(), 1u);
    EXPECT_EQ(amounts[0]->text, QStringLiteral("½"));
    if (display == StaffDisplay::both) {
      EXPECT_GT(arrow.top(), first.top + first.height()) << "over the tablature, not the notation";
      continue;
    }
    const QRectF head = glyphRect(*of(marks, Role::notehead).at(1));
    const QRectF stem = boxOf(*of(marks, Role::stem).at(1));
    EXPECT_GE(arrow.left(), head.right() - 1);
    EXPECT_LT(arrow.top(), std::min(stem.top(), first.top));
    EXPECT_LE(inkOf(*amounts[0]).bottom(), arrow.top() + 0.5);
    expectInsideTheSystem(layout, marks);
  }
}

// Bends on neighbouring eighths, bent as they are struck and bent before, keep their amounts apart, at
// the spacing the page fit narrows a bar to as well.
TEST_F(Engraving, TheAmountsOfBendsOnNeighbouringNotesNeverMeet) {
  for (StaffDisplay display : {StaffDisplay::tab, StaffDisplay::standard}) {
    for (double weight : {1.0, 0.7}) {
      SCOPED_TRACE(std::string(display == StaffDisplay::tab ? "tablature" : "notation") + ", weight " + std::to_string(weight));
      notation::Score score = testing::quarterScore(1, 4, true);
      auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
      beats.resize(8, beats[0]);
      for (std::size_t i = 0; i < beats.size(); ++i) {
        beats[i].duration = 8, beats[i].durationTicks = notation::kTicksPerQuarter / 2;
        beats[i].startTicks = static_cast<int>(i) * beats[i].durationTicks;
        beats[i].notes[0].bend = i % 2 == 0 ? std::vector<notation::BendPoint>{{0, 0}, {0.5, 2}, {1, 2}}
                                            : std::vector<notation::BendPoint>{{0, 2}, {1, 2}};
      }
      const testing::Engraved shown(score, {.barWeights = {weight}, .display = {display}, .showTitle = false});
      std::vector<QRectF> amounts;
      for (const Mark* m : of(shown.marks, Role::bend))
        if (m->kind == Mark::Kind::text) amounts.push_back(inkOf(*m));
      ASSERT_EQ(amounts.size(), 8u);
      std::sort(amounts.begin(), amounts.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
      for (std::size_t i = 0; i + 1 < amounts.size(); ++i)
        EXPECT_GE(amounts[i + 1].left() - amounts[i].right(), 0.2 * kSpace) << "the amounts of eighths " << i << " and " << i + 1 << " meet";
      expectInsideTheSystem(shown.layout, shown.marks);
    }
  }
}

// A glissando in notation: a wavy line from the right of its head to the left of the next one, rising to
// a higher note, "gliss." over its middle clear of both heads; a short one is the line alone.
TEST_F(Engraving, AGlissandoRunsFromHeadToHeadWithItsName) {
  for (const int notes : {2, 4}) {  // half notes, room for the name; quarters, not
    SCOPED_TRACE(notes);
    notation::Score score = testing::quarterScore(1);
    auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    beats.resize(static_cast<std::size_t>(notes));
    for (int i = 0; i < notes; ++i) {
      auto& beat = beats[static_cast<std::size_t>(i)];
      beat.duration = notes, beat.durationTicks = 4 * notation::kTicksPerQuarter / notes, beat.startTicks = i * beat.durationTicks;
      beat.notes[0].pitch = i % 2 == 0 ? 67 : 76;
    }
    beats[0].notes[0].slide = notation::Slide::glissando;
    LayoutOptions o;
    o.width = (notes == 2 ? 40 : 20) * kSpace;
    const SystemMarks marks = testing::firstSystem(score, o);
    const auto heads = of(marks, Role::notehead);
    const QRectF from = glyphRect(*heads[0]), to = glyphRect(*heads[1]);
    std::vector<const Mark*> lines, names;
    for (const Mark* m : of(marks, Role::slide)) (m->kind == Mark::Kind::text ? names : lines).push_back(m);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->kind, Mark::Kind::path);  // a wavy line, as MuseScore and LilyPond draw it
    const QRectF wave = lines[0]->path.boundingRect();
    EXPECT_GE(wave.left(), from.right() - 1);
    EXPECT_LE(wave.right(), to.left() + 1);
    EXPECT_LT(wave.top(), to.center().y());
    EXPECT_GT(wave.bottom(), from.center().y());
    // Its middle half between the heads' heights, as a line from the one to the other.
    const QLineF l(QPointF(wave.left(), from.center().y()), QPointF(wave.right(), to.center().y()));
    if (notes == 4) {
      EXPECT_TRUE(names.empty());
      continue;
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0]->text, QStringLiteral("gliss."));
    const QRectF name = inkOf(*names[0]);
    EXPECT_GT(name.left(), from.right());
    EXPECT_LT(name.right(), to.left());
    EXPECT_LT(name.bottom(), std::max(l.y1(), l.y2()));
    for (const Mark& m : marks.marks) {
      if (&m == names[0] || (m.role != Role::notehead && m.role != Role::stem && m.role != Role::slide)) continue;
      EXPECT_FALSE(name.intersects(m.role == Role::slide ? boxOf(m).adjusted(0, 1, 0, -1) : inkOf(m))) << int(m.role);
    }
  }
}

// Chord diagrams on neighbouring quarters keep apart, the widest with its first fret's number, and the
// last stays inside the system at its end.
TEST_F(Engraving, ChordDiagramsOnNeighbouringBeatsKeepApartAndInsideTheSystem) {
  notation::Score score = testing::quarterScore(1, 4, true);
  auto& staff = score.tracks[0].staves[0];
  staff.diagrams = {{5, {5, 5, 6, 7, 7, 5}}, {1, {0, 1, 0, 2, 3, -1}}};
  auto& beats = staff.bars[0].voices[0].beats;
  for (std::size_t i = 0; i < beats.size(); ++i) beats[i].diagram = static_cast<std::int16_t>(i % 2), beats[i].chordName = i % 2 ? "C" : "A";
  for (StaffDisplay display : {StaffDisplay::tab, StaffDisplay::both}) {
    for (double width : {1000.0, 280.0}) {  // the bar at its own spacing; squeezed into a narrow system
      SCOPED_TRACE(std::string(display == StaffDisplay::tab ? "tablature" : "both") + ", width " + std::to_string(width));
      const testing::Engraved shown(score, {.width = width, .display = {display}, .showTitle = false});
      const SystemBar& bar = shown.system().bars[0];
      std::vector<QRectF> grids(beats.size());
      for (const Mark* m : of(shown.marks, Role::diagram)) {
        const QRectF r = inkOf(*m);
        // Each diagram's marks belong to the onset nearest left of them.
        std::size_t at = 0;
        for (std::size_t i = 0; i < beats.size(); ++i)
          if (bar.x + bar.xAt(beats[i].startTicks) <= r.center().x()) at = i;
        grids[at] = grids[at].isNull() ? r : grids[at].united(r);
      }
      for (std::size_t i = 0; i + 1 < grids.size(); ++i) {
        ASSERT_FALSE(grids[i].isNull()) << "no diagram at beat " << i;
        EXPECT_GE(grids[i + 1].left() - grids[i].right(), 0.3 * kSpace) << "the diagrams of beats " << i << " and " << i + 1 << " meet";
      }
      EXPECT_LE(grids.back().right(), shown.layout.options().width + 0.5) << "the last diagram runs past the system's end";
    }
  }
}

// A chord diagram stands under its name over the staff, the lowest string at its left: a dot on each
// stopped string in its fret's row, a ring over an open string and a cross over one not played, the nut
// at the top, or the first fret's number beside the grid; clear of the music under it.
TEST_F(Engraving, AChordDiagramShowsEachStringsFretUnderItsName) {
  struct Case {
    const char* name;
    notation::ChordDiagram diagram;
    int dots, rings, crosses;
    const char* label;
  } cases[] = {{"C major at the nut", {1, {0, 1, 0, 2, 3, -1}}, 3, 2, 1, nullptr},
               {"a barre chord from the fifth fret", {5, {5, 5, 6, 7, 7, 5}}, 6, 0, 0, "5fr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (StaffDisplay display : {StaffDisplay::tab, StaffDisplay::both}) {
      notation::Score score = testing::quarterScore(1, 4, true);
      auto& beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
      beat.chordName = "C";
      score.tracks[0].staves[0].diagrams = {c.diagram};
      beat.diagram = 0;
      LayoutOptions o;
      o.display = {display};
      const ScoreLayout layout(score, o);
      const SystemMarks marks = engraveSystem(layout, 0);
      const StaffPlacement& first = layout.systems()[0].staves.front();
      ASSERT_GE(first.diagramTop, 0);
      const auto names = of(marks, Role::chordName);
      ASSERT_EQ(names.size(), 1u);
      std::vector<QLineF> strings, frets;
      std::vector<QRectF> dots, rings;
      int crosses = 0;
      const Mark* label = nullptr;
      QRectF grid;
      for (const Mark* m : of(marks, Role::diagram)) {
        grid = grid.isNull() ? inkOf(*m) : grid.united(inkOf(*m));
        if (m->kind == Mark::Kind::text) label = m;
        else if (m->kind == Mark::Kind::path) (m->path.boundingRect().center().y() < first.diagramTop ? rings : dots).push_back(m->path.boundingRect());
        else if (m->line.x1() == m->line.x2()) strings.push_back(m->line);
        else if (m->line.y1() == m->line.y2()) frets.push_back(m->line);
        else ++crosses;
      }
      ASSERT_EQ(strings.size(), 6u);
      ASSERT_EQ(frets.size(), static_cast<std::size_t>(ScoreLayout::kDiagramFrets + 1));
      EXPECT_EQ(static_cast<int>(dots.size()), c.dots);
      EXPECT_EQ(static_cast<int>(rings.size()), c.rings);
      EXPECT_EQ(crosses, 2 * c.crosses);  // two strokes each
      EXPECT_EQ(label != nullptr, c.label != nullptr);
      if (label) {
        EXPECT_EQ(label->text, QString::fromLatin1(c.label));
      }
      EXPECT_LE(inkOf(*names[0]).bottom(), grid.top() + 0.5) << "the name stands over the grid";
      std::sort(strings.begin(), strings.end(), [](const QLineF& a, const QLineF& b) { return a.x1() < b.x1(); });
      std::sort(frets.begin(), frets.end(), [](const QLineF& a, const QLineF& b) { return a.y1() < b.y1(); });
      // Each stopped string's dot on its string's line, in the row of its fret.
      for (std::size_t i = 0; i < 6; ++i) {
        const int fret = c.diagram.frets[5 - i];
        if (fret <= 0) continue;
        const auto dot = std::find_if(dots.begin(), dots.end(), [&](const QRectF& d) { return std::abs(d.center().x() - strings[i].x1()) < 0.5; });
        ASSERT_NE(dot, dots.end()) << "no dot on string " << 6 - i;
        const std::size_t row = static_cast<std::size_t>(fret - c.diagram.firstFret);
        EXPECT_GT(dot->center().y(), frets[row].y1());
        EXPECT_LT(dot->center().y(), frets[row + 1].y1());
      }
      const bool nut = c.diagram.firstFret == 1;
      double topThickness = 0;
      for (const Mark* m : of(marks, Role::diagram))
        if (m->kind == Mark::Kind::line && m->line.y1() == frets.front().y1() && m->line.y2() == frets.front().y2()) topThickness = m->thickness;
      EXPECT_EQ(topThickness > 0.2 * kSpace, nut) << "the nut is drawn thick";
      EXPECT_LT(grid.bottom(), first.top);
      for (const Mark& m : marks.marks) {
        if (m.role == Role::diagram || m.role == Role::chordName || m.role == Role::staffLine || m.role == Role::title || m.role == Role::other) continue;
        EXPECT_FALSE(grid.intersects(inkOf(m))) << "role " << int(m.role) << " under the diagram";
      }
      expectInsideTheSystem(layout, marks);
    }
  }
}

// A bar that only a later voice plays in (as Guitar Pro 7 keeps it, the first voice without a beat)
// draws no rest for the first voice: nothing lands on the other voice's beams or slurs.
TEST_F(Engraving, ABarOnlyALaterVoicePlaysInShowsNoRestOfTheFirst) {
  struct Case {
    const char* name;
    int duration;
    bool slurs;
  } cases[] = {{"beamed eighths", 8, false}, {"slurred quarters", 4, true}, {"slurred half notes", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = testing::quarterScore(1);
    notation::Bar& bar = score.tracks[0].staves[0].bars[0];
    bar.voices.assign(2, notation::Voice{});
    const int ticks = 4 * notation::kTicksPerQuarter / c.duration;
    for (int i = 0; i < c.duration; ++i) {
      notation::Beat beat;
      beat.startTicks = i * ticks, beat.durationTicks = ticks, beat.duration = c.duration;
      notation::Note n;
      n.pitch = i % 2 == 0 ? 71 : 72;
      beat.notes.push_back(n);
      if (c.slurs) beat.slurStarts = i % 2 == 0, beat.slurEnds = i % 2 == 1;
      bar.voices[1].beats.push_back(beat);
    }
    const SystemMarks marks = testing::firstSystem(score);
    EXPECT_EQ(marks.count(Role::rest), 0u);
    EXPECT_EQ(marks.count(Role::notehead), static_cast<std::size_t>(c.duration));
    if (c.slurs) EXPECT_EQ(marks.count(Role::slur), static_cast<std::size_t>(c.duration / 2));
    else EXPECT_GE(marks.count(Role::beam), 1u);
  }
  // A bar where no voice plays still rests for the whole bar.
  notation::Score empty = testing::quarterScore(1);
  empty.tracks[0].staves[0].bars[0].voices.assign(2, notation::Voice{});
  const SystemMarks marks = testing::firstSystem(empty);
  ASSERT_EQ(marks.count(Role::rest), 1u);
  EXPECT_EQ(of(marks, Role::rest)[0]->glyph, Glyph::restWhole);
}

}  // namespace
}  // namespace tq::engraving
