#include "audio/beat_scheduler.h"
#include "test_support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <future>
#include <random>
#include <thread>

#include "rhythm/grooves.h"
#include "rhythm/sound_assets.h"
#include "audio/engine.h"
#include "rate.h"

using namespace tq;
using namespace tq::audio;

namespace {


// The scheduler's two timers on the fake clock: the rig runs whatever has come due.
class FakeTimers final : public SchedulerTimers {
 public:
  explicit FakeTimers(const test_support::FakeClock& clock) : clock_(clock) {}
  void startTicks(int periodMs, std::function<void()> tick) override {
    period_ = periodMs;
    tick_ = std::move(tick);
    nextTick_ = clock_.monotonicMs() + periodMs;
  }
  void stopTicks() override { tick_ = nullptr; }
  void armOnce(double delayMs, std::function<void()> fire) override {
    fire_ = std::move(fire);
    fireAt_ = clock_.monotonicMs() + delayMs;
  }
  void cancelOnce() override { fire_ = nullptr; }
  void runDue() {
    const double t = clock_.monotonicMs();
    if (fire_ && fireAt_ <= t) std::exchange(fire_, nullptr)();
    if (tick_ && nextTick_ <= t) {
      nextTick_ += period_;
      tick_();
    }
  }

 private:
  const test_support::FakeClock& clock_;
  int period_ = 25;
  double nextTick_ = 0, fireAt_ = 0;
  std::function<void()> tick_, fire_;
};

// A one-frame sample: its onset is its first frame, so every voice shows as one sample in the output.
std::shared_ptr<audiograph::AudioBuffer> impulse(float level, std::size_t at = 0, std::size_t frames = 1) {
  auto b = std::make_shared<audiograph::AudioBuffer>(1, std::max(frames, at + 1), kRate);
  b->channels[0][at] = level;
  return b;
}

struct Scheduled {
  BeatEvent event;
  double at;
};

struct Rig {
  enum class Blocks { quanta, random };
  explicit Rig(Blocks blocks = Blocks::quanta, SampleCache::Loading loading = SampleCache::Loading::inline_)
      : blocks(blocks) {
    ctx = audiograph::OfflineContext::create(1, 1, kRate);
    auto t = std::make_unique<FakeTimers>(clock);
    timers = t.get();
    cache = std::make_shared<SampleCache>(
        [this](const std::string& path) -> std::shared_ptr<audiograph::AudioBuffer> {
          if (decodeGate.valid()) decodeGate.wait();
          auto it = files.find(path);
          return it == files.end() ? nullptr : std::make_shared<audiograph::AudioBuffer>(*it->second);
        },
        clock, loading);
    BeatScheduler::Wiring w;
    w.context = [this] { return std::static_pointer_cast<audiograph::Context>(ctx); };
    w.probe = &probe;
    w.log = [this](const std::string& line) { log.push_back(line); };
    w.heard = [this](const BeatEvent& e) {
      heard.push_back(e);
      heardAtSec.push_back(ctx->currentTime());
    };
    s = std::make_unique<BeatScheduler>(w, cache, std::move(t), clock);
    s->subscribeBeatSchedule([this](const BeatEvent& e, double at, double) { scheduled.push_back({e, at}); });
  }

  // A plain start once the output has played kStartAfterSec: its first beat sounds at once, so the
  // grid's times in the tests are those of a start at that time.
  static constexpr double kStartAfterSec = 0.12;
  void start() {
    runTo(kStartAfterSec);
    startedAtSec = ctx->currentTime();
    s->start();
  }
  void runTo(double wallSecThen, bool stalled = false) { run(wallSecThen - wallSec, stalled); }

  // Audio and the wall clock run on together in 5 ms steps; the timers fire unless stalled.
  void run(double seconds, bool stalled = false) {
    const auto steps = static_cast<long>(std::lround(seconds / 0.005));
    for (long k = 0; k < steps; ++k) {
      wallSec += 0.005;
      const auto target = static_cast<std::int64_t>(std::llround(wallSec * kRate));
      while (rendered < target) render();
      clock.advance(5);
      if (!stalled) timers->runDue();
      ctx->pump();
    }
  }

  void render() {
    const int n = blocks == Blocks::random ? std::uniform_int_distribution<int>(1, 1500)(rng) : 128;
    block.resize(static_cast<std::size_t>(n));
    ctx->renderInterleaved(block.data(), 1, n);
    for (int i = 0; i < n; ++i)
      if (block[static_cast<std::size_t>(i)] != 0) onsets.emplace_back(rendered + i, block[static_cast<std::size_t>(i)]);
    rendered += n;
  }

  double valueAt(std::int64_t frame) const {
    for (const auto& [f, v] : onsets)
      if (f == frame) return v;
    return 0;
  }

