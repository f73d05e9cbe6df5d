// Takes over the backing: a single take on this system's route (never wired), an overdub on a
// route that says wired with its name, key and lane at its offset, the render question while speed
// or pitch is on, the silent count-in, the loop that a take runs through, the nudge's clamp, and
// the lanes: their mute, solo and faders, the takes menu, deleting, hiding and showing takes; the
// output route's chip, the Bluetooth question and when the status area's input meter shows.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "studio_rig.h"
#include "waves/level_meter.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {
// Every test that uses this starts with a backing loaded from a library row and settled. The
// overdubs, the stored settings and the hidden flag are all keyed by that row's `id`, not by the
// uri.
struct TakeRig : StudioRig {
  QString uri, id;
  int preRecord = 0, renderAsks = 0;
  TakeRig() {
    uri = wav("Song.wav", 10);
    id = backingRow("Song.wav", uri);
    studio->loadBacking(uri, "Song.wav", {}, id);
    settle();
    // Connected only after the load has settled, so the counters hold just what the test itself
    // provokes.
    QObject::connect(studio.get(), &StudioController::preRecordWanted, [this] { ++preRecord; });
    QObject::connect(studio.get(), &StudioController::renderAskWanted, [this] { ++renderAsks; });
  }
  // An overdub over this backing, a real file of `seconds`, recorded a minute after the one before.
  QString overdub(const QString& name, double seconds, double offsetSec) {
    // The clock moves before the row is logged, so no two overdubs share a time and the one made
    // last is plainly the newest.
    db.clock.advance(60'000);
    // Spaces turn into hyphens: "take 2" lies at take-2.wav, the path that the deletion test looks
    // for.
    const QString file = QStringLiteral("opfs://Documents/recordings/") + QString(name).replace(' ', '-') + QStringLiteral(".wav");
    (void)files.makeDirectory(QStringLiteral("opfs://Documents/recordings/"));
    EXPECT_TRUE(files.writeAsBytes(file, sineWav(seconds, 220)).ok());
    db::NewRecording r;
    // The backing's name and a dash go in front, as in a real overdub's name; the lane's label
    // drops them again, so this one reads "take 1" there.
    r.takeName = "Song.wav \u2014 " + name;
    r.filePath = file;
    r.durationSec = seconds;
    r.backingTrackId = id.toStdString();
    r.takeOffsetSec = offsetSec;
    r.takeKind = "overdub";
    return QString::fromStdString(db.repo->logRecording(r));
  }
  // Shown anew, as after a visit elsewhere: the takes are listed again.
  void reload() {
    // Only what was stored outlives this: the faders and the hidden flag do, mute and solo do not.
    studio->unloadStudio();
    studio->loadBacking(uri, "Song.wav", {}, id);
    settle();
  }
  // The lane fills some time after a load, so this pumps events until it shows. The second check
  // covers a wait that ended without it: the id is then empty. Tests that expect an empty lane
  // pump for a fixed time instead.
  QString laneTake() {
    pumpUntil([&] { return studio->takeLaneShown(); });
    return studio->takeLaneShown() ? studio->takeLane()->id : QString();
  }
  db::Rows takes() {
    // Soft-deleted rows are left out and the oldest comes first, so the take just made is the last
    // row.
    return db.database->getAllSync(
        "SELECT take_name, take_kind, origin, backing_track_id, take_offset_sec, file_path FROM recordings "
        "WHERE deleted_at IS NULL ORDER BY recorded_at");
  }
};
// How many devices have a stored answer. A missing key or text that is no JSON object counts as 0.
int storedKindCount(StudioRig& rig) {
  return QJsonDocument::fromJson(rig.storage->get("tq_btDeviceKind").value_or("").toUtf8()).object().size();
}
}  // namespace

