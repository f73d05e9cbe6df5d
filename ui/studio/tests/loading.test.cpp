// Loading a backing through its guards: the one queued slot, a load that times out and the player's
// late answer, a screen that left, failed loads with and without a backing on screen, the settings
// row restored with its clamps, the last backing, and the route's entry rules.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {
QString lastBackingUri(StudioRig& rig) {
  const auto text = rig.storage->get(kLastBackingKey);
  if (!text) return {};
  return QString::fromStdString(Json::parse(text->toStdString()).value("uri", std::string()));
}
}  // namespace

TEST(StudioLoading, ThreeLoadsAskedWhileOneRunsLeaveOnlyTheLastToRunAfterIt) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 0.5), b = rig.wav("b.wav", 0.6), c = rig.wav("c.wav", 0.7), d = rig.wav("d.wav", 0.8);
  rig.studio->loadBacking(a, "a");
  const auto first = rig.studio->loadGeneration();
  rig.studio->loadBacking(b, "b");
  rig.studio->loadBacking(c, "c");
  rig.studio->loadBacking(d, "d");
  EXPECT_EQ(rig.studio->loadGeneration(), first) << "queued loads do not start";
  rig.pumpUntil([&] { return rig.studio->backingName() == "a"; });
  EXPECT_EQ(rig.studio->backingName(), "a");
  // The first's finish takes the queued slot: only "d" ran after it.
  rig.settle();
  EXPECT_EQ(rig.studio->backingName(), "d");
  EXPECT_EQ(rig.studio->loadGeneration(), first + 1);
  EXPECT_NEAR(rig.studio->durationSec(), 0.8, 0.01);
  EXPECT_TRUE(rig.player->transportCarries(1, d.toStdString()));
  EXPECT_EQ(lastBackingUri(rig), d);
}

TEST(StudioLoading, ALoadPastFifteenSecondsFailsAndThePlayersLateAnswerChangesNothingShown) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 0.5), b = rig.wav("b.wav", 0.9);
  rig.studio->loadBacking(a, "a");
  rig.settle();
  ASSERT_EQ(rig.studio->backingName(), "a");
  rig.studio->loadBacking(b, "b");  // the engine is not pumped: the player is "slow"
  rig.timers.advance(kSlowLoadMs);
  EXPECT_TRUE(rig.studio->slowLoad());
  rig.timers.advance(kLoadTimeoutMs - kSlowLoadMs);
  EXPECT_FALSE(rig.studio->loading());
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0].second, QString::fromUtf8(kLoadFailedText));
  EXPECT_EQ(rig.studio->backingName(), "a") << "the backing on screen stays";
  EXPECT_EQ(lastBackingUri(rig), a);
  // Now the player answers: it holds b in slot 1, but the screen still shows a.
  rig.pumpUntil([&] { return rig.player->transportCarries(1, b.toStdString()); });
  EXPECT_EQ(rig.studio->backingName(), "a");
  EXPECT_EQ(rig.alerts.size(), 1u);
  // Play re-arms slot 1 with the backing on screen before it starts.
  rig.studio->togglePlay();
  rig.pumpUntil([&] { return rig.player->transportCarries(1, a.toStdString()); });
  EXPECT_TRUE(rig.player->transportCarries(1, a.toStdString()));
  EXPECT_TRUE(rig.studio->playing());
}