  Blocks blocks;
  test_support::FakeClock clock;
  SyncProbe probe;
  std::shared_ptr<audiograph::OfflineContext> ctx;
  FakeTimers* timers;
  std::map<std::string, std::shared_ptr<audiograph::AudioBuffer>> files;
  std::shared_future<void> decodeGate;  // decodes on a worker wait for it
  std::shared_ptr<SampleCache> cache;
  std::unique_ptr<BeatScheduler> s;
  std::vector<BeatEvent> heard;
  std::vector<double> heardAtSec;
  std::vector<Scheduled> scheduled;
  std::vector<std::string> log;
  std::vector<std::pair<std::int64_t, float>> onsets;
  std::vector<float> block;
  std::mt19937 rng{1234};
  std::int64_t rendered = 0;
  double wallSec = 0;
  double startedAtSec = -1;
};

EngineConfig clicks(double bpm, int subdivision = 1) {
  EngineConfig c;
  c.bpm = bpm;
  c.subdivision = subdivision;
  c.accents = {3, 1, 1, 1};
  c.soundPath = "click";
  c.accentSoundPath = "accent";
  return c;
}

std::int64_t frameOf(double sec) { return std::llround(sec * kRate); }

std::string patternJson(const rhythm::GroovePattern& p) {
  Json j = Json::object();
  for (const auto& [lane, steps] : p) j[lane] = steps;
  return j.dump();
}

EngineGrooveConfig rockGroove() {
  EngineGrooveConfig g;
  g.enabled = true;
  const auto rock = rhythm::resolveGroove("rock", 4, 4);
  g.patternJson = patternJson(rock->pattern);
  g.stepsPerBeat = 4;
  g.volume = 0.5;
  g.clickVolume = 1;
  for (int k = 0; k < rhythm::kDrumSlotCount; ++k) g.samplePaths[static_cast<std::size_t>(k)] = "drum" + std::to_string(k);
  return g;
}

void addSamples(Rig& rig) {
  rig.files["click"] = impulse(1);
  rig.files["accent"] = impulse(1);
  for (int k = 0; k < rhythm::kDrumSlotCount; ++k) rig.files["drum" + std::to_string(k)] = impulse(1);
}

// Ten minutes at 240 bpm, four clicks a beat and the rock groove: every onset where the grid puts it.
std::vector<std::pair<std::int64_t, float>> tenMinutesOfRock(Rig::Blocks blocks) {
  Rig rig(blocks);
  addSamples(rig);
  rig.s->configure(clicks(240, 4));
  rig.s->configureGroove(rockGroove());
  rig.s->startAt(0.12, StartClock::audio, 0);  // the same first frame whatever block was rendered last
  rig.runTo(600);
  rig.s->stop();

  const auto rock = rhythm::resolveGroove("rock", 4, 4)->pattern;
  const std::int64_t first = frameOf(0.12), sixteenth = frameOf(0.0625);
  std::int64_t onGrid = 0;
  for (const auto& [frame, value] : rig.onsets) {
    const std::int64_t since = frame - first;
    EXPECT_EQ(since % sixteenth, 0) << "onset off the grid at frame " << frame;
    if (since % sixteenth != 0) break;
    const std::int64_t slot = since / sixteenth;
    const int beatInBar = static_cast<int>((slot / 4) % 4), step = static_cast<int>(slot % 4);
    double want = step == 0 ? (beatInBar == 0 ? 1.0 : 0.82) : 0.82 * 0.5;
    const auto k = static_cast<std::size_t>(beatInBar * 4 + step);
    for (const auto& hit : rhythm::grooveStepHits(rock.at("kick")[k], rock.at("snare")[k], rock.at("hihat")[k], step, 4))
      want += hit.gain * 0.5;
    EXPECT_NEAR(value, want, 1e-5) << "slot " << slot;
    ++onGrid;
  }
  // 600 s of sixteenths from 0.12 s, each sounding once: nothing lost at the end of the run
  // but the beats scheduled ahead and never rendered.
  EXPECT_NEAR(static_cast<double>(onGrid), 600 / 0.0625, 8);
  for (std::size_t i = 0; i < rig.scheduled.size(); ++i) {
    EXPECT_EQ(rig.scheduled[i].event.beatIndex, static_cast<std::int64_t>(i));
    EXPECT_EQ(frameOf(rig.scheduled[i].at), first + static_cast<std::int64_t>(i) * 4 * sixteenth);
  }
  // Heard are all but those the stop dropped (scheduled ahead, not yet due).
  std::size_t due = 0;
  for (const auto& b : rig.scheduled) due += b.at - 0.02 <= rig.wallSec ? 1 : 0;
  EXPECT_EQ(rig.heard.size(), due);
  EXPECT_EQ(rig.heard.size(), 2400u);
  return rig.onsets;
}

}  // namespace

TEST(BeatScheduler, TenMinutesOfAGrooveStayOnTheSampleGridAtAnyBlockSize) {
  const auto quanta = tenMinutesOfRock(Rig::Blocks::quanta);
  const auto random = tenMinutesOfRock(Rig::Blocks::random);
  ASSERT_FALSE(quanta.empty());
  EXPECT_EQ(quanta, random);
}

TEST(BeatScheduler, ATempoOffTheSampleGridDoesNotDrift) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(97));
  rig.start();
  rig.runTo(600);
  const double d = 60.0 / 97;
  ASSERT_GT(rig.onsets.size(), 900u);
  for (std::size_t i = 0; i < rig.onsets.size(); ++i)
    EXPECT_EQ(rig.onsets[i].first, frameOf(rig.startedAtSec + static_cast<double>(i) * d));
}

