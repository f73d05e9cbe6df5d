// The player on an offline context: frame-exact starts, offsets, seamless loops and seeks, the end
// of the material, clamps, the stem bus, and speed and pitch kept apart by the stretch node,
// measured on the rendered output with the tuner's detector.
#include <gtest/gtest.h>

#include "allocation_counter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "audio/pitch.h"
#include "audio/player.h"
#include "audiograph/device.h"
#include "rate.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;

namespace {


class ManualTimers final : public SchedulerTimers {
 public:
  void startTicks(int, std::function<void()> tick) override { tick_ = std::move(tick); }
  void stopTicks() override { tick_ = nullptr; }
  void armOnce(double, std::function<void()>) override {}
  void cancelOnce() override {}
  bool ticking() const { return tick_ != nullptr; }

 private:
  std::function<void()> tick_;
};

Player::Buffer makeBuffer(double sec, const std::function<float(std::size_t)>& f, int channels = 1) {
  auto b = std::make_shared<audiograph::AudioBuffer>(channels, static_cast<std::size_t>(sec * kRate), kRate);
  for (auto& ch : b->channels)
    for (std::size_t i = 0; i < ch.size(); ++i) ch[i] = f(i);
  return b;
}

Player::Buffer sine(double sec, double hz, float amp = 0.5f) {
  return makeBuffer(sec, [=](std::size_t i) { return amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate)); });
}

// A 3 ms burst of 2 kHz at `atSec`, silence elsewhere.
Player::Buffer click(double sec, double atSec) {
  const auto at = static_cast<std::size_t>(atSec * kRate);
  return makeBuffer(sec, [=](std::size_t i) {
    if (i < at || i >= at + 144) return 0.f;
    return 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(i - at) / kRate));
  });
}

struct PlayerRig {
  std::shared_ptr<audiograph::OfflineContext> ctx;
  std::map<std::string, Player::Buffer> files;
  std::vector<TransportStatus> statuses;
  std::vector<std::string> lines;
  std::vector<bool> videoSyncs;  // the force flag of each call
  double lag = 0;                // what the output still holds of the rendered audio
  ManualTimers* timers = nullptr;
  std::vector<std::shared_ptr<StretchNode>> nodes;  // every stretch node made, as the player makes them
  std::unique_ptr<Player> player;

