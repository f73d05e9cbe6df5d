/*
 * Tests the input meter from its scale up to the item on screen. The scale tests compare single
 * conversions with tables; the ballistics tests pass made-up times to update in steps of 40 ms, so
 * no real time goes by. The item tests install a source that keeps the callbacks of the meters
 * listening, load QML, send levels by hand and call updateNow to bring them into the model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "test_support/fake_clock.h"
#include "waves/level_meter.h"
#include "waves_fixture.h"

namespace tq::waves {
namespace {

// -42 lies halfway between the scale points -60 and -24, so it lands halfway between 0 and 0.25.
// Values beyond either end stay at 0 or 1.
TEST(MeterScale, DecibelsMapToTheBarByStraightLinesBetweenTheScalePoints) {
  struct Case {
    double db, x;
  } cases[] = {{-70, 0}, {-60, 0}, {-42, 0.125}, {-24, 0.25}, {-20, 0.25 + 4.0 / 12 * 0.25}, {-12, 0.5},
               {-6, 0.75}, {-3, 0.875}, {0, 1}, {6, 1}};
  for (const auto& c : cases) EXPECT_NEAR(dbToX(c.db), c.x, 1e-12) << c.db;
  EXPECT_DOUBLE_EQ(dbToX(std::nan("")), 0);
}

// 1e-6 would be -120 dB and is raised to -60. There is no upper limit: an amplitude of 2 reads as
// about 6 dB.
TEST(MeterScale, AmplitudesBecomeDecibelsNeverBelowTheFloor) {
  struct Case {
    double level, db;
  } cases[] = {{1, 0}, {0.1, -20}, {0.001, -60}, {1e-6, -60}, {0, -60}, {-0.5, -60}, {2, 6.0206}};
  for (const auto& c : cases) EXPECT_NEAR(ampToDb(c.level), c.db, 1e-4) << c.level;
}

// With 20 segments the centres are 0.025, 0.075 and so on. Segments 10 to 16, centres 0.525 to
// 0.825, make up the 7 amber ones, and the 3 above them are red.
TEST(MeterScale, SegmentsTakeTheirColourFromTheirCentreAndTheClipZoneCoversTheTop) {
  int red = 0, amber = 0, clip = 0;
  for (int i = 0; i < 20; ++i) {
    red += segmentZone(i, 20) == MeterZone::red;
    amber += segmentZone(i, 20) == MeterZone::amber;
    clip += segmentInClipZone(i, 20);
  }
  EXPECT_EQ(red, 3) << "centres 0.875, 0.925 and 0.975";
  EXPECT_EQ(amber, 7);
  EXPECT_EQ(clip, 3);
  EXPECT_FALSE(segmentInClipZone(16, 20));
  EXPECT_EQ(segmentZone(9, 20), MeterZone::green) << "centre 0.475";
  EXPECT_EQ(segmentZone(10, 20), MeterZone::amber) << "centre 0.525";
  int compactClip = 0;
  for (int i = 0; i < 12; ++i) compactClip += segmentInClipZone(i, 12);
  EXPECT_EQ(compactClip, 2) << "the compact centres 0.875 and 0.958";
}

// -59.4 still reads as a number while -59.5 already counts as silent, and -0.04 rounds to zero and
// shows no minus.
TEST(MeterScale, TheHeldPeakReadsWithOneDecimalAndMinusInfinityWhenSilent) {
  struct Case {
    double db;
    const char* text;
  } cases[] = {{-2, "\u22122.0"}, {-12.34, "\u221212.3"}, {0, "0.0"}, {-0.04, "0.0"}, {-59.4, "\u221259.4"},
               {-59.5, "\u2212\u221E"}, {-60, "\u2212\u221E"}};
  for (const auto& c : cases) EXPECT_EQ(meterDbText(c.db), QString::fromUtf8(c.text)) << c.db;
}

// The bar rises to -20 dB, x = 0.333, at the first update. That covers the centre of the seventh
// segment at 0.325 but not the eighth at 0.375.
TEST(MeterBallisticsTest, ASteadyInputAtMinusTwentyLightsSevenSegmentsAndFallsToTheFloorInAboutOneThirdSecondsMore) {
  MeterBallistics m;
  double now = 0;
  for (int i = 0; i < 10; ++i, now += 40) {
    m.report(0.1, 0.1);
    m.update(now);
  }
  EXPECT_NEAR(m.barX(), 0.3333, 1e-3);
  EXPECT_EQ(litSegments(m.barX(), 20), 7);
  int updates = 0;
  while (m.barDb() > METER_FLOOR_DB && updates < 1000) {
    m.report(0, 0);  // the input falls silent
    m.update(now += 40);
    ++updates;
  }
  // 40 / 1.2 is 33.3, so the 34th update is the one that reaches the floor, where the bar is
  // clamped.
  EXPECT_EQ(updates, 34) << "40 dB at 1.2 dB per 40 ms: about 1.3 s";
  EXPECT_EQ(m.barX(), 0);
}

TEST(MeterBallisticsTest, APeakHoldsForOneAndAHalfSecondsAndThenFallsTwentyDecibelsASecond) {
  MeterBallistics m;
  m.report(std::pow(10.0, -2.0 / 20), 0.01);
  m.update(0);
  EXPECT_NEAR(m.heldPeakDb(), -2, 1e-9);
  EXPECT_EQ(meterDbText(m.heldPeakDb()), QString::fromUtf8("\u22122.0"));
  EXPECT_TRUE(m.peakShown());
  double now = 0;
  while (now < 1500) m.update(now += 40);  // the last update lands at 1520 ms, past the hold
  // At 1480 ms the peak is still held; at 1520 it drops by 0.8 dB for the first time.
  EXPECT_NEAR(m.heldPeakDb(), -2.8, 1e-9) << "one fall step once 1.5 s have passed";
  // The start of the hold is not renewed by a fall, so each further update drops it again: 25 *
  // 0.8 = 20 dB.
  for (int i = 0; i < 25; ++i) m.update(now += 40);
  EXPECT_NEAR(m.heldPeakDb(), -2.8 - 20, 1e-9) << "a second later: 20 dB lower";
  m.report(0.5, 0.1);
  m.update(now += 40);
  EXPECT_NEAR(m.heldPeakDb(), ampToDb(0.5), 1e-9) << "a higher peak is held again at once";
}

TEST(MeterBallisticsTest, OnlyTheHighestPeakOfAnUpdateCountsAndSilenceShowsNoMark) {
  MeterBallistics m;
  m.update(0);
  EXPECT_FALSE(m.peakShown());
  EXPECT_EQ(meterDbText(m.heldPeakDb()), QString::fromUtf8("\u2212\u221E"));
  m.report(0.5, 0.2);
  m.report(0.25, 0.05);
  m.update(40);
  EXPECT_NEAR(m.heldPeakDb(), ampToDb(0.5), 1e-9);
  // The bar was at the floor, so it rises at once to the last RMS reported, about -26 dB; the
  // earlier 0.2 leaves no trace.
  EXPECT_NEAR(m.barDb(), ampToDb(0.05), 1e-9) << "the latest RMS, not the largest";
}

// Gives the meters a fake clock and a fake source. Subscribing adds a callback under a new id and
// the returned function erases it, so the size of callbacks_ is the number of meters listening
// now.
class InputMeterItem : public WavesQmlTest {
 protected:
  void SetUp() override {
    WavesQmlTest::SetUp();
    setProcessClock(&clock_);
    setInputLevelSource([this](InputLevelCallback callback) {
      const int id = ++nextId_;
      callbacks_[id] = std::move(callback);
      return [this, id] { callbacks_.erase(id); };
    });
  }
  void TearDown() override {
    WavesQmlTest::TearDown();
    // The source captures this fixture and the clock is one of its members, so both process-wide
    // settings have to be dropped before the fixture is destroyed.
    setInputLevelSource({});
    setProcessClock(nullptr);
  }
  test_support::FakeClock clock_;
  void send(double peak, double rms) {
    // The callbacks just store levels in their models, so the map does not change while it is
    // walked.
    for (auto& [id, callback] : callbacks_) callback(peak, rms);
  }
  int nextId_ = 0;
  std::map<int, InputLevelCallback> callbacks_;
};

TEST_F(InputMeterItem, ListensOnlyWhileShownAndShowsTheHeldPeakInItsColour) {
  QQuickItem* root = load("Column { width: 300; InputLevelMeter { width: 300 } InputLevelMeter { compact: true } }", {400, 200});
  ASSERT_TRUE(root);
  EXPECT_EQ(callbacks_.size(), 2u) << "each meter shown listens";
  QQuickItem* meter = search(root, "view:input-level");
  ASSERT_TRUE(meter);
  auto* model = qobject_cast<InputLevelMeterModel*>(meter->property("model").value<QObject*>());
  ASSERT_TRUE(model);
  QQuickItem* number = search(meter, "text:input-level-db");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->property("text").toString(), QString::fromUtf8("\u2212\u221E"));
  EXPECT_FALSE(search(meter, "view:input-level-peak")) << "silence shows no peak mark";

  send(std::pow(10.0, -2.0 / 20), 0.1);
  // Called directly, so that the result does not depend on the timer firing.
  model->updateNow();
  EXPECT_EQ(number->property("text").toString(), QString::fromUtf8("\u22122.0 dB"));
  EXPECT_TRUE(model->peakHot());
  // The bar follows the RMS and not the peak: 0.1 is -20 dB, which lights 7 of 20 segments.
  EXPECT_EQ(model->lit(), 7);
  EXPECT_TRUE(search(meter, "view:input-level-peak"));

  meter->setVisible(false);
  search(root, "view:input-level-compact")->setVisible(false);
  EXPECT_TRUE(callbacks_.empty()) << "a hidden meter stops listening";
  // Going inactive also resets the ballistics, so the peak held before does not remain in the
  // text.
  EXPECT_EQ(model->text(), QString::fromUtf8("\u2212\u221E"));
  delete root;
}

TEST_F(InputMeterItem, WithoutAnInputSourceTheMeterStaysSilent) {
  // Replaces the source from SetUp before loading, because a model looks for it when it becomes
  // active.
  setInputLevelSource({});
  EXPECT_FALSE(inputMeterAvailable());
  QQuickItem* root = load("InputLevelMeter { width: 300 }");
  ASSERT_TRUE(root);
  auto* model = qobject_cast<InputLevelMeterModel*>(root->property("model").value<QObject*>());
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->available());
  // Even a forced update finds amplitudes of 0 here, so the bar and held peak stay at the floor.
  model->updateNow();
  EXPECT_EQ(model->text(), QString::fromUtf8("\u2212\u221E"));
  EXPECT_EQ(model->lit(), 0);
  delete root;
}

}  // namespace
}  // namespace tq::waves
