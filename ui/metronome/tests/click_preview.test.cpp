/*
 * Drives ClickPreview through a fake sound factory and checks which players it makes, replays and
 * lets go. A Recorder supplies the factory, and each player shares a Made record with the test, so
 * source, volume, play count and release can still be read once the player is gone. The tests call
 * playClickPreview, then compare those records with tag() and hasPlayer(). The factory keeps a
 * pointer to its Recorder, so the Recorder is declared before the preview and outlives it.
 */
#include "metronome/click_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq::metronome {
namespace {

struct Made {
  std::string source;
  double volume;
  int plays = 0;
  bool released = false;
};

struct Recorder {
  std::vector<std::shared_ptr<Made>> made;
  bool failing = false;
  MakeShortSound factory() {
    return [this](const std::string& source, double volume) -> std::unique_ptr<ShortSound> {
      // Throws before anything is added to made, so a failed attempt leaves no record behind.
      if (failing) throw std::runtime_error("no player");
      auto m = std::make_shared<Made>(Made{source, volume});
      made.push_back(m);
      struct Player final : ShortSound {
        std::shared_ptr<Made> m;
        void playFromStart() override { ++m->plays; }
        ~Player() override { m->released = true; }
      };
      auto p = std::make_unique<Player>();
      p->m = m;
      return p;
    };
  }
};

TEST(ClickPreview, ReplaysOnePlayerPerSoundAndReleasesItForAnother) {
  Recorder r;
  ClickPreview preview(r.factory());
  preview.playClickPreview("wood");
  preview.playClickPreview("wood");
  ASSERT_EQ(r.made.size(), 1u);
  EXPECT_EQ(r.made[0]->source, "tarvello://app/assets/sounds/wood.wav");
  EXPECT_EQ(r.made[0]->volume, 0.82);
  EXPECT_EQ(r.made[0]->plays, 2);
  preview.playClickPreview("kick");
  EXPECT_TRUE(r.made[0]->released);
  ASSERT_EQ(r.made.size(), 2u);
  EXPECT_EQ(r.made[1]->source, "tarvello://app/assets/sounds/clicks/kick_normal.wav");  // the normal sample only
  preview.stopClickPreview();
  EXPECT_TRUE(r.made[1]->released);
  EXPECT_FALSE(preview.tag());
}

TEST(ClickPreview, SoundsWithoutASourcePlayNothingButTakeTheirTag) {
  struct Case {
    const char* id;
    std::optional<std::string> path;
    const char* tag;
    std::optional<std::string> source;
  };
  const std::vector<Case> cases = {
      {"custom", std::nullopt, "custom:", std::nullopt},
      {"cowbell", std::nullopt, "cowbell", std::nullopt},
      {"custom", "opfs://Documents/clicks/click-9.wav", "custom:opfs://Documents/clicks/click-9.wav",
       "opfs://Documents/clicks/click-9.wav"},
  };
  for (const auto& c : cases) {
    Recorder r;
    ClickPreview preview(r.factory());
    // A sound with a source goes first, so there is a player for the second call to release, even
    // when that call makes none of its own.
    preview.playClickPreview("click");
    preview.playClickPreview(c.id, c.path);
    EXPECT_TRUE(r.made[0]->released) << c.tag;
    EXPECT_EQ(preview.tag(), std::optional<std::string>(c.tag));
    EXPECT_EQ(preview.hasPlayer(), c.source.has_value()) << c.tag;
    if (c.source) {
      EXPECT_EQ(r.made.back()->source, *c.source);
      EXPECT_EQ(r.made.back()->plays, 1);
    }
  }
}

TEST(ClickPreview, APlayerThatCannotBeMadeIsNoError) {
  Recorder r;
  r.failing = true;
  ClickPreview preview(r.factory());
  EXPECT_NO_THROW(preview.playClickPreview("click"));
  EXPECT_FALSE(preview.hasPlayer());
  r.failing = false;
  preview.playClickPreview("click");  // the same tag: no second try until the sound changes
  // The factory works again by now, so a second try would have left one entry here.
  EXPECT_TRUE(r.made.empty());
}

}  // namespace
}  // namespace tq::metronome
