/*
 * Checks the helpers behind the duration, money and date editors, then drives the time, duration
 * and date fields in loaded QML scenes. In the scenes each changed value is written to a "stored"
 * property on the root, so a test can tell what a field reported from what it merely shows.
 * Pickers open in the overlay layer, outside the loaded root, so their controls are searched for
 * from the window's content item. Dates are milliseconds at the start of a local day, and -1
 * stands for an empty field.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "kit/field_editors.h"
#include "kit_fixture.h"

namespace tq::kit {
namespace {

TEST(FieldEditors, DurationsPresetsAndTypedMoney) {
  // Under an hour the text is in minutes; from 60 on it is in hours, and the minutes are dropped
  // when they are zero.
  const std::pair<int, const char*> durations[] = {{45, "45 min"}, {5, "5 min"}, {60, "1h"}, {90, "1h 30m"}, {240, "4h"}};
  for (const auto& [minutes, text] : durations) EXPECT_EQ(fmtMinutes(minutes), text) << minutes;
  // Of the presets 30, 45, 60 and 90, only those inside the given limits are offered, so a maximum
  // of 40 leaves 30.
  EXPECT_EQ(durationPresets(5, 40), QList<int>{30});
  EXPECT_EQ(durationPresets(5, 240), (QList<int>{30, 45, 60, 90}));
  // Amounts are in hundredths. Trailing zeros are dropped for typing, but the zero in 12.05 has to
  // stay or the amount would change.
  EXPECT_EQ(moneyTypingText(1500), "15");
  EXPECT_EQ(moneyTypingText(1250), "12.5");
  EXPECT_EQ(moneyTypingText(1205), "12.05");
  EXPECT_EQ(currencySymbol("CAD"), "C$");
  // A currency without a symbol of its own falls back to its code.
  EXPECT_EQ(currencySymbol("NOK"), "NOK");
  EXPECT_EQ(CURRENCIES().size(), 9);
}

// Uses local midnight, not UTC, so expected values agree with the grid in whatever time zone the
// tests run.
std::int64_t dayMs(int y, int m, int d) { return QDate(y, m, d).startOfDay().toMSecsSinceEpoch(); }

TEST(FieldEditors, TheMonthGridStartsOnTheLocalesFirstDayAndKeepsToTheLimits) {
  // December 2026 starts on a Tuesday.
  const auto monday = monthGrid(2026, 12, 1, std::nullopt, std::nullopt);
  // Six full weeks, so the index of a cell is its distance in days from the first one. Here cell 1
  // is 1 December, which makes index and day of the month equal up to 31.
  ASSERT_EQ(monday.size(), 42u);
  EXPECT_EQ(monday[0].ms, dayMs(2026, 11, 30));
  EXPECT_FALSE(monday[0].inMonth);
  EXPECT_EQ(monday[1].day, 1);
  EXPECT_TRUE(monday[1].inMonth);
  EXPECT_EQ(monday[31].day, 31);
  // 30 November plus 41 days is 10 January.
  EXPECT_EQ(monday[41].ms, dayMs(2027, 1, 10));
  // Starting on Sunday puts 29 and 30 November first, so the 1st moves to cell 2.
  EXPECT_EQ(monthGrid(2026, 12, 7, std::nullopt, std::nullopt)[2].day, 1);  // Sunday first
  // A month starting on the first day has no leading days; February 2027 starts on a Monday.
  EXPECT_EQ(monthGrid(2027, 2, 1, std::nullopt, std::nullopt)[0].ms, dayMs(2027, 2, 1));

  // The limits count whole days, whatever the hour they were given at.
  const auto limited = monthGrid(2026, 12, 1, dayMs(2026, 12, 10) + 15 * 3600000, dayMs(2026, 12, 20) + 60000);
  EXPECT_FALSE(limited[9].enabled);   // the 9th
  EXPECT_TRUE(limited[10].enabled);   // the 10th
  EXPECT_TRUE(limited[20].enabled);   // the 20th
  EXPECT_FALSE(limited[21].enabled);  // the 21st
  // A month outside 1 to 12 gives an empty grid, so callers must not index it unchecked.
  EXPECT_TRUE(monthGrid(2026, 13, 1, std::nullopt, std::nullopt).empty());
}

TEST(FieldEditors, ThePickerOpensOnTheValueElseTheDefaultElseTodayWithinTheLimits) {
  const std::int64_t now = dayMs(2026, 12, 16) + 5 * 3600000;
  const auto none = std::nullopt;
  // The hour of "now" is dropped: 05:00 on the 16th opens on the 16th at midnight.
  EXPECT_EQ(pickerStartDay(none, none, now, none, none), dayMs(2026, 12, 16));
  EXPECT_EQ(pickerStartDay(dayMs(2026, 3, 2), dayMs(2026, 5, 5), now, none, none), dayMs(2026, 3, 2));
  EXPECT_EQ(pickerStartDay(none, dayMs(2026, 5, 5), now, none, none), dayMs(2026, 5, 5));
  // A stored date after the maximum opens on the maximum; before the minimum on the minimum.
  EXPECT_EQ(pickerStartDay(dayMs(2027, 1, 9), none, now, none, dayMs(2026, 12, 31)), dayMs(2026, 12, 31));
  // Today, 16 December, is before the minimum, so the picker opens on the minimum's day with its
  // extra hour removed.
  EXPECT_EQ(pickerStartDay(none, none, now, dayMs(2027, 1, 4) + 3600000, none), dayMs(2027, 1, 4));
}

using FieldTest = KitControlsTest;

TEST_F(FieldTest, OpeningAnEmptyTimeFieldFillsItAndTypingMovesIt) {
  QQuickItem* root = load(R"(
    Column {
      width: 400
      property int stored: -1
      TimeField { objectName: "time"; width: 400; label: "Start"; minutes: stored; onChange: (m) => stored = m }
    })");
  ASSERT_TRUE(root);
  click(find(root, "tap:start-set"));
  // Opening the empty field already stores 16:00, which is 960 minutes, before anything is typed.
  EXPECT_EQ(root->property("stored").toInt(), 960);
  QQuickItem* typed = find(window_->contentItem(), "input:16-30-1630-4-30pm");  // in the overlay layer
  typed->setProperty("value", QStringLiteral("4.45pm"));
  EXPECT_EQ(root->property("stored").toInt(), 16 * 60 + 45);
  typed->setProperty("value", QStringLiteral("25:99"));
  // Text that isn't a time is ignored and the last good value, 1005 minutes, stays.
  EXPECT_EQ(root->property("stored").toInt(), 16 * 60 + 45);
  delete root;
}

TEST_F(FieldTest, ADurationOffersOnlyPresetsInRangeAndKeepsItsValueUntilPicked) {
  QQuickItem* root = load(R"(
    Column {
      width: 400
      property int stored: 60
      DurationField { objectName: "len"; width: 400; label: "Length"; min: 5; max: 40; minutes: stored; onChange: (m) => stored = m }
    })");
  ASSERT_TRUE(root);
  click(find(root, "tap:length-1h"));
  // The editor works on 60 clamped to the maximum of 40, but opening it must not report that
  // change; only picking a chip does.
  EXPECT_EQ(find(root, "len")->property("working").toInt(), 40);
  EXPECT_EQ(root->property("stored").toInt(), 60);
  QQuickItem* layer = window_->contentItem();
  EXPECT_TRUE(search(layer, "chip:30-min"));
  EXPECT_FALSE(search(layer, "chip:45-min"));
  click(find(layer, "chip:30-min"));
  EXPECT_EQ(root->property("stored").toInt(), 30);
  delete root;
}

TEST_F(FieldTest, ADateFieldOpensOnItsMonthTurnsWithinTheLimitsAndReportsThePickedDay) {
  // The stored day lies past the maximum on purpose, and the limits leave just November and
  // December 2026 to turn between.
  const double value = static_cast<double>(dayMs(2027, 1, 9));
  const double max = static_cast<double>(dayMs(2026, 12, 31));
  const double min = static_cast<double>(dayMs(2026, 11, 15));
  QQuickItem* root = load(QByteArray(R"(
    Column {
      width: 400
      property double stored: )") + QByteArray::number(value, 'f', 0) + R"(
      DateField { objectName: "date"; width: 400; label: "Due"; clearable: true; dateMs: stored
        minimumDate: )" + QByteArray::number(min, 'f', 0) + "; maximumDate: " + QByteArray::number(max, 'f', 0) + R"(
        onChange: (ms) => stored = ms }
    })");
  ASSERT_TRUE(root);
  QQuickItem* field = find(root, "date");
  click(field->property("anchorItem").value<QQuickItem*>());
  EXPECT_EQ(field->property("month").toInt(), 12) << "on the maximum's month";
  EXPECT_EQ(field->property("picked").toDouble(), max);
  QQuickItem* layer = window_->contentItem();
  // January lies wholly past the maximum, so the forward arrow is off; after turning back to
  // November the other arrow is off for the same reason at the minimum.
  EXPECT_TRUE(find(layer, "tap:next-month")->property("disabled").toBool());
  click(find(layer, "tap:previous-month"));
  EXPECT_EQ(field->property("month").toInt(), 11);
  EXPECT_TRUE(find(layer, "tap:previous-month")->property("disabled").toBool());
  click(find(layer, "tap:day-3"));  // before the minimum: off
  EXPECT_EQ(root->property("stored").toDouble(), value);
  click(find(layer, "tap:day-20"));
  EXPECT_EQ(root->property("stored").toDouble(), static_cast<double>(dayMs(2026, 11, 20)));
  EXPECT_FALSE(field->property("editing").toBool()) << "a picked day closes the picker";
  // Picking a day closed the picker, so it has to be opened again to reach Clear.
  click(field->property("anchorItem").value<QQuickItem*>());
  ASSERT_TRUE(field->property("editing").toBool());
  click(find(layer, "tap:clear"));
  EXPECT_EQ(root->property("stored").toDouble(), -1);
  EXPECT_FALSE(field->property("editing").toBool());
  delete root;
}

// In a low phone window the days scroll under the month row, which stays in the sheet with its
// arrows, and Done can be scrolled to.
TEST_F(FieldTest, ADatePickersMonthStaysInViewWhileItsDaysScroll) {
  QQuickItem* root = load(R"(
    Item {
      anchors.fill: parent
      OverlayHost { anchors.fill: parent; z: 150
        layout: QtObject { property bool isDesktop: false; property bool landscape: true } }
      DateField { objectName: "date"; width: 400; label: "Due"; dateMs: -1 }
    })", {760, 390});
  ASSERT_TRUE(root);
  QQuickItem* field = find(root, "date");
  click(field->property("anchorItem").value<QQuickItem*>());
  ASSERT_TRUE(field->property("editing").toBool());
  QQuickItem* layer = window_->contentItem();
  QQuickItem* month = find(layer, "label:date-month");
  QQuickItem* panel = find(layer, "view:sheet-panel");
  QQuickItem* day = find(layer, "tap:day-15");
  ASSERT_TRUE(month && panel && day);
  // Climbs from a day cell to the flickable that holds it, which is the one that must scroll.
  QQuickItem* scroller = day->parentItem();
  while (scroller && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
  ASSERT_TRUE(scroller);
  const double contentH = scroller->property("contentHeight").toDouble();
  ASSERT_GT(contentH, scroller->height()) << "390 px is too low for the whole month";
  // Both positions are taken before scrolling, in scene coordinates, so they can be compared with
  // those afterwards.
  const double monthY = month->mapToScene({0, 0}).y(), dayY = day->mapToScene({0, 0}).y();
  // Content height less the visible height is the furthest scroll position, where Done should come
  // into view.
  scroller->setProperty("contentY", contentH - scroller->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(month->mapToScene({0, 0}).y(), monthY) << "the month row does not scroll";
  EXPECT_LT(day->mapToScene({0, 0}).y(), dayY) << "the days do";
  EXPECT_GE(monthY, panel->mapToScene({0, 0}).y());
  QQuickItem* done = find(layer, "tap:done");
  const double doneBottom = done->mapToScene({0, done->height()}).y();
  // Done has to end inside the 390 pixel window and start below the top of the scroller, so it is
  // reachable at full scroll.
  EXPECT_LE(doneBottom, 390.0);
  EXPECT_GE(done->mapToScene({0, 0}).y(), scroller->mapToScene({0, 0}).y());
  delete root;
}

}  // namespace
}  // namespace tq::kit