  explicit PlayerRig(double seconds, bool stretch = true) {
    ctx = audiograph::OfflineContext::create(2, static_cast<std::size_t>(seconds * kRate), kRate);
    Player::Wiring w;
    w.context = [this] { return std::static_pointer_cast<audiograph::Context>(ctx); };
    w.output = [this] { return ctx->destination(); };
    w.decode = [this](const std::string& p) -> Player::Buffer {
      auto it = files.find(p);
      return it == files.end() ? nullptr : it->second;
    };
    w.transport = [this](const TransportStatus& s) { statuses.push_back(s); };
    w.warnOnce = [this](const std::string&, const std::string& m) { lines.push_back(m); };
    w.log = [this](const std::string& l) { lines.push_back(l); };
    w.syncVideos = [this](bool force) { videoSyncs.push_back(force); };
    w.heardLag = [this] { return lag; };
    w.stretch = [this, stretch](const auto& c, const auto& buffers, StretchEngine e) {
      if (stretch) nodes.push_back(StretchNode::create(c, buffers, e));
      return stretch ? nodes.back() : nullptr;
    };
    auto t = std::make_unique<ManualTimers>();
    timers = t.get();
    player = std::make_unique<Player>(std::move(w), std::move(t));
  }
  template <class Call>
  double await(Call call) {
    double got = -1;
    call([&](double d) { got = d; });
    for (int i = 0; i < 5000 && got < 0; ++i) {
      player->pump();
      if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }
  double load(int id, const std::string& path) {
    return await([&](Player::Done d) { player->loadPlayerTrack(id, path, std::move(d)); });
  }
  double loadStems(const std::vector<std::string>& paths) {
    return await([&](Player::Done d) { player->loadPlayerStems(paths, std::move(d)); });
  }
  // Renders up to `sec` of audio time, ticking the transport every 16 ms as the frame timer would.
  void renderTo(double sec) {
    const audiograph::FrameCount target = std::min<audiograph::FrameCount>(ctx->length(), std::llround(sec * kRate));
    while (static_cast<audiograph::FrameCount>(ctx->rendered().frames()) < target) {
      ctx->renderFrames(std::min<audiograph::FrameCount>(768, target - static_cast<audiograph::FrameCount>(ctx->rendered().frames())));
      player->tick();
    }
  }
  const std::vector<float>& out(int c = 0) const { return ctx->rendered().channels[static_cast<std::size_t>(c)]; }
};

std::size_t firstAbove(const std::vector<float>& x, float level, std::size_t from = 0) {
  for (std::size_t i = from; i < x.size(); ++i)
    if (std::abs(x[i]) > level) return i;
  return x.size();
}

// The frames of a start's or seek's fade; a seek's fade-out ends a millisecond before its run.
constexpr auto kRampFrames = static_cast<std::size_t>(kPlayerRampSec * kRate);
constexpr auto kQuietFrames = static_cast<std::size_t>(0.001 * kRate);

double centsBetween(double hz, double ref) { return 1200 * std::log2(hz / ref); }

double pitchAt(const std::vector<float>& x, double atSec) {
  const auto from = static_cast<std::size_t>(atSec * kRate);
  return detectPitchOnce(std::span<const float>(x.data() + from, 4096), kRate).hz;
}

TEST(Player, APlainTrackStartsOnTheFrameOfItsAudioTime) {
  PlayerRig rig(1, false);
  rig.files["one"] = makeBuffer(0.5, [](std::size_t) { return 1.f; });
  ASSERT_DOUBLE_EQ(rig.load(0, "one"), 0.5);
  EXPECT_FALSE(rig.player->trackStretches(0));
  const double t = 0.1234567;
  rig.player->playTransportAt(0, t);
  rig.renderTo(0.3);
  const auto frame = static_cast<std::size_t>(std::llround(t * kRate));
  EXPECT_EQ(firstAbove(rig.out(), 1e-6f), frame);
  // Faded in: from a millisecond before the frame up to a ramp after it.
  EXPECT_NEAR(rig.out()[frame + kRampFrames / 2], static_cast<double>(kQuietFrames + kRampFrames / 2) / (kQuietFrames + kRampFrames), 0.01);
  EXPECT_FLOAT_EQ(rig.out()[frame + kRampFrames + 1], 1);
  EXPECT_EQ(rig.lines.size(), 1u);  // the stretcher's one warning
}

TEST(Player, AStretchTrackIsSilentBeforeItsFrameAndSoundsAtIt) {
  PlayerRig rig(1);
  rig.files["tone"] = sine(0.6, 440);
  rig.load(0, "tone");
  ASSERT_TRUE(rig.player->trackStretches(0));
  EXPECT_GT(rig.player->stretchQueueSec(), 0);
  EXPECT_TRUE(rig.player->stretchCompensated());
  const double t = 0.2000104;
  const auto frame = static_cast<std::size_t>(std::llround(t * kRate));
  rig.player->playTransportAt(0.1, t);
  rig.renderTo(0.4);
  EXPECT_EQ(firstAbove(rig.out(), 1e-6f), frame);
  // Pre-rolled from the audio before 0.1 s: at full level once faded in.
  double sum = 0;
  for (std::size_t i = frame + kRampFrames; i < frame + kRampFrames + 128; ++i) sum += rig.out()[i] * rig.out()[i];
  EXPECT_GT(std::sqrt(sum / 128), 0.25);
}

// A take at an offset is heard offset / rate after the start, with or without the stretcher, and
// transposing does not move it.
TEST(Player, AnOffsetTrackIsHeardOffsetOverRateLater) {
  const struct {
    bool stretch;
    double rate, semitones;
  } cases[] = {{false, 1, 0}, {false, 2, 0}, {true, 1, 0}, {true, 0.5, 0}, {true, 2, 0}, {true, 1, 7}, {true, 1.5, 3}};
  for (const auto& c : cases) {
    PlayerRig rig(3.2, c.stretch);
    rig.files["click"] = click(1, 0.25);
    rig.load(0, "click");
    rig.player->setTrackOffset(0, 0.5);
    rig.player->setPlayerRate(c.rate);
    rig.player->setPitchSemitones(c.semitones);
    rig.player->playTransportAt(0, 0.1);
    rig.renderTo(3.2);
    const double heard = static_cast<double>(firstAbove(rig.out(), 0.1f)) / kRate;
    // A plain start is exact; the stretcher spreads a click over a few milliseconds.
    EXPECT_NEAR(heard, 0.1 + 0.75 / c.rate, c.stretch ? 0.008 : 1.5 / kRate) << c.stretch << " rate " << c.rate << " st " << c.semitones;
  }
}

TEST(Player, SpeedKeepsThePitchAndTransposeMovesIt) {
  const struct {
    double rate, semitones, cents, expectCents;
  } cases[] = {{0.5, 0, 0, 0}, {2.0, 0, 0, 0}, {1, 7, 0, 700}, {1.5, 3, 0, 300}, {1, 0, -30, -30}};
  for (const auto& c : cases) {
    PlayerRig rig(2);
    rig.files["a4"] = sine(4, 440);
    rig.load(0, "a4");
    rig.player->setPlayerRate(c.rate);
    rig.player->setPitchSemitones(c.semitones);
    rig.player->setPitchCents(c.cents);
    rig.player->playTransportAt(0, 0.05);
    rig.renderTo(2);
    for (double at : {0.6, 1.2}) {
      const double hz = pitchAt(rig.out(), at);
      ASSERT_GT(hz, 0);
      EXPECT_NEAR(centsBetween(hz, 440), c.expectCents, 5) << "rate " << c.rate << " st " << c.semitones << " at " << at;
    }
  }
}

// Ramp values name their buffer frame, so the output shows every jump, gap and doubled frame.
Player::Buffer ramp(double sec) {
  return makeBuffer(sec, [](std::size_t i) { return static_cast<float>(i + 1) / 1048576.f; });
}
std::int64_t frameOf(float v) { return std::llround(v * 1048576.0) - 1; }

// Frame for frame but for the loop's last few milliseconds, which cross over to the frames that
// lead into its start (the frame named glides from the end's back to the start's).
TEST(Player, APlainLoopRepeatsItsRangeFrameForFrame) {
  PlayerRig rig(2.5, false);
  rig.files["ramp"] = ramp(2);
  rig.load(1, "ramp");
  rig.player->setLoop(0.5, 1.0, true);
  const double t = 0.1;
  rig.player->playTransportAt(0.4, t);
  rig.renderTo(2.5);
  const auto begin = static_cast<std::size_t>(std::llround(t * kRate)) + kRampFrames + 1;  // faded in
  std::int64_t expect = static_cast<std::int64_t>(0.4 * kRate) + kRampFrames + 1;
  int wraps = 0;
  const auto seam = static_cast<std::int64_t>(std::llround(kLoopSeamSec * kRate));
  for (std::size_t i = begin; i < rig.out().size(); ++i) {
    const std::int64_t into = expect - (48000 - seam);
    if (into < 0) {
      ASSERT_EQ(frameOf(rig.out()[i]), expect) << "output frame " << i;
    } else {
      const double named = static_cast<double>(expect) - static_cast<double>(into) / static_cast<double>(seam) * 24000;
      ASSERT_NEAR(static_cast<double>(frameOf(rig.out()[i])), named, 1.0) << "output frame " << i << " in the seam";
    }
    if (++expect == 48000) {
      expect = 24000;
      ++wraps;
    }
  }
  EXPECT_GE(wraps, 3);
  for (const auto& s : rig.statuses) {
    EXPECT_TRUE(s.isPlaying);
    EXPECT_LT(s.positionSec, 1.0 + 0.02);
  }
  EXPECT_GE(rig.statuses.back().positionSec, 0.5);
}

TEST(Player, AReportedLoopGoesOnFromItsStart) {
  PlayerRig rig(6, false);
  rig.files["long"] = sine(20, 220);
  rig.load(1, "long");
  rig.player->setLoop(10, 14, true);
  rig.player->playTransportAt(10, 0);
  rig.renderTo(5);
  bool wrapped = false;
  for (std::size_t i = 1; i < rig.statuses.size(); ++i) {
    EXPECT_TRUE(rig.statuses[i].isPlaying);
    if (rig.statuses[i].positionSec < rig.statuses[i - 1].positionSec) {
      wrapped = true;
      EXPECT_NEAR(rig.statuses[i].positionSec, 10, 0.02);
    }
  }
  EXPECT_TRUE(wrapped);
}

TEST(Player, ASeekWhilePlayingLeavesNoGap) {
  PlayerRig rig(1.5, false);
  rig.files["ramp"] = ramp(3);
  rig.load(1, "ramp");
  rig.player->playTransportAt(0, 0.1);
  rig.renderTo(0.5);
  rig.player->seekTransport(2);
  const auto run = static_cast<std::size_t>(std::llround(rig.player->runStart() * kRate));
  rig.renderTo(1.5);
  // Outside the seek's fade (out before the new run, in after it) every frame follows the one
  // before, but once: where the run lands exactly on 2 s.
  const auto begin = static_cast<std::size_t>(0.1 * kRate) + kRampFrames + 1;
  const auto faded = [&](std::size_t i) { return i + kRampFrames + kQuietFrames + 1 >= run && i <= run + kRampFrames; };
  int jumps = 0;
  std::size_t last = begin;
  for (std::size_t i = begin + 1; i < rig.out().size(); ++i) {
    if (faded(i)) continue;
    ASSERT_GE(frameOf(rig.out()[i]), 0) << "gap at " << i;
    const auto step = frameOf(rig.out()[i]) - frameOf(rig.out()[last]);
    if (step != static_cast<std::int64_t>(i - last)) {
      ++jumps;
      EXPECT_EQ(frameOf(rig.out()[i]), 96000 + static_cast<std::int64_t>(i - run));  // on 2 s at the run's frame
    }
    last = i;
  }
  EXPECT_EQ(jumps, 1);
}

// A seek to where other music is at an audio time: the new run carries the transport's audio at
// that music's position from its first frame, whether the time is a start's lead away already
// (the run starts at the lead, that much further on) or later, and whatever the speed.
TEST(Player, ATimedSeekWhilePlayingPlaysThePositionItsAudioTimeAsks) {
  const struct {
    double seekAt, rate;  // the seek's time, from the call
  } cases[] = {{0, 1}, {0.02, 1}, {0.3, 1}, {0, 2}, {0.3, 2}};
  for (const auto& c : cases) {
    PlayerRig rig(1.6, false);
    rig.files["ramp"] = ramp(4);
    rig.load(1, "ramp");
    rig.player->setPlayerRate(c.rate);
    rig.player->playTransportAt(0, 0.1);
    rig.renderTo(0.5);
    const double call = rig.ctx->currentTime();
    const double at = call + c.seekAt;
    rig.player->seekTransportAt(1.5, at);
    const double start = std::max(at, call + kPlayerStartLeadSec);
    EXPECT_NEAR(rig.player->runStart(), start, 1e-12);
    rig.renderTo(1.6);
    const auto first = static_cast<std::size_t>(std::llround(start * kRate));
    for (std::size_t i = first + kRampFrames + 1; i < rig.out().size(); ++i) {  // faded in by then
      const double musicFrame = (1.5 + (static_cast<double>(i) / kRate - at) * c.rate) * kRate;
      ASSERT_EQ(frameOf(rig.out()[i]), std::llround(musicFrame)) << "seek at +" << c.seekAt << " rate " << c.rate << " frame " << i;
    }
    // What the old run rendered goes on up to the new one's fade.
    const auto before = first - kQuietFrames - kRampFrames - 1;
    EXPECT_EQ(frameOf(rig.out()[before]), std::llround(((static_cast<double>(before) / kRate) - 0.1) * c.rate * kRate));
    EXPECT_NEAR(rig.player->renderedPosition(), 1.5 + (rig.ctx->currentTime() - at) * c.rate, 1e-9);
  }
}

double blockRms(const std::vector<float>& x, std::size_t from) {
  double s = 0;
  for (std::size_t i = from; i < from + 128; ++i) s += x[i] * x[i];
  return std::sqrt(s / 128);
}

TEST(Player, StretchedPlaybackGoesOnThroughSeeksAndLoops) {
  PlayerRig rig(3);
  rig.files["tone"] = sine(4, 480);  // 100-frame periods: the loop below is a whole number of them
  rig.load(1, "tone");
  rig.player->setPlayerRate(0.8);
  rig.player->playTransportAt(0, 0.1);
  rig.renderTo(0.7);
  rig.player->seekTransport(2.5);
  const double seek = rig.player->runStart();
  rig.renderTo(1.2);
  rig.player->setLoop(3, 3.25, true);
  rig.renderTo(3);
  const auto begin = static_cast<std::size_t>(0.15 * kRate);  // after the fade-in from silence
  for (std::size_t i = begin; i + 128 <= rig.out().size(); i += 128) {
    const double at = static_cast<double>(i) / kRate;
    if (at > seek - 0.001 - kPlayerRampSec - 0.003 && at < seek + kPlayerRampSec) continue;  // the seek's own fade
    ASSERT_GT(blockRms(rig.out(), i), 0.2) << "a dip at " << at << " s";
  }
  EXPECT_NEAR(centsBetween(pitchAt(rig.out(), 2.8), 480), 0, 5);
}

TEST(Player, TheMaterialEndsAtItsDurationPlusTheGrace) {
  PlayerRig rig(1, false);
  rig.files["short"] = sine(0.5, 440);
  rig.load(0, "short");
  rig.player->playTransport();
  rig.renderTo(0.6);
  EXPECT_TRUE(rig.player->isPlaying());
  // The sound starts a lead of 0.06 s after the call, and the position with it.
  EXPECT_NEAR(rig.player->position(), rig.ctx->currentTime() - 0.06, 1e-9);
  EXPECT_NEAR(firstAbove(rig.out(), 1e-6f), 0.06 * kRate, 1);
  rig.renderTo(0.7);
  EXPECT_FALSE(rig.player->isPlaying());
  EXPECT_FALSE(rig.timers->ticking());
  const auto& last = rig.statuses.back();
  EXPECT_EQ(last.positionSec, 0);
  EXPECT_EQ(last.durationSec, 0.5);
  EXPECT_FALSE(last.isPlaying);
}

// The position is the source time the output has reached: it holds through a start's lead, and a
// click of the source is heard when the position reads its time, after a change of speed too.
TEST(Player, ThePositionIsWhereTheOutputIs) {
  const struct {
    bool stretch;
    double rate, rateLater;
  } cases[] = {{false, 1, 1}, {false, 1, 2}, {true, 1, 1}, {true, 0.5, 0.5}, {true, 1.5, 0.75}, {true, 1, 0.5}, {true, 0.5, 1}};
  for (const auto& c : cases) {
    PlayerRig rig(3.5, c.stretch);
    rig.files["clicks"] = makeBuffer(2.2, [](std::size_t i) {
      const std::size_t q = static_cast<std::size_t>(0.25 * kRate);
      return i >= q && i % q < 144 ? 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(i % q) / kRate)) : 0.f;
    });
    rig.load(0, "clicks");
    rig.player->setPlayerRate(c.rate);
    rig.player->playTransport();
    std::vector<double> at;  // the position reported at the start of each quantum
    for (std::size_t q = 0; q * 128 < static_cast<std::size_t>(rig.ctx->length()); ++q) {
      if (q == static_cast<std::size_t>(0.6 * kRate / 128)) rig.player->setPlayerRate(c.rateLater);
      at.push_back(rig.player->position());
      rig.ctx->renderFrames(128);
      rig.player->tick();
    }
    const auto lead = static_cast<std::size_t>(0.06 * kRate / 128);
    for (std::size_t q = 0; q < lead; ++q) ASSERT_EQ(at[q], 0) << "quantum " << q;
    int heard = 0;
    for (std::size_t f = firstAbove(rig.out(), 0.1f); f < rig.out().size(); f = firstAbove(rig.out(), 0.1f, f + 4800)) {
      const double source = 0.25 * (heard + 1);
      if (source >= 2.2) break;
      EXPECT_NEAR(at[f / 128], source, c.stretch ? 0.012 : 128 * c.rateLater / kRate)
          << c.stretch << " rate " << c.rate << " then " << c.rateLater << " click at " << static_cast<double>(f) / kRate;
      ++heard;
    }
    EXPECT_GE(heard, 4) << c.stretch << " rate " << c.rate;
  }
}

