// Attached videos on the transport: when a sync seeks, changes the rate, starts or pauses an
// element, and how a refused start is asked again only after a forced sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/video_sync.h"

using namespace tq::audio;

namespace {

struct FakeVideo : VideoElement {
  bool source = true;
  std::optional<double> duration;
  double time = 0, rate = 1;
  bool isPaused = true;
  std::optional<std::string> refuse;
  std::optional<double> holdAt;
  int seeks = 0, retimes = 0, plays = 0;
  bool hasSource() const override { return source; }
  std::optional<double> durationSec() const override { return duration; }
  double currentTime() const override { return time; }
  void seek(double sec) override {
    time = sec;
    holdAt.reset();
    ++seeks;
  }
  void retime(double sec) override {
    time = sec;
    holdAt.reset();
    ++retimes;
  }
  double playbackRate() const override { return rate; }
  void setPlaybackRate(double r) override { rate = r; }
  bool paused() const override { return isPaused; }
  std::optional<std::string> play() override {
    ++plays;
    if (refuse) return refuse;
    isPaused = false;
    holdAt.reset();
    return std::nullopt;
  }
  void pause() override {
    isPaused = true;
    holdAt.reset();
  }
  void pauseAt(double sec) override {
    isPaused = true;
    holdAt = sec;
  }
  // Its own clock over some wall-clock seconds.
  void run(double wallSec) {
    if (!isPaused) time += wallSec * rate;
    else if (holdAt) time = std::min(*holdAt, time + wallSec * rate);
  }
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

TEST(VideoSync, WhilePlayingSeeksOnlyWhenForcedOrWhenTheTransportJumpedAndTakesThePlayersRate) {
  const struct {
    double videoAt, playerAt;
    bool force;
    std::optional<double> duration;
    double expectAt;
    int seeks;
  } cases[] = {
      {5.0, 5.3, false, {}, 5.0, 0},   // one step of the transport moves nothing at once
      {5.0, 5.6, false, {}, 5.6, 1},   // a jump
      {5.0, 4.4, false, {}, 4.4, 1},
      {5.0, 5.1, true, {}, 5.1, 1},    // forced
      {5.0, 9.0, true, 8.0, 8.0, 1},   // never past the video's end
      {1.0, -2.0, true, {}, 0.0, 1},   // never before its start
  };
  for (const auto& c : cases) {
    VideoRig rig;
    rig.video.time = c.videoAt;
    rig.video.duration = c.duration;
    rig.t = {c.playerAt, true, 1.5};
    rig.sync.sync(c.force);
    EXPECT_NEAR(rig.video.time, c.expectAt, 1e-9) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.seeks, c.seeks) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.retimes, 0) << c.videoAt << " " << c.playerAt;
    EXPECT_EQ(rig.video.rate, 1.5);
    EXPECT_FALSE(rig.video.isPaused);
  }
}

// The position arrives in steps of 0.2 s (the output renders its queue in bursts) around what is
// heard; the video's own clock runs on. Followed step by step it was seeked, and decoded from a key
// frame, about five times a second and its picture stood still between the steps.
TEST(VideoSync, ATransportThatMovesInStepsIsFollowedByItsSmoothedDriftWithoutASeek) {
  for (const double rate : {1.0, 0.5}) {
    VideoRig rig;
    rig.t = {0, true, rate};
    rig.sync.sync(true);
    rig.video.time = 0.3 * rate;  // off by 0.3 s of the wall clock
    int settledRetimes = 0;
    for (int i = 1; i <= 400; ++i) {
      const double heard = i * 0.016 * rate;
      const int before = rig.video.retimes;
      rig.video.time += 0.016 * rate;  // the element's clock
      rig.t.positionSec = std::floor(heard / (0.2 * rate)) * 0.2 * rate + 0.1 * rate;
      rig.sync.sync(false);
      if (i > 200) settledRetimes += rig.video.retimes - before;
      if (i > 200) EXPECT_NEAR(rig.video.time, heard, 0.06 * rate) << "rate " << rate << " at " << i;
    }
    EXPECT_EQ(rig.video.seeks, 1) << "the start's only; rate " << rate;
    EXPECT_LE(rig.video.retimes, 12) << rate;
    EXPECT_LE(settledRetimes, 2) << "once on time its clock is left alone; rate " << rate;
  }
}

// A clock that starts a little off the sound (the output's queue still settling as the sound
// starts) stays off by as much while it plays unless the sync takes it up: at a frame of 25 fps
// it ran 40 ms ahead of the sound for seconds. Half a frame is taken up; less is left alone.
TEST(VideoSync, ALastingDriftOfHalfAFrameIsTakenUpAtEverySpeedAndLessIsLeftAlone) {
  const struct {
    double rate, driftWallSec;
    bool retimed;
  } cases[] = {{1.0, 0.025, true}, {0.5, 0.025, true}, {1.0, -0.025, true}, {1.0, 0.012, false}, {0.5, 0.012, false}};
  for (const auto& c : cases) {
    VideoRig rig;
    rig.t = {2.0, true, c.rate};
    rig.sync.sync(true);
    const double offset = c.driftWallSec * c.rate;  // the element's clock ahead of the sound
    for (int i = 1; i <= 250; ++i) {  // four seconds of ticks
      rig.t.positionSec = 2.0 + i * 0.016 * c.rate;
      rig.video.time = rig.video.retimes ? rig.video.time + 0.016 * c.rate : rig.t.positionSec + offset;
      rig.sync.sync(false);
    }
    EXPECT_EQ(rig.video.retimes > 0, c.retimed) << c.rate << " " << c.driftWallSec;
    if (c.retimed) {
      EXPECT_NEAR(rig.video.time, rig.t.positionSec, 0.01 * c.rate) << c.rate << " " << c.driftWallSec;
    }
    EXPECT_EQ(rig.video.seeks, 1) << c.rate << " " << c.driftWallSec;
  }
}

