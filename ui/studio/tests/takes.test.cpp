// Takes over the backing: a single take on this system's route (never wired), an overdub on a
// route that says wired with its name, key and lane at its offset, the render question while speed
// or pitch is on, the silent count-in, the loop that a take runs through, and the nudge's clamp.
#include <gtest/gtest.h>

#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {
struct TakeRig : StudioRig {
  QString uri, id;
  int preRecord = 0, renderAsks = 0;
  TakeRig() {
    uri = wav("Song.wav", 10);
    id = backingRow("Song.wav", uri);
    studio->loadBacking(uri, "Song.wav", {}, id);
    settle();
    QObject::connect(studio.get(), &StudioController::preRecordWanted, [this] { ++preRecord; });
    QObject::connect(studio.get(), &StudioController::renderAskWanted, [this] { ++renderAsks; });
  }
  db::Rows takes() {
    return db.database->getAllSync(
        "SELECT take_name, take_kind, origin, backing_track_id, take_offset_sec, file_path FROM recordings "
        "WHERE deleted_at IS NULL ORDER BY recorded_at");
  }
};
}  // namespace

TEST(StudioTakes, OnThisSystemsRouteATakeIsASingleTakeAndThePlayheadReturnsToTheStart) {
  TakeRig rig;
  rig.studio->seekTo(3);
  rig.studio->pressRecord();
  EXPECT_EQ(rig.preRecord, 1);
  EXPECT_EQ(rig.studio->recStateName(), "armed");
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->recStateName(), "recording");
  EXPECT_TRUE(rig.studio->playing()) << "the backing plays under the take";
  rig.studio->pressRecord();
  rig.engineStops(4);
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  EXPECT_FALSE(rig.studio->recBusy());
  const db::Rows rows = rig.takes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["take_kind"], "single");
  EXPECT_EQ(rows[0]["origin"], "playalong");
  EXPECT_TRUE(rows[0]["backing_track_id"].is_null());
  EXPECT_TRUE(rows[0]["take_offset_sec"].is_null());
  EXPECT_FALSE(rig.studio->takeLaneShown());
  EXPECT_EQ(rig.studio->positionSec(), 0);
  const QVariantMap card = rig.studio->takeCard().toMap();
  EXPECT_TRUE(card.value("speaker").toBool());
  EXPECT_EQ(card.value("name").toString().toStdString(), rows[0]["take_name"].get<std::string>());
  QString opened;
  QObject::connect(rig.studio.get(), &StudioController::openRecordingsWanted, [&](const QString& t) { opened = t; });
  rig.studio->closeTakeCard("  Verse try  ", true);
  EXPECT_EQ(rig.takes()[0]["take_name"], "Verse try");
  EXPECT_EQ(opened, card.value("id").toString());
  EXPECT_TRUE(rig.studio->takeCard().isNull());
}

TEST(StudioTakes, OnAWiredRouteATakeIsAnOverdubNamedByItsNumberAndShownInItsLaneAtItsOffset) {
  TakeRig rig;
  rig.wired = true;
  for (int i = 0; i < 2; ++i) {
    db::NewRecording r;
    r.takeName = "old";
    r.filePath = "opfs://Documents/recordings/old.webm";
    r.backingTrackId = rig.id.toStdString();
    const auto oldId = rig.db.repo->logRecording(r);
    if (i == 0) rig.db.repo->softDeleteRecording(oldId);  // deleted takes still count
  }
  rig.studio->seekTo(2);
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  rig.studio->pressRecord();
  rig.engineStops(3, -1, StudioRig::sineWav(3));  // no measured offset: the start less the latency
  const db::Rows rows = rig.takes();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["take_name"], "Song.wav \u2014 take 3");
  EXPECT_EQ(rows[1]["take_kind"], "overdub");
  EXPECT_EQ(rows[1]["backing_track_id"], rig.id.toStdString());
  EXPECT_NEAR(rows[1]["take_offset_sec"].get<double>(), 2 - 0.012, 1e-6);
  rig.pumpUntil([&] { return rig.studio->takeLaneShown(); });
  ASSERT_TRUE(rig.studio->takeLaneShown());
  EXPECT_NEAR(rig.studio->positionSec(), 1.988, 1e-6) << "cued to the take's start";
  EXPECT_FALSE(rig.studio->takeCard().toMap().value("speaker").toBool());
  // Nudge +300 stores the clamp, 250.
  rig.studio->changeNudge(300);
  const Json row = rig.db.row("SELECT take_nudge_ms FROM backing_settings WHERE id = ?", {rig.id.toStdString()});
  EXPECT_EQ(row["take_nudge_ms"], 250);
  EXPECT_NEAR(rig.studio->takeLane()->offsetSec(rig.studio->takeNudgeMs()), 2.238, 1e-6);
}

TEST(StudioTakes, SpeedOrPitchAsksForARenderAndTheCountInIsSilentAndCancellable) {
  TakeRig rig;
  rig.studio->changePitch(2);
  rig.studio->pressRecord();
  EXPECT_EQ(rig.renderAsks, 1);
  EXPECT_EQ(rig.preRecord, 0);
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  rig.studio->changePitch(0);
  rig.countInSetting = true;
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->recStateName(), "countIn");
  EXPECT_EQ(rig.studio->countIn(), 2);
  rig.timers.advance(1000);
  EXPECT_EQ(rig.studio->countIn(), 1);
  rig.studio->pressRecord();  // cancels the count-in
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  rig.timers.advance(3000);
  EXPECT_EQ(rig.studio->recStateName(), "idle") << "a cancelled count-in starts nothing";
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  rig.timers.advance(2000);
  EXPECT_EQ(rig.studio->recStateName(), "recording");
}

TEST(StudioTakes, ATakeRunsThroughTheLoopWhichComesBackAfterIt) {
  TakeRig rig;
  rig.studio->setLoop(2, 4);
  ASSERT_TRUE(rig.engine->player().status().loopEnabled);
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  EXPECT_FALSE(rig.engine->player().status().loopEnabled) << "the take runs straight through";
  rig.studio->pressRecord();
  rig.engineStops(2);
  EXPECT_TRUE(rig.engine->player().status().loopEnabled);
  EXPECT_TRUE(rig.studio->loopEnabled());
}

TEST(StudioTakes, TheOffsetIsTheMeasuredOneElseTheStartLessTheLatencyNeverBelowZero) {
  EXPECT_DOUBLE_EQ(takeOffsetFor(0.75, 3, 12.0), 0.75);
  EXPECT_DOUBLE_EQ(takeOffsetFor(-0.4, 3, 12.0), 0) << "above -0.5 counts, clamped at 0";
  EXPECT_DOUBLE_EQ(takeOffsetFor(-1, 3, 12.0), 2.988);
  EXPECT_DOUBLE_EQ(takeOffsetFor(std::nullopt, 0.005, 12.0), 0);
  EXPECT_DOUBLE_EQ(takeOffsetFor(std::nullopt, 1, std::nullopt), 1);
  TakeLane lane;
  lane.baseOffsetSec = 0.1;
  EXPECT_DOUBLE_EQ(lane.offsetSec(-250), 0);
}
