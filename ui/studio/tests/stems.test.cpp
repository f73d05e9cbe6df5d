// A split backing in the studio: its stems (MP3s written by the ffmpeg tool) replace the backing on
// slot 1 with their saved mix, mute and solo reach the stem channels, gains are saved with the song
// and the solo set is not, and "Delete stems" puts the backing file back under the same key.
#include <gtest/gtest.h>

#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "assets/app_assets.h"
#include "studio/demo_backing.h"
#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

// A split backing is played through the studio with real MP3 stems, and the results are read from
// the player's channels, the stem library and the signals sent to the tour. Each test puts the
// song in place, loads it and pumps the engine until the stems are there; only then do mute, solo
// and gains have channels to act on. The tour tests steer the controller through a flag that its
// callbacks read on each call.
TEST(StudioStems, ASplitBackingPlaysItsStemsWithTheSavedMixAndDeletingThemBringsTheFileBack) {
  StudioRig rig({}, StudioRig::Stems::on);
  auto& library = rig.library;
  const QString backing = rig.wav("song.wav", 1);
  // The song is keyed by the backing's path and added before the load, so that the load can find
  // it.
  rig.addSplitSong(backing);
  rig.studio->loadBacking(backing, "song");
  rig.pumpUntil([&] { return rig.studio->hasStems(); });
  ASSERT_TRUE(rig.studio->hasStems());
  EXPECT_EQ(rig.studio->splitState(), "stems");
  EXPECT_EQ(rig.studio->stemStrips().size(), 4);
  auto& player = rig.engine->player();
  EXPECT_EQ(player.stemTracks().size(), 4u);
  // Channels follow the song's stem order: drums 0, bass 1, other 2, vocals 3. Only the bass has a
  // saved gain, so the drums start at 1.
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 1), 0.35);
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 0), 1);

  rig.studio->setStemMute("drums", true);
  EXPECT_EQ(player.trackVolume(audio::kFirstStemTrack + 0), 0);
  // The mute is stored together with a gain of 1, though no gain was ever set for the drums.
  EXPECT_EQ(library->findSongForSource(backing)->gains.value()["drums"], (Json{{"v", 1}, {"m", true}}));
  rig.studio->toggleSolo("bass");
  // A second solo joins the first instead of replacing it: bass and vocals sound at their own
  // gains and "other" falls silent.
  rig.studio->toggleSolo("vocals");
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 1), 0.35);
  EXPECT_EQ(player.trackVolume(audio::kFirstStemTrack + 2), 0);
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 3), 1);
  EXPECT_FALSE(library->findSongForSource(backing)->gains.value().contains("solo"));
  // Strip 2 is "other", the stem silenced by the solos and not by a mute of its own.
  EXPECT_TRUE(rig.studio->stemStrips()[2].toMap().value("dimmed").toBool());

  rig.studio->deleteStems();
  // Deleting reloads the file, so the wait covers both the end of the load and slot 1 carrying the
  // backing again.
  rig.pumpUntil([&] { return !rig.studio->loading() && rig.player->transportCarries(1, backing.toStdString()); });
  EXPECT_FALSE(rig.studio->hasStems());
  EXPECT_EQ(rig.studio->splitState(), "split");
  EXPECT_TRUE(rig.player->transportCarries(1, backing.toStdString()));
  // The backing was loaded without an id, so its key is the path, and it is the same with or
  // without stems.
  EXPECT_EQ(rig.studio->backingKey(), backing);
  EXPECT_FALSE(library->findSongForSource(backing).has_value());
}