TEST(StudioTakes, OnThisSystemsRouteATakeIsASingleTakeAndThePlayheadReturnsToTheStart) {
  TakeRig rig;
  // Away from the start, so that the position of 0 checked at the end shows a real return.
  rig.studio->seekTo(3);
  rig.studio->pressRecord();
  EXPECT_EQ(rig.preRecord, 1);
  EXPECT_EQ(rig.studio->recStateName(), "armed");
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->recStateName(), "recording");
  EXPECT_TRUE(rig.studio->playing()) << "the backing plays under the take";
  // A press while recording asks for the stop; `engineStops` then plays the engine's answer. The
  // row and the idle state are looked for only after both.
  rig.studio->pressRecord();
  rig.engineStops(4);
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  EXPECT_FALSE(rig.studio->recBusy());
  const db::Rows rows = rig.takes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["take_kind"], "single");
  EXPECT_EQ(rows[0]["origin"], "playalong");
  // With neither a backing nor an offset the take cannot be placed over the song, which is why the
  // lane stays empty below.
  EXPECT_TRUE(rows[0]["backing_track_id"].is_null());
  EXPECT_TRUE(rows[0]["take_offset_sec"].is_null());
  EXPECT_FALSE(rig.studio->takeLaneShown());
  EXPECT_EQ(rig.studio->positionSec(), 0);
  // The card is a copy, so its name and id can still be compared after `closeTakeCard` has emptied
  // the studio's own.
  const QVariantMap card = rig.studio->takeCard().toMap();
  EXPECT_TRUE(card.value("speaker").toBool());
  EXPECT_EQ(card.value("name").toString().toStdString(), rows[0]["take_name"].get<std::string>());
  QString opened;
  QObject::connect(rig.studio.get(), &StudioController::openRecordingsWanted, [&](const QString& t) { opened = t; });
  // The name is stored without its outer spaces, and `true` asks for the recordings screen with
  // this take's id.
  rig.studio->closeTakeCard("  Verse try  ", true);
  EXPECT_EQ(rig.takes()[0]["take_name"], "Verse try");
  EXPECT_EQ(opened, card.value("id").toString());
  EXPECT_TRUE(rig.studio->takeCard().isNull());
}

TEST(StudioTakes, OnAWiredRouteATakeIsAnOverdubNamedByItsNumberAndShownInItsLaneAtItsOffset) {
  TakeRig rig;
  rig.wired = true;
  // Two earlier takes of this backing, the first of them deleted. The number counts both, 2 + 1 =
  // 3, while `takes()` later lists only the surviving one and the new one.
  for (int i = 0; i < 2; ++i) {
    db::NewRecording r;
    r.takeName = "old";
    r.filePath = "opfs://Documents/recordings/old.webm";
    r.backingTrackId = rig.id.toStdString();
    const auto oldId = rig.db.repo->logRecording(r);
    if (i == 0) rig.db.repo->softDeleteRecording(oldId);  // deleted takes still count
  }
  // The take starts here, and its offset is worked out from this position when the engine measured
  // none.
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
  // The -1 passed to `engineStops` is no measurement, so the offset is the start of 2 s less 12 ms
  // of latency: 1.988 s.
  EXPECT_NEAR(rows[1]["take_offset_sec"].get<double>(), 2 - 0.012, 1e-6);
  rig.pumpUntil([&] { return rig.studio->takeLaneShown(); });
  ASSERT_TRUE(rig.studio->takeLaneShown());
  EXPECT_NEAR(rig.studio->positionSec(), 1.988, 1e-6) << "cued to the take's start";
  EXPECT_FALSE(rig.studio->takeCard().toMap().value("speaker").toBool());
  // Nudge +300 stores the clamp, 250.
  rig.studio->changeNudge(300);
  const Json row = rig.db.row("SELECT take_nudge_ms FROM backing_settings WHERE id = ?", {rig.id.toStdString()});
  EXPECT_EQ(row["take_nudge_ms"], 250);
  // The nudge is added to the stored offset only when it is read: 1.988 + 0.250 = 2.238 s. Had the
  // 300 been kept unclamped, this would be 2.288.
  EXPECT_NEAR(rig.studio->takeLane()->offsetSec(rig.studio->takeNudgeMs()), 2.238, 1e-6);
}