// The first start's configure has only just sent its sounds to be decoded on a worker; beat one
// still sounds as its accent sample, whole and on the grid, not as the oscillator's click.
TEST(BeatScheduler, TheFirstStartWaitsForItsClickSamplesStillDecoding) {
  Rig rig(Rig::Blocks::quanta, SampleCache::Loading::onWorker);
  rig.files["click"] = impulse(0.5f, 96);
  rig.files["accent"] = impulse(1, 48);
  std::promise<void> decoded;
  rig.decodeGate = decoded.get_future().share();
  rig.runTo(0.5);
  rig.s->configure(clicks(120));
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    decoded.set_value();
  });
  const std::int64_t pressed = rig.ctx->currentFrame();
  rig.s->start();
  worker.join();
  rig.run(1.2);
  ASSERT_GE(rig.onsets.size(), 3u);
  EXPECT_EQ(rig.onsets[0].first, pressed + 96);
  EXPECT_FLOAT_EQ(rig.onsets[0].second, 1.0f);
  EXPECT_EQ(rig.onsets[1].first, pressed + 96 + frameOf(0.5));
  EXPECT_FLOAT_EQ(rig.onsets[1].second, 0.82f * 0.5f);
}

TEST(BeatScheduler, PlainStartPlacesBeatsFromTheNextFrameAndReportsThemJustBeforeTheyAreHeard) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.runTo(2.2);
  // Offline the next frame rendered takes a change, and the one-frame clicks are heard on their first.
  const double first = rig.startedAtSec;
  ASSERT_EQ(rig.scheduled.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frameOf(rig.scheduled[static_cast<std::size_t>(i)].at), frameOf(first + 0.5 * i));
  ASSERT_EQ(rig.heard.size(), 5u);  // the last, at 2.12 s, is heard at 2.10 s
  for (int i = 0; i < 5; ++i) {
    const double early = first + 0.5 * i - rig.heardAtSec[static_cast<std::size_t>(i)];
    // The first, with no output latency here, is due at once: heard at the rig's next step.
    EXPECT_GE(early, i == 0 ? -0.006 : 0.0) << i;
    EXPECT_LE(early, 0.02 + 0.006) << i;  // one 5 ms step of the rig
  }
  EXPECT_EQ(rig.s->getSharedState()["seq"], 1);
  EXPECT_TRUE(rig.heard[0].isDownbeat);
  EXPECT_FALSE(rig.heard[1].isDownbeat);
}

// Started while the output has long been running, at a time off every grid: the first sound starts
// on the very next frame, so its attack (the latest of the first beat's sounds) is the first beat,
// heard as beat one, and the grid runs on exactly from there.
TEST(BeatScheduler, AStartSoundsFromTheNextFrameWithBeatOneAccentedAndTheGridExactAfterIt) {
  struct Case {
    const char* name;
    bool groove, sticks;
    int attackFrames;  // of the latest first sound: the click's, a drum's or the stick's
    float firstLevel;  // what beat one sounds at
  };
  const Case cases[] = {
      {"clicks", false, false, 96, 1.0f},
      {"a groove whose kick starts later", true, false, 240, 1.0f + 0.5f},
      {"a stick count-in", false, true, 480, 0.9f},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.files["click"] = impulse(0.5f, 96);
    rig.files["accent"] = impulse(1, 48);
    for (int k = 0; k < rhythm::kDrumSlotCount; ++k) rig.files["drum" + std::to_string(k)] = impulse(1, 240);
    rig.files["stick"] = impulse(0.9f, 480);
    EngineConfig cfg = clicks(120);
    cfg.countInEnabled = c.sticks;
    cfg.countInMode = rhythm::CountInMode::sticks;
    cfg.countInStickPath = "stick";
    if (c.groove) {
      EngineGrooveConfig g = rockGroove();
      g.patternJson = R"({"kick":[1],"snare":[0],"hihat":[0]})";
      g.volume = 0.5;
      rig.s->configureGroove(g);
    }
    rig.s->configure(cfg);
    rig.runTo(1.337);
    const std::int64_t pressed = rig.ctx->currentFrame();
    rig.s->start();
    rig.run(2.2);
    ASSERT_FALSE(rig.onsets.empty()) << c.name;
    const std::int64_t first = pressed + c.attackFrames;
    EXPECT_EQ(rig.onsets.front().first, first) << c.name;
    EXPECT_NEAR(rig.onsets.front().second, c.firstLevel, 1e-5) << c.name;
    ASSERT_FALSE(rig.scheduled.empty());
    for (std::size_t i = 0; i < rig.scheduled.size(); ++i)
      EXPECT_EQ(frameOf(rig.scheduled[i].at), first + frameOf(0.5 * static_cast<double>(i))) << c.name << " beat " << i;
    EXPECT_TRUE(rig.scheduled.front().event.isDownbeat) << c.name;
    EXPECT_EQ(rig.scheduled.front().event.isCountIn, c.sticks) << c.name;
  }
}

