#include "scoretakes/score_takes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <thread>

#include "audio/player.h"
#include "audio/player_wrapper.h"
#include "audiograph/context.h"

using namespace tq;
using namespace tq::scoretakes;

namespace {

// Timers fired by hand.
class HandTimer final : public foundation::OneShotTimer {
 public:
  explicit HandTimer(std::vector<std::function<void()>>& due) : due_(due) {}
  void start(int, std::function<void()> cb) override { due_.push_back(std::move(cb)); }
  void cancel() override { due_.clear(); }
  bool active() const override { return !due_.empty(); }

 private:
  std::vector<std::function<void()>>& due_;
};

class FakePort final : public TakePlayerPort {
 public:
  bool available() const override { return true; }
  void load(const std::vector<QString>& uris, std::function<void(double)> done) override {
    loaded = uris;
    pendingLoad = std::move(done);
  }
  void setOffset(int index, double sec) override { offsets[index] = sec; }
  std::optional<bool> setOffsetChecked(int index, double sec) override {
    if (refusals > 0) {
      --refusals;
      return false;
    }
    offsets[index] = sec;
    return true;
  }
  void setGain(int index, double gain) override { gains[index] = gain; }
  void setBusGain(double gain) override { busGains.push_back(gain); }
  void play() override { calls.push_back("play"); }
  bool playAt(double pos, double at) override {
    calls.push_back("playAt " + std::to_string(pos) + " " + std::to_string(at));
    return true;
  }
  void pause() override { calls.push_back("pause"); }
  void stop() override { calls.push_back("stop"); }
  void seek(double sec) override { calls.push_back("seek " + std::to_string(sec)); }
  void seekAt(double sec, double at) override { calls.push_back("seekAt " + std::to_string(sec) + " " + std::to_string(at)); }
  double renderedPositionSec() const override { return rendered; }
  double startLeadSec() override { return 0; }
  std::function<void()> subscribe(std::function<void(const TakeTransport&)> cb) override {
    listener = std::move(cb);
    return [this] { listener = nullptr; };
  }
  void clear() override { calls.push_back("clear"); }

  std::vector<QString> loaded;
  std::function<void(double)> pendingLoad;
  std::map<int, double> offsets, gains;
  std::vector<double> busGains;
  std::vector<std::string> calls;
  std::function<void(const TakeTransport&)> listener;
  int refusals = 0;
  double rendered = 0;
};

ScoreTake take(const char* id, double start, double origin) {
  ScoreTake t;
  t.id = QString::fromLatin1(id);
  t.uri = QStringLiteral("opfs://Documents/recordings/%1.webm").arg(t.id);
  t.takeStartSec = start;
  t.originSec = origin;
  return t;
}

struct TakesRig {
  FakePort port;
  std::vector<std::function<void()>> due;
  ScoreTakes takes{port, [this] { return std::make_unique<HandTimer>(due); }};
  std::optional<bool> loadResult;
  void load() {
    loadResult.reset();
    takes.load([this](bool ok) { loadResult = ok; });
  }
  void fireRetries() {
    while (!due.empty()) {
      auto cb = std::move(due.front());
      due.erase(due.begin());
      cb();
    }
  }
};

}  // namespace

TEST(ScoreTakes, LoadsTheTakesWithOffsetsThatLineUpTheirMusic) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("score-1"), {take("new", 1.20, 0), take("old", 0.80, 2.0)});
  EXPECT_EQ(rig.takes.state().activeId, std::optional(QStringLiteral("new")));  // the newest
  rig.load();
  ASSERT_EQ(rig.port.loaded.size(), 2u);
  rig.port.pendingLoad(30);
  EXPECT_EQ(rig.loadResult, std::optional(true));
  EXPECT_TRUE(rig.takes.state().loaded);
  EXPECT_DOUBLE_EQ(rig.takes.state().musicalZeroSec, 1.20);
  EXPECT_NEAR(rig.port.offsets[0], 0, 1e-12);
  EXPECT_NEAR(rig.port.offsets[1], 2.40, 1e-12);
  // Only the active take is heard.
  EXPECT_EQ(rig.port.gains[0], 1);
  EXPECT_EQ(rig.port.gains[1], 0);

  // Musical time maps onto player time past the zero.
  rig.takes.playAtMusical(2.0, 50.0);
  rig.takes.seekMusical(-3);
  EXPECT_EQ(rig.port.calls, (std::vector<std::string>{"playAt 3.200000 50.000000", "seek 1.200000"}));
  rig.port.listener({4.2, 30, true});
  EXPECT_NEAR(rig.takes.musicalPositionSec(), 3.0, 1e-12);
}

