/*
 * Table-driven tests of the tempo entry rules: key steps, digits typed against a deadline, keypad
 * texts, the percent panel, the sheet drag and the home page's keys. The functions are checked
 * input against result, while `TypedTempo` keeps a buffer and a deadline between calls, so its
 * cases are ordered event scripts. Time reaches it as a millisecond argument, so a pause is tested
 * without waiting. An empty optional stands for "no tempo" or "not a tempo key", which is distinct
 * from a step or value of 0.
 */
#include "home/tempo_entry.h"

#include <gtest/gtest.h>

using namespace tq::home;

TEST(TempoKeys, StepsByKeyAndModifier) {
  struct Case {
    const char* key;
    bool shift, ctrl;
    std::optional<int> delta;
  };
  // Shift makes an arrow step 5 and ctrl makes it 10; with both held ctrl wins, so "down" gives
  // -10. The plus and minus keys stay at 1 whatever is held, since typing "+" itself often needs
  // shift.
  const Case cases[] = {
      {"up", false, false, 1},     {"down", false, false, -1},  {"up", true, false, 5},
      {"arrowdown", true, false, -5}, {"arrowup", false, true, 10}, {"down", true, true, -10},
      {"+", true, true, 1},        {"=", false, false, 1},      {"plus", true, false, 1},
      {"-", true, false, -1},      {"minus", false, true, -1},  {"left", false, false, std::nullopt},
      {"t", false, false, std::nullopt}, {"", false, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bpmKeyDelta(c.key, c.shift, c.ctrl), c.delta) << c.key;
}

TEST(TempoKeys, TheTempoIsRoundedBeforeTheStep) {
  struct Case {
    double bpm;
    int delta;
    double after;
  };
  // Halves round up before the step: 120.5 becomes 121, then +1 gives 122 and -5 gives 116. The
  // result is held to 1..300, so 1.2 rounds to 1, steps to 0 and comes back as 1.
  const Case cases[] = {{120.5, 1, 122}, {120.5, -5, 116}, {120.4, 1, 121}, {300, 5, 300}, {1.2, -1, 1}, {0.5, 0, 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(keyedTempo(c.bpm, c.delta), c.after) << c.bpm << " " << c.delta;
}

TEST(TypedTempo, CommitsAtTheThirdDigitOrAfterThePause) {
  struct Event {
    std::int64_t at;
    char key;  // a digit, 'b' Backspace, 'e' Enter, 'x' Escape, '?' a poll
    std::optional<double> committed;
    // The buffer expected after the event, so a commit pairs its value with "".
    const char* buffer;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
  };
  // The deadline is the last digit's time plus 1200 ms, and a poll exactly on it commits: a digit
  // at 300 is still pending at 1499 and commits at 1500. Backspace doesn't move it: after a digit
  // at 400 and an erase at 900, the commit comes at 1600, not 2100. A lone 0 is dropped at its
  // deadline without a tempo.
  const Case cases[] = {
      {"12 and a pause", {{0, '1', {}, "1"}, {300, '2', {}, "12"}, {1499, '?', {}, "12"}, {1500, '?', 12, ""}}},
      {"120 at once", {{0, '1', {}, "1"}, {100, '2', {}, "12"}, {200, '0', 120, ""}, {5000, '?', {}, ""}}},
      {"999 is clamped", {{0, '9', {}, "9"}, {1, '9', {}, "99"}, {2, '9', 300, ""}}},
      {"Backspace keeps the deadline",
       {{0, '1', {}, "1"}, {400, '2', {}, "12"}, {900, 'b', {}, "1"}, {1599, '?', {}, "1"}, {1600, '?', 1, ""}}},
      {"Enter commits early", {{0, '8', {}, "8"}, {10, '5', {}, "85"}, {20, 'e', 85, ""}, {2000, '?', {}, ""}}},
      {"Escape empties", {{0, '8', {}, "8"}, {10, 'x', {}, ""}, {2000, '?', {}, ""}, {2001, 'e', {}, ""}}},
      {"0 alone commits nothing", {{0, '0', {}, "0"}, {1200, '?', {}, ""}}},
      {"a new digit restarts the wait", {{0, '4', {}, "4"}, {1000, '5', {}, "45"}, {1300, '?', {}, "45"}, {2200, '?', 45, ""}}},
      {"Backspace to empty commits nothing", {{0, '4', {}, "4"}, {10, 'b', {}, ""}, {1200, '?', {}, ""}}},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, as buffer and deadline would otherwise leak into the next
    // script.
    TypedTempo typed;
    for (const Event& e : c.events) {
      // Stays empty for Backspace and Escape, whose calls yield no tempo here.
      std::optional<double> got;
      switch (e.key) {
        case 'b': typed.backspace(); break;
        case 'e': got = typed.commit(); break;
        case 'x': typed.clear(); break;
        case '?': got = typed.poll(e.at); break;
        default: got = typed.digit(e.key, e.at);
      }
      EXPECT_EQ(got, e.committed) << c.name << " at " << e.at;
      EXPECT_EQ(typed.buffer(), e.buffer) << c.name << " at " << e.at;
      // Wrapping the literal in a string compares its text; comparing the bare pointers would not.
      EXPECT_EQ(typed.pillShown(), std::string(e.buffer) != "") << c.name;
    }
  }
}

TEST(TypedTempo, AFourthDigitNeverArrivesAndOtherKeysAreNoDigits) {
  TypedTempo typed;
  // A refused key must leave no deadline behind, or a later poll would act on an empty buffer.
  EXPECT_FALSE(typed.digit('a', 0));
  EXPECT_EQ(typed.buffer(), "");
  EXPECT_FALSE(typed.deadlineMs());
  (void)typed.digit('1', 0);
  EXPECT_EQ(typed.deadlineMs(), 1200);
}

TEST(Keypads, BpmAndPercentTexts) {
  EXPECT_EQ(bpmKeypadInitial(120), "120.0");
  EXPECT_EQ(bpmKeypadInitial(92.46), "92.5");
  EXPECT_EQ(bpmKeypadInitial(92.44), "92.4");
  struct Bpm {
    const char* text;
    std::optional<double> bpm;
  };
  // A comma counts as the decimal point, but a second separator voids the text. Values are kept to
  // a tenth, so "120.04" gives 120, and "0" is raised to 1.
  const Bpm bpms[] = {{"92,5", 92.5}, {"92.5", 92.5}, {"400", 300}, {"0", 1},    {"", std::nullopt},
                      {".", std::nullopt}, {"1,2,3", std::nullopt}, {"abc", std::nullopt}, {"120.04", 120}};
  for (const Bpm& b : bpms) EXPECT_EQ(bpmFromKeypad(b.text), b.bpm) << b.text;
  // The studio panel's keypad takes whole tempos only.
  const Bpm panel[] = {{"92.5", 93}, {"92,4", 92}, {"400", 300}, {"0", std::nullopt}, {"-5", std::nullopt},
                       {"", std::nullopt}, {"abc", std::nullopt}, {"0.4", 1}};
  // Unlike `bpmFromKeypad`, zero is refused here rather than raised, while "0.4" is above zero and
  // so becomes 1.
  for (const Bpm& b : panel) EXPECT_EQ(panelBpmFromKeypad(b.text), b.bpm) << b.text;
  struct Pct {
    const char* text;
    std::optional<int> pct;
  };
  // Whole percents only, held to 25..200: "5" becomes 25, but "7.5" is refused rather than
  // rounded.
  const Pct pcts[] = {{"80", 80}, {"5", 25}, {"999", 200}, {"", std::nullopt}, {"7.5", std::nullopt}, {"x", std::nullopt}};
  for (const Pct& p : pcts) EXPECT_EQ(tempoPercentFromKeypad(p.text), p.pct) << p.text;
}

TEST(TempoPercentPanel, ButtonsStopAtTheBoundsAndTheSliderSnapsTo100) {
  EXPECT_EQ(tempoPercentStep(25, -1), 25);
  EXPECT_EQ(tempoPercentStep(26, -1), 25);
  EXPECT_EQ(tempoPercentStep(200, 1), 200);
  EXPECT_EQ(tempoPercentStep(150, 1), 151);
  // 96 to 104 snap to 100; 95.4 and 104.6 fall outside and just round, to 95 and 105.
  const std::pair<double, int> slides[] = {{97, 100}, {96, 100}, {104, 100}, {95.4, 95}, {104.6, 105},
                                           {10, 25},  {250, 200}, {137.5, 138}};
  for (const auto& [value, pct] : slides) EXPECT_EQ(tempoPercentFromSlider(value), pct) << value;
  EXPECT_DOUBLE_EQ(tempoPercentScaleX(25, 300), 11);
  EXPECT_DOUBLE_EQ(tempoPercentScaleX(200, 300), 289);
  // The scale is inset by 11 at both ends: 372 leaves 350 for the 175 points from 25 to 200, so
  // 100 % lies at 11 + 150 = 161.
  EXPECT_DOUBLE_EQ(tempoPercentScaleX(100, 372), 11 + 75.0 / 175 * 350);
}

TEST(SheetDrag, PanStartsDownwardFailsSidewaysAndClosesByTravelOrSpeed) {
  EXPECT_EQ(sheetPan(0, 12), SheetPan::undecided);
  EXPECT_EQ(sheetPan(0, 13), SheetPan::dragging);
  // Sideways travel beyond 20 fails the pan even when the downward travel would have started it.
  EXPECT_EQ(sheetPan(21, 30), SheetPan::failed);
  EXPECT_EQ(sheetPan(-21, 0), SheetPan::failed);
  EXPECT_EQ(sheetPan(0, -40), SheetPan::undecided);
  struct Case {
    double travel, velocity;
    bool closes;
  };
  // Either limit is enough, and both are exclusive: travel above 90 or speed above 700. A long
  // drag closes even when released moving upward.
  const Case cases[] = {{91, 0, true}, {90, 0, false}, {10, 701, true}, {10, 700, false}, {200, -900, true}};
  for (const Case& c : cases) EXPECT_EQ(sheetDragCloses(c.travel, c.velocity), c.closes) << c.travel << " " << c.velocity;
  EXPECT_EQ(sheetDragOffset(-30), 0);
  EXPECT_EQ(sheetDragOffset(42), 42);
}

TEST(HomeKeys, EachKeyHasItsActionAndNoneWhileTheTourIsNotIdle) {
  struct Case {
    const char* name;
    bool shift;
    HomeKey key;
    int delta;
  };
  const Case cases[] = {{"space", false, HomeKey::space, 0},      {"r", false, HomeKey::record, 0},
                        {"t", false, HomeKey::tap, 0},            {"escape", false, HomeKey::clearTyped, 0},
                        {"enter", false, HomeKey::commitTyped, 0}, {"backspace", false, HomeKey::eraseTyped, 0},
                        {"7", false, HomeKey::digit, 0},          {"up", false, HomeKey::nudge, 1},
                        {"down", true, HomeKey::nudge, -5},       {"+", true, HomeKey::nudge, 1},
                        {"=", false, HomeKey::nudge, 1},          {"-", false, HomeKey::nudge, -1},
                        {"q", false, HomeKey::none, 0}};
  for (const Case& c : cases) {
    const HomeKeyAction a = homeKey(c.name, c.shift, true);
    EXPECT_EQ(a.key, c.key) << c.name;
    EXPECT_EQ(a.delta, c.delta) << c.name;
    // With the last argument false, every key of the table, digits and nudges included, must give
    // no action.
    EXPECT_EQ(homeKey(c.name, c.shift, false).key, HomeKey::none) << c.name;
  }
  // The digit is carried as its character, the form `TypedTempo::digit` takes.
  EXPECT_EQ(homeKey("7", false, true).digit, '7');
}
