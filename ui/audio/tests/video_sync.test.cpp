// Attached videos on the transport: when a sync seeks, changes the rate, starts or pauses an
// element, and how a refused start is asked again only after a forced sync.
#include <gtest/gtest.h>

#include "audio/video_sync.h"

using namespace tq::audio;

namespace {

struct FakeVideo : VideoElement {
  bool source = true;
  std::optional<double> duration;
  double time = 0, rate = 1;
  bool isPaused = true;
  std::optional<std::string> refuse;
  int seeks = 0, retimes = 0, plays = 0;
  bool hasSource() const override { return source; }
  std::optional<double> durationSec() const override { return duration; }
  double currentTime() const override { return time; }
  void seek(double sec) override {
    time = sec;
    ++seeks;
  }
  void retime(double sec) override {
    time = sec;
    ++retimes;
  }
  double playbackRate() const override { return rate; }
  void setPlaybackRate(double r) override { rate = r; }
  bool paused() const override { return isPaused; }
  std::optional<std::string> play() override {
    ++plays;
    if (refuse) return refuse;
    isPaused = false;
    return std::nullopt;
  }
  void pause() override { isPaused = true; }
};

struct VideoRig {
  VideoTransport t;
  std::vector<std::string> warnings;
  VideoSync sync{[this] { return t; }, [this](const std::string& n, const std::string& d) { warnings.push_back(n + ": " + d); }};
  FakeVideo video;
  VideoRig() {
    sync.mount(&video);
    sync.setHasSource(true);
  }
};

TEST(VideoSync, WhilePlayingSeeksOnlyWhenForcedOrAdriftAndTakesThePlayersRate) {
  const struct {
    double videoAt, playerAt;
    bool force;
    std::optional<double> duration;
    double expectAt;
    int seeks, retimes;
  } cases[] = {
      {5.0, 5.05, false, {}, 5.0, 0, 0},   // within 0.04 s of the wall clock (0.06 s at 1.5x): left alone
      {5.0, 4.9, false, {}, 4.9, 0, 1},    // within 0.12 s: its clock moved, its picture kept
      {5.0, 5.1, false, {}, 5.1, 0, 1},
      {5.0, 5.13, false, {}, 5.13, 1, 0},  // adrift
      {5.0, 5.1, true, {}, 5.1, 1, 0},     // forced
      {5.0, 9.0, true, 8.0, 8.0, 1, 0},    // never past the video's end
      {1.0, -2.0, true, {}, 0.0, 1, 0},    // never before its start
  };
  for (const auto& c : cases) {
    VideoRig rig;
    rig.video.time = c.videoAt;
    rig.video.duration = c.duration;
    rig.t = {c.playerAt, true, 1.5};
    rig.sync.sync(c.force);
    EXPECT_NEAR(rig.video.time, c.expectAt, 1e-9) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.seeks, c.seeks) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.retimes, c.retimes) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.rate, 1.5);
    EXPECT_FALSE(rig.video.isPaused);
  }
}

TEST(VideoSync, ARefusedStartWarnsAndWaitsForTheNextForcedSync) {
  VideoRig rig;
  rig.t = {1, true, 1};
  rig.video.refuse = "NotAllowedError";
  rig.sync.sync(false);
  rig.sync.sync(false);
  EXPECT_EQ(rig.video.plays, 1);
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_EQ(rig.warnings[0], "videoPlay: the movie refused to start — NotAllowedError");
  rig.video.refuse.reset();
  rig.sync.sync(true);
  EXPECT_EQ(rig.video.plays, 2);
  EXPECT_FALSE(rig.video.isPaused);
}

TEST(VideoSync, WhenStoppedPausesAndSeeksOnlyWhenForced) {
  VideoRig rig;
  rig.video.isPaused = false;
  rig.video.time = 3;
  rig.t = {1, false, 1};
  rig.sync.sync(false);
  EXPECT_TRUE(rig.video.isPaused);
  EXPECT_EQ(rig.video.time, 3);
  rig.sync.sync(true);
  EXPECT_EQ(rig.video.time, 1);
}

TEST(VideoSync, NothingMovesWithoutASourceAndAnUnmountedVideoIsPaused) {
  VideoRig rig;
  rig.t = {4, true, 2};
  rig.sync.setHasSource(false);
  rig.sync.sync(true);
  EXPECT_EQ(rig.video.seeks, 0);
  rig.sync.setHasSource(true);
  rig.video.source = false;  // this element has not taken the source yet
  rig.sync.sync(true);
  EXPECT_EQ(rig.video.seeks, 0);
  rig.video.source = true;
  rig.sync.sync(true);
  EXPECT_FALSE(rig.video.isPaused);
  rig.sync.unmount(&rig.video);
  EXPECT_TRUE(rig.video.isPaused);
  rig.t.positionSec = 9;
  rig.sync.sync(true);
  EXPECT_EQ(rig.video.time, 4);
}

}  // namespace
