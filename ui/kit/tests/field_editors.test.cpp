#include <gtest/gtest.h>

#include "kit/field_editors.h"
#include "kit_fixture.h"

namespace tq::kit {
namespace {

TEST(FieldEditors, DurationsPresetsAndTypedMoney) {
  const std::pair<int, const char*> durations[] = {{45, "45 min"}, {5, "5 min"}, {60, "1h"}, {90, "1h 30m"}, {240, "4h"}};
  for (const auto& [minutes, text] : durations) EXPECT_EQ(fmtMinutes(minutes), text) << minutes;
  EXPECT_EQ(durationPresets(5, 40), QList<int>{30});
  EXPECT_EQ(durationPresets(5, 240), (QList<int>{30, 45, 60, 90}));
  EXPECT_EQ(moneyTypingText(1500), "15");
  EXPECT_EQ(moneyTypingText(1250), "12.5");
  EXPECT_EQ(moneyTypingText(1205), "12.05");
  EXPECT_EQ(currencySymbol("CAD"), "C$");
  EXPECT_EQ(currencySymbol("NOK"), "NOK");
  EXPECT_EQ(CURRENCIES().size(), 9);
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
  EXPECT_EQ(root->property("stored").toInt(), 960);
  QQuickItem* typed = find(window_->contentItem(), "input:16-30-1630-4-30pm");  // in the overlay layer
  typed->setProperty("value", QStringLiteral("4.45pm"));
  EXPECT_EQ(root->property("stored").toInt(), 16 * 60 + 45);
  typed->setProperty("value", QStringLiteral("25:99"));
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
  EXPECT_EQ(find(root, "len")->property("working").toInt(), 40);
  EXPECT_EQ(root->property("stored").toInt(), 60);
  QQuickItem* layer = window_->contentItem();
  EXPECT_TRUE(search(layer, "chip:30-min"));
  EXPECT_FALSE(search(layer, "chip:45-min"));
  click(find(layer, "chip:30-min"));
  EXPECT_EQ(root->property("stored").toInt(), 30);
  delete root;
}

}  // namespace
}  // namespace tq::kit
