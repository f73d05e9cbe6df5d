// A split backing in the studio: its stems (MP3s written by the ffmpeg tool) replace the backing on
// slot 1 with their saved mix, mute and solo reach the stem channels, gains are saved with the song
// and the solo set is not, and "Delete stems" puts the backing file back under the same key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

TEST(StudioStems, ASplitBackingPlaysItsStemsWithTheSavedMixAndDeletingThemBringsTheFileBack) {
  StudioRig rig({}, StudioRig::Stems::on);
  auto& library = rig.library;
  const QString backing = rig.wav("song.wav", 1);
  stemsplit::StemSong song;
  song.id = "local-test";
  song.name = "song";
  song.stems = {"drums", "bass", "other", "vocals"};
  song.durationSec = 1;
  song.sourceKey = backing;
  song.gains = Json{{"bass", {{"v", 0.35}, {"m", false}}}};
  const auto dir = rig.root / "Documents" / "stems" / "local-test";
  std::filesystem::create_directories(dir);
  int hz = 110;
  for (const QString& stem : song.stems) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz *= 2) +
                            ":sample_rate=44100 -t 1 -c:a libmp3lame -b:a 192k '" + (dir / (stem.toStdString() + ".mp3")).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  QCoro::waitFor(library->addSong(song));
  rig.studio->loadBacking(backing, "song");
  rig.pumpUntil([&] { return rig.studio->hasStems(); });
  ASSERT_TRUE(rig.studio->hasStems());
  EXPECT_EQ(rig.studio->splitState(), "stems");
  EXPECT_EQ(rig.studio->stemStrips().size(), 4);
  auto& player = rig.engine->player();
  EXPECT_EQ(player.stemTracks().size(), 4u);
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 1), 0.35);
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 0), 1);

  rig.studio->setStemMute("drums", true);
  EXPECT_EQ(player.trackVolume(audio::kFirstStemTrack + 0), 0);
  EXPECT_EQ(library->findSongForSource(backing)->gains.value()["drums"], (Json{{"v", 1}, {"m", true}}));
  rig.studio->toggleSolo("bass");
  rig.studio->toggleSolo("vocals");
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 1), 0.35);
  EXPECT_EQ(player.trackVolume(audio::kFirstStemTrack + 2), 0);
  EXPECT_DOUBLE_EQ(player.trackVolume(audio::kFirstStemTrack + 3), 1);
  EXPECT_FALSE(library->findSongForSource(backing)->gains.value().contains("solo"));
  EXPECT_TRUE(rig.studio->stemStrips()[2].toMap().value("dimmed").toBool());

  rig.studio->deleteStems();
  rig.pumpUntil([&] { return !rig.studio->loading() && rig.player->transportCarries(1, backing.toStdString()); });
  EXPECT_FALSE(rig.studio->hasStems());
  EXPECT_EQ(rig.studio->splitState(), "split");
  EXPECT_TRUE(rig.player->transportCarries(1, backing.toStdString()));
  EXPECT_EQ(rig.studio->backingKey(), backing);
  EXPECT_FALSE(library->findSongForSource(backing).has_value());
}