TEST(BeatScheduler, ACountInBarSpeaksEachWordAndItsAndOnTheBeatBeforeTheFirstBeat) {
  Rig rig;
  addSamples(rig);
  EngineConfig c = clicks(120, 2);
  c.countInEnabled = true;
  c.countInMode = rhythm::CountInMode::voice;
  const float wordLevel = 0.25f, andLevel = 0.2f;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::string path = "word" + std::to_string(k);
    const double onsetMs = rhythm::COUNT_IN_WORD_ONSET_MS[k];
    // A sound that becomes audible `onsetMs` into the file, as the spoken words do.
    rig.files[path] = impulse(wordLevel, static_cast<std::size_t>(std::llround(onsetMs * kRate / 1000)), 4800);
    c.countInVoicePaths.push_back(path);
    c.countInVoiceOnsetsMs.push_back(onsetMs);
  }
  rig.files["and"] = impulse(andLevel, static_cast<std::size_t>(std::llround(rhythm::COUNT_IN_AND_ONSET_MS * kRate / 1000)), 4800);
  c.countInAndPath = "and";
  c.countInAndOnsetMs = rhythm::COUNT_IN_AND_ONSET_MS;
  rig.s->configure(c);
  rig.start();
  rig.runTo(2.3);

  // The word "one" starts on the next frame, so the first beat lies its onset later.
  const double first = rig.startedAtSec + rhythm::COUNT_IN_WORD_ONSET_MS[0] / 1000;
  ASSERT_GE(rig.scheduled.size(), 5u);
  for (int n = 0; n < 4; ++n) {
    const auto& b = rig.scheduled[static_cast<std::size_t>(n)];
    EXPECT_TRUE(b.event.isCountIn);
    EXPECT_EQ(b.event.beatIndex, n);
    const double beat = first + 0.5 * n;
    EXPECT_EQ(frameOf(b.at), frameOf(beat));
    // The word lands on the beat with its click, the "and" 0.25 s later with the off-beat click.
    EXPECT_NEAR(rig.valueAt(frameOf(beat)), (n == 0 ? 1.0 : 0.82) + wordLevel, 1e-6) << n;
    EXPECT_NEAR(rig.valueAt(frameOf(beat + 0.25)), 0.82 * 0.5 + 0.85 * andLevel, 1e-6) << n;
  }
  EXPECT_FALSE(rig.scheduled[4].event.isCountIn);
  EXPECT_EQ(rig.scheduled[4].event.beatIndex, 0);
  EXPECT_EQ(frameOf(rig.scheduled[4].at), frameOf(first + 2));
  for (const auto& [frame, value] : rig.onsets)  // nothing else sounds
    EXPECT_EQ((frame - frameOf(first)) % frameOf(0.25), 0) << frame;
}

TEST(BeatScheduler, CountsOddMetersInGroupsOfAtMostSixWords) {
  Rig rig;
  addSamples(rig);
  EngineConfig c = clicks(120);
  c.beatsPerBar = 7;
  c.denominator = 8;
  c.accents = {3, 1, 2, 1, 2, 1, 1};
  c.countInEnabled = true;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::string path = "word" + std::to_string(k);
    rig.files[path] = impulse(0.1f * static_cast<float>(k + 1), 0, 4800);
    c.countInVoicePaths.push_back(path);
    c.countInVoiceOnsetsMs.push_back(0);
  }
  EngineGrooveConfig quiet;  // no clicks under the count-in, so each beat holds its word alone
  quiet.bareClickVolume = 0;
  rig.s->configureGroove(quiet);
  rig.s->configure(c);
  rig.start();
  rig.runTo(2);
  std::vector<long> spoken;
  for (int n = 0; n < 7; ++n) spoken.push_back(std::lround(10 * rig.valueAt(frameOf(rig.startedAtSec + 0.25 * n))));
  EXPECT_EQ(spoken, (std::vector<long>{1, 2, 1, 2, 1, 2, 3}));
}

TEST(BeatScheduler, AStalledMainThreadCatchesUpOnTheGridWithoutDoubleOrLostBeats) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.runTo(2);
  const double stallSec = rig.wallSec;
  rig.run(10, /*stalled=*/true);  // the page hidden, its timers held back
  const double resumeSec = rig.wallSec;
  rig.run(3);

  // One break in the beats: the ones placed ahead before the stall sounded and are reported on
  // return; then those the stall left too late are skipped, counted and logged; then the grid goes on.
  std::size_t gap = 0;
  std::map<std::int64_t, std::int64_t> beatAtFrame;
  for (std::size_t i = 0; i < rig.scheduled.size(); ++i) {
    const auto& b = rig.scheduled[i];
    if (i > 0 && b.event.beatIndex != rig.scheduled[i - 1].event.beatIndex + 1) {
      EXPECT_EQ(gap, 0u) << "a second break at " << i;
      EXPECT_GT(b.event.beatIndex, rig.scheduled[i - 1].event.beatIndex);  // never twice
      gap = i;
    }
    EXPECT_EQ(frameOf(b.at), frameOf(0.12 + 0.5 * static_cast<double>(b.event.beatIndex)));  // the grid's phase
    beatAtFrame[frameOf(b.at)] = b.event.beatIndex;
  }
  ASSERT_GT(gap, 0u);
  EXPECT_GE(rig.scheduled[gap - 1].at, stallSec + kSoundAheadSec - 0.5 - 0.03);
  EXPECT_LT(rig.scheduled[gap - 1].at, stallSec + kSoundAheadSec);
  const double resumed = rig.scheduled[gap].at;
  EXPECT_GE(resumed, resumeSec - 0.02 - 0.005);
  EXPECT_LT(resumed - 0.5, resumeSec - 0.02);
  const auto skipped = static_cast<std::uint64_t>(rig.scheduled[gap].event.beatIndex - rig.scheduled[gap - 1].event.beatIndex - 1);
  EXPECT_EQ(rig.s->lateness().skippedBeats, skipped);
  std::size_t skipLines = 0;
  for (const auto& line : rig.log) skipLines += line.find("could not sound on the grid") != std::string::npos ? 1 : 0;
  EXPECT_GE(skipLines, 1u);  // the whole beats of the catch-up in one line, the late ones one each
  EXPECT_LE(skipLines, skipped);
  EXPECT_GE(rig.s->lateness().lateTicks, 1u);
  // Every click is a scheduled beat's, sounding once at one click's level.
  std::size_t sounded = 0;
  for (const auto& [frame, value] : rig.onsets) {
    auto it = beatAtFrame.find(frame);
    ASSERT_NE(it, beatAtFrame.end()) << "a click that no beat scheduled at frame " << frame;
    EXPECT_NEAR(value, it->second % 4 == 0 ? 1.0 : 0.82, 1e-6) << frame;
    ++sounded;
  }
  EXPECT_EQ(sounded + 1, rig.scheduled.size());  // the last one is still ahead
  ASSERT_EQ(rig.heard.size() + 1, rig.scheduled.size());
  for (std::size_t i = 0; i < rig.heard.size(); ++i) EXPECT_EQ(rig.heard[i].beatIndex, rig.scheduled[i].event.beatIndex);
}