TEST(StudioTakes, SpeedOrPitchAsksForARenderAndTheCountInIsSilentAndCancellable) {
  TakeRig rig;
  // A changed pitch sends the press down another path: the render question takes the place of the
  // pre-record dialog, and the studio is not even armed.
  rig.studio->changePitch(2);
  rig.studio->pressRecord();
  EXPECT_EQ(rig.renderAsks, 1);
  EXPECT_EQ(rig.preRecord, 0);
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  // Back at the original pitch, the same press arms as usual.
  rig.studio->changePitch(0);
  rig.countInSetting = true;
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->recStateName(), "countIn");
  // The count-in starts at 2 and drops by one each second: 1 after 1000 ms, recording after 2000.
  EXPECT_EQ(rig.studio->countIn(), 2);
  rig.timers.advance(1000);
  EXPECT_EQ(rig.studio->countIn(), 1);
  rig.studio->pressRecord();  // cancels the count-in
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  // Longer than a whole count-in, so a timer that survived the cancel would have fired by now.
  rig.timers.advance(3000);
  EXPECT_EQ(rig.studio->recStateName(), "idle") << "a cancelled count-in starts nothing";
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  rig.timers.advance(2000);
  EXPECT_EQ(rig.studio->recStateName(), "recording");
}

// The studio's loop setting and the player's loop are two things. The take switches off the
// player's, and the stop must bring it back, since a jump in the backing would put the rest of the
// take out of step with it.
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
  // The arguments are the measured offset in seconds, the start in seconds and the latency in
  // milliseconds. A usable measurement is taken as it is, and start and latency then play no part.
  EXPECT_DOUBLE_EQ(takeOffsetFor(0.75, 3, 12.0), 0.75);
  EXPECT_DOUBLE_EQ(takeOffsetFor(-0.4, 3, 12.0), 0) << "above -0.5 counts, clamped at 0";
  // At -1 the measurement counts as missing: 3 - 0.012 = 2.988.
  EXPECT_DOUBLE_EQ(takeOffsetFor(-1, 3, 12.0), 2.988);
  // 0.005 - 0.012 would be -0.007, held at 0. In the next case the latency is unknown and nothing
  // is taken off.
  EXPECT_DOUBLE_EQ(takeOffsetFor(std::nullopt, 0.005, 12.0), 0);
  EXPECT_DOUBLE_EQ(takeOffsetFor(std::nullopt, 1, std::nullopt), 1);
  TakeLane lane;
  lane.baseOffsetSec = 0.1;
  // 0.1 - 0.25 would place the take before the song, so it too is held at 0.
  EXPECT_DOUBLE_EQ(lane.offsetSec(-250), 0);
}