TEST(ScoreTakes, AFileThatDoesNotLoadIsAnErrorAndANewerLoadVoidsAnOlderOne) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1, 0)});
  rig.load();
  auto first = std::move(rig.port.pendingLoad);
  rig.load();  // newer
  first(10);
  EXPECT_FALSE(rig.takes.state().loaded);
  rig.port.pendingLoad(0);
  EXPECT_EQ(rig.loadResult, std::optional(false));
  EXPECT_TRUE(rig.takes.state().loadError);
}

TEST(ScoreTakes, RefusedOffsetsAreRetriedThenLeaveTheTakesUnplayable) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1.0, 0), take("b", 0.5, 0)});
  rig.port.refusals = 2;  // the first pass refuses both, the retry takes them
  rig.load();
  rig.port.pendingLoad(10);
  EXPECT_FALSE(rig.loadResult.has_value());
  rig.fireRetries();
  EXPECT_EQ(rig.loadResult, std::optional(true));

  TakesRig stubborn;
  stubborn.takes.setTakes(QStringLiteral("s"), {take("a", 1.0, 0), take("b", 0.5, 0)});
  stubborn.port.refusals = 1000;
  stubborn.load();
  stubborn.port.pendingLoad(10);
  stubborn.fireRetries();
  EXPECT_EQ(stubborn.loadResult, std::optional(false));
  EXPECT_FALSE(stubborn.takes.state().loaded);

  // All offsets within 5 ms of zero need no confirmation.
  TakesRig level;
  level.takes.setTakes(QStringLiteral("s"), {take("a", 1.0, 0), take("b", 0.998, 0)});
  level.port.refusals = 1000;
  level.load();
  level.port.pendingLoad(10);
  level.fireRetries();
  EXPECT_EQ(level.loadResult, std::optional(true));
}

TEST(ScoreTakes, SoloingATakeMakesItActiveAndSoloingTheScoreSilencesEveryTake) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1, 0), take("b", 1, 0)});
  rig.load();
  rig.port.pendingLoad(5);
  rig.takes.toggleSolo(QStringLiteral("b"));
  EXPECT_EQ(rig.takes.state().activeId, std::optional(QStringLiteral("b")));
  EXPECT_EQ(rig.port.gains[0], 0);
  EXPECT_EQ(rig.port.gains[1], 1);
  EXPECT_EQ(rig.takes.state().baseGain, 0);
  rig.takes.toggleSolo(QStringLiteral("b"));
  rig.takes.toggleSolo(QString::fromLatin1(BASE_TAKE_ID));
  EXPECT_EQ(rig.takes.state().baseGain, 1);
  EXPECT_EQ(rig.port.gains[1], 0);
  rig.takes.toggleMute(QString::fromLatin1(BASE_TAKE_ID));
  EXPECT_EQ(rig.takes.state().baseGain, 0);
}

TEST(ScoreTakes, TheBusGainIsTheFaderTimesTheActiveTakesAutoGain) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1, 0), take("b", 1, 0)});
  rig.takes.setTakeAutoGain(QStringLiteral("a"), 2.0);  // before the load
  rig.load();
  rig.port.pendingLoad(5);
  EXPECT_DOUBLE_EQ(rig.port.busGains.back(), 2.0);
  rig.takes.setTakeBusGain(0.5);
  EXPECT_DOUBLE_EQ(rig.port.busGains.back(), 1.0);
  rig.takes.setActive(QStringLiteral("b"));  // no auto-gain yet
  EXPECT_DOUBLE_EQ(rig.port.busGains.back(), 0.5);
  rig.takes.setTakeAutoGain(QStringLiteral("b"), -3);  // not above 0 counts as 1
  EXPECT_DOUBLE_EQ(rig.port.busGains.back(), 0.5);
  rig.takes.setTakeBusGain(std::nan(""));
  EXPECT_DOUBLE_EQ(rig.port.busGains.back(), 0);
}

TEST(ScoreTakes, AReorderedListClearsTheLoadAndResetEmptiesEverything) {
  TakesRig rig;
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1, 0), take("b", 1, 0)});
  rig.load();
  rig.port.pendingLoad(5);
  rig.takes.toggleMute(QStringLiteral("b"));
  rig.takes.setTakes(QStringLiteral("s"), {take("a", 1, 0), take("b", 1, 0)});
  EXPECT_TRUE(rig.takes.state().loaded);  // the same list keeps its load
  rig.takes.setTakes(QStringLiteral("s"), {take("b", 1, 0), take("a", 1, 0)});
  EXPECT_FALSE(rig.takes.state().loaded);
  EXPECT_TRUE(rig.takes.state().mix[0].muted);  // b keeps its mix
  EXPECT_EQ(rig.takes.state().activeId, std::optional(QStringLiteral("a")));

  rig.load();
  auto pending = std::move(rig.port.pendingLoad);
  rig.takes.reset();
  pending(5);  // a load the reset voided
  EXPECT_FALSE(rig.takes.state().loaded);
  EXPECT_TRUE(rig.takes.state().takes.empty());
  EXPECT_FALSE(rig.takes.state().scoreKey.has_value());
  EXPECT_EQ(rig.port.busGains.back(), 1);
}