// Behind an output that holds 0.2 s, what the user sees (the position, each report and the
// pictures' loop turn) is what was rendered 0.2 s before: through a start's hold, a change of
// speed and a loop's turn, plain and stretched. A seek is heard once the old sound has played out.
TEST(Player, ThePositionShownIsWhatTheOutputPlaysNow) {
  constexpr std::size_t kLagQuanta = 75;  // 0.2 s
  const struct {
    bool stretch;
    double rate, rateLater, loopStart, loopEnd;
  } cases[] = {{false, 1, 1, 0, 0}, {false, 0.5, 2, 0, 0}, {false, 1, 1, 0.3, 0.7}, {true, 1.5, 0.75, 0.4, 1.1}};
  for (const auto& c : cases) {
    PlayerRig rig(2.5, c.stretch);
    rig.lag = kLagQuanta * 128 / kRate;
    rig.files["t"] = sine(6, 440);
    rig.load(0, "t");
    rig.player->setPlayerRate(c.rate);
    if (c.loopEnd > 0) rig.player->setLoop(c.loopStart, c.loopEnd, true);
    rig.player->playTransport();
    std::vector<double> rendered, heard;
    std::size_t turns = 0, forcedTurns = 0;
    double shownBefore = 0;
    for (std::size_t q = 0; q * 128 < static_cast<std::size_t>(rig.ctx->length()); ++q) {
      if (q == static_cast<std::size_t>(0.6 * kRate / 128)) rig.player->setPlayerRate(c.rateLater);
      rendered.push_back(rig.player->renderedPosition());
      heard.push_back(rig.player->position());
      rig.ctx->renderFrames(128);
      const std::size_t syncs = rig.videoSyncs.size();
      rig.player->tick();
      ASSERT_TRUE(rig.player->isPlaying());
      const double shown = rig.statuses.back().positionSec;
      ASSERT_NEAR(shown, rig.player->position(), 1e-12);
      if (shown < shownBefore) {
        ++turns;
        forcedTurns += rig.videoSyncs.size() > syncs && rig.videoSyncs.back();
      }
      shownBefore = shown;
    }
    for (std::size_t q = 0; q < heard.size(); ++q) {
      const double expected = q < kLagQuanta ? 0 : rendered[q - kLagQuanta];
      ASSERT_NEAR(heard[q], expected, 1e-9) << c.stretch << " rate " << c.rate << " quantum " << q;
    }
    if (c.loopEnd > 0) {
      EXPECT_GE(turns, 2u) << c.rate;
      EXPECT_EQ(forcedTurns, turns);  // each turn the user hears brings the pictures back with it
    }
  }

  PlayerRig rig(2, false);
  rig.lag = kLagQuanta * 128 / kRate;
  rig.files["t"] = sine(3, 440);
  rig.load(0, "t");
  rig.player->playTransport();
  rig.renderTo(1);
  const double before = rig.player->position();
  rig.player->seekTransport(0.1);
  // The old sound plays on for the seek's lead and the output's queue.
  rig.renderTo(1 + 0.06 + 0.19);
  EXPECT_NEAR(rig.player->position(), before + 0.06 + 0.19, 0.003);
  rig.renderTo(1 + 0.06 + 0.25);
  EXPECT_NEAR(rig.player->position(), 0.1 + 0.05, 0.003);
}

