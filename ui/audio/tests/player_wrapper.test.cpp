// The player's slots: stale loads never name a slot, subscribers hear only their own file, and a
// start is confirmed by the transport or tried once more after a deep wake.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/player_wrapper.h"

using namespace tq;
using namespace tq::audio;

namespace {

// Ticks run only when a test calls fire(), so each status report happens at a chosen moment.
// One-shot timers armed here are dropped and never run.
class NoTimers final : public SchedulerTimers {
 public:
  void startTicks(int, std::function<void()> tick) override { tick_ = std::move(tick); }
  void stopTicks() override { tick_ = nullptr; }
  void armOnce(double, std::function<void()>) override {}
  void cancelOnce() override {}
  void fire() {
    if (tick_) tick_();
  }

 private:
  std::function<void()> tick_;
};

// Each decode waits for its gate, so a test decides the order in which loads land.
struct Gates {
  // Guards both maps, because decodes look up their gates while the test adds and releases them. A
  // gated decode has to run off the test's thread, or the load call would block before the test
  // could reach release().
  std::mutex m;
  std::map<std::string, std::shared_future<void>> open;
  std::map<std::string, std::promise<void>> keys;
  std::atomic<int> decodes{0};
  // Call this before starting the load. A path with no gate decodes without waiting.
  void add(const std::string& path) {
    std::lock_guard l(m);
    keys[path] = std::promise<void>();
    open[path] = keys[path].get_future().share();
  }
  // Call once per add(): setting the same promise twice throws.
  void release(const std::string& path) {
    std::lock_guard l(m);
    keys[path].set_value();
  }
  // Hands out a copy of the future so that the caller waits after the lock is gone. Waiting under
  // the lock would keep release() from ever opening the gate.
  std::shared_future<void> gate(const std::string& path) {
    std::lock_guard l(m);
    auto it = open.find(path);
    return it == open.end() ? std::shared_future<void>() : it->second;
  }
};

// The wiring lambdas capture this, so a rig must stay where it was built. Member order matters
// too: the wrapper is destroyed before the player it borrows, and both go before the events, gates
// and context that their callbacks use.
struct WrapperRig {
  std::shared_ptr<audiograph::OfflineContext> ctx = audiograph::OfflineContext::create(2, 48000, 48000);
  Gates gates;
  EventRegistry events;
  // Borrowed: the player owns the timers, so this is good only while the player lives.
  NoTimers* timers = nullptr;
  std::unique_ptr<Player> player;
  std::unique_ptr<PlayerWrapper> wrapper;
  std::vector<std::function<void()>> due;  // one-shot timers, fired by the test
  int resumes = 0;

