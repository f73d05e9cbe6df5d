// The band's bundled patterns and cells as built, read the way the program reads them: through the
// arranger's asset reader.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "band/bass.h"
#include "band/cells.h"
#include "band/patterns.h"
#include "band/styles.h"
#include "built_content.h"

using namespace tq::band;

namespace {

using tq::bandcontent::testing::builtAsset;

// A missing file gives null, and text that does not parse gives a discarded value because
// exceptions are switched off. Neither is an object, so the is_object checks catch both.
nlohmann::json builtIndex(const char* name) {
  const auto bytes = builtAsset(QStringLiteral("/assets/arranger/") + QLatin1String(name));
  return bytes ? nlohmann::json::parse(bytes->toStdString(), nullptr, false) : nlohmann::json();
}

// What one style must hold. A drumGrid of 6 admits eighths as well as triplets, since 1.5 * 6 = 9
// and 1/3 * 6 = 2 are both whole; 3 admits thirds but not 1.5. The cell count covers slots A and B
// together, variants included.
struct StyleRow {
  const char* style;
  double drumGrid;        // drum hits fall on 1/drumGrid of a quarter
  const char* inventory;  // slot+length x variants, per instrument
  int cells;
};

// "A4x3" reads as slot A, four beats long, three variants. The text must match inventoryOf to the
// letter, order and spaces included. The totals in TheWholeSetHoldsEveryStyle are the sums of
// these rows, so a changed row changes them too: the drum variants, 7+7+6+6+6+5+6+5+6+4+5+5, make
// 68.
const StyleRow kStyles[] = {
    {"swing", 6, "drums A4x3 B4x2 fill4x2 | piano A1x1 A2x2 A4x8 B1x1 B2x2 B4x4", 59},
    {"pop", 4, "drums A4x3 B4x2 fill4x2 | bass A1x1 A2x1 A4x1 B1x1 B2x1 B4x1 | piano A1x1 A2x2 A4x4 B1x1 B2x2 B4x4", 45},
    {"bossa", 4,
     "drums A8x2 B8x2 fill4x2 | bass A1x1 A2x1 A4x2 A8x2 B1x1 B2x1 B4x2 B8x2 | piano A1x1 A2x1 A4x3 A8x1 B1x1 B2x1 "
     "B4x3 B8x1", 66},
    {"shuffle", 6, "drums A4x2 B4x2 fill4x2 | bass A1x1 A2x1 A4x1 B1x1 B2x1 B4x1 | piano A1x1 A2x1 A4x2 B1x1 B2x1 B4x2", 38},
    {"rock128", 3, "drums A4x2 B4x2 fill4x2 | bass A1x1 A2x1 A4x3 B1x1 B2x1 B4x3 | piano A1x1 A2x1 A4x1 B1x1 B2x1 B4x1", 38},
    {"soul", 4, "drums A8x2 B8x2 fill4x1 | bass A1x1 A2x1 A4x3 B1x1 B2x1 B4x3 | piano A1x1 A2x1 A4x9 B1x1 B2x1 B4x9", 47},
    {"funk_pocket", 4, "drums A4x2 B4x2 fill4x2 | bass A1x1 A2x1 A4x1 B1x1 B2x1 B4x1 | piano A1x1 A2x1 A4x4 B1x1 B2x1 B4x4", 38},
    {"funk_tight", 4, "drums A4x2 B4x1 fill4x2 | bass A1x1 A2x1 A4x1 B1x1 B2x1 B4x1 | piano A1x1 A2x1 A4x3 B1x1 B2x1 B4x3", 40},
    {"rnb_smooth", 4,
     "drums A8x2 B8x2 fill4x2 | bass A1x1 A2x1 A4x2 B1x1 B2x1 B4x2 | piano A1x1 A2x1 A4x5 B1x1 B2x1 B4x5", 67},
    {"rnb_classic", 4,
     "drums A4x2 B4x1 fill4x1 | bass A1x1 A2x1 A4x3 B1x1 B2x1 B4x3 | piano A1x1 A2x1 A4x5 B1x1 B2x1 B4x5", 40},
    {"reggae", 4, "drums A4x2 B4x1 fill4x2 | bass A1x1 A2x1 A4x1 B1x1 B2x1 B4x1 | piano A1x1 A2x1 A4x2 B1x1 B2x1 B4x2", 43},
    {"latin", 4, "drums A8x2 B8x1 fill4x2 | bass A1x1 A2x1 A4x3 B1x1 B2x1 B4x3 | piano A1x1 A2x1 A4x3 B1x1 B2x1 B4x3", 38},
};

// Writes what the registry holds for a style in the notation of kStyles, so that a mismatch shows
// up as two readable lines. The lengths are sorted here so that the result does not depend on the
// order availableLengths gives them in.
QString inventoryOf(const QString& style) {
  QStringList parts;
  for (Instrument inst : {Instrument::drums, Instrument::bass, Instrument::piano}) {
    QStringList keys;
    for (PatternSlot slot : {PatternSlot::A, PatternSlot::B, PatternSlot::fill}) {
      std::vector<double> lengths = availableLengths(style, inst, slot);
      std::sort(lengths.begin(), lengths.end());
      for (double len : lengths)
        keys << slotName(slot) + QString::number(len) + u'x' +
                     QString::number(listPatterns(style, inst, slot, len).size());
    }
    // An instrument without patterns is left out altogether, which is why the swing row has no
    // bass part.
    if (!keys.isEmpty()) parts << instrumentName(inst) + u' ' + keys.join(u' ');
  }
  return parts.join(QStringLiteral(" | "));
}

// Loads the built patterns into the arranger's registry for each test. The reader has to be set
// before loading, because it leads the loader to the build's folder. The registry outlives a test,
// so it is emptied before and after, and the reader is taken away again.
class BundledContent : public ::testing::Test {
 protected:
  void SetUp() override {
    setArrangerAssetReader(builtAsset);
    resetRegistry();
    // Many checks below loop over what the registry holds and would pass on an empty one. A fatal
    // failure here keeps the test body from running.
    ASSERT_GT(loadBundledPatterns(), 0);
  }
  void TearDown() override {
    setArrangerAssetReader({});
    resetRegistry();
  }
};

}  // namespace