// A pause asked at a place: the sound ends there (the output plays out what it holds) and the
// transport pauses once that is heard, at that place; the material's end is judged as heard too.
TEST(Player, APauseAtAPlaceSilencesThereAndPausesWhenHeard) {
  PlayerRig rig(2.5, false);
  rig.lag = 0.2;
  rig.files["t"] = sine(3, 440);
  rig.files["short"] = sine(0.5, 440);
  rig.load(0, "t");
  rig.player->playTransport();
  rig.player->setPauseAt(1);
  rig.renderTo(1.2);
  EXPECT_TRUE(rig.player->isPlaying());
  EXPECT_LT(rig.player->position(), 1);
  rig.renderTo(1.3);
  EXPECT_FALSE(rig.player->isPlaying());
  EXPECT_EQ(rig.statuses.back().positionSec, 1);
  EXPECT_FALSE(rig.statuses.back().isPlaying);
  // Silent from where the rendered position passed 1 s (a tick of 768 frames at most).
  const auto silentFrom = static_cast<std::size_t>((0.06 + 1) * kRate) + 768;
  EXPECT_EQ(firstAbove(rig.out(), 1e-6f, silentFrom), rig.out().size());
  EXPECT_GT(blockRms(rig.out(), silentFrom - 1536), 0.2);

  rig.load(0, "short");
  rig.player->seekTransport(0);
  rig.player->playTransport();
  rig.renderTo(1.3 + 0.06 + 0.5 + 0.08 + 0.19);
  EXPECT_TRUE(rig.player->isPlaying());
  rig.renderTo(1.3 + 0.06 + 0.5 + 0.08 + 0.21);
  EXPECT_FALSE(rig.player->isPlaying());
}

TEST(Player, ClampsRatePitchAndCents) {
  PlayerRig rig(0.1, false);
  rig.player->setPlayerRate(3);
  EXPECT_EQ(rig.player->rate(), 2.5);
  rig.player->setPlayerRate(0.01);
  EXPECT_EQ(rig.player->rate(), 0.1);
  rig.player->setPitchSemitones(-30);
  rig.player->setPitchCents(150);
  EXPECT_EQ(rig.player->transposition(), -23);
}

TEST(Player, PauseKeepsThePositionAndStopReturnsToZero) {
  PlayerRig rig(1, false);
  rig.files["t"] = sine(2, 440);
  rig.load(0, "t");
  rig.player->setPlayerRate(2);
  rig.player->playTransportAt(0.25, 0.1);
  rig.renderTo(0.3);
  rig.player->pauseTransport();
  EXPECT_NEAR(rig.player->position(), 0.25 + (rig.ctx->currentTime() - 0.1) * 2, 1e-9);
  EXPECT_FALSE(rig.statuses.back().isPlaying);
  // The fade begins two quanta past the clock, where the audio thread has not rendered yet.
  const auto pausedAt = static_cast<std::size_t>(std::llround(rig.ctx->currentTime() * kRate));
  rig.renderTo(0.5);
  EXPECT_EQ(firstAbove(rig.out(), 1e-6f, pausedAt + 256 + kRampFrames + 1), rig.out().size());  // silent once faded out
  rig.player->stopTransport();
  EXPECT_EQ(rig.player->position(), 0);
  EXPECT_EQ(rig.statuses.back().positionSec, 0);
}

TEST(Player, TheStemBusCapsTrackOneAndStandsForItsVolume) {
  PlayerRig rig(0.1);
  rig.files["a"] = sine(1, 440);
  rig.files["b"] = sine(2, 330);
  rig.load(1, "a");
  rig.player->setTrackVolume(1, 0.5);
  rig.player->setTrackOffset(1, 1.5);
  EXPECT_EQ(rig.loadStems({"a", "missing", "b"}), 2);
  EXPECT_FALSE(rig.player->hasTrack(1));
  EXPECT_EQ(rig.player->stemTracks(), (std::vector<int>{100, 101, 102}));
  EXPECT_TRUE(rig.player->trackStretches(100));
  EXPECT_FALSE(rig.player->trackStretches(101));  // the stem that failed exists without audio
  EXPECT_EQ(rig.player->trackOffset(102), 1.5);
  EXPECT_EQ(rig.player->stemBusGain(), 0.5);
  EXPECT_DOUBLE_EQ(rig.player->duration(), 3.5);
  rig.player->setTrackGain(1, 20);
  EXPECT_NEAR(rig.player->stemBusGain(), 7.943, 0.001);
  EXPECT_EQ(rig.lines.back(), "[tarvello-audio.web] take bus gain: chiesto=20.000 applicato=7.943 tetto=7.943");
  EXPECT_TRUE(rig.player->setTrackOffsetChecked(101, -2));
  EXPECT_EQ(rig.player->trackOffset(101), 0);
  EXPECT_FALSE(rig.player->setTrackOffsetChecked(105, 1));
  EXPECT_EQ(rig.loadStems({"missing"}), 0);  // none decodes: nothing changes
  EXPECT_EQ(rig.player->stemTracks().size(), 3u);
  rig.load(1, "a");  // replaces the stem set, whose bus gain comes back to track 1
  EXPECT_TRUE(rig.player->stemTracks().empty());
  EXPECT_NEAR(rig.player->trackVolume(1), 7.943, 0.001);
  rig.player->setTrackGain(1, 20);
  EXPECT_EQ(rig.player->trackVolume(1), 20);  // no cap on a single track
  rig.loadStems({"a"});
  rig.player->clearPlayerStems();
  EXPECT_TRUE(rig.player->stemTracks().empty());
  EXPECT_FALSE(rig.player->hasTrack(1));
}

// R3 costs about two and a half times R3's short window: two tracks both get R3; a bigger set
// stretches its stems as one mix on R3's short window, as the tracks beside it, while a track on R3
// keeps it if it is playing; stems that cannot share a stretcher keep one track on R3's short
// window, R2 for the rest.
TEST(Player, ChoosesTheStretchEngineByHowManyTracksStretch) {
  PlayerRig rig(0.1);
  for (const char* f : {"take", "backing", "s1", "s2", "s3", "s4"}) rig.files[f] = sine(0.5, 440);
  rig.load(0, "take");
  rig.load(1, "backing");
  EXPECT_EQ(rig.player->trackEngine(0), StretchEngine::r3);
  EXPECT_EQ(rig.player->trackEngine(1), StretchEngine::r3);
  const auto engines = [&] {
    std::map<StretchEngine, int> n;
    for (int id : {0, 100, 101, 102, 103})
      if (const auto e = rig.player->trackEngine(id)) ++n[*e];
    return n;
  };
  rig.player->playTransport();
  rig.loadStems({"s1", "s2", "s3", "s4"});
  EXPECT_EQ(engines(), (std::map<StretchEngine, int>{{StretchEngine::r3, 1}, {StretchEngine::r3Short, 4}}));
  EXPECT_TRUE(rig.player->hasTrack(kStemMixTrack));
  rig.player->pauseTransport();
  rig.player->setTrackGain(0, 0.5);
  rig.loadStems({"s1", "s2", "s3", "s4"});  // paused: the take joins the mix's engine, at its gain
  EXPECT_EQ(engines(), (std::map<StretchEngine, int>{{StretchEngine::r3Short, 5}}));
  EXPECT_EQ(rig.player->trackVolume(0), 0.5);
  rig.player->clearPlayerTrack(0);
  rig.load(0, "take");  // beside the mix
  EXPECT_EQ(rig.player->trackEngine(0), StretchEngine::r3Short);
  rig.player->clearPlayerTrack(0);
  rig.player->clearPlayerStems();
  EXPECT_FALSE(rig.player->hasTrack(kStemMixTrack));
  rig.loadStems({"s1", "s2"});  // two alone: the mix of both on R3
  EXPECT_EQ(engines(), (std::map<StretchEngine, int>{{StretchEngine::r3, 2}}));
  rig.files["s3"] = std::make_shared<audiograph::AudioBuffer>(1, 22050, 44100);
  rig.loadStems({"s1", "s2", "s3", "s4"});  // two sample rates: each stem on its own stretcher
  EXPECT_FALSE(rig.player->hasTrack(kStemMixTrack));
  EXPECT_EQ(engines(), (std::map<StretchEngine, int>{{StretchEngine::r3Short, 1}, {StretchEngine::r2, 3}}));
}