// Beside music at 10 s of its time at audio time 50, the takes are sought only when what the player
// renders now is off the music, never for the output's queue between what is rendered and what is
// heard; and then to where the music is at that audio time, the player starting the new run there.
// Takes that have played out are left alone.
TEST(ScoreTakes, TakesPlayingBesideTheMusicAreSoughtOnlyWhenWhatIsRenderedDrifts) {
  const struct {
    const char* name;
    double rendered, heard;  // musical seconds
    double musical;
    const char* sought;      // the port's call, or none
    bool playing = true;
  } cases[] = {
      {"in step, heard a deep queue behind", 10, 9.55, 10, nullptr},
      {"in step, heard ahead", 10, 10.5, 10, nullptr},
      {"within the slack", 10.3, 9.9, 10, nullptr},
      {"behind", 9.5, 9.1, 10, "seekAt 11.200000 50.000000"},
      {"ahead", 10.4, 10.4, 10, "seekAt 11.200000 50.000000"},
      {"the music's loop went back", 18, 17.6, 2, "seekAt 3.200000 50.000000"},
      {"played out", -1.2, -1.2, 10, nullptr, false},
  };
  for (const auto& c : cases) {
    TakesRig rig;
    rig.takes.setTakes(QStringLiteral("chart-1"), {take("a", 1.2, 0)});
    rig.load();
    rig.port.pendingLoad(30);
    ASSERT_TRUE(rig.takes.state().loaded);
    rig.port.calls.clear();
    rig.port.rendered = 1.2 + c.rendered;
    rig.port.listener({1.2 + c.heard, 30, c.playing});
    const std::optional<double> drift = rig.takes.syncMusical(c.musical, 50);
    if (c.sought) {
      ASSERT_TRUE(drift.has_value()) << c.name;
      EXPECT_NEAR(*drift, c.rendered - c.musical, 1e-9) << c.name;
      EXPECT_EQ(rig.port.calls, std::vector<std::string>{c.sought}) << c.name;
    } else {
      EXPECT_FALSE(drift.has_value()) << c.name;
      EXPECT_TRUE(rig.port.calls.empty()) << c.name;
    }
  }
}

namespace {

class HandTicks final : public audio::SchedulerTimers {
 public:
  void startTicks(int, std::function<void()>) override {}
  void stopTicks() override {}
  void armOnce(double, std::function<void()>) override {}
  void cancelOnce() override {}
};

constexpr double kRate = 48000;

// The engine's player on an offline context behind an output that holds 0.3 s, under the take
// port the program uses.
struct PlayerTakesRig {
  std::shared_ptr<audiograph::OfflineContext> ctx;
  std::shared_ptr<const audiograph::AudioBuffer> file;
  std::vector<audio::PlayerWrapper::StatusCallback> listeners;
  std::unique_ptr<audio::Player> player;
  std::unique_ptr<audio::PlayerWrapper> wrapper;
  std::unique_ptr<TakePlayerPort> port;
  std::vector<std::function<void()>> due;
  std::unique_ptr<ScoreTakes> takes;