// The main thread held back (a loaded machine, a long frame) while the audio thread goes on: every
// beat still sounds once on its grid position, and is reported, late, once the thread is back.
TEST(BeatScheduler, AMainThreadHeldBackWhileTheAudioRunsOnLosesNoClick) {
  struct Case {
    double bpm;
    double stallAtSec, stallSec;
  };
  for (const Case c : {Case{240, 2.0, 0.6}, Case{240, 3.01, 0.9}, Case{120, 2.33, 0.7}, Case{60, 4.4, 0.95}}) {
    Rig rig;
    addSamples(rig);
    rig.s->configure(clicks(c.bpm, 2));
    rig.start();
    rig.runTo(c.stallAtSec);
    rig.run(c.stallSec, /*stalled=*/true);
    rig.run(2);
    rig.s->stop();
    const double d = 60 / c.bpm;
    std::vector<std::int64_t> want;
    for (double at = 0.12; at < rig.wallSec - 0.001; at += d / 2) want.push_back(frameOf(at));
    std::vector<std::int64_t> got;
    for (const auto& [frame, value] : rig.onsets) got.push_back(frame);
    EXPECT_EQ(got, want) << c.bpm << " bpm, held back " << c.stallSec << " s at " << c.stallAtSec << " s";
    EXPECT_EQ(rig.s->lateness().skippedBeats, 0u);
    for (std::size_t i = 0; i < rig.scheduled.size(); ++i) EXPECT_EQ(rig.scheduled[i].event.beatIndex, static_cast<std::int64_t>(i));
    std::size_t due = 0;
    for (const auto& b : rig.scheduled) due += b.at - 0.02 <= rig.wallSec ? 1 : 0;
    EXPECT_EQ(rig.heard.size(), due);
  }
}

// Sounds placed ahead are taken back and placed again when the configuration changes: what is heard
// is what the 0.18 s look-ahead gives, a change reaching the first beat beyond it.
TEST(BeatScheduler, AChangeReachesTheBeatsAlreadyPlacedAhead) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.runTo(2.9);  // beats 0..5 reported (5 at 2.62 s); 6 and 7 placed at 3.12 and 3.62 s
  ASSERT_EQ(rig.scheduled.size(), 6u);
  EngineConfig slower = clicks(60);
  slower.accents = {1, 1, 1, 1};
  rig.s->configure(slower);
  EXPECT_EQ(rig.s->getSharedState()["bpm"], 60);
  rig.run(3);
  std::vector<std::pair<std::int64_t, float>> want;
  for (int i = 0; i < 6; ++i) want.emplace_back(frameOf(0.12 + 0.5 * i), i % 4 == 0 ? 1.0f : 0.82f);
  // Beat 6 was due 0.5 s after beat 5; the new tempo and accents start with it.
  for (int i = 0; i < 3; ++i) want.emplace_back(frameOf(3.12 + i), 0.82f);
  ASSERT_EQ(rig.onsets.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rig.onsets[i].first, want[i].first) << i;
    EXPECT_NEAR(rig.onsets[i].second, want[i].second, 1e-6) << i;
  }
  EXPECT_EQ(rig.scheduled.size(), 9u);
  EXPECT_EQ(rig.scheduled[8].event.beatInBar, 0);

  // A groove switched on is heard from the first beat past the look-ahead.
  Rig drums;
  addSamples(drums);
  drums.s->configure(clicks(120));
  drums.start();
  drums.runTo(2.9);
  drums.s->configureGroove(rockGroove());
  drums.run(1);
  EXPECT_NEAR(drums.valueAt(frameOf(2.62)), 0.82, 1e-6);  // beat 5, reported before the change
  EXPECT_GT(drums.valueAt(frameOf(3.12)), 0.82 + 0.1);    // beat 6: its click and the groove's step
  EXPECT_GT(drums.valueAt(frameOf(3.37)), 0.0);           // and the groove's eighth after it
}

namespace {

std::vector<std::int64_t> scheduledFrames(const Rig& rig) {
  std::vector<std::int64_t> f;
  for (const auto& b : rig.scheduled) f.push_back(frameOf(b.at));
  return f;
}

}  // namespace