// A stem set plays through one stretcher: each stem from its own offset, and a mute gone a few
// milliseconds after the call while the other stems go on.
TEST(Player, AStemSetStretchesAsOneMixWithItsOffsetsAndGains) {
  PlayerRig rig(2.6);
  rig.files["low"] = sine(3, 440, 0.1f);
  rig.files["high"] = sine(3, 660, 0.1f);
  rig.files["click"] = click(1, 0.25);
  ASSERT_EQ(rig.loadStems({"low", "high", "click"}), 3);
  EXPECT_TRUE(rig.player->trackStretches(101));
  rig.player->setTrackOffset(102, 0.5);
  rig.player->setPlayerRate(0.8);
  rig.player->playTransportAt(0, 0.1);
  rig.renderTo(1.2);
  const double muteCall = 1.2;
  rig.player->setStemGain(1, 0);
  rig.renderTo(2.2);
  const auto& x = rig.out();
  // The click, 0.75 s into the transport, is heard 0.75 / 0.8 s after the start.
  const auto clickFrom = static_cast<std::size_t>((0.1 + 0.75 / 0.8 - 0.05) * kRate);
  EXPECT_NEAR(static_cast<double>(firstAbove(x, 0.4f, clickFrom)) / kRate, 0.1 + 0.75 / 0.8, 0.008);
  const auto power = [&](double atSec, double hz) {
    const auto from = static_cast<std::size_t>(atSec * kRate);
    double re = 0, im = 0;
    for (std::size_t i = 0; i < 960; ++i) {
      const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
      re += x[from + i] * std::cos(a);
      im += x[from + i] * std::sin(a);
    }
    return re * re + im * im;
  };
  EXPECT_GT(power(muteCall - 0.03, 660), 0.5 * power(muteCall - 0.03, 440));  // both before
  EXPECT_LT(power(muteCall + 0.02, 660), 0.01 * power(muteCall + 0.02, 440));  // gone 20 ms after
  EXPECT_GT(power(2.0, 440), 0.5 * power(muteCall - 0.05, 440));
  // A stem loaded on its own leaves the mix: from the next run the 440 Hz stem is gone and the
  // new track plays its 660 Hz alone.
  rig.load(100, "high");
  EXPECT_NE(rig.player->trackEngine(100), std::nullopt);
  rig.player->seekTransport(0.1);
  rig.renderTo(2.6);
  EXPECT_GT(power(2.45, 660), 100 * power(2.45, 440));
}

// The level of `hz` in the `sec` from `atSec` (Hann-windowed), in any unit.
double levelOf(const std::vector<float>& x, double atSec, double hz, double sec = 0.01) {
  const auto from = static_cast<std::size_t>(atSec * kRate);
  const auto n = static_cast<std::size_t>(sec * kRate);
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += hann * x[from + i] * std::cos(a);
    im += hann * x[from + i] * std::sin(a);
  }
  return re * re + im * im;
}

// A stem muted in a stretched mix while it plays, as the studio mutes it: the render equals one
// without the mute up to a few milliseconds after the call, the stem is 40 dB down 20 ms after
// it (the output's queue comes on top) and stays so, the other stems go on as loud, and an unmute
// brings it back as soon. Setting the gains a stem already has and moving a fader restart nothing.
TEST(Player, AMutedStemIsGoneFromTheStretchedMixMillisecondsAfterTheCall) {
  struct Case {
    double rate, semitones;
    double rateAtMute;  // a change of speed just before the mute, heard after it; 0 for none
  } cases[] = {{1, 0, 0}, {0.7, 0, 0}, {1.5, 3, 0}, {1, 0, 0.9}};
  const double muteAt = 0.6, unmuteAt = 1.0, faderAt = 1.3;
  for (const auto& c : cases) {
    const auto play = [&](bool mute) {
      auto rig = std::make_unique<PlayerRig>(1.6);
      rig->files["drums"] = sine(3, 3000, 0.2f);
      rig->files["bass"] = sine(3, 220, 0.1f);
      rig->files["other"] = sine(3, 330, 0.1f);
      EXPECT_EQ(rig->loadStems({"drums", "bass", "other"}), 3);
      rig->player->setPlayerRate(c.rate);
      rig->player->setPitchSemitones(c.semitones);
      rig->player->playTransportAt(0, 0.05);
      rig->renderTo(muteAt);
      if (c.rateAtMute > 0) rig->player->setPlayerRate(c.rateAtMute);
      rig->player->setStemGain(0, mute ? 0 : 1);  // without the mute: the gain it has
      rig->renderTo(unmuteAt);
      rig->player->setStemGain(0, 1);
      rig->renderTo(faderAt);
      rig->player->setStemGain(1, 0.5);
      rig->renderTo(1.6);
      return rig;
    };
    const auto muted = play(true), plain = play(false);
    const std::string name = "rate " + std::to_string(c.rate) + " st " + std::to_string(c.semitones) + " then " +
                             std::to_string(c.rateAtMute);
    const auto& x = muted->out();
    const auto& y = plain->out();
    const auto same = static_cast<std::size_t>((muteAt + StretchNode::kRestartLeadSec) * kRate);
    std::size_t firstDiff = 0;
    while (firstDiff < same && x[firstDiff] == y[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, same) << name;
    const double drums = 3000 * std::pow(2.0, c.semitones / 12), bass = 220 * std::pow(2.0, c.semitones / 12);
    const double before = levelOf(x, muteAt - 0.02, drums);
    EXPECT_GT(before, 0) << name;
    for (double t = muteAt + 0.02; t < unmuteAt - 0.04; t += 0.01) {
      EXPECT_LT(levelOf(x, t, drums), 1e-4 * before) << name << " at " << t;
      // Over 40 ms, to tell the bass from the other stem. Slowing down from normal speed dips the
      // short window's low tones on some frames, restart or not: not held to here.
      const double got = levelOf(x, t, bass, 0.04), want = levelOf(y, t, bass, 0.04);
      if (c.rateAtMute == 0) {
        EXPECT_NEAR(got, want, 0.3 * want) << name << " at " << t;
      }
    }
    for (double t = unmuteAt + 0.02; t < faderAt; t += 0.01)
      EXPECT_NEAR(levelOf(x, t, drums), levelOf(y, t, drums), 0.3 * levelOf(y, t, drums)) << name << " at " << t;
    ASSERT_EQ(muted->nodes.size(), 1u);
    ASSERT_EQ(plain->nodes.size(), 1u);
    EXPECT_EQ(muted->nodes[0]->restarts(), 2) << name;
    EXPECT_EQ(plain->nodes[0]->restarts(), 0) << name;
  }
}

TEST(Player, AnUnreadableFileLeavesTheTrackAsItWas) {
  PlayerRig rig(0.1);
  rig.files["a"] = sine(1, 440);
  rig.load(0, "a");
  EXPECT_EQ(rig.load(0, "nope"), 0);
  EXPECT_DOUBLE_EQ(rig.player->duration(), 1);
}

TEST(Player, StretchingOnTheAudioThreadAllocatesNothing) {
  PlayerRig rig(3);
  rig.files["a"] = sine(4, 440, 0.3f);
  rig.files["b"] = makeBuffer(4, [](std::size_t i) { return 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05)); }, 2);
  rig.load(0, "a");
  rig.load(1, "b");
  rig.player->setPlayerRate(0.7);
  rig.player->setPitchSemitones(3);
  rig.player->playTransportAt(0, 0.05);
  rig.renderTo(0.2);
  // Quanta straight from the context: the offline result growing is not the audio thread's work.
  const auto quanta = [&](int n) {
    AllocationsHere counted;
    for (int i = 0; i < n; ++i) rig.ctx->renderQuantum();
    return counted.count();
  };
  EXPECT_EQ(quanta(375), 0);
  // A seek, a new rate and a loop: their commands are made here and applied on the audio thread.
  rig.player->setPlayerRate(1.9);
  rig.player->seekTransport(1);
  rig.player->setLoop(1.2, 1.4, true);
  EXPECT_EQ(quanta(375), 0);
  rig.player->pauseTransport();
  rig.player->playTransport();
  EXPECT_EQ(quanta(100), 0);
}

}  // namespace

