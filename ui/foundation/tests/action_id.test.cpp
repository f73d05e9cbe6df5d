/*
 * Pins how a kind and a label become an identifier, and that the action bridge does nothing beyond
 * reporting that it is disabled.
 */
#include <gtest/gtest.h>

#include "foundation/action_id.h"

namespace tq::foundation {
namespace {

// Characters outside the slug alphabet are dropped, not replaced: "Café" gives "caf". The slug is
// cut to 40 characters after hyphens are in place, so 39 letters plus " b" end in a hyphen. Empty
// text gives "x", but a lone dash gives nothing.
TEST(ActionIds, LabelsBecomeSlugs) {
  struct Case {
    const char* kind;
    QString text;
    QString id;
  } cases[] = {
      {"btn", "Save take", "btn:save-take"},
      {"tap", "  Open settings\u2026  ", "tap:open-settings"},
      {"row", "Caf\u00e9 au lait", "row:caf-au-lait"},
      {"tap", "", "tap:x"},
      {"tap", QString(), "tap:x"},
      {"chip", "\u2014", "chip:"},
      {"tap", QString(60, 'a'), "tap:" + QString(40, 'a')},
      {"tap", QString(39, 'a') + " b", "tap:" + QString(39, 'a') + "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(tbId(c.kind, c.text), c.id) << c.text.toStdString();
}

TEST(ActionIds, TheBridgeIsInert) {
  auto& bridge = ActionBridge::instance();
  EXPECT_EQ(&bridge.attach("tap:a"), &bridge.attach("tap:b")) << "one callback for every identifier";
  std::string line;
  bridge.install([&line](const std::string& s) { line = s; });
  EXPECT_EQ(line, "bridge: enabled=0 host=127.0.0.1:8971");
  EXPECT_EQ(tbTouch("tap:chart-stop", {{"testID", "mine"}}).value("testID"), "mine");
  EXPECT_EQ(tbTouch("tap:chart-stop", {}).value("testID"), "tap:chart-stop");
}

}  // namespace
}  // namespace tq::foundation