TEST(BeatScheduler, MeterAndTempoChangesTakeEffectAtTheNextBeatScheduled) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.runTo(2.9);  // beats 0..5 scheduled (5 at 2.62 s)
  ASSERT_EQ(rig.scheduled.size(), 6u);
  EngineConfig threeFour = clicks(120);
  threeFour.beatsPerBar = 3;
  threeFour.accents = {3, 1, 1};
  rig.s->configure(threeFour);
  rig.run(1.0);
  ASSERT_GE(rig.scheduled.size(), 8u);
  EXPECT_EQ(rig.scheduled[6].event.beatIndex, 6);
  EXPECT_EQ(rig.scheduled[6].event.beatInBar, 0);
  EXPECT_TRUE(rig.scheduled[6].event.isDownbeat);
  EXPECT_EQ(rig.scheduled[7].event.beatInBar, 1);

  Rig slow;
  addSamples(slow);
  EngineConfig half = clicks(120);
  half.tempoPercent = 50;
  slow.s->configure(half);
  slow.start();
  slow.runTo(3.2);
  EXPECT_EQ(scheduledFrames(slow), (std::vector<std::int64_t>{frameOf(0.12), frameOf(1.12), frameOf(2.12), frameOf(3.12)}));
  EXPECT_EQ(slow.scheduled[1].event.bpm, 120);
  EXPECT_EQ(slow.s->getSharedState()["bpm"], 120);

  Rig compound;
  addSamples(compound);
  EngineConfig sixEight = clicks(120);
  sixEight.beatsPerBar = 6;
  sixEight.denominator = 8;
  compound.s->configure(sixEight);
  compound.start();
  compound.runTo(1.7);
  ASSERT_GE(compound.scheduled.size(), 7u);
  EXPECT_EQ(frameOf(compound.scheduled[1].at), frameOf(0.37));
  EXPECT_TRUE(compound.scheduled[6].event.isDownbeat);
  EXPECT_EQ(frameOf(compound.scheduled[6].at), frameOf(1.62));
}

TEST(BeatScheduler, AlignedAndTimedStartsPlaceTheFirstBeatWithoutACountIn) {
  struct Case {
    const char* name;
    std::function<void(BeatScheduler&)> start;
    double firstSec;
    int beatInBar;
  };
  const Case cases[] = {
      {"aligned", [](BeatScheduler& s) { s.startAligned(0.3, 2); }, 1.0 + 0.35, 2},
      {"host clock", [](BeatScheduler& s) { s.startAt(s.hostNow() + 1, StartClock::host, 1); }, 1.0 + 1, 1},
      {"audio time past", [](BeatScheduler& s) { s.startAt(0.2, StartClock::audio, 0); }, 1.0 + 0.06, 0},
      {"not a time", [](BeatScheduler& s) { s.startAt(std::nan(""), StartClock::audio, 0); }, 1.0 + 0.06, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    addSamples(rig);
    EngineConfig config = clicks(120);
    config.countInEnabled = true;
    rig.s->configure(config);
    rig.run(1.0);  // the audio clock at 1 s
    c.start(*rig.s);
    rig.run(1.6);
    ASSERT_FALSE(rig.scheduled.empty()) << c.name;
    EXPECT_FALSE(rig.scheduled[0].event.isCountIn) << c.name;
    EXPECT_EQ(frameOf(rig.scheduled[0].at), frameOf(c.firstSec)) << c.name;
    EXPECT_EQ(rig.scheduled[0].event.beatInBar, c.beatInBar) << c.name;
  }
}

TEST(BeatScheduler, StopRightAfterStartSilencesEverythingNotYetSounding) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.s->stop();
  rig.run(1);
  // The first click, on the next frame, was already the output's: it alone sounds.
  ASSERT_EQ(rig.onsets.size(), 1u);
  EXPECT_EQ(rig.onsets[0].first, frameOf(rig.startedAtSec));
  EXPECT_TRUE(rig.heard.empty());
  EXPECT_FALSE(rig.s->isRunning());
  EXPECT_TRUE(rig.s->beatScheduleInFlight().empty());
}

TEST(BeatScheduler, RealignKeepsTheRunAndMovesTheGrid) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(120));
  rig.start();
  rig.runTo(1);
  rig.s->realignAt(1.3, StartClock::audio, 6);  // beat 6 mod 4 = 2 at 1.3 s
  rig.run(1);
  std::vector<Scheduled> after;
  for (const auto& b : rig.scheduled)
    if (b.at >= 1.2) after.push_back(b);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(frameOf(after[0].at), frameOf(1.3));
  EXPECT_EQ(after[0].event.beatInBar, 2);
  EXPECT_EQ(frameOf(after[1].at), frameOf(1.8));
  EXPECT_EQ(rig.s->getSharedState()["seq"], 1);
}

TEST(BeatScheduler, LevelsDecideWhichClicksSound) {
  struct Case {
    const char* name;
    std::vector<double> accents;
    double clickVolume;
    double grooveVolume;
    std::vector<std::pair<double, double>> want;  // (time, level) of the first beat pair, 2 subdivisions
  };
  // Beats at 0.12 and 0.62; off-beats at 0.37 and 0.87; the groove adds its kick at 0.12 only.
  const Case cases[] = {
      {"accent 0 keeps the off-beat", {3, 0, 1, 1}, 1, 0, {{0.12, 1}, {0.37, 0.41}, {0.62, 0}, {0.87, 0.41}}},
      {"click level 0 silences off-beats too", {3, 1, 1, 1}, 0, 0, {{0.12, 0}, {0.37, 0}, {0.62, 0}, {0.87, 0}}},
      {"groove volume 0 is no drums", {3, 1, 1, 1}, 1, 0, {{0.12, 1}, {0.37, 0.41}, {0.62, 0.82}, {0.87, 0.41}}},
  };
  for (const auto& c : cases) {
    Rig rig;
    addSamples(rig);
    EngineConfig config = clicks(120, 2);
    config.accents = c.accents;
    rig.s->configure(config);
    EngineGrooveConfig g = rockGroove();
    g.clickVolume = c.clickVolume;
    g.volume = c.grooveVolume;
    rig.s->configureGroove(g);
    rig.start();
    rig.runTo(1);
    for (auto [sec, level] : c.want) EXPECT_NEAR(rig.valueAt(frameOf(sec)), level, 1e-6) << c.name << " at " << sec;
  }
}