TEST(Player, AttachedVideosAreForcedOnEveryJumpAndFollowTheOtherTicks) {
  PlayerRig rig(3, false);
  rig.files["a"] = sine(10, 220);
  rig.load(1, "a");
  const auto forced = [&] {
    const auto n = std::count(rig.videoSyncs.begin(), rig.videoSyncs.end(), true);
    rig.videoSyncs.clear();
    return n;
  };
  rig.player->seekTransport(1);  // stopped: still forced, so a paused video shows the frame
  EXPECT_EQ(forced(), 1);
  rig.player->playTransport();
  EXPECT_EQ(forced(), 1);
  rig.renderTo(0.5);
  EXPECT_GT(rig.videoSyncs.size(), 10u);  // unforced on the ticks
  EXPECT_EQ(forced(), 0);
  rig.player->setPlayerRate(1.5);
  EXPECT_EQ(rig.videoSyncs, std::vector<bool>{false});
  rig.videoSyncs.clear();
  rig.player->setLoop(1.5, 2, true);
  rig.renderTo(1.5);
  EXPECT_GE(forced(), 1);  // the wrap
  rig.player->seekTransport(0.2);
  rig.player->pauseTransport();
  rig.player->stopTransport();
  EXPECT_EQ(rig.videoSyncs, (std::vector<bool>{true, true, true}));
}

namespace {

// An output that never asks for audio and reports the queue the test sets: the sound server's
// queue as the player sees it.
class QueueOnlyOutput final : public audiograph::OutputDevice {
 public:
  explicit QueueOnlyOutput(std::shared_ptr<std::atomic<std::int64_t>> frames) : frames_(std::move(frames)) {}
  Status open(double, int channels, int, Render) override {
    channels_ = channels;
    return {};
  }
  Status start() override { return {}; }
  void stop() override {}
  void close() override {}
  std::string name() const override { return "queue only"; }
  int channels() const override { return channels_; }
  double latencySec() const override { return static_cast<double>(frames_->load()) / kRate; }
  std::int64_t queueFrames() const override { return frames_->load(); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> frames_;
  int channels_ = 2;
};

}  // namespace

// A sound server that asks late makes the audio thread render up to its whole queue at once: the
// stretch workers look that far ahead, and starts and changes come 20 ms beyond them.
TEST(Player, TheStretchWorkersLookAsFarAheadAsTheOutputQueues) {
  auto frames = std::make_shared<std::atomic<std::int64_t>>(960);  // 20 ms: a quiet machine
  audiograph::RealtimeContext::Options o;
  o.sampleRate = kRate;
  auto ctx = audiograph::RealtimeContext::create(std::make_unique<QueueOnlyOutput>(frames), o);
  ASSERT_FALSE(ctx->onNullDevice());
  std::vector<std::shared_ptr<StretchNode>> nodes;
  Player::Wiring w;
  w.context = [&] { return std::static_pointer_cast<audiograph::Context>(ctx); };
  w.output = [&] { return ctx->destination(); };
  const auto tone = sine(2, 330);
  w.decode = [&](const std::string&) { return tone; };
  w.stretch = [&](const auto& c, const auto& buffer, StretchEngine e) {
    nodes.push_back(StretchNode::create(c, buffer, e));
    return nodes.back();
  };
  Player player(std::move(w), std::make_unique<ManualTimers>());
  int loaded = 0;
  const auto awaitLoad = [&](int n) {
    for (int i = 0; i < 5000 && loaded < n; ++i) {
      player.pump();
      if (loaded < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  player.loadPlayerStems({"a", "b"}, [&](double) { ++loaded; });
  awaitLoad(1);
  player.loadPlayerTrack(0, "take", [&](double) { ++loaded; });
  awaitLoad(2);
  ASSERT_EQ(loaded, 2);
  ASSERT_EQ(nodes.size(), 2u);  // the stems' mix and the take

  player.playTransport();
  for (const auto& n : nodes) {
    EXPECT_DOUBLE_EQ(n->aheadSec(), StretchNode::kAheadSec);
    EXPECT_NEAR(*n->current().output, kPlayerStartLeadSec, 1e-9);  // the quiet lead, unchanged
  }
  // The queue deepens while playing (a loaded machine): the workers look further at once...
  frames->store(9600);
  player.pump();
  for (const auto& n : nodes) EXPECT_DOUBLE_EQ(n->aheadSec(), 0.2);
  // ...and a seek starts 20 ms beyond them.
  player.seekTransport(0.5);
  for (const auto& n : nodes) EXPECT_NEAR(*n->current().output, 0.22, 1e-9);
  frames->store(19200);  // the output's deepest queue, 400 ms: a ring shorter than it runs dry
  player.pump();
  for (const auto& n : nodes) EXPECT_DOUBLE_EQ(n->aheadSec(), 0.4);
  frames->store(48000);  // never further than the most
  player.pump();
  for (const auto& n : nodes) EXPECT_DOUBLE_EQ(n->aheadSec(), StretchNode::kMostAheadSec);
  player.stopTransport();
  ctx->close();
}

namespace {

// A tone with a click every quarter second: where the click lands tells a jump, the tone a gap.
float toneAndClicks(std::size_t i, float tone, float clicks) {
  const auto q = static_cast<std::size_t>(0.25 * kRate);
  const double t = static_cast<double>(i) / kRate;
  const float c = i % q < 144 ? 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(i % q) / kRate)) : 0.f;
  return tone * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * t)) + clicks * c;
}

// The output's click onsets from `fromSec` on: the first frame above `level` after 0.1 s of quiet.
std::vector<double> clickTimes(const std::vector<float>& x, double fromSec, float level) {
  std::vector<double> at;
  std::size_t i = static_cast<std::size_t>(fromSec * kRate);
  while ((i = firstAbove(x, level, i)) < x.size()) {
    at.push_back(static_cast<double>(i) / kRate);
    i += static_cast<std::size_t>(0.1 * kRate);
  }
  return at;
}

}  // namespace