TEST(StudioLoading, AStaleAnswerAfterANewerLoadIsDroppedByItsGeneration) {
  StudioRig rig;
  const QString slow = rig.wav("slow.wav", 0.5), fresh = rig.wav("fresh.wav", 0.7);
  rig.studio->loadBacking(slow, "slow");
  rig.timers.advance(kLoadTimeoutMs);  // timed out on an empty studio
  EXPECT_FALSE(rig.storage->get(kLastBackingKey).has_value());
  rig.studio->loadBacking(fresh, "fresh", {}, {}, true);
  rig.settle();
  EXPECT_EQ(rig.studio->backingName(), "fresh");
  // The slow load's timer and answer land after the newer load: the screen keeps the newer one.
  rig.timers.advance(kLoadTimeoutMs);
  rig.pumpFor(300);
  EXPECT_EQ(rig.studio->backingName(), "fresh");
  EXPECT_EQ(lastBackingUri(rig), fresh);
  EXPECT_EQ(rig.alerts.size(), 1u) << "only the timed-out load's failure was told";
  // Whichever file the player ended up holding, play puts the one on screen back on slot 1.
  rig.studio->togglePlay();
  rig.pumpUntil([&] { return rig.player->transportCarries(1, fresh.toStdString()); });
  EXPECT_TRUE(rig.player->transportCarries(1, fresh.toStdString()));
  EXPECT_TRUE(rig.studio->playing());
}

TEST(StudioLoading, ALoadAnsweringAfterTheScreenLeftClearsSlotOneAndShowsNothing) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 0.5), b = rig.wav("b.wav", 0.6);
  rig.studio->loadBacking(a, "a");
  rig.studio->loadBacking(b, "b");  // queued
  rig.studio->unmount();
  rig.studio->mount();  // back again before the answer: still another visit
  rig.pumpUntil([&] { return !rig.studio->loading(); });
  EXPECT_FALSE(rig.studio->hasBacking());
  EXPECT_FALSE(rig.player->transportCarries(1, a.toStdString()));
  EXPECT_FALSE(rig.player->transportCarries(1, b.toStdString())) << "the queued load went with the screen";
}

TEST(StudioLoading, AFailedLoadOnAnEmptyStudioForgetsTheLastBackingAndAPendingPlay) {
  StudioRig rig;
  (void)rig.storage->set(kLastBackingKey, R"({"uri":"opfs://Documents/backings/gone.wav","name":"gone"})");
  (void)rig.files.writeAsBytes("opfs://Documents/backings/bad.mp3", "not audio at all");
  rig.studio->loadBacking("opfs://Documents/backings/bad.mp3", "bad");
  rig.studio->togglePlay();
  EXPECT_TRUE(rig.studio->playing()) << "play during a load shows playing";
  rig.settle();
  EXPECT_FALSE(rig.studio->playing());
  EXPECT_FALSE(rig.studio->playRequested());
  EXPECT_FALSE(rig.storage->get(kLastBackingKey).has_value());
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0].first, "Tarvello");
}

TEST(StudioLoading, RestoresTheRowWithItsClampsAndKeepsEveryChange) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 30);
  rig.db.repo->upsertBackingSettings(a.toStdString(), {{"speedPercent", 85}, {"pitchSemitones", 2}, {"pitchCents", -7},
                                                       {"loopStartSec", 12.0}, {"loopEndSec", nullptr}, {"loopEnabled", 1},
                                                       {"markers", R"([{"timeSec":3}])"}, {"volumeBacking", 5.0}});
  rig.studio->loadBacking(a, "a");
  rig.settle();
  EXPECT_EQ(rig.studio->speedPercent(), 85);
  EXPECT_DOUBLE_EQ(rig.engine->player().rate(), 0.85);
  EXPECT_DOUBLE_EQ(rig.engine->player().transposition(), 2 - 0.07);
  EXPECT_FALSE(rig.studio->loopEnabled()) << "no end bound: the loop is off";
  EXPECT_EQ(rig.studio->loopStart(), 12.0);
  ASSERT_EQ(rig.studio->markers().size(), 1u);
  EXPECT_EQ(rig.studio->markers()[0].id, "0");
  EXPECT_DOUBLE_EQ(rig.engine->player().trackVolume(1), GAIN_MAX_LINEAR) << "5 is past +12 dB";
  // The tempo was detected once and cached in the row.
  EXPECT_EQ(rig.tempoRuns, 1);
  EXPECT_EQ(rig.studio->tempoChipText(), "Detected BPM · 120");
  rig.studio->changeSpeed(250);
  rig.studio->changePitch(-13);
  rig.studio->setLoop(20, 12);
  const Json row = rig.db.row("SELECT * FROM backing_settings WHERE id = ?", {a.toStdString()});
  EXPECT_EQ(row["speed_percent"], 200);
  EXPECT_EQ(row["pitch_semitones"], -12);
  EXPECT_EQ(row["loop_start_sec"], 12.0);
  EXPECT_EQ(row["loop_end_sec"], 20.0);
  EXPECT_EQ(row["loop_enabled"], 1);
  EXPECT_EQ(row["detected_bpm"], 120.0);
  // A second visit reads the row back and detects nothing again.
  rig.studio->unmount();
  rig.studio->mount();
  rig.studio->enterRoute({});
  rig.settle();
  EXPECT_EQ(rig.studio->backingName(), "a");
  EXPECT_EQ(rig.studio->speedPercent(), 200);
  EXPECT_TRUE(rig.studio->loopEnabled());
  EXPECT_EQ(rig.tempoRuns, 1);
}