  PlayerTakesRig(double seconds, std::shared_ptr<const audiograph::AudioBuffer> take) : file(std::move(take)) {
    ctx = audiograph::OfflineContext::create(2, static_cast<audiograph::FrameCount>(seconds * kRate), kRate);
    audio::Player::Wiring w;
    w.context = [this] { return std::static_pointer_cast<audiograph::Context>(ctx); };
    w.output = [this] { return ctx->destination(); };
    w.decode = [this](const std::string&) { return file; };
    w.transport = [this](const audio::TransportStatus& s) {
      for (auto& l : listeners) l(s);
    };
    w.heardLag = [] { return 0.3; };
    player = std::make_unique<audio::Player>(std::move(w), std::make_unique<HandTicks>());
    audio::PlayerWrapper::Wiring pw;
    pw.player = player.get();
    pw.subscribe = [this](audio::PlayerWrapper::StatusCallback cb) {
      listeners.push_back(std::move(cb));
      return audio::Subscription();
    };
    pw.resumeOutput = [] { return false; };
    pw.after = [](int, std::function<void()>) {};
    wrapper = std::make_unique<audio::PlayerWrapper>(std::move(pw));
    port = makeTakePlayerPort(*wrapper);
    takes = std::make_unique<ScoreTakes>(*port, [this] { return std::make_unique<HandTimer>(due); });
  }
  bool load(const ScoreTake& t) {
    takes->setTakes(QStringLiteral("chart-1"), {t});
    std::optional<bool> ok;
    takes->load([&](bool b) { ok = b; });
    for (int i = 0; i < 5000 && !ok; ++i) {
      player->pump();
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ok.value_or(false);
  }
  // Renders up to `sec` of audio time, ticking the transport as the frame timer would.
  void renderTo(double sec) {
    const auto target = static_cast<audiograph::FrameCount>(std::llround(sec * kRate));
    while (static_cast<audiograph::FrameCount>(ctx->rendered().frames()) < target) {
      ctx->renderFrames(std::min<audiograph::FrameCount>(768, target - static_cast<audiograph::FrameCount>(ctx->rendered().frames())));
      player->tick();
    }
  }
};

constexpr double kTakeStart = 1.0;

// A take of 5 ms beeps on every half second of its music from kTakeStart on.
std::shared_ptr<const audiograph::AudioBuffer> halfSecondBeeps() {
  auto beeps = std::make_shared<audiograph::AudioBuffer>(2, static_cast<std::size_t>(5 * kRate), kRate);
  for (auto& ch : beeps->channels)
    for (int k = 0; k < 8; ++k) {
      const auto from = static_cast<std::size_t>(std::llround((kTakeStart + 0.5 * k) * kRate));
      for (std::size_t i = 0; i < 240; ++i)
        ch[from + i] = 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 1760 * static_cast<double>(i) / kRate));
    }
  return beeps;
}

// Where each beep of half second `from` on sounds, beside where the music's half second is.
void expectBeepsOnTheMusic(const PlayerTakesRig& rig, double musicZero, int from) {
  const auto& out = rig.ctx->rendered().channels[0];
  for (int k = from; k < 8; ++k) {
    const double expected = musicZero + 0.5 * k;
    auto i = static_cast<std::size_t>((expected - 0.1) * kRate);
    while (i < out.size() && std::abs(out[i]) < 0.1f) ++i;
    ASSERT_LT(i, out.size()) << "beep " << k;
    EXPECT_NEAR(static_cast<double>(i) / kRate, expected, 5 / kRate) << "beep " << k;  // a few samples
  }
}

}  // namespace

// A take of beeps on every half second of its music, started half a second behind music whose zero
// is at audio time 0.4: the first sync seeks it once, after which every beep sounds on the music's
// half second and no sync finds a drift, though what is heard is 0.3 s behind what is rendered.
TEST(ScoreTakes, OnThePlayerOneSyncBringsTheTakesToTheMusicAndTheNextOnesFindThemThere) {
  constexpr double kMusicZero = 0.4;
  PlayerTakesRig rig(5, halfSecondBeeps());
  ASSERT_TRUE(rig.load(take("beeps", kTakeStart, 0)));
  ASSERT_TRUE(rig.player->trackStretches(audio::kStemMixTrack));
  rig.takes->playAtMusical(0, kMusicZero + 0.5);
  std::vector<double> seeks, drifts;
  for (double t = 1.0; t < 4.9; t += 0.5) {
    rig.renderTo(t);
    const double now = rig.ctx->currentTime();
    drifts.push_back(rig.port->renderedPositionSec() - kTakeStart - (now - kMusicZero));
    if (auto d = rig.takes->syncMusical(now - kMusicZero, now)) seeks.push_back(*d);
  }
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_NEAR(seeks[0], -0.5, 1e-9);
  for (std::size_t i = 1; i < drifts.size(); ++i) EXPECT_NEAR(drifts[i], 0, 1e-9) << "sync " << i;
  rig.renderTo(5);
  expectBeepsOnTheMusic(rig, kMusicZero, 2);  // every beep after the new run's start
}

// Takes joining music that is under way, at an audio time sooner than the player can start: they
// start a lead later, further on in their music, and every beep is on the music's half second.
TEST(ScoreTakes, OnThePlayerTakesJoiningTheMusicAtOnceStartInStepWithIt) {
  constexpr double kMusicZero = 0.2;
  PlayerTakesRig rig(5, halfSecondBeeps());
  ASSERT_TRUE(rig.load(take("beeps", kTakeStart, 0)));
  rig.renderTo(0.75);
  const double now = rig.ctx->currentTime();
  ASSERT_TRUE(rig.takes->playAtMusicalInStep(now - kMusicZero, now));
  EXPECT_NEAR(rig.player->runStart(), now + audio::kPlayerStartLeadSec, 1e-9);
  rig.renderTo(5);
  expectBeepsOnTheMusic(rig, kMusicZero, 2);
}