TEST(StudioLanes, MuteSoloAndFadersSetWhatEachSlotPlaysAndFadersAreKept) {
  TakeRig rig;
  rig.overdub("take 1", 3, 1.5);
  rig.reload();
  ASSERT_FALSE(rig.laneTake().isEmpty());
  // Slot 0 of the player holds the take and slot 1 the backing.
  auto& player = rig.engine->player();
  auto lanes = [&] { return rig.studio->lanesVariant(); };
  EXPECT_EQ(lanes().value("takeLabel").toString(), "take 1");
  EXPECT_DOUBLE_EQ(lanes().value("takeOffsetSec").toDouble(), 1.5);
  rig.studio->setLaneFader("take", -6.2);
  // The fader goes by whole decibels: -6.2 counts as -6, and 10^(-6/20) = 0.50119 is kept to four
  // decimals.
  EXPECT_DOUBLE_EQ(player.trackVolume(0), 0.5012);
  EXPECT_EQ(lanes().value("takeDb").toString(), "\u22126 dB");
  rig.studio->toggleLaneMute("take");
  EXPECT_EQ(player.trackVolume(0), 0);
  EXPECT_TRUE(lanes().value("takeDim").toBool());
  // The backing soloed over a muted take: the backing alone.
  rig.studio->toggleLaneSolo("backing");
  EXPECT_DOUBLE_EQ(player.trackVolume(1), 1);
  EXPECT_EQ(player.trackVolume(0), 0);
  // Both soloed: both at their volumes.
  rig.studio->toggleLaneSolo("take");
  // The take's mute was not switched off again, so solo wins over mute, and the fader's volume
  // came through both unchanged.
  EXPECT_DOUBLE_EQ(player.trackVolume(0), 0.5012);
  EXPECT_FALSE(lanes().value("takeDim").toBool());
  rig.studio->setLaneFader("backing", -30);
  // The fader's bottom end is silence, not the 0.03 that -30 dB would work out to.
  EXPECT_EQ(player.trackVolume(1), 0);
  EXPECT_EQ(lanes().value("backingDb").toString(), "\u2212\u221e");
  // Volumes are stored as gains, not as decibels, so silence is a plain 0.
  const Json row = rig.db.row("SELECT volume_backing, volume_take FROM backing_settings WHERE id = ?", {rig.id.toStdString()});
  EXPECT_EQ(row["volume_backing"], 0);
  EXPECT_DOUBLE_EQ(row["volume_take"].get<double>(), 0.5012);
  // A new load starts with every switch off and the stored faders.
  rig.reload();
  ASSERT_FALSE(rig.laneTake().isEmpty());
  EXPECT_EQ(rig.studio->laneSwitches(), LaneSwitches{});
  EXPECT_EQ(player.trackVolume(1), 0);
  EXPECT_DOUBLE_EQ(player.trackVolume(0), 0.5012);
  // So does every take.
  rig.studio->toggleLaneMute("backing");
  rig.studio->setLaneFader("backing", 0);
  rig.studio->pressRecord();
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->laneSwitches(), LaneSwitches{});
  EXPECT_FALSE(rig.studio->takeLaneShown()) << "the shown take does not play under the new one";
  EXPECT_DOUBLE_EQ(player.trackVolume(1), 1);
}

TEST(StudioLanes, TheMenuListsTheTakesAndDeletingOrHidingThemMovesTheLane) {
  TakeRig rig;
  const QString first = rig.overdub("take 1", 3, 0);
  // 65 s, so that the menu has to show minutes as well: 1:05.
  const QString second = rig.overdub("take 2", 65, 2);
  rig.reload();
  EXPECT_EQ(rig.laneTake(), second) << "the newest take is in the lane";
  const QVariantList rows = rig.studio->takeMenuRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("label").toString(), "take 2");
  EXPECT_TRUE(rows[0].toMap().value("active").toBool());
  EXPECT_FALSE(rows[1].toMap().value("active").toBool());
  EXPECT_TRUE(rows[0].toMap().value("meta").toString().endsWith(" \u00b7 1:05")) << rows[0].toMap().value("meta").toString().toStdString();
  EXPECT_TRUE(rows[1].toMap().value("meta").toString().startsWith("today ")) << rows[1].toMap().value("meta").toString().toStdString();
  rig.studio->chooseTake(first);
  // Waits for the id and not just for a shown lane, since the earlier take may still be in it
  // while the chosen one loads.
  rig.pumpUntil([&] { return rig.studio->takeLane() && rig.studio->takeLane()->id == first; });
  EXPECT_EQ(rig.studio->takeLane()->id, first);
  rig.studio->chooseTake(second);
  rig.pumpUntil([&] { return rig.studio->takeLane() && rig.studio->takeLane()->id == second; });
  // Deleting the take in the lane brings the next newest, and its file goes.
  rig.studio->deleteTake(second);
  EXPECT_EQ(rig.laneTake(), first);
  EXPECT_EQ(rig.studio->takeCount(), 1);
  EXPECT_FALSE(rig.files.getInfo("opfs://Documents/recordings/take-2.wav").exists);
  // The row itself stays, marked as deleted; only the sound file is removed.
  EXPECT_FALSE(rig.db.row("SELECT deleted_at FROM recordings WHERE id = ?", {second.toStdString()})["deleted_at"].is_null());
  // Hiding empties the lane and keeps the count; the flag outlives a reload.
  rig.studio->hideTakes();
  EXPECT_FALSE(rig.studio->takeLaneShown());
  EXPECT_TRUE(rig.studio->takesHidden());
  // The flag is kept for each backing under its own id, so hiding takes here leaves other songs
  // alone.
  EXPECT_EQ(rig.storage->get("tq_takesHidden:" + rig.id).value_or(""), "1");
  rig.reload();
  // There is no event to wait for when nothing should appear, so the lane gets some time in which
  // it could wrongly fill.
  rig.pumpFor(30);
  EXPECT_FALSE(rig.studio->takeLaneShown());
  EXPECT_EQ(rig.studio->takeCount(), 1);
  rig.studio->showTakes();
  EXPECT_EQ(rig.laneTake(), first);
  EXPECT_FALSE(rig.studio->takesHidden());
  // Showing removes the key instead of storing another value.
  EXPECT_FALSE(rig.storage->get("tq_takesHidden:" + rig.id).has_value());
  // The last one deleted: an empty lane.
  rig.studio->deleteTake(first);
  rig.pumpFor(30);
  EXPECT_FALSE(rig.studio->takeLaneShown());
  EXPECT_EQ(rig.studio->takeCount(), 0);
}