// A file that lands on a playing track takes over at the playing place: stems replacing their
// backing while it plays (a split that finishes), and the backing coming back over its stems. The
// sound never drops below what the same material plays without the change, and the clicks stay on
// their grid, none lost or doubled.
TEST(Player, AFileLoadedWhilePlayingTakesOverAtThePlayingPlace) {
  const struct {
    bool toStems;
    double rate;
  } cases[] = {{true, 1}, {true, 0.75}, {false, 1}};
  for (const auto& c : cases) {
    const auto play = [&](bool change) {
      auto rig = std::make_unique<PlayerRig>(2.2);
      rig->files["backing"] = makeBuffer(4, [](std::size_t i) { return toneAndClicks(i, 0.3f, 1); });
      rig->files["tone"] = makeBuffer(4, [](std::size_t i) { return toneAndClicks(i, 0.3f, 0); });
      rig->files["clicks"] = makeBuffer(4, [](std::size_t i) { return toneAndClicks(i, 0, 1); });
      if (c.toStems) rig->load(1, "backing");
      else rig->loadStems({"tone", "clicks"});
      rig->player->setPlayerRate(c.rate);
      rig->player->playTransportAt(0.05, 0.1);
      rig->renderTo(0.83);
      if (change && c.toStems) EXPECT_EQ(rig->loadStems({"tone", "clicks"}), 4);
      if (change && !c.toStems) EXPECT_EQ(rig->load(1, "backing"), 4);
      EXPECT_TRUE(rig->player->isPlaying());
      rig->renderTo(2.2);
      return rig;
    };
    const auto changed = play(true), same = play(false);
    const std::string name = std::string(c.toStems ? "to stems" : "to the backing") + " at " + std::to_string(c.rate);
    const auto& x = changed->out();
    const auto rms = [](const std::vector<float>& y, std::size_t from) {
      double sum = 0;
      for (std::size_t i = from; i < from + 960; ++i) sum += y[i] * y[i];
      return std::sqrt(sum / 960);
    };
    for (std::size_t i = static_cast<std::size_t>(0.15 * kRate); i + 960 <= x.size(); i += 480)
      ASSERT_GT(rms(x, i), 0.5 * rms(same->out(), i)) << name << ": a gap at " << static_cast<double>(i) / kRate << " s";
    const auto clicks = clickTimes(x, 0.12, 0.6f);
    ASSERT_GE(clicks.size(), 6u) << name;
    for (std::size_t k = 0; k < clicks.size(); ++k)
      EXPECT_NEAR(clicks[k], 0.1 + (0.25 * static_cast<double>(k + 1) - 0.05) / c.rate, 0.008) << name << " click " << k;
    EXPECT_EQ(changed->player->hasTrack(1), !c.toStems) << name;
  }
}

namespace {

// The largest step between neighbouring samples in [fromSec, toSec).
double largestStep(const std::vector<float>& x, double fromSec, double toSec) {
  double m = 0;
  const auto to = std::min(x.size(), static_cast<std::size_t>(toSec * kRate));
  for (auto i = std::max<std::size_t>(1, static_cast<std::size_t>(fromSec * kRate)); i < to; ++i)
    m = std::max(m, static_cast<double>(std::abs(x[i] - x[i - 1])));
  return m;
}

}  // namespace

// No click where the sound starts, jumps or ends: a start, a seek, a pause and a stop fade over a
// few milliseconds, and a loop's turn crosses over, so no step between samples there is larger
// than the steadily playing tone's own. Without the fades the first sample alone jumps to the
// tone's level.
TEST(Player, StartsSeeksLoopTurnsPausesAndStopsFadeInsteadOfClicking) {
  const double hz = 1000, amp = 0.5;
  const double steady = amp * 2 * std::numbers::pi * hz / kRate;  // the tone's own largest step
  for (bool stretch : {false, true}) {
    PlayerRig rig(3, stretch);
    rig.files["tone"] = sine(8, hz, static_cast<float>(amp));
    rig.load(1, "tone");
    const double start = 0.1 + 0.3 / kRate;  // the tone starts a third of a frame into its period
    rig.player->playTransportAt(0.1234, start);
    rig.renderTo(0.5);
    rig.player->seekTransport(3.3217);
    const double seekAt = rig.player->runStart();
    rig.renderTo(0.9);
    rig.player->pauseTransport();
    const double pausedAt = rig.ctx->currentTime();
    rig.renderTo(1.1);
    rig.player->playTransport();
    rig.renderTo(1.5);
    rig.player->stopTransport();
    const double stoppedAt = rig.ctx->currentTime();
    rig.renderTo(1.7);
    const std::string name = stretch ? "stretched" : "plain";
    const auto& x = rig.out();
    EXPECT_LT(largestStep(x, start - 0.01, start + 0.02), 1.1 * steady) << name << " start";
    EXPECT_LT(largestStep(x, seekAt - 0.02, seekAt + 0.02), 1.1 * steady) << name << " seek";
    EXPECT_LT(largestStep(x, pausedAt - 0.01, pausedAt + 0.02), 1.1 * steady) << name << " pause";
    EXPECT_LT(largestStep(x, stoppedAt - 0.01, stoppedAt + 0.02), 1.1 * steady) << name << " stop";
    // The fades are short: full level a ramp after the start, silence a ramp after the pause.
    EXPECT_GT(blockRms(x, static_cast<std::size_t>((start + kPlayerRampSec) * kRate)), 0.3) << name;
    const auto quietFrom = static_cast<std::size_t>((pausedAt + kPlayerRampSec) * kRate) + 256 + 1;
    EXPECT_GE(firstAbove(x, 1e-6f, quietFrom), static_cast<std::size_t>(1.1 * kRate)) << name << " silent after the fade";
  }
}

// A loop whose length is no whole number of the tone's periods turns a quarter period out of phase,
// from the tone's crest to its zero: plain, the source crosses over from the loop's end into its start; stretched, the stretcher's
// input does; so what comes out has no step at any of its turns.
TEST(Player, ALoopTurnsWithoutAStepPlainOrStretched) {
  const double hz = 1000, amp = 0.5;
  const double steady = amp * 2 * std::numbers::pi * hz / kRate;
  for (bool stretch : {false, true}) {
    PlayerRig rig(2, stretch);
    rig.files["tone"] = sine(4, hz, static_cast<float>(amp));
    rig.load(1, "tone");
    rig.player->setLoop(1.0, 1.25025, true);
    rig.player->playTransportAt(1.0, 0.1);
    rig.renderTo(2);
    EXPECT_LT(largestStep(rig.out(), 0.2, 2), 1.15 * steady) << (stretch ? "stretched" : "plain");
    EXPECT_GT(blockRms(rig.out(), static_cast<std::size_t>(1.5 * kRate)), 0.3) << "it plays on after its turns";
  }
}

namespace {

// The level of a held tone of `hz` at frame `end`: the RMS over one period of it, so steady for a
// steady tone.
double heldToneLevel(const std::vector<double>& energy, std::size_t end, double hz) {
  const auto window = static_cast<std::size_t>(std::lround(kRate / hz));
  if (end < window || end >= energy.size()) return 0;
  return std::sqrt(std::max(0.0, energy[end] - energy[end - window]) / static_cast<double>(window));
}

}  // namespace