  WrapperRig() {
    Player::Wiring w;
    w.context = [this] { return std::static_pointer_cast<audiograph::Context>(ctx); };
    w.output = [this] { return ctx->destination(); };
    w.decode = [this](const std::string& p) -> Player::Buffer {
      // Counted before the gate, so the number covers decodes that have started, including those
      // still waiting.
      ++gates.decodes;
      if (auto g = gates.gate(p); g.valid()) g.wait();
      if (p.find("missing") != std::string::npos) return nullptr;
      // Ten characters as in "second.wav" give 48000 frames, one second; "take.wav" gives 38400,
      // or 0.8 s.
      return std::make_shared<audiograph::AudioBuffer>(1, p.size() * 4800, 48000.0);  // length names the file
    };
    w.transport = [this](const TransportStatus& s) { events.emitEvent("onTransport", s.toJson()); };
    w.stretch = [](auto&&...) { return std::shared_ptr<StretchNode>(); };
    auto t = std::make_unique<NoTimers>();
    timers = t.get();
    player = std::make_unique<Player>(std::move(w), std::move(t));
    PlayerWrapper::Wiring pw;
    pw.player = player.get();
    pw.subscribe = [this](PlayerWrapper::StatusCallback cb) {
      // Statuses travel as JSON and are rebuilt by position, so the order here must match the
      // fields of TransportStatus.
      return events.addListener("onTransport", [cb = std::move(cb)](const Json& p) {
        cb({p["positionSec"].get<double>(), p["durationSec"].get<double>(), p["isPlaying"].get<bool>(),
            p["loopEnabled"].get<bool>()});
      });
    };
    pw.resumeOutput = [this] {
      ++resumes;
      return true;
    };
    // The delay is ignored; the callback waits in due until fireDue().
    pw.after = [this](int, std::function<void()> fn) { due.push_back(std::move(fn)); };
    wrapper = std::make_unique<PlayerWrapper>(std::move(pw));
  }
  // Gives up quietly after 5000 rounds, at least five seconds of sleeping, so the expectations
  // that follow must catch a load that never answered.
  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      player->pump();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The list is emptied before anything runs, because a callback may queue another timer. That one
  // waits for the next fireDue(), which lets a test step through one time-out at a time.
  void fireDue() {
    auto d = std::move(due);
    due.clear();
    for (auto& f : d) f();
  }
};

TEST(PlayerWrapper, TheLatestOfTwoLoadsNamesTheSlot) {
  WrapperRig rig;
  rig.gates.add("first.wav");
  rig.gates.add("second.wav");
  // Minus one means not answered yet. A failed load answers 0, so waiting for >= 0 ends on success
  // and failure alike.
  double a = -1, b = -1;
  rig.wrapper->loadPlayerTrack(0, "first.wav", [&](double d) { a = d; });
  rig.wrapper->loadPlayerTrack(0, "second.wav", [&](double d) { b = d; });
  rig.gates.release("first.wav");
  rig.pumpUntil([&] { return a >= 0; });
  EXPECT_EQ(rig.wrapper->transportSource(0), "");  // the first is stale: it names nothing
  rig.gates.release("second.wav");
  rig.pumpUntil([&] { return b >= 0; });
  EXPECT_TRUE(rig.wrapper->transportCarries(0, "second.wav"));
  EXPECT_FALSE(rig.wrapper->transportCarries(1, "second.wav"));
}

TEST(PlayerWrapper, AStaleLoadLandingLastLeavesTheSlotEmptyForTheNextEnsure) {
  WrapperRig rig;
  rig.gates.add("first.wav");
  rig.gates.add("second.wav");
  double a = -1, b = -1;
  rig.wrapper->loadPlayerTrack(0, "first.wav", [&](double d) { a = d; });
  rig.wrapper->loadPlayerTrack(0, "second.wav", [&](double d) { b = d; });
  rig.gates.release("second.wav");
  rig.pumpUntil([&] { return b >= 0; });
  EXPECT_TRUE(rig.wrapper->transportCarries(0, "second.wav"));
  rig.gates.release("first.wav");
  rig.pumpUntil([&] { return a >= 0; });
  EXPECT_GT(a, 0);
  // Keeping "second.wav" here would make the next ensure skip a load it needs.
  EXPECT_EQ(rig.wrapper->transportSource(0), "");  // the first file's audio is the track now
  const int before = rig.gates.decodes;
  int ensured = -1;
  rig.wrapper->ensurePlayerTrack(0, "second.wav", [&](bool ok) { ensured = ok; });
  rig.pumpUntil([&] { return ensured >= 0; });
  EXPECT_EQ(ensured, 1);
  EXPECT_EQ(rig.gates.decodes, before + 1);
  // Carried now: ensuring again loads nothing.
  rig.wrapper->ensurePlayerTrack(0, "second.wav", [&](bool ok) { ensured = ok + 10; });
  // The added 10 tells this answer from the earlier 1. Nothing was pumped in between, so it came
  // within the call itself.
  EXPECT_EQ(ensured, 11);
  EXPECT_EQ(rig.gates.decodes, before + 1);
  // Starts true, so a false below proves that the callback ran and refused the empty path.
  bool empty = true;
  rig.wrapper->ensurePlayerTrack(0, "", [&](bool ok) { empty = ok; });
  EXPECT_FALSE(empty);
}

TEST(PlayerWrapper, StemsNameSlotOneByTheirJoinedPaths) {
  WrapperRig rig;
  double d = -1;
  rig.wrapper->loadPlayerStems({"file:///tmp/a.wav", "b.wav"}, [&](double x) { d = x; });
  rig.pumpUntil([&] { return d >= 0; });
  EXPECT_EQ(rig.wrapper->transportSource(1), "/tmp/a.wav\nb.wav");
  EXPECT_TRUE(rig.wrapper->transportCarriesStems({"/tmp/a.wav", "b.wav"}));
  rig.wrapper->ensureSlotFree(1);
  EXPECT_EQ(rig.wrapper->transportSource(1), "");
  EXPECT_TRUE(rig.player->stemTracks().empty());
  d = -1;
  rig.wrapper->loadPlayerStems({"missing.wav"}, [&](double x) { d = x; });
  rig.pumpUntil([&] { return d >= 0; });
  // The decode returned null, which reaches the caller as a duration of 0 and leaves the slot
  // unnamed.
  EXPECT_EQ(d, 0);
  EXPECT_EQ(rig.wrapper->transportSource(1), "");
}

TEST(PlayerWrapper, ASubscriberHearsOnlyItsOwnFileAndOnlyChanges) {
  WrapperRig rig;
  double d = -1;
  rig.wrapper->loadPlayerTrack(0, "take.wav", [&](double x) { d = x; });
  rig.pumpUntil([&] { return d >= 0; });
  std::vector<TransportStatus> own, other;
  auto s1 = rig.wrapper->subscribeTransportFor(0, "take.wav", [&](const TransportStatus& s) { own.push_back(s); });
  auto s2 = rig.wrapper->subscribeTransportFor(0, "other.wav", [&](const TransportStatus& s) { other.push_back(s); });
  EXPECT_TRUE(own.empty());  // the idle status it already holds is not repeated
  rig.player->playTransport();
  // 2400 frames at 48000 Hz move the clock by 0.05 s.
  rig.ctx->renderFrames(2400);
  rig.timers->fire();
  rig.timers->fire();  // no time passed: the same status is suppressed
  rig.ctx->renderFrames(2400);
  rig.timers->fire();
  // Three ticks give two statuses: the second tick repeats the first one's position and is held
  // back.
  ASSERT_EQ(own.size(), 2u);
  EXPECT_TRUE(own[0].isPlaying);
  EXPECT_GT(own[1].positionSec, own[0].positionSec);
  EXPECT_TRUE(other.empty());
  // A late subscriber gets the last status at once.
  std::vector<TransportStatus> late;
  auto s3 = rig.wrapper->subscribeTransportFor(0, "take.wav", [&](const TransportStatus& s) { late.push_back(s); });
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].positionSec, own[1].positionSec);
  // Clearing the slot offers everyone the idle status.
  rig.wrapper->clearPlayerTrack(0);
  ASSERT_EQ(own.size(), 3u);
  EXPECT_FALSE(own[2].isPlaying);
  EXPECT_EQ(own[2].durationSec, 0);
  s1.remove();
  s2.remove();
  s3.remove();
  // Removing the last subscriber must leave no listener on the event.
  EXPECT_EQ(rig.events.listenerCount("onTransport"), 0u);
}