TEST(StudioTakes, TheRouteChipNamesWhatTheOutputIsAndWhatTheUserSaidOfIt) {
  // `stored` is null where nothing was saved, and `reminder` is only the beginning of the expected
  // text.
  struct Case {
    const char* output;
    bool bluetooth, wired;
    const char* stored;  // the kinds map kept for Bluetooth devices
    const char* chip;
    const char* tone;
    const char* reminder;
  };
  // An output that is neither wired nor Bluetooth gets no chip. For Bluetooth the stored kind
  // decides the chip and its tone, and unreadable JSON counts as no answer. The reminder's opening
  // goes by the route alone, so it is the same in all four Bluetooth cases.
  const Case cases[] = {
      {"System default (Built-in Audio Analog Stereo)", false, false, nullptr, "", "", "Speaker detected."},
      {"System default (Studio Wired)", false, true, nullptr, "Wired \u00b7 clean overdub", "", "Wired headphones detected."},
      {"JBL Flip BT", true, false, nullptr, "Bluetooth", "dim", "Bluetooth speaker detected."},
      {"JBL Flip BT", true, false, R"({"JBL Flip BT":"speaker"})", "Bluetooth speaker", "", "Bluetooth speaker detected."},
      {"JBL Flip BT", true, false, R"({"JBL Flip BT":"headphones"})", "Bluetooth \u00b7 can't record", "warn", "Bluetooth speaker detected."},
      {"JBL Flip BT", true, false, "not json", "Bluetooth", "dim", "Bluetooth speaker detected."},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case, so no stored kind or earlier route carries over.
    StudioRig rig;
    if (c.stored) (void)rig.storage->set("tq_btDeviceKind", c.stored);
    rig.output = c.output;
    rig.bluetooth = c.bluetooth;
    rig.wired = c.wired;
    rig.routeChanged();  // followed by subscription, not only read at mount
    EXPECT_EQ(rig.studio->routeChip(), QString(c.chip)) << c.output << " " << (c.stored ? c.stored : "");
    EXPECT_EQ(rig.studio->routeChipTone(), QString(c.tone)) << c.output;
    EXPECT_TRUE(rig.studio->routeReminder().startsWith(c.reminder)) << c.output;
    int notes = 0;
    // Connected after the first route event, so only the repeated, equal one can be counted.
    QObject::connect(rig.studio.get(), &StudioController::recordChanged, [&] { ++notes; });
    rig.routeChanged();
    EXPECT_EQ(notes, 0) << "an equal route redraws nothing";
  }
  // Unmounted, the studio stops following the route.
  StudioRig rig;
  rig.studio->unmount();
  rig.bluetooth = true;
  rig.routeChanged();
  EXPECT_EQ(rig.studio->routeChip(), "");
}