TEST(VideoSync, UntilTheSoundIsHeardThePictureWaitsWhereItStarts) {
  for (const double from : {0.0, 12.5}) {
    VideoRig rig;
    rig.t = {from, true, 1};
    rig.sync.sync(true);
    for (int i = 0; i < 15; ++i) {  // 0.24 s of the start's lead and the output's queue
      rig.video.time += 0.016;
      rig.sync.sync(false);
      EXPECT_NEAR(rig.video.time, from, 1e-9) << from << " " << i;
    }
    EXPECT_FALSE(rig.video.isPaused);
    rig.t.positionSec = from + 0.016;
    rig.video.time += 0.016;
    rig.sync.sync(false);
    EXPECT_NEAR(rig.video.time, from + 0.016, 1e-9) << "it runs with the sound";
    EXPECT_EQ(rig.video.seeks, 1);
  }
}

// A pause's place is where the rendered sound ends, ahead of what is heard by the output's queue,
// which still plays out. The picture jumped there at once and stood still while the sound went on.
TEST(VideoSync, AtAPauseThePictureRunsOnWithTheQueuedSoundHoldsWhereItEndsAndStartsFromThereInStep) {
  const struct {
    double rate, queueWallSec;
  } cases[] = {{1.0, 0.2}, {0.5, 0.2}, {1.5, 0.21}, {1.0, 0.05}};
  for (const auto& c : cases) {
    VideoRig rig;
    const double dt = 0.016, queue = c.queueWallSec * c.rate;
    double heard = 3.0;
    rig.t = {heard, true, c.rate};
    rig.sync.sync(true);
    for (int i = 0; i < 60; ++i) {  // in step, about a second
      heard += dt * c.rate;
      rig.video.run(dt);
      rig.t.positionSec = heard;
      rig.sync.sync(false);
    }
    const double resume = heard + queue;  // what was rendered
    rig.t = {resume, false, c.rate};
    rig.sync.sync(true);
    for (int i = 0; i < 30; ++i) {  // about half a second: the queue plays out and the sound stops
      heard = std::min(resume, heard + dt * c.rate);
      rig.video.run(dt);
      if (i == 5) rig.sync.sync(false);  // a change of speed while paused
      EXPECT_NEAR(rig.video.time, heard, 1e-9) << c.rate << " " << c.queueWallSec << " at " << i;
      EXPECT_TRUE(rig.video.isPaused);
    }
    EXPECT_NEAR(rig.video.time, resume, 1e-9) << c.rate << " " << c.queueWallSec;
    EXPECT_EQ(rig.video.seeks, 1) << "the start's only; " << c.rate << " " << c.queueWallSec;
    // Play again: the picture waits where it held until the sound moves on, then runs with it.
    rig.t.playing = true;
    rig.sync.sync(true);
    for (int i = 0; i < 60; ++i) {
      rig.video.run(dt);
      if (i >= 15) rig.t.positionSec += dt * c.rate;  // the start's lead and the queue first
      rig.sync.sync(false);
      EXPECT_NEAR(rig.video.time, rig.t.positionSec, 1e-9) << c.rate << " " << c.queueWallSec << " at " << i;
    }
    EXPECT_FALSE(rig.video.isPaused);
  }
}

TEST(VideoSync, APauseWhoseSoundHasEndedASeekOrAStopDuringThePlayOutGoThereAtOnce) {
  const struct {
    const char* what;
    double pauseAt;       // ahead of the picture at 5.0
    bool seekDuring;      // a seek or stop to 1.0 while the queue plays out
    double expectAt;
  } cases[] = {
      {"heard already", 5.0, false, 5.0},
      {"picture ahead of it", 4.9, false, 4.9},
      {"far ahead: not the queue", 5.8, false, 5.8},
      {"seek while it plays out", 5.2, true, 1.0},
  };
  for (const auto& c : cases) {
    VideoRig rig;
    rig.t = {5.0, true, 1};
    rig.sync.sync(true);
    rig.t = {c.pauseAt, false, 1};
    rig.sync.sync(true);
    rig.video.run(0.05);
    if (c.seekDuring) {
      rig.t.positionSec = 1.0;
      rig.sync.sync(true);
    }
    rig.video.run(0.5);
    EXPECT_NEAR(rig.video.time, c.expectAt, 1e-9) << c.what;
    EXPECT_TRUE(rig.video.isPaused) << c.what;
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