TEST(StudioStems, DuringTheTourTheStudioSignalsItsStateAndTheDrumsSoloPlaysFromTheTop) {
  // The flag and the map are declared before the rig because its callbacks refer to them and they
  // must outlive it.
  bool tour = true;
  QVariantMap signals_;
  StudioRig rig(
      [&](StudioDeps& d) {
        d.tourRunning = [&] { return tour; };
        d.tourSignal = [&](const QString& name, const QVariant& value) { signals_.insert(name, value); };
      },
      StudioRig::Stems::on);
  // The rig mounts the studio in its constructor, so this signal is already there.
  EXPECT_EQ(signals_.value("paMounted"), QVariant(true));
  const QString backing = rig.wav("song.wav", 1);
  rig.addSplitSong(backing);
  rig.studio->loadBacking(backing, "song");
  rig.pumpUntil([&] { return rig.studio->hasStems(); });
  EXPECT_EQ(signals_.value("paLoaded"), QVariant(true)) << "the backing with its stem song";
  // The text follows the song's stem order and fills in 1.00 where no gain is saved.
  EXPECT_EQ(signals_.value("stemGains").toString(), "drums:1.00,bass:0.35,other:1.00,vocals:1.00");
  EXPECT_EQ(signals_.value("studioPlaying"), QVariant(false));
  rig.studio->changeSpeed(80);
  rig.studio->changePitch(-2);
  EXPECT_EQ(signals_.value("speedPct").toInt(), 80);
  EXPECT_EQ(signals_.value("pitchSt").toInt(), -2);
  // Starting from 0.5 s is what gives the later check for position 0 a meaning.
  rig.studio->seekTo(0.5);
  // Moving the clock sets the time of the solo apart from the time the rig was made.
  rig.db.clock.advance(1234);
  rig.studio->toggleSolo("drums");
  EXPECT_EQ(signals_.value("soloDrums"), QVariant(true));
  EXPECT_DOUBLE_EQ(signals_.value("soloStartedAt").toDouble(), static_cast<double>(rig.db.clock.nowMs()));
  // Either state will do, since the player may not have answered the request yet.
  EXPECT_TRUE(rig.studio->playRequested() || rig.studio->playing()) << "paused: the drums start from the top";
  EXPECT_DOUBLE_EQ(rig.studio->positionSec(), 0);
  rig.studio->setStemMute("bass", true);
  // The running drums solo doesn't show here: the text carries only gains and mutes.
  EXPECT_EQ(signals_.value("stemGains").toString(), "drums:1.00,bass:0.35M,other:1.00,vocals:1.00");
  rig.studio->noteStemsSheet(true);
  EXPECT_EQ(signals_.value("stemsSheet"), QVariant(true));
  // Outside the tour nothing is signalled.
  tour = false;
  rig.studio->changeSpeed(90);
  // The flag is read when a signal is due, so the change to 90 was held back even before
  // tourStateChanged was called.
  EXPECT_EQ(signals_.value("speedPct").toInt(), 80);
  rig.studio->tourStateChanged();
  // A tour starting over the mounted studio begins with no signals and hears the current state at once.
  signals_.clear();
  tour = true;
  rig.studio->tourStateChanged();
  EXPECT_EQ(signals_.value("paMounted"), QVariant(true));
  EXPECT_EQ(signals_.value("paLoaded"), QVariant(true));
  // The 90 set between the tours arrives now, because the state is sent as it stands and not as
  // last signalled.
  EXPECT_EQ(signals_.value("speedPct").toInt(), 90);
  EXPECT_EQ(signals_.value("pitchSt").toInt(), -2);
  EXPECT_EQ(signals_.value("soloDrums"), QVariant(true));
  EXPECT_EQ(signals_.value("stemsSheet"), QVariant(true));
  EXPECT_EQ(signals_.value("stemGains").toString(), "drums:1.00,bass:0.35M,other:1.00,vocals:1.00");
  // The tour is still on at this point, so unmounting is signalled too.
  rig.studio->unmount();
  EXPECT_EQ(signals_.value("paMounted"), QVariant(false));
}

// The same control behaves in two ways: outside the tour it returns false and adds no row, during
// the tour it seeds the demo, loads it and returns true.
TEST(StudioStems, DuringTheTourTheAddControlSeedsAndLoadsTheDemoBackingWithItsStems) {
  bool tour = false;
  StudioRig* at = nullptr;  // the rig, once made: the seeding runs only after that
  StudioRig rig(
      [&](StudioDeps& d) {
        d.tourRunning = [&] { return tour; };
        // The seeding works on the rig's own database, files and library, so the studio finds the
        // row and the stems it leaves there.
        d.seedDemoBacking = [&] {
          DemoBackingDeps demo;
          demo.database = at->db.database.get();
          demo.files = &at->files;
          demo.storage = at->storage.get();
          demo.library = at->library.get();
          demo.asset = [](const QString& key) { return assets::appAssetByteArray(key); };
          demo.nowMs = at->db.clock.nowMs();
          return seedPocketGroove(demo, true);
        };
      },
      StudioRig::Stems::on);
  // Set before the first addTourBacking call, as the seeding callback goes through this pointer.
  at = &rig;
  EXPECT_FALSE(rig.studio->addTourBacking()) << "outside the tour the control offers its choices";
  EXPECT_TRUE(rig.db.database->getAllSync("SELECT id FROM backings").empty());
  tour = true;
  // A speed stored for the demo backing (a tour before) is not the demo's: it starts as it is.
  rig.db.repo->upsertBackingSettings(tour::DEMO_BACKING_ID, {{"speedPercent", 70}});
  ASSERT_TRUE(rig.studio->addTourBacking());
  // The true result only means that the demo was taken on; its stems arrive as the engine is
  // pumped.
  rig.pumpUntil([&] { return rig.studio->hasStems(); });
  // This is the id the speed of 70 was stored under, so the 100 below shows that the stored value
  // was passed over.
  EXPECT_EQ(rig.studio->backingKey(), DEMO_BACKING_ID);
  EXPECT_EQ(rig.studio->backingName(), "Pocket Groove");
  EXPECT_NEAR(rig.studio->durationSec(), 22.56, 0.01);
  EXPECT_TRUE(rig.studio->hasStems());
  EXPECT_EQ(rig.studio->speedPercent(), 100);
}