TEST(StudioTakes, ABluetoothOutputIsAskedAboutOnceHeadphonesRefuseTheTakeAndTheMeterShowsOnlyWhereItCanRecord) {
  // A source that delivers no levels and whose stop function does nothing: enough for the meter to
  // show without a microphone.
  waves::setInputLevelSource([](waves::InputLevelCallback) { return std::function<void()>([] {}); });
  TakeRig rig;
  const QString blocked = "Bluetooth headphones delay the sound you hear. Connect wired headphones for a clean take or listen to the speaker.";
  QStringList asked;
  QObject::connect(rig.studio.get(), &StudioController::bluetoothQuestionWanted, [&](const QString& d) { asked << d; });
  // A speaker: armed with the meter, no question.
  rig.studio->pressRecord();
  EXPECT_EQ(rig.preRecord, 1);
  EXPECT_TRUE(rig.studio->inputMeterShown());
  rig.studio->disarm();
  EXPECT_FALSE(rig.studio->inputMeterShown()) << "only while armed";
  // A Bluetooth output nobody named: the question, and no meter while it is open.
  rig.output = "System default (Sony WH-1000XM4 Hands-Free)";
  rig.bluetooth = true;
  rig.routeChanged();
  rig.studio->pressRecord();
  // The signal carries the output's full name, the same text that later serves as the key of the
  // stored answer.
  ASSERT_EQ(asked, QStringList{rig.output});
  EXPECT_EQ(rig.studio->recStateName(), "armed");
  EXPECT_FALSE(rig.studio->inputMeterShown());
  // Still 1 from the speaker above: the pre-record dialog has to wait for the answer.
  EXPECT_EQ(rig.preRecord, 1);
  // The answer is stored first of all for later presses, but it also decides this one: the take is
  // refused with the alert.
  rig.studio->answerBluetooth("headphones");
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0].second, blocked);
  EXPECT_EQ(rig.studio->routeChip(), "Bluetooth \u00b7 can't record");
  EXPECT_EQ(rig.storage->get("tq_btDeviceKind").value_or(""), R"j({"System default (Sony WH-1000XM4 Hands-Free)":"headphones"})j");
  // Known headphones: refused at once, never asked again.
  rig.studio->pressRecord();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(rig.alerts.size(), 2u);
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  // Another device, answered as a speaker: the pre-record dialog with the meter, the answer kept
  // beside the first.
  rig.output = "JBL Flip BT";
  rig.routeChanged();
  rig.studio->pressRecord();
  ASSERT_EQ(asked.size(), 2);
  rig.studio->answerBluetooth("speaker");
  EXPECT_EQ(rig.preRecord, 2);
  EXPECT_EQ(rig.studio->routeChip(), "Bluetooth speaker");
  EXPECT_TRUE(rig.studio->inputMeterShown());
  EXPECT_EQ(storedKindCount(rig), 2);
  // The output turns into the known headphones before "Start recording": refused, nothing recorded.
  rig.output = "System default (Sony WH-1000XM4 Hands-Free)";
  rig.routeChanged();
  EXPECT_FALSE(rig.studio->inputMeterShown());
  // The route is looked at again here. Having been armed on a speaker is not enough, because the
  // output can change while the dialog is open.
  rig.studio->confirmPreRecord();
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  EXPECT_EQ(rig.alerts.size(), 3u);
  EXPECT_TRUE(rig.stopAnswers.empty());
  EXPECT_TRUE(rig.takes().empty());
  // Dismissing the question disarms and stores nothing.
  rig.output = "Other BT";
  rig.routeChanged();
  rig.studio->pressRecord();
  rig.studio->disarm();
  EXPECT_EQ(rig.studio->recStateName(), "idle");
  EXPECT_EQ(storedKindCount(rig), 2);
  // The source is shared by the whole process, so it is cleared for the tests that follow.
  waves::setInputLevelSource({});
}