TEST(StudioLoading, TheRouteLoadsByKeyThenIdThenPieceThenTheLastBacking) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 0.5), b = rig.wav("b.wav", 0.6), c = rig.wav("c.wav", 0.7);
  const QString idA = rig.backingRow("A", a);
  const QString idB = rig.backingRow("B", b, std::string("piece-1"));
  // A deleted recording's key falls through to the backing id.
  rig.studio->enterRoute({{"backingKey", "no-such-take"}, {"backingId", idA}});
  rig.settle();
  EXPECT_EQ(rig.studio->backingKey(), idA);
  EXPECT_TRUE(rig.alerts.empty()) << "route loads are silent";
  rig.studio->enterRoute({{"pieceId", "piece-1"}});
  rig.settle();
  EXPECT_EQ(rig.studio->backingKey(), idB);
  const auto generation = rig.studio->loadGeneration();
  rig.studio->enterRoute({{"pieceId", "piece-1"}});
  rig.settle();
  EXPECT_EQ(rig.studio->loadGeneration(), generation) << "its backing is on screen already";
  rig.studio->loadBacking(c, "c");
  rig.settle();
  rig.studio->unmount();
  rig.studio->mount();
  rig.studio->enterRoute({});
  rig.settle();
  EXPECT_EQ(rig.studio->backingUri(), c);
  EXPECT_EQ(rig.studio->backingKey(), c);
}

TEST(StudioLoading, AVideoOfTheKeyIsAttachedAndDetachedForABackingWithout) {
  StudioRig rig;
  const QString a = rig.wav("a.wav", 0.5), b = rig.wav("b.wav", 0.5);
  const QString idA = rig.backingRow("A", a);
  rig.videos->setVideo(idA, "opfs://Documents/backings/1_clip.mov");
  rig.studio->enterRoute({{"backingId", idA}});
  rig.settle();
  ASSERT_EQ(rig.attached.size(), 1u);
  EXPECT_EQ(rig.attached[0], "opfs://Documents/backings/1_clip.mov");
  rig.studio->loadBacking(b, "b");
  rig.settle();
  EXPECT_EQ(rig.detached, 1);
  rig.studio->unloadStudio();
  EXPECT_FALSE(rig.studio->hasBacking());
  EXPECT_FALSE(rig.storage->get(kLastBackingKey).has_value());
  EXPECT_EQ(rig.engine->player().rate(), 1);
}