TEST_F(BundledContent, EveryEntryCarriesTheIndexFields) {
  const nlohmann::json patterns = builtIndex("patterns/index.json");
  ASSERT_TRUE(patterns.is_object());
  EXPECT_EQ(patterns["generatedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(patterns["count"], patterns["patterns"].size());
  for (const auto& p : patterns["patterns"]) {
    for (const char* field :
         {"id", "style", "instrument", "slot", "lenBeats", "variant", "timeSig", "file", "weight", "events", "warnings", "source"})
      EXPECT_TRUE(p.contains(field)) << p.value("id", "?") << " lacks " << field;
    EXPECT_EQ(p["timeSig"], "4/4");
    EXPECT_EQ(p["warnings"], 0);
  }
  const nlohmann::json cells = builtIndex("cells/index.json");
  ASSERT_TRUE(cells.is_object());
  EXPECT_EQ(cells["generatedBy"], "tq_bandcontent");
  EXPECT_EQ(cells["count"], cells["cells"].size());
}

TEST_F(BundledContent, TheWholeSetHoldsEveryStyle) {
  std::set<std::string> rows;
  for (const StyleRow& row : kStyles) rows.insert(row.style);
  // The other tests walk kStyles, so a style the program knows but the table lacks would go
  // unchecked without this.
  for (const Style& style : STYLES()) EXPECT_TRUE(rows.count(style.id)) << style.id << " has no row";
  const nlohmann::json patterns = builtIndex("patterns/index.json");
  std::map<std::string, int> perInstrument;
  for (const auto& p : patterns["patterns"]) ++perInstrument[p["instrument"].get<std::string>()];
  EXPECT_EQ(patterns["count"], 306);
  // Comparing whole maps also catches an instrument name outside these three. 90 + 68 + 148 gives
  // the 306 above.
  EXPECT_EQ(perInstrument, (std::map<std::string, int>{{"bass", 90}, {"drums", 68}, {"piano", 148}}));
  EXPECT_EQ(builtIndex("cells/index.json")["count"], 559);
}

TEST_F(BundledContent, StylesHoldTheirWholeInventory) {
  for (const StyleRow& row : kStyles)
    EXPECT_EQ(inventoryOf(QLatin1String(row.style)).toStdString(), row.inventory) << row.style;
}

// Siblings are the variants that share style, instrument, slot and length. With a sum of 100 a
// weight reads as a percentage, as in bossa's 65 and 35. A lone pattern is skipped because its
// weight has nothing to be measured against. Pop's slot A drums are the one group that adds up to
// 80.
TEST_F(BundledContent, SiblingWeightsMakeAHundred) {
  for (const StyleRow& row : kStyles)
    for (Instrument inst : {Instrument::drums, Instrument::bass, Instrument::piano})
      for (PatternSlot slot : {PatternSlot::A, PatternSlot::B, PatternSlot::fill})
        for (double len : availableLengths(QLatin1String(row.style), inst, slot)) {
          const auto list = listPatterns(QLatin1String(row.style), inst, slot, len);
          if (list.size() < 2) continue;
          double total = 0;
          for (const PatternRef& p : list) total += p->weight;
          const bool popGroove = QLatin1String(row.style) == u"pop" && inst == Instrument::drums && slot == PatternSlot::A;
          EXPECT_EQ(total, popGroove ? 80 : 100) << patternId(*list.front()).toStdString();
        }
}

TEST_F(BundledContent, TheTellingRowsAreAsWritten) {
  // Looks in slot A only. Null for a variant that is not there lets the ASSERT_TRUE after each
  // lookup stop the test before the pointer is used.
  const auto find = [](const char* style, Instrument inst, double len, int variant) -> PatternRef {
    for (const PatternRef& p : listPatterns(QLatin1String(style), inst, PatternSlot::A, len))
      if (p->variant == variant) return p;
    return nullptr;
  };
  const auto notes = [](const PatternRef& p) {
    std::vector<std::array<double, 3>> out;  // t, dur, note
    for (const NoteEvent& e : p->events) out.push_back({e.t, e.dur, double(e.note)});
    return out;
  };
  const PatternRef bossa1 = find("bossa", Instrument::bass, 4, 1), bossa2 = find("bossa", Instrument::bass, 4, 2);
  ASSERT_TRUE(bossa1 && bossa2);
  EXPECT_EQ(bossa1->weight, 65);
  EXPECT_EQ(bossa2->weight, 35);
  using Row = std::vector<std::array<double, 3>>;
  EXPECT_EQ(notes(bossa1), (Row{{0, 1.5, 36}, {1.5, 0.5, 31}, {2, 1.5, 31}, {3.5, 0.5, 36}}));
  // The second variant differs from the first only in its last note, 35 in place of 36, a semitone
  // lower.
  EXPECT_EQ(notes(bossa2), (Row{{0, 1.5, 36}, {1.5, 0.5, 31}, {2, 1.5, 31}, {3.5, 0.5, 35}}));

  const PatternRef swing = find("swing", Instrument::drums, 4, 1);
  ASSERT_TRUE(swing);
  EXPECT_EQ(swing->weight, 45);
  // Grouping the start times by note makes the comparison cover the whole pattern: a drum that
  // should not be there adds a key, and a doubled hit adds a time. In General MIDI numbers 36 is
  // the bass drum, 44 the pedal hi-hat and 51 the ride. The bass drum is kept very soft, at 26, on
  // all four beats.
  std::map<int, std::vector<double>> hits;
  for (const NoteEvent& e : swing->events) {
    hits[e.note].push_back(e.t);
    if (e.note == 36) {
      EXPECT_EQ(e.vel, 26);
    }
  }
  EXPECT_EQ(hits, (std::map<int, std::vector<double>>{{36, {0, 1, 2, 3}}, {44, {1, 3}}, {51, {0, 1, 1.5, 2, 3, 3.5}}}));

  const PatternRef shuffle = find("shuffle", Instrument::bass, 4, 1);
  ASSERT_TRUE(shuffle);
  EXPECT_EQ(shuffle->weight, 100);
  EXPECT_EQ(notes(shuffle), (Row{{0, 0.5, 36}, {0.5, 0.5, 40}, {1, 0.5, 43}, {1.5, 0.5, 45}, {2, 0.5, 46}, {2.5, 0.5, 45},
                                 {3, 0.5, 43}, {3.5, 0.5, 40}}));

  const PatternRef pop = find("pop", Instrument::piano, 4, 1);
  ASSERT_TRUE(pop);
  EXPECT_EQ(pop->weight, 45);
  ASSERT_EQ(pop->events.size(), 32u);
  for (const NoteEvent& e : pop->events) {
    // An exact comparison works because halves of a beat have exact binary values, so 2.5 leaves
    // 0.5 and 3.0 leaves 0.
    const bool onBeat = std::fmod(e.t, 1.0) == 0;
    EXPECT_EQ(e.vel, onBeat ? 86 : 60) << e.t;
  }
  // Four keys struck eight times each account for all 32 events, so no other note can be among
  // them.
  std::multiset<int> keys;
  for (const NoteEvent& e : pop->events) keys.insert(e.note);
  for (int key : {60, 64, 67, 70}) EXPECT_EQ(keys.count(key), 8u) << key;
}

TEST_F(BundledContent, EveryPatternIsPlayable) {
  // Two chords with roots a tritone apart, one major and one minor in its third, so that a bass
  // line is mapped from far-apart roots and with both kinds of third.
  MeasureChord c7, fsharpMinor;
  c7.root = c7.head = "C";
  c7.qual = "7";
  fsharpMinor.root = fsharpMinor.head = "F#";
  fsharpMinor.qual = "-7";
  for (const StyleRow& row : kStyles) {
    const QString style = QLatin1String(row.style);
    for (Instrument inst : {Instrument::drums, Instrument::bass, Instrument::piano})
      for (PatternSlot slot : {PatternSlot::A, PatternSlot::B, PatternSlot::fill})
        for (double len : availableLengths(style, inst, slot)) {
          const auto list = listPatterns(style, inst, slot, len);
          for (size_t i = 0; i < list.size(); ++i) {
            const ArrangerPattern& p = *list[i];
            const std::string id = patternId(p).toStdString();
            ASSERT_FALSE(p.events.empty()) << id;
            // Each pair of siblings is compared once. Two equal variants would only be one pattern
            // with its weight split in two.
            for (size_t j = 0; j < i; ++j) EXPECT_NE(list[j]->events, p.events) << id << " repeats a sibling";
            const int base = bassPatternBaseOctave(p.events);
            const int span = bassPatternSpan(p.events, base);
            for (const NoteEvent& e : p.events) {
              EXPECT_GE(e.t, 0) << id;
              // A note may end exactly on the pattern's end, as 3.5 + 0.5 does in four beats. The
              // small allowance is for thirds of a beat, whose sums can land a hair past the whole
              // number.
              EXPECT_LE(e.t + e.dur, p.lenBeats + 1e-9) << id;
              EXPECT_TRUE(e.vel >= 1 && e.vel <= 127) << id;
              if (inst == Instrument::drums) {
                const double steps = e.t * row.drumGrid;
                EXPECT_NEAR(steps, std::round(steps), 1e-6) << id << " hit at " << e.t;
              } else if (inst == Instrument::piano) {
                // Piano patterns are written on the keys C, E, G and B flat only, the same
                // four-key chord that a block row compiles to.
                EXPECT_TRUE(e.note == 60 || e.note == 64 || e.note == 67 || e.note == 70) << id << " plays " << e.note;
              } else {
                for (const MeasureChord* chord : {&c7, &fsharpMinor}) {
                  // Base and span are taken from the whole pattern, not from the single event, so
                  // all its notes are mapped from the same reference. The result must stay within
                  // 28 to 48, which is E1 to C3 where 36 is C2.
                  const auto n = bassNoteForEvent(e, BassMapping{chord, nullptr, base, span, BASS_HI});
                  ASSERT_TRUE(n) << id;
                  EXPECT_TRUE(*n >= 28 && *n <= 48) << id << " maps " << e.note << " to " << *n;
                }
              }
            }
          }
        }
  }
}

TEST_F(BundledContent, CellsAreCountedWeightedAndPlayOddMeters) {
  const nlohmann::json index = builtIndex("cells/index.json");
  std::map<std::string, std::vector<nlohmann::json>> keys;
  std::map<std::string, int> perStyle;
  for (const auto& c : index["cells"]) {
    // Rebuilds the cell's name without its variant, so variants of one cell meet under one key:
    // test.B.p3Ktv2 would give test.B.p3Kt. A trailing p stands for push and t for tail.
    const std::string key = c["style"].get<std::string>() + "." + c["slot"].get<std::string>() + "." +
                            c["level"].get<std::string>() + std::to_string(c["pulses"].get<int>()) +
                            c["role"].get<std::string>() + (c["push"].get<bool>() ? "p" : "") +
                            (c["tail"].get<bool>() ? "t" : "");
    keys[key].push_back(c);
    ++perStyle[c["style"].get<std::string>()];
    if (c["level"] == "q") {
      EXPECT_EQ(c["pulses"], 1) << key;
    }
    for (const auto& e : c["events"]) {
      // Twelve is the smallest number that both 3 and 4 divide: 1/3 gives 4 and 3/4 gives 9, while
      // a fifth of a pulse gives 2.4 and fails.
      const double twelfths = e["t"].get<double>() * 12;  // thirds and quarters of a pulse
      EXPECT_NEAR(twelfths, std::round(twelfths), 1e-6) << key;
      // Strictly less, because a hit at the full length would fall on the first pulse after the
      // cell.
      EXPECT_LT(e["t"].get<double>(), c["pulses"].get<double>()) << key;
      EXPECT_TRUE(e["dur"] == 0.1 || e["dur"] == 0.2) << key;
    }
  }
  for (const StyleRow& row : kStyles) EXPECT_EQ(perStyle[row.style], row.cells) << row.style;
  for (const auto& [key, list] : keys) {
    if (list.size() < 2) continue;
    double total = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      total += list[i]["weight"].get<double>();
      for (size_t j = 0; j < i; ++j) EXPECT_NE(list[i]["events"], list[j]["events"]) << key << " repeats a sibling";
    }
    // The rule for sibling patterns holds for cells too, here without an exception; keys with a
    // single cell were skipped above.
    EXPECT_EQ(total, 100) << key;
  }

  // Cells are loaded apart from the patterns and the fixture does not touch them, so this test
  // empties them before and after itself. Loading goes through the reader set in SetUp.
  resetCells();
  ASSERT_GT(loadBundledCells(), 0);
  struct Bar {
    const char* meter;
    std::optional<tq::charts::Grouping> grouping;
  };
  // No bar names a grouping, not even 5/4 or 7/8, which can be split in more than one way, so
  // these are the meters as barMeterOf gives them by itself.
  const Bar bars[] = {{"3/4", {}}, {"5/4", {}}, {"2/4", {}}, {"6/8", {}}, {"9/8", {}}, {"12/8", {}}, {"7/8", {}}, {"5/8", {}}};
  for (const StyleRow& row : kStyles)
    for (QChar slot : {u'A', u'B'})
      for (const Bar& bar : bars) {
        const auto meter = tq::charts::barMeterOf(QLatin1String(bar.meter), bar.grouping);
        // The callback answers 0.5 each time, so the test brings no chance into the result. Only
        // the presence of runs is checked, not what they play.
        const auto runs = meterDrumRuns(QLatin1String(row.style), slot, meter, [] { return 0.5; }, meter.beats);
        EXPECT_TRUE(runs && !runs->empty()) << row.style << " " << bar.meter << " " << QString(slot).toStdString();
      }
  resetCells();
}

// Every style holds the same cell keys, with the exceptions the arranger's odd meters are written for:
// swing has no tail cells, and only some styles push into the last back beat.
TEST_F(BundledContent, EveryStyleHoldsTheCellKeysItsMetersAskFor) {
  const nlohmann::json index = builtIndex("cells/index.json");
  // Sets fold the variants of a cell into one key, so this test is about which keys exist and not
  // how many cells each has.
  std::map<std::string, std::set<std::string>> found;  // style.slot -> keys
  for (const auto& c : index["cells"])
    found[c["style"].get<std::string>() + "." + c["slot"].get<std::string>()].insert(
        c["level"].get<std::string>() + std::to_string(c["pulses"].get<int>()) + c["role"].get<std::string>() +
        (c["push"].get<bool>() ? "p" : "") + (c["tail"].get<bool>() ? "t" : ""));
  const auto among = [](const std::string& style, std::initializer_list<const char*> styles) {
    return std::any_of(styles.begin(), styles.end(), [&](const char* s) { return style == s; });
  };
  for (const StyleRow& row : kStyles)
    for (const std::string slot : {"A", "B"}) {
      // Held as a string so that the comparisons below compare text and not pointers.
      const std::string style = row.style;
      const bool tails = style != "swing";
      std::set<std::string> want;
      // Twelve p keys and four q1 keys make 16 for every style and slot, and the tails bring that
      // to 19. Shuffle adds nothing more, so its 38 cells in kStyles are exactly one for each key
      // in both slots. The role "-" is asked for at level q only.
      for (int pulses = 1; pulses <= 4; ++pulses)
        for (const char* role : {"head", "K", "S"}) want.insert("p" + std::to_string(pulses) + role);
      for (const char* role : {"head", "K", "S", "-"}) want.insert(std::string("q1") + role);
      if (tails) want.insert({"p3Kt", "p4Kt", "q1Kt"});
      // The first group pushes in both slots, the second in slot B only. For rnb_classic that
      // gives 19 keys in A and, with the pushed head below, 21 in B.
      if (among(style, {"funk_tight", "pop", "rnb_smooth", "soul"}) || (slot == "B" && among(style, {"rnb_classic", "swing"})))
        want.insert("q1Kp");
      if (style == "pop" || (slot == "B" && among(style, {"rnb_classic", "swing"}))) want.insert("q1headp");
      // Equal sets mean that an extra key fails as well as a missing one. A style without cells
      // gets an empty set from the lookup and fails here too.
      EXPECT_EQ(found[style + "." + slot], want) << style << " " << slot;
    }
}
