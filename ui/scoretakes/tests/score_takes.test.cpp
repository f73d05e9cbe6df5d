#include "scoretakes/score_takes.h"

#include <gtest/gtest.h>

#include <map>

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