// A row or a tab is stored text: one naming a file outside the app's own never reaches the player,
// and a backing whose file was deleted is told as missing, not as an unsupported format.
TEST(StudioLoading, AStoredPathOutsideTheAppsFilesIsNotOpenedAndAMissingFileIsToldSo) {
  StudioRig rig;
  QTemporaryDir outside;
  const QString host = outside.filePath(QStringLiteral("song.wav"));
  {
    QFile f(host);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(StudioRig::sineWav(0.5));
  }
  for (const QString& path : {host, QStringLiteral("file://") + host, QStringLiteral("/etc/passwd")}) {
    const std::size_t told = rig.alerts.size();
    rig.studio->loadBacking(path, "outside");
    rig.pumpFor(200);
    EXPECT_FALSE(rig.studio->loading()) << path.toStdString();
    EXPECT_EQ(rig.studio->backingName(), "") << path.toStdString();
    EXPECT_FALSE(rig.player->transportCarries(1, host.toStdString())) << path.toStdString();
    ASSERT_EQ(rig.alerts.size(), told + 1) << path.toStdString();
    EXPECT_TRUE(rig.alerts.back().second.contains("not one of Tarvello")) << rig.alerts.back().second.toStdString();
  }
  const QString gone = rig.wav("gone.wav", 0.5);
  ASSERT_TRUE(rig.files.deleteAsync(gone).ok());
  rig.studio->loadBacking(gone, "gone");
  rig.settle();
  ASSERT_FALSE(rig.alerts.empty());
  EXPECT_TRUE(rig.alerts.back().second.contains("missing")) << rig.alerts.back().second.toStdString();
}

// A backing whose file was moved away is told as missing with a way to find it again: the file picked
// is copied in, the backing's row points at it, and it loads as the same backing with its settings.
TEST(StudioLoading, ABackingWhoseFileWentMissingCanBeLocatedAgain) {
  StudioRig rig;
  std::vector<QString> missing;
  QObject::connect(rig.studio.get(), &StudioController::backingMissing, [&](const QString& m) { missing.push_back(m); });
  const QString lost = rig.wav("1_song.wav", 0.5);
  db::NewBacking b;
  b.name = QStringLiteral("song.wav");
  b.fileName = QStringLiteral("1_song.wav");
  b.filePath = lost;
  b.source = "file";
  const QString id = QString::fromStdString(rig.db.repo->createBacking(b));
  rig.db.repo->upsertBackingSettings(id.toStdString(), {{"speedPercent", 80}});
  ASSERT_TRUE(rig.files.deleteAsync(lost).ok());
  const std::size_t told = rig.alerts.size();
  rig.studio->loadBacking(lost, "song.wav", QVariant(), id, false);
  rig.settle();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].contains("missing")) << missing[0].toStdString();
  EXPECT_FALSE(missing[0].contains("unsupported"));
  EXPECT_EQ(rig.alerts.size(), told) << "one message, the one that offers to locate it";

  QTemporaryDir moved;
  const QString host = moved.filePath(QStringLiteral("song.wav"));
  {
    QFile f(host);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(StudioRig::sineWav(0.5));
  }
  rig.studio->relocateBacking(QUrl::fromLocalFile(host));
  rig.pumpUntil([&] { return !rig.studio->backingName().isEmpty() && !rig.studio->loading(); });
  EXPECT_EQ(rig.studio->backingName(), "song.wav");
  EXPECT_EQ(rig.studio->speedPercent(), 80) << "the same backing, with its settings";
  const auto row = rig.db.repo->database().getFirstSync("SELECT file_path FROM backings WHERE id = ?", {id.toStdString()});
  ASSERT_TRUE(row.has_value());
  const QString stored = QString::fromStdString((*row)["file_path"].get<std::string>());
  EXPECT_NE(stored, lost);
  EXPECT_TRUE(rig.files.getInfo(stored).exists);
  EXPECT_TRUE(rig.player->transportCarries(1, stored.toStdString()));
}

// A backing under a second long shows its length, not "0:00 / 0:00".
TEST(StudioLoading, AShortBackingShowsItsLengthInTheTimecode) {
  StudioRig rig;
  rig.studio->loadBacking(rig.wav("short.wav", 0.8), "short.wav");
  rig.settle();
  EXPECT_EQ(rig.studio->timecode(), "0:00 / 0:01");
}
