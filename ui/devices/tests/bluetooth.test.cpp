// Whether a take may go over the backing on this output, and which kind of take it is.
#include <gtest/gtest.h>

#include "devices/bluetooth.h"

using namespace tq::devices;

TEST(Bluetooth, VerdictByStoredKind) {
  const QVariantMap kinds = parseBtKinds(QString(R"({"pulse:bt.sink":"speaker","Jabra Hands-Free":"headphones"})"));
  struct Case {
    QVariantMap route;
    BtVerdict verdict;
  };
  const Case cases[] = {
      {{{"output", "Speakers"}, {"isBluetooth", false}}, BtVerdict::ok},
      {{{"output", "Box"}, {"outputUid", "pulse:bt.sink"}, {"isBluetooth", true}}, BtVerdict::ok},
      // Without an output id the name is the device's key.
      {{{"output", "Jabra Hands-Free"}, {"isBluetooth", true}}, BtVerdict::blocked},
      {{{"output", "New buds"}, {"outputUid", "pulse:new"}, {"isBluetooth", true}}, BtVerdict::ask},
      {{{"output", ""}, {"isBluetooth", true}}, BtVerdict::ask},
  };
  for (const auto& c : cases) EXPECT_EQ(btVerdict(routeFromVariant(c.route), kinds), c.verdict) << c.route.value("output").toString().toStdString();
  EXPECT_TRUE(parseBtKinds(QString("not json")).isEmpty());
  EXPECT_TRUE(parseBtKinds(std::nullopt).isEmpty());
}

TEST(Bluetooth, TakeKindFollowsTheWiredFlag) {
  Route speakers;
  EXPECT_EQ(takeKindForRoute(speakers), "single");  // wiredness is never known here
  Route wired;
  wired.isWired = true;
  EXPECT_EQ(takeKindForRoute(wired), "overdub");
  EXPECT_EQ(btDeviceKey(speakers), std::nullopt);
}
