// The take player on a separate engine: the gates of Play/Pause, the view window's rules, a take
// opened with its stored edits (the speed as heard, the gain within the ceiling), the shared
// default gain, the non-destructive trim and the destructive cut into "recordings/trim_<ms>.wav"
// with the record pointed at it.
#include <gtest/gtest.h>

#include "recording/take_player.h"
#include "takes_rig.h"

using namespace tq;
using namespace tq::recording;
using tq::recording::testing::TakesRig;

TEST(TakePlayerRules, GatesPlayAndPause) {
  const struct {
    bool playing;
    TakeStatus status;
    bool carries;
    TakeGate gate;
  } cases[] = {
      {true, TakeStatus::ready, true, TakeGate::pause},    {false, TakeStatus::stale, true, TakeGate::reload},
      {false, TakeStatus::loading, true, TakeGate::blocked}, {false, TakeStatus::unplayable, false, TakeGate::blocked},
      {false, TakeStatus::ready, true, TakeGate::play},    {false, TakeStatus::ready, false, TakeGate::reload},
  };
  for (const auto& c : cases) EXPECT_EQ(takeToggleGate(c.playing, c.status, c.carries), c.gate);
  EXPECT_TRUE(takePlayDisabled(TakeStatus::loading));
  EXPECT_FALSE(takePlayDisabled(TakeStatus::stale));
}

TEST(TakePlayerRules, TheViewPagesZoomsAndStaysInsideTheTake) {
  // 60 s take, view 10..20 s, following off: passing 20 s pages so the view starts 1 s before.
  auto paged = followView({10, 20}, 20.5, 60, false, false);
  ASSERT_TRUE(paged);
  EXPECT_NEAR(paged->start, 19.5, 1e-9);
  EXPECT_NEAR(paged->end, 29.5, 1e-9);
  EXPECT_FALSE(followView({10, 20}, 15, 60, false, false).has_value());
  auto centred = followView({10, 20}, 30 - 0.5, 60, true, false);
  EXPECT_FALSE(followView({0, 0}, 5, 60, true, false).has_value());  // the whole take
  (void)centred;
  // Zooming in on a 0.8 s take stops at 0.5 s; out at the whole take.
  TakeView v{0, 0};
  for (int i = 0; i < 4; ++i) v = zoomView(v, 0.8, 0.5, 0.4);
  EXPECT_NEAR(v.end - v.start, 0.5, 1e-9);
  for (int i = 0; i < 4; ++i) v = zoomView(v, 0.8, 2, 0.4);
  EXPECT_NEAR(v.end - v.start, 0.8, 1e-9);
  const TakeView clamped = clampView({55, 70}, 60);
  EXPECT_NEAR(clamped.start, 45, 1e-9);
  EXPECT_NEAR(clamped.end, 60, 1e-9);
}

namespace {

struct PlayerRig : TakesRig {
  std::unique_ptr<TakePlayerModel> model;
  QString id;
  QString path = "opfs://Documents/recordings/take-1.wav";
  void openPlayer() {
    TakePlayerDeps deps{player.get(), renders.get(), &files, edits.get(), &db.clock, nullptr};
    model = std::make_unique<TakePlayerModel>(deps);
    model->setStoreObject(store.get());
    model->setTake(store->row(id));
    pumpUntil([&] { return model->status() != TakeStatus::loading; });
  }
};

}  // namespace