TEST(BeatScheduler, ExternalClicksPlayTheirLevelsUntilSuppressed) {
  Rig rig;
  rig.files["wood"] = impulse(1, 0, 480);
  EngineConfig config = clicks(120);
  config.soundPath = "wood";
  config.accentSoundPath = "";
  rig.s->configure(config);
  rig.s->clickAt(3, 0.1, 1);    // no such level
  rig.s->clickAt(2, 0.2, 0.5);  // pitched normal sample
  rig.s->clickAt(1, 0.3, 0.5);
  rig.run(0.35);
  EXPECT_EQ(rig.valueAt(frameOf(0.1)), 0);
  EXPECT_NEAR(rig.valueAt(frameOf(0.2)), 0.5, 1e-6);
  EXPECT_NEAR(rig.valueAt(frameOf(0.3)), 0.5, 1e-6);
  const auto before = rig.onsets.size();
  rig.s->clickAt(1, 0.5, 1);
  rig.s->suppressClick(true);  // also cancels the pending one
  rig.s->clickAt(1, 0.6, 1);
  rig.run(0.4);
  EXPECT_EQ(rig.onsets.size(), before);
  rig.s->suppressClick(false);
  rig.s->clickAt(1, 0.8, 1);
  rig.run(0.1);
  EXPECT_NEAR(rig.valueAt(frameOf(0.8)), 1, 1e-6);
}

TEST(BeatScheduler, ANewSubscriberHearsTheQueuedBeatsFirst) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(clicks(160));
  rig.s->setPageHidden(true);  // 1.6 s ahead: five beats queued
  rig.start();
  ASSERT_EQ(rig.s->beatScheduleInFlight().size(), 5u);
  std::vector<std::int64_t> got;
  auto unsubscribe = rig.s->subscribeBeatSchedule([&](const BeatEvent& e, double, double) { got.push_back(e.beatIndex); });
  EXPECT_EQ(got, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  rig.run(0.6);
  ASSERT_GT(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<std::int64_t>(i));  // each once
  unsubscribe();
  const auto seen = got.size();
  rig.run(1);
  EXPECT_EQ(got.size(), seen);
}

TEST(BeatScheduler, TheStepBellReplacesTheDownbeatClickWhileTheTempoStillMoves) {
  Rig rig;
  addSamples(rig);
  rig.probe.start();
  EngineConfig c = clicks(240);
  c.trainerMode = rhythm::TrainerMode::step;
  c.startBpm = 240;
  c.rampTargetBpm = 250;
  c.stepBpm = 5;
  c.everyBars = 2;
  c.bell = true;
  rig.s->configure(c);
  rig.start();
  rig.runTo(7.5);
  // Every beat clicks but the downbeats of bars 3 and 5 (beats 8 and 16), where the tempo moved.
  const Json read = rig.probe.read(0, kRate);
  ASSERT_GE(rig.scheduled.size(), 28u);
  EXPECT_EQ(read["click"].size() + 2, rig.scheduled.size());
  EXPECT_EQ(rig.scheduled[7].event.bpm, 240);
  EXPECT_EQ(rig.scheduled[8].event.bpm, 245);
  EXPECT_EQ(rig.scheduled[16].event.bpm, 250);
  EXPECT_EQ(rig.scheduled[24].event.bpm, 250);  // at the target: no further bell
  EXPECT_GT(std::abs(rig.valueAt(frameOf(rig.scheduled[8].at) + 20)), 0.01);  // the bell rings
}

TEST(BeatScheduler, AHugeMeterCountsInOnlyTheCappedBar) {
  Rig rig;
  addSamples(rig);
  EngineConfig c = clicks(300);
  c.beatsPerBar = 1'000'000;
  c.countInEnabled = true;
  rig.s->configure(c);
  rig.start();
  std::size_t countIn = 0;
  int maxBeatInBar = 0;
  for (const auto& b : rig.scheduled) {
    countIn += b.event.isCountIn ? 1 : 0;
    maxBeatInBar = std::max(maxBeatInBar, b.event.beatInBar);
  }
  EXPECT_EQ(countIn, static_cast<std::size_t>(kMaxBeatsPerBar));
  EXPECT_LT(maxBeatInBar, kMaxBeatsPerBar);
}

