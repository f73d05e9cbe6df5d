// The Settings screen's own rules: the goal sheet, the reminder wheels, the weekday chips, the
// channel pairs, the names-known test, the shortened folders and the restore lines.
#include <gtest/gtest.h>

#include "settingsscreen/rules.h"

using namespace tq::settingsscreen;

TEST(GoalSheet, StartsFromTheStoredGoalAndStepsWithinBounds) {
  struct Case {
    long long goal;
    int hours, minutes;
  };
  // Goals are total minutes. 1530 is 25 h 30 min: the hours stop at 24 and the 30 minutes stay. 59
  // comes down to 55, the highest minute value, yet 37 is kept as it is and not rounded to a
  // multiple of five. A negative goal reads as zero.
  const Case cases[] = {{90, 1, 30}, {1530, 24, 30}, {37, 0, 37}, {0, 0, 0}, {59, 0, 55}, {24 * 60 + 50, 24, 50}, {-5, 0, 0}};
  for (const auto& c : cases) {
    const GoalEdit e = goalSheetStart(c.goal);
    EXPECT_EQ(e.hours, c.hours) << c.goal;
    EXPECT_EQ(e.minutes, c.minutes) << c.goal;
  }
  // A step is five minutes from wherever the value stands, so 37 becomes 42. At the ends the
  // result is clamped and does not wrap into the hours: 55 stays 55, and 3 - 5 gives 0.
  EXPECT_EQ(stepGoalMinutes(37, 1), 42);
  EXPECT_EQ(stepGoalMinutes(55, 1), 55);
  EXPECT_EQ(stepGoalMinutes(3, -1), 0);
  EXPECT_EQ(stepGoalHours(24, 1), 24);
  EXPECT_EQ(stepGoalHours(0, -1), 0);
}

TEST(ReminderWheels, TwelveHourFaceOverTheStoredHour) {
  struct Case {
    int stored, shown;
    bool pm;
  };
  // Each row is checked in both directions, so the wheels must convert back to exactly the stored
  // hour. The rows sit around the two places where 12 is shown, 0 and 12.
  const Case cases[] = {{0, 12, false}, {1, 1, false}, {11, 11, false}, {12, 12, true}, {13, 1, true}, {23, 11, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(shownHour(c.stored), c.shown) << c.stored;
    EXPECT_EQ(shownPm(c.stored), c.pm) << c.stored;
    EXPECT_EQ(hourFromWheels(c.shown, c.pm), c.stored) << c.stored;
  }
  EXPECT_EQ(hourFromWheels(12, false), 0);  // 12 while AM shows is midnight
  EXPECT_EQ(hourFromWheels(12, true), 12);  // switching to PM makes it noon
}

TEST(Weekdays, TheLastDayCannotBeRemoved) {
  EXPECT_EQ(toggleWeekday({3}, 3), QList<int>{3});
  EXPECT_EQ(toggleWeekday({1, 2, 3, 4, 5, 6, 7}, 7), (QList<int>{1, 2, 3, 4, 5, 6}));
  // The days come back in ascending order even when the stored list was not sorted.
  EXPECT_EQ(toggleWeekday({5, 1}, 3), (QList<int>{1, 3, 5}));
}

TEST(AudioRules, PairsNamesAndLabels) {
  // A pair is named by the zero-based index of its first channel, and the label counts from one:
  // pair 6 covers channels 6 and 7 and reads "7 / 8".
  EXPECT_EQ(outputPairs(2), QList<int>{0});
  EXPECT_EQ(outputPairs(8), (QList<int>{0, 2, 4, 6}));
  EXPECT_EQ(pairLabel(0), "1 / 2");
  EXPECT_EQ(pairLabel(6), "7 / 8");
  auto list = [](QStringList names) {
    QVariantList out;
    for (const auto& n : names) out << QVariantMap{{"name", n}};
    return out;
  };
  // An empty name, or "Microphone" followed by a bare number, is a placeholder. One name of
  // another form makes the whole list known; the trailing letter in "12b" is enough.
  EXPECT_FALSE(inputNamesKnown(list({"Microphone 1", "Microphone 2"})));
  EXPECT_FALSE(inputNamesKnown(list({""})));
  EXPECT_TRUE(inputNamesKnown(list({"Microphone 1", "System default"})));  // the unlabelled "default" counts
  EXPECT_TRUE(inputNamesKnown(list({"Microphone 12b"})));
}

TEST(Folders, ShortenedInTheMiddle) {
  EXPECT_EQ(shortenMiddle("/home/anna/Music", 40), "/home/anna/Music");
  const QString s = shortenMiddle("/home/anna/Documents/Tarvello/Backups/2026", 20);
  // The ellipsis counts towards the limit, which leaves 19 characters of the path itself.
  EXPECT_EQ(s.size(), 20);
  EXPECT_TRUE(s.startsWith("/home/anna"));
  EXPECT_TRUE(s.endsWith("ps/2026"));
  EXPECT_TRUE(s.contains(QChar(0x2026)));
}

TEST(Restore, TheLinesAfterARestore) {
  tq::backup::Counts counts;
  counts.pieces = 3;
  counts.sessions = 12;
  counts.notes = 4;
  tq::backup::Discards none;
  EXPECT_EQ(restoreDoneText(counts, none), "Restored 3 songs · 12 sessions · 4 diary entries.");
  // One of each reads in the singular; the catch-all piece of metronome practice is no song.
  tq::backup::Counts ones;
  // The catch-all piece is included in `pieces` and subtracted for the text: 2 - 1 = 1 song.
  ones.pieces = 2;
  ones.catchAll = 1;
  ones.sessions = 1;
  ones.notes = 1;
  EXPECT_EQ(restoreDoneText(ones, none), "Restored 1 song · 1 session · 1 diary entry.");
  // Of the three pieces just "a" counts: "b" has another title and "c" is marked deleted.
  EXPECT_EQ(tq::backup::countBackup(tq::Json::parse(
                R"({"pieces":[{"id":"a","title":"Practice"},{"id":"b","title":"Blackbird"},{"id":"c","title":"Practice","deleted_at":5}]})"))
                .catchAll,
            1);
  tq::backup::Discards d;
  d.unknownTableRows = 3;
  d.unknownTables = {"students"};
  d.malformedRows = 1;
  d.ignoredValues = 2;
  d.deadReferences = 1;
  const QStringList lines = restoreDoneText(counts, d).split('\n');
  // The summary comes first, then one line for each kind of loss. Unknown-table rows and malformed
  // rows share a line, 3 + 1 = 4, and dead references are the cleared link.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1], "Skipped 4 rows this version has nowhere to store (sections: students).");
  EXPECT_EQ(lines[2], "2 saved values didn't fit this version and were left out.");
  EXPECT_EQ(lines[3], "1 link pointed at something that no longer exists and was cleared.");
  tq::backup::Discards malformed;
  malformed.malformedRows = 2;
  // Without unknown tables the line changes its wording and names no sections.
  EXPECT_EQ(restoreDoneText(counts, malformed).split('\n').value(1), "Skipped 2 rows this version couldn't read.");
  EXPECT_TRUE(restoreFailureText("canceled").isEmpty());
  EXPECT_EQ(restoreFailureText("corrupt"), "That file isn't a Tarvello backup.");
  EXPECT_EQ(currentLicenseSections().size(), 7u);
}