// A held low tone keeps its level through changes of speed and transposition while it plays: the
// envelope dips by no more than 3 dB anywhere after the first change. Returned to 100 % in place,
// the stretcher passed its input through from a quarter second on, crossfading from what it had
// rendered, and that crossfade dipped the tone 3-7 dB. Two tones an octave apart, and a tone at
// 90 Hz, as a 16-bit file holds them: exact to the last bit of a float they dip in R3 itself.
TEST(Player, ASpeedOrPitchChangeWhilePlayingKeepsAHeldLowToneLevel) {
  struct Step {
    double atSec, rate, semitones;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double hz;
    bool click;
    bool octave = false;  // the octave above too
    bool dither = false;  // quantised to 16 bits with dither
  };
  const std::vector<Step> slower = {{1.0, 0.5, 0}, {2.5, 1.0, 0}}, faster = {{1.0, 1.5, 0}, {2.5, 1.0, 0}},
                          transposed = {{1.0, 1.0, 2}, {2.5, 1.0, -3}, {3.2, 1.0, 0}};
  const Case cases[] = {
      {"55 Hz, speed 100 -> 50 -> 100 %", slower, 55, false},
      {"110 Hz, speed 100 -> 50 -> 100 %", slower, 110, false},
      {"55 Hz under a click each half second, speed 100 -> 50 -> 100 %", slower, 55, true},
      {"55 Hz, speed 100 -> 150 -> 100 %", faster, 55, false},
      {"110 Hz, speed 100 -> 150 -> 100 %", faster, 110, false},
      {"55 Hz, transposed 0 -> +2 -> -3 -> 0 st", transposed, 55, false},
      {"110 Hz, transposed 0 -> +2 -> -3 -> 0 st", transposed, 110, false},
      {"55 + 110 Hz from a file, speed 100 -> 50 -> 100 %", slower, 55, false, true, true},
      {"55 + 110 Hz from a file, speed 100 -> 150 -> 100 %", faster, 55, false, true, true},
      {"55 + 110 Hz from a file, transposed 0 -> +2 -> -3 -> 0 st", transposed, 55, false, true, true},
      {"90 Hz from a file, speed 100 -> 50 -> 100 %", slower, 90, false, false, true},
  };
  for (const auto& c : cases) {
    PlayerRig rig(4.2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lsb(-0.5, 0.5);
    rig.files["low"] = makeBuffer(12, [&](std::size_t i) {
      const double t = static_cast<double>(i) / kRate;
      double v = (c.octave ? 0.3 : 0.42) * std::sin(2 * std::numbers::pi * c.hz * t);
      if (c.octave) v += 0.3 * std::sin(2 * std::numbers::pi * 2 * c.hz * t);
      if (c.dither) v = std::round(v * 32767 + lsb(rng) + lsb(rng)) / 32767;
      const double beat = std::fmod(t, 0.5);
      if (c.click && beat < 0.003) v += 0.5 * std::sin(2 * std::numbers::pi * 2000 * beat);
      return static_cast<float>(v);
    });
    rig.load(1, "low");
    rig.player->playTransportAt(0, 0.1);
    for (const auto& s : c.steps) {
      rig.renderTo(s.atSec);
      rig.player->setPlayerRate(s.rate);
      rig.player->setPitchSemitones(s.semitones);
    }
    rig.renderTo(4.2);
    // Summed energy, so a level is a difference; each frame measured at the pitch heard then.
    std::vector<double> energy(rig.out().size() + 1, 0.0);
    for (std::size_t i = 0; i < rig.out().size(); ++i) energy[i + 1] = energy[i] + static_cast<double>(rig.out()[i]) * rig.out()[i];
    const auto levelAt = [&](double sec) {
      double semitones = 0;
      for (const auto& s : c.steps)
        if (sec - 1 / c.hz >= s.atSec + kPlayerStartLeadSec) semitones = s.semitones;
      return heldToneLevel(energy, static_cast<std::size_t>(sec * kRate), c.hz * std::pow(2.0, semitones / 12));
    };
    std::vector<double> steady;
    for (double t = 0.4; t < 0.95; t += 0.001) steady.push_back(levelAt(t));
    std::sort(steady.begin(), steady.end());
    const double level = steady[steady.size() / 2];
    ASSERT_GT(level, 0.25) << c.name;
    double deepest = 0, deepestAt = 0;
    for (double t = 0.95; t < 4.1; t += 0.001) {
      const double db = 20 * std::log10(std::max(1e-9, levelAt(t)) / level);
      if (db < deepest) deepest = db, deepestAt = t;
    }
    EXPECT_GT(deepest, -3.0) << c.name << ": the envelope dips " << -deepest << " dB at " << deepestAt << " s";
  }
}

// Stretched clicks land on their beats, as a render's do: R3 carries a click's start out ahead of
// it at slow speeds (4-8 ms at half speed), and the stretch node holds its sound back by that much;
// at a change of speed while playing it takes up the new lead within 0.4 s. Each click's onset,
// read as the desk reads one, sits within 2 ms of where the position says its beat is (2.2 ms at
// half speed, R3's saw-tooth across its hops), but for the clicks in the take-up after a change.
// Changed while playing, the sound turns later than the position by what the stretcher had
// rendered at the old speed: slowed from 100 to 50 %, clicks came 7-10 ms early, and 2.4-3.2 ms
// off after 100 -> 75 %, 100 -> 150 % and 75 -> 100 %. In a stem set, a mute after the change
// restarts the mix's stretcher where the position says the sound is: it restarted where the
// change was made, and the clicks came a stretcher's delay late from then on. A set of three
// stretches on R3's short window, whose lead is its own (at 150 % clicks came 2.8-5.5 ms early).
TEST(Player, StretchedClicksLandOnTheirBeats) {
  const struct {
    double rate, rateLater, within;
    int stems = 0;              // the clicks in a stem set with quiet tones
    bool muteAStemLater = false;  // the second stem muted at kMuteAt
  } cases[] = {{0.5, 0.5, 0.0022},          {0.75, 0.75, 0.002},         {0.5, 1, 0.0022},
               {1, 0.5, 0.0022},            {1, 0.75, 0.002},            {1, 1.5, 0.002},
               {0.75, 1, 0.002},            {1, 0.5, 0.0022, 2, true},   {1, 0.75, 0.002, 2, true},
               {1.5, 1.5, 0.002, 3},        {0.75, 0.75, 0.002, 3},      {1, 1.5, 0.002, 3}};
  constexpr double kChangeAt = 2.0, kTakeUpSec = 0.4, kMuteAt = 3.2;
  for (const auto& c : cases) {
    PlayerRig rig(6.5);
    // A 120 bpm click track: a 1 kHz click dying away over 30 ms on every beat from 0.5 s.
    rig.files["clicks"] = makeBuffer(6, [](std::size_t i) {
      const std::size_t beat = static_cast<std::size_t>(0.5 * kRate);
      if (i < beat) return 0.f;
      const double t = static_cast<double>(i % beat) / kRate;
      return t < 0.03 ? static_cast<float>(0.8 * std::exp(-t / 0.005) * std::sin(2 * std::numbers::pi * 1000 * t)) : 0.f;
    });
    if (c.stems > 0) {
      rig.files["tone"] = sine(6, 220, 0.03f);
      rig.files["tone2"] = sine(6, 330, 0.03f);
      ASSERT_GT(rig.loadStems(c.stems > 2 ? std::vector<std::string>{"clicks", "tone", "tone2"}
                                          : std::vector<std::string>{"clicks", "tone"}),
                0);
    } else {
      rig.load(0, "clicks");
    }
    rig.player->setPlayerRate(c.rate);
    rig.player->playTransport();
    std::vector<double> at;  // the position at the start of each quantum
    for (std::size_t q = 0; q * 128 < static_cast<std::size_t>(rig.ctx->length()); ++q) {
      if (q == static_cast<std::size_t>(kChangeAt * kRate / 128)) rig.player->setPlayerRate(c.rateLater);
      if (c.muteAStemLater && q == static_cast<std::size_t>(kMuteAt * kRate / 128)) rig.player->setStemGain(1, 0);
      at.push_back(rig.player->position());
      rig.ctx->renderFrames(128);
      rig.player->tick();
    }
    const auto& x = rig.out();
    int heard = 0;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::abs(x[i]) <= 0.1f) continue;
      const bool onset = heard == 0 || i - quiet >= static_cast<std::size_t>(0.2 * kRate);
      quiet = i;
      if (!onset) continue;
      const double sec = static_cast<double>(i) / kRate;
      const std::size_t q = i / 128;
      // The position at the onset's own frame, from its quantum's.
      const double rate = sec < kChangeAt ? c.rate : c.rateLater;
      const double position = at[q] + static_cast<double>(i - q * 128) / kRate * rate;
      const double beat = std::round(position * 2) / 2;
      ++heard;
      const bool takingUp = c.rate != c.rateLater && sec > kChangeAt && sec < kChangeAt + kTakeUpSec + 0.1;
      if (takingUp || position < 0.4) continue;
      EXPECT_NEAR((position - beat) / rate, 0, c.within)
          << "rate " << c.rate << " then " << c.rateLater << ", " << c.stems << " stems" << (c.muteAStemLater ? " (muted)" : "")
          << " click at " << sec;
    }
    EXPECT_GE(heard, 6) << c.rate;
  }
}