TEST(PlayerWrapper, AConfirmedStartWaitsForThePlayingStatus) {
  WrapperRig rig;
  int answer = -1;
  // The empty first argument means there is no "still wanted" check to ask.
  rig.wrapper->playTransportAwake({}, [&](bool ok) { answer = ok; });
  EXPECT_EQ(answer, -1);
  rig.timers->fire();  // the first frame tick says it plays
  EXPECT_EQ(answer, 1);
  rig.fireDue();  // the time-out after the answer changes nothing
  EXPECT_EQ(answer, 1);
  // A single resume shows that the late time-out did not start a second try.
  EXPECT_EQ(rig.resumes, 1);
}

TEST(PlayerWrapper, AnUnconfirmedStartTriesOnceMoreOnlyWhileWanted) {
  for (bool wanted : {false, true}) {
    WrapperRig rig;
    int answer = -1, asked = 0;
    // The comma counts the question, then answers it with wanted.
    rig.wrapper->playTransportAwake([&] { return ++asked, wanted; }, [&](bool ok) { answer = ok; });
    rig.fireDue();  // 500 ms without a playing status
    if (!wanted) {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(rig.resumes, 1);
      continue;
    }
    EXPECT_EQ(answer, -1);
    // With wanted true, the first time-out leads to a second try instead of an answer. No tick is
    // fired in this test, so a playing status never arrives.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rig.resumes, 2);  // the deep wake
    rig.fireDue();
    // The second time-out ends it with a failure.
    EXPECT_EQ(answer, 0);
  }
}

}  // namespace