TEST(TakePlayer, OpensWithItsEditsAndKeepsASpeedBeyondTheOldBounds) {
  PlayerRig rig;
  rig.id = rig.take("take", rig.path);
  rig.edits->setDefaultGainDb(-6);
  rig.openPlayer();
  EXPECT_EQ(rig.model->status(), TakeStatus::ready);
  EXPECT_EQ(rig.model->gainDb(), -6);
  EXPECT_NEAR(rig.model->durationSec(), 0.1, 0.01);
  rig.model->setRate(0.76);
  EXPECT_DOUBLE_EQ(rig.model->rate(), 0.75);
  EXPECT_EQ(rig.model->rateText(0.75), "0.75×");
  EXPECT_EQ(rig.model->rateText(1), "1.0×");
  rig.model->setRate(1.81);
  EXPECT_DOUBLE_EQ(rig.model->rate(), 1.8);
  EXPECT_DOUBLE_EQ(rig.engine->player().rate(), 1.8);
  rig.model->setPitch(2.4);
  EXPECT_DOUBLE_EQ(rig.model->pitch(), 2);
  rig.model->setGain(40);
  EXPECT_EQ(rig.model->gainDb(), 12);
  rig.model->close();
  rig.edits->setDefaultGainDb(0);

  // Reopened in a new run: as last heard.
  TakeEditsStore fresh(rig.storage.get());
  const TakeEdits e = fresh.read(rig.id, rig.path);
  EXPECT_DOUBLE_EQ(e.rate, 1.8);
  EXPECT_DOUBLE_EQ(e.pitch, 2);
  EXPECT_DOUBLE_EQ(e.gainDb, 12);
  rig.openPlayer();
  EXPECT_DOUBLE_EQ(rig.model->rate(), 1.8);
}

TEST(TakePlayer, AWholeTakeSelectionRemovesTheTrimWithoutAsking) {
  PlayerRig rig;
  rig.id = rig.take("take", rig.path);
  rig.edits->write(rig.id, rig.path, {{"trim", {{"start", 0.02}, {"end", 0.05}}}});
  rig.openPlayer();
  ASSERT_TRUE(rig.model->trim().has_value());
  EXPECT_EQ(rig.model->trimLabel(), "Trim · 0:00–0:00");
  rig.model->toggleTrim();
  EXPECT_NEAR(rig.model->trimSelStart(), 0.02, 1e-9);
  rig.model->setTrimSelection(0.01, rig.model->durationSec() - 0.01);
  EXPECT_EQ(rig.model->applyTrim(), "closed");
  EXPECT_FALSE(rig.model->trim().has_value());
  EXPECT_FALSE(rig.edits->read(rig.id, rig.path).trim.has_value());
  // A part of it asks first; a loop selection is kept inside the trim.
  rig.model->toggleTrim();
  rig.model->setTrimSelection(0.02, 0.06);
  EXPECT_EQ(rig.model->applyTrim(), "confirm");
}

TEST(TakePlayer, ADestructiveTrimWritesANewFileAndPointsTheRecordAtIt) {
  PlayerRig rig;
  rig.id = rig.take("take", rig.path);
  rig.openPlayer();
  rig.model->toggleTrim();
  rig.model->setTrimSelection(0.02, 0.07);
  ASSERT_EQ(rig.model->applyTrim(), "confirm");
  bool cut = false;
  QObject::connect(rig.model.get(), &TakePlayerModel::trimmed, [&](bool destructive) { cut = destructive; });
  rig.model->confirmTrim();
  rig.pumpUntil([&] { return cut; });
  ASSERT_TRUE(cut);
  const Json row = rig.db.row("SELECT file_path, duration_sec FROM recordings WHERE id = ?", {rig.id.toStdString()});
  const QString newPath = QString::fromStdString(row["file_path"].get<std::string>());
  EXPECT_EQ(newPath, "opfs://Documents/recordings/trim_" + QString::number(rig.db.clock.nowMs()) + ".wav");
  EXPECT_NEAR(row["duration_sec"].get<double>(), 0.05, 0.001);
  EXPECT_TRUE(rig.files.getInfo(newPath).exists);
  EXPECT_FALSE(rig.files.getInfo(rig.path).exists);
  EXPECT_FALSE(rig.edits->read(rig.id, newPath).trim.has_value());
  EXPECT_FALSE(rig.model->trim().has_value());
}

TEST(TakePlayer, AFileThatDoesNotDecodeIsUnplayable) {
  PlayerRig rig;
  ASSERT_TRUE(rig.files.writeAsBytes(rig.path, "not audio").ok());
  rig.id = rig.take("take", rig.path, std::nullopt, false);
  rig.openPlayer();
  EXPECT_EQ(rig.model->status(), TakeStatus::unplayable);
  EXPECT_TRUE(rig.model->playDisabled());
  // Deleting from the player soft-deletes the record and removes the file.
  rig.model->deleteTake();
  EXPECT_FALSE(rig.files.getInfo(rig.path).exists);
  EXPECT_FALSE(rig.db.row("SELECT deleted_at FROM recordings")["deleted_at"].is_null());
}