TEST(BeatScheduler, TheProgramsSpokenCountInLandsOnTheBeat) {
  Rig rig;
  auto& loader = TarvelloAudio::instance().loader();
  auto load = [&](std::string_view relative) {
    const std::string url = "tarvello://app/assets/" + std::string(relative);
    auto b = loader.loadAndDecode(url, kRate);
    EXPECT_TRUE(b) << url;
    if (b) rig.files[url] = b;
    return url;
  };
  EngineConfig c = clicks(120);
  c.soundPath = load(rhythm::builtInClickSamples("click")->normal);
  c.accentSoundPath = "";
  c.countInEnabled = true;
  for (std::size_t k = 0; k < 6; ++k) {
    c.countInVoicePaths.push_back(load(std::string(rhythm::COUNT_IN_VOICE_FOLDER) +
                                       std::string(rhythm::COUNT_IN_WORD_FILES[k])));
    c.countInVoiceOnsetsMs.push_back(rhythm::COUNT_IN_WORD_ONSET_MS[k]);
    // The words as the program ships them start where the scheduler is told they start.
    EXPECT_NEAR(sampleOnsetSec(*rig.files[c.countInVoicePaths.back()]) * 1000, rhythm::COUNT_IN_WORD_ONSET_MS[k], 1);
  }
  EngineGrooveConfig quiet;
  quiet.bareClickVolume = 0;  // the words alone
  rig.s->configureGroove(quiet);
  rig.s->configure(c);
  rig.start();
  rig.runTo(2.1);
  ASSERT_GE(rig.scheduled.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    const double beat = rig.scheduled[static_cast<std::size_t>(n)].at;
    float peak = 0;
    for (const auto& [f, v] : rig.onsets)
      if (f >= frameOf(beat - 0.11) && f < frameOf(beat + 0.38)) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.05) << n;
    std::int64_t audible = -1;
    for (const auto& [f, v] : rig.onsets)
      if (f >= frameOf(beat - 0.11) && std::abs(v) >= std::max(0.1f * peak, 0.02f)) {
        audible = f;
        break;
      }
    // Squeezed to fit the beat, a word still starts within a few ms of it.
    EXPECT_NEAR(static_cast<double>(audible - frameOf(beat)) / kRate * 1000, 0, 6) << "word " << n + 1;
  }
}

namespace {

// A step run at 240 bpm, 4/4, a step of 60 bpm every 2 bars up to 360 (so beats are 0.25 s, then
// 1/6 s), with one-frame words of levels 0.1 .. 0.6 and sticks of level 0.9.
EngineConfig stepRunWithCountIns(rhythm::CountInPlacement placement, rhythm::CountInMode mode, Rig& rig) {
  EngineConfig c = clicks(240);
  c.trainerMode = rhythm::TrainerMode::step;
  c.startBpm = 240;
  c.rampTargetBpm = 300;
  c.stepBpm = 60;
  c.everyBars = 2;
  c.countInEachStep = true;
  c.countInPlacement = placement;
  c.countInMode = mode;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::string path = "word" + std::to_string(k);
    rig.files[path] = impulse(0.1f * static_cast<float>(k + 1), 0, 4800);
    c.countInVoicePaths.push_back(path);
    c.countInVoiceOnsetsMs.push_back(0);
  }
  rig.files["stick"] = impulse(0.9f);
  c.countInStickPath = "stick";
  return c;
}

}  // namespace

TEST(BeatScheduler, AStepThatMovesTheTempoGetsAnExtraCountInBarAtTheNewTempo) {
  Rig rig;
  addSamples(rig);
  rig.s->configure(stepRunWithCountIns(rhythm::CountInPlacement::extraBar, rhythm::CountInMode::voice, rig));
  rig.start();  // the plain start counts in too: the step trainer with count-ins on
  rig.runTo(6);
  std::vector<Scheduled> counts, beats;
  for (const auto& b : rig.scheduled) (b.event.isCountIn ? counts : beats).push_back(b);
  ASSERT_GE(counts.size(), 8u);
  ASSERT_GE(beats.size(), 9u);
  // Start: a bar at 240 bpm, then beats 0..7; at beat 8 a bar at 300 bpm (0.2 s beats) first.
  EXPECT_EQ(frameOf(counts[0].at), frameOf(0.12));
  EXPECT_EQ(frameOf(beats[0].at), frameOf(1.12));
  const double step = 1.12 + 8 * 0.25;
  EXPECT_EQ(frameOf(counts[4].at), frameOf(step));
  EXPECT_EQ(frameOf(counts[5].at), frameOf(step + 0.2));
  EXPECT_EQ(counts[4].event.bpm, 300);
  EXPECT_EQ(beats[8].event.beatIndex, 8);
  EXPECT_EQ(frameOf(beats[8].at), frameOf(step + 4 * 0.2));
  EXPECT_NEAR(rig.valueAt(frameOf(step + 0.2)), 0.82 + 0.2, 1e-6);  // click and "two"
}

TEST(BeatScheduler, ALastBarCountInSpeaksOverTheBarBeforeTheStep) {
  for (auto mode : {rhythm::CountInMode::voice, rhythm::CountInMode::sticks}) {
    Rig rig;
    addSamples(rig);
    rig.s->configure(stepRunWithCountIns(rhythm::CountInPlacement::lastBar, mode, rig));
    rig.start();
    rig.runTo(4);
    // A plain start still counts in one bar (0.12 .. 1.12 s); bar 2 of the run (beats 4..7) is the
    // last before the step and carries the count, with no bar added.
    std::vector<Scheduled> beats;
    for (const auto& b : rig.scheduled)
      if (!b.event.isCountIn) beats.push_back(b);
    ASSERT_GE(beats.size(), 9u);
    EXPECT_EQ(frameOf(beats[8].at), frameOf(1.12 + 8 * 0.25));
    for (int k = 0; k < 4; ++k) {
      const double at = beats[static_cast<std::size_t>(4 + k)].at;
      const double click = k == 0 ? 1 : 0.82;
      const double want = mode == rhythm::CountInMode::voice ? click + 0.1 * (k + 1) : 0.9;  // sticks replace it
      EXPECT_NEAR(rig.valueAt(frameOf(at)), want, 1e-6) << k;
    }
    EXPECT_NEAR(rig.valueAt(frameOf(beats[3].at)), 0.82, 1e-6);  // the bar before is plain
  }
}
