/*
 * Runs ScoreRecordSession on a clock moved by hand and checks what reaches the microphone, the
 * clicks, the source and the caller, then tries ClickSource and SynthSource on their own. Rig
 * plays the recorder and the services around a session and notes the calls. A start first asks the
 * source whether it can play, then files a microphone request that stays open until the test calls
 * answerMic. The count-in and the musical zero are laid out from that moment, in clock seconds.
 * Capture holders are counted across sessions, not per session.
 */
#include "scoretakes/record_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "scoretakes/sources.h"
#include "stepped_time.h"

using namespace tq;
using namespace tq::scoretakes;

using tq::scoretakes::testing::SteppedTime;

namespace {

struct Click {
  int level;
  double at, gain;
};

// A play-along source that only notes what it is asked.
class NotingSource final : public RecordSource {
 public:
  explicit NotingSource(SteppedTime& time, bool canPlay = true) : time_(time), canPlay_(canPlay) {}
  QString kind() const override { return QStringLiteral("click"); }
  double now() override { return time_.sec(); }
  // Answers before it returns, so a session's start has reached the microphone, or failed, by the
  // time start comes back.
  void prepare(std::function<void(bool)> done) override { done(canPlay_); }
  charts::TimelineMap timelineMap(double bpm) override {
    std::vector<charts::ChartMeasure> measures(8);
    measures[0].timeSig = QStringLiteral("4/4");
    return charts::arithmeticTimelineMap({.measures = measures, .bpm = bpm, .denominator = 4, .loops = false});
  }
  void start(double zero, int measure) override { starts.emplace_back(zero, measure); }
  void tick(double) override { ++ticks; }
  void stop() override { ++stops; }
  std::vector<std::pair<double, int>> starts;
  int ticks = 0, stops = 0;

 private:
  SteppedTime& time_;
  bool canPlay_;
};

// The recorder port and the session's callbacks hold this object's address, so a Rig must not move
// and has to outlive its sessions; the tests declare it first.
struct Rig {
  SteppedTime time;
  std::vector<Click> clicks;
  int clickCancels = 0;
  std::vector<bool> metronomeMutes;
  std::vector<QString> errors;
  std::vector<ScoreRecProgress> progress;
  // The recorder: a start answers when the test says, a stop hands back what was recorded.
  std::vector<std::function<void(bool)>> micStarts;
  int recorderStops = 0;
  std::optional<double> startedAt;
  std::vector<QString> discarded;
  QString startFailure, permission = QStringLiteral("granted");
  std::optional<double> fileOriginLead = 0.02;
  int takeNumber = 0;

  RecorderPort recorder() {
    RecorderPort p;
    p.start = [this](std::function<void(bool)> answer) { micStarts.push_back(std::move(answer)); };
    p.stop = [this](std::function<void(std::optional<recording::TakeCapture>)> done) {
      ++recorderStops;
      if (!startedAt) return done(std::nullopt);
      recording::TakeCapture c;
      c.uri = QStringLiteral("opfs://Documents/recordings/take-%1.webm").arg(++takeNumber);
      c.startPath = QStringLiteral("recordings/take-%1.wav").arg(takeNumber);
      // The length counts from the file's first sample, not from the microphone's start: up at 1.0
      // and stopped at 7.35 gives 6.35 - 0.02 = 6.33 s.
      c.durationSec = time.sec() - *startedAt - fileOriginLead.value_or(0);
      startedAt.reset();
      done(c);
    };
    p.discard = [this](const recording::TakeCapture& c) { discarded.push_back(c.uri); };
    p.now = [this] { return time.sec(); };
    p.roundTripSec = [] { return 0.05; };
    p.captureLeadSec = [] { return std::nullopt; };
    p.fileOriginSec = [this]() -> std::optional<double> {
      // Known only while a capture runs, so the session has to ask before it stops the recorder;
      // afterwards the answer is empty.
      if (!startedAt || !fileOriginLead) return std::nullopt;
      return *startedAt + *fileOriginLead;
    };
    p.permission = [this] { return permission; };
    p.startFailure = [this] { return startFailure; };
    return p;
  }
  // The microphone comes up (or not) now.
  void answerMic(bool ok) {
    // The waiting answers are taken out first, because one of them may ask for another start,
    // which would grow the vector being walked.
    auto starts = std::move(micStarts);
    micStarts.clear();
    // Set before the answers run, since a session may ask for the file's origin or stop an
    // unwanted capture from inside its answer.
    if (ok) startedAt = time.sec();
    for (auto& s : starts) s(ok);
  }

  SessionOptions options(std::shared_ptr<RecordSource> source, int countInBars) {
    SessionOptions o;
    o.source = std::move(source);
    o.recorder = recorder();
    o.countInBars = countInBars;
    // In 4/4 this makes a beat 0.5 s and a bar 2 s; the expected times below follow from it.
    o.bpm = [] { return 120.0; };
    o.meter = Meter{4, 4};
    o.services.clickAt = [this](int level, double at, double gain) { clicks.push_back({level, at, gain}); };
    o.services.clickCancel = [this] { ++clickCancels; };
    o.services.muteMetronomeClick = [this](bool on) { metronomeMutes.push_back(on); };
    o.services.makeTimer = [this] { return time.make(); };
    o.services.log = [](const QString&) {};
    o.onProgress = [this](const ScoreRecProgress& p) { progress.push_back(p); };
    o.onError = [this](const QString& reason) { errors.push_back(reason); };
    return o;
  }
};

std::optional<bool> startNow(ScoreRecordSession& s, int measure = 0) {
  // Shared with the callback, which may still be called after this function has returned. An empty
  // result means start had not answered yet.
  auto answer = std::make_shared<std::optional<bool>>();
  s.start(measure, [answer](bool ok) { *answer = ok; });
  return *answer;
}

}  // namespace

TEST(ScoreRecordSession, OneBarCountInAtOneTwentyClicksEachBeatAndStartsTheSourceOnTheZero) {
  Rig rig;
  auto source = std::make_shared<NotingSource>(rig.time);
  ScoreRecordSession s(rig.options(source, 1));
  auto started = std::make_shared<std::optional<bool>>();
  rig.time.advanceTo(1.0);
  s.start(2, [started](bool ok) { *started = ok; });
  EXPECT_EQ(s.state(), RecState::preparing);
  ASSERT_EQ(rig.micStarts.size(), 1u);
  rig.answerMic(true);
  ASSERT_EQ(*started, std::optional<bool>(true));
  EXPECT_EQ(s.state(), RecState::countIn);

  // The clicks start 0.35 s after the microphone came up; the fifth, accented, is the zero.
  ASSERT_EQ(rig.clicks.size(), 5u);
  // The first click is at 1.0 + 0.35 = 1.35, and four beats of 0.5 s later comes the zero at 3.35.
  // All five are scheduled while the clock still stands at 1.0.
  const double at[] = {1.35, 1.85, 2.35, 2.85, 3.35};
  const int level[] = {2, 1, 1, 1, 2};
  const double gain[] = {1.0, 0.62, 0.62, 0.62, 1.0};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(rig.clicks[k].at, at[k], 1e-9) << k;
    EXPECT_EQ(rig.clicks[k].level, level[k]) << k;
    EXPECT_NEAR(rig.clicks[k].gain, gain[k], 1e-9) << k;
  }
  ASSERT_EQ(source->starts.size(), 1u);
  EXPECT_NEAR(source->starts[0].first, 3.35, 1e-9);
  EXPECT_EQ(source->starts[0].second, 2);
  EXPECT_NEAR(s.musicalZeroSec(), 3.35, 1e-9);
  EXPECT_EQ(rig.metronomeMutes, (std::vector<bool>{true}));

  // Counting in: the beat within the bar, then recording once the zero is reached.
  rig.progress.clear();
  // This is 1.05 s after the first click: two whole beats have gone and the third is running. The
  // bar stays -1 until the music begins.
  rig.time.advanceTo(2.40);
  ASSERT_FALSE(rig.progress.empty());
  EXPECT_EQ(rig.progress.back().state, RecState::countIn);
  EXPECT_EQ(rig.progress.back().countInBarsLeft, 1);
  EXPECT_EQ(rig.progress.back().countInBeat, 3);
  EXPECT_EQ(rig.progress.back().bar, -1);
  rig.time.advanceTo(3.36);
  EXPECT_EQ(s.state(), RecState::recording);
  rig.time.advanceTo(5.40);  // 2.05 s after the zero: bar 2 + 1
  EXPECT_EQ(rig.progress.back().bar, 3);
  EXPECT_GT(source->ticks, 0);

  auto result = std::make_shared<std::optional<ScoreTakeResult>>();
  rig.time.advanceTo(7.35);
  s.stop([result](std::optional<ScoreTakeResult> r) { *result = std::move(r); });
  ASSERT_TRUE(result->has_value());
  const ScoreTakeResult& r = **result;
  // The file begins 0.02 s after the microphone came up: zero - start + round trip - lead.
  EXPECT_NEAR(r.takeStartSec, 3.35 - 1.0 + 0.05 - 0.02, 1e-9);
  // The file lasts 6.33 s and its music starts 2.38 s in, which leaves 3.95 s: the 4 s played
  // since the zero less the 0.05 s round trip.
  EXPECT_NEAR(r.musicalDurationSec, r.capture.durationSec - r.takeStartSec, 1e-9);
  EXPECT_EQ(r.startMeasure, 2);
  EXPECT_EQ(r.countInBars, 1);
  EXPECT_EQ(r.sourceType, QStringLiteral("click"));
  EXPECT_DOUBLE_EQ(r.latencyMs, 50);
  // The map counts from the score's first bar, not from the bar the take started at, so bar 2 lies
  // two bars of 2 s in.
  EXPECT_NEAR(r.map->secondsForBar(2), 4.0, 1e-9);
  EXPECT_EQ(s.state(), RecState::idle);
  EXPECT_EQ(source->stops, 1);
  EXPECT_EQ(rig.metronomeMutes.back(), false);
  EXPECT_EQ(ScoreRecordSession::captureHolders(), 0);
}

TEST(ScoreRecordSession, WithoutCountInRecordsAtOnceAndTheZeroComesAMomentLater) {
  Rig rig;
  auto source = std::make_shared<NotingSource>(rig.time);
  ScoreRecordSession s(rig.options(source, 0));
  rig.time.advanceTo(0.5);
  s.start(0, [](bool) {});
  rig.answerMic(true);
  EXPECT_EQ(s.state(), RecState::recording);
  EXPECT_TRUE(rig.clicks.empty());
  ASSERT_EQ(source->starts.size(), 1u);
  // Without clicks the zero comes 0.3 s after the microphone, 0.5 + 0.3, and the session already
  // counts as recording during that wait.
  EXPECT_NEAR(source->starts[0].first, 0.8, 1e-9);
}

TEST(ScoreRecordSession, AStopOrCancelDuringTheCountInSilencesEverythingAndHandsTheCaptureBack) {
  for (const bool cancel : {false, true}) {
    Rig rig;
    auto source = std::make_shared<NotingSource>(rig.time);
    ScoreRecordSession s(rig.options(source, 1));
    s.start(0, [](bool) {});
    rig.answerMic(true);
    rig.time.advanceTo(1.0);
    if (cancel) {
      auto capture = std::make_shared<std::optional<recording::TakeCapture>>();
      s.cancel([capture](std::optional<recording::TakeCapture> c) { *capture = c; });
      ASSERT_TRUE(capture->has_value());
    } else {
      auto result = std::make_shared<std::optional<ScoreTakeResult>>();
      s.stop([result](std::optional<ScoreTakeResult> r) { *result = std::move(r); });
      ASSERT_TRUE(result->has_value());
      // The file is 0.98 s long, while the music would have begun 2.38 s into it. A stop gives a
      // result even so, and the caller has to look at this duration to see that there is no music.
      EXPECT_LE((*result)->musicalDurationSec, 0);  // nothing of the music was played
    }
    EXPECT_EQ(s.state(), RecState::idle) << cancel;
    EXPECT_EQ(rig.clickCancels, 1) << cancel;
    EXPECT_EQ(source->stops, 1) << cancel;
    EXPECT_EQ(rig.metronomeMutes, (std::vector<bool>{true, false})) << cancel;
    // The count-in's zero timer is gone with it.
    rig.progress.clear();
    // The clock goes from 1.0 to 4.0, past the zero at 2.35, so a timer left running would have
    // reported progress.
    rig.time.advance(3000);
    EXPECT_TRUE(rig.progress.empty()) << cancel;
  }
}

TEST(ScoreRecordSession, AMicrophoneThatDoesNotAnswerFailsTheTakeAndIsReleasedWhenItComesLate) {
  Rig rig;
  auto source = std::make_shared<NotingSource>(rig.time);
  SessionOptions o = rig.options(source, 1);
  o.micWaitMs = 12000;
  // A wait that runs out is micNoAnswer even while the permission is at "prompt"; a start that
  // fails outright in that state gives micDenied.
  rig.permission = QStringLiteral("prompt");
  ScoreRecordSession s(std::move(o));
  auto started = std::make_shared<std::optional<bool>>();
  s.start(0, [started](bool ok) { *started = ok; });
  rig.time.advance(11999);
  EXPECT_FALSE(started->has_value());
  rig.time.advance(1);
  EXPECT_EQ(*started, std::optional<bool>(false));
  EXPECT_EQ(rig.errors, (std::vector<QString>{QStringLiteral("micNoAnswer")}));
  EXPECT_EQ(s.state(), RecState::idle);
  rig.answerMic(true);  // the microphone comes up after all
  // The take has already failed, so the late capture belongs to nobody: it is stopped, its file is
  // discarded and the source is not started.
  EXPECT_EQ(rig.recorderStops, 1);
  EXPECT_EQ(rig.discarded.size(), 1u);
  EXPECT_TRUE(source->starts.empty());
}

TEST(ScoreRecordSession, WorksOutWhyTheMicrophoneFailed) {
  struct Case {
    const char* failure;
    const char* permission;
    const char* reason;
  };
  // The recorder's own failure decides first: "no-input" gives micUnavailable although the
  // permission is "denied". With an empty failure the permission decides, and "unknown" ends in
  // the plain "mic".
  const Case cases[] = {
      {"denied", "granted", "micDenied"},      {"undetermined", "granted", "micNoAnswer"},
      {"no-input", "denied", "micUnavailable"}, {"busy", "granted", "engine"},
      {"verify-fail", "granted", "engine"},     {"", "denied", "micDenied"},
      {"", "granted", "micUnavailable"},        {"", "prompt", "micDenied"},
      {"", "unknown", "mic"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.startFailure = QString::fromUtf8(c.failure);
    rig.permission = QString::fromUtf8(c.permission);
    ScoreRecordSession s(rig.options(std::make_shared<NotingSource>(rig.time), 1));
    s.start(0, [](bool) {});
    rig.answerMic(false);
    EXPECT_EQ(rig.errors, (std::vector<QString>{QString::fromUtf8(c.reason)})) << c.failure << "/" << c.permission;
  }
}

TEST(ScoreRecordSession, ASourceThatCannotPlayFailsWithoutStartingTheMicrophone) {
  Rig rig;
  // The false makes prepare refuse. The source is asked before the microphone, so a refusal leaves
  // no request behind that would have to be released.
  ScoreRecordSession s(rig.options(std::make_shared<NotingSource>(rig.time, false), 1));
  EXPECT_EQ(startNow(s), std::optional<bool>(false));
  EXPECT_EQ(rig.errors, (std::vector<QString>{QStringLiteral("source")}));
  EXPECT_TRUE(rig.micStarts.empty());
  EXPECT_EQ(s.state(), RecState::idle);
}

TEST(ScoreRecordSession, ACancelWhileTheMicrophoneComesUpLeavesNoCaptureRunning) {
  Rig rig;
  auto source = std::make_shared<NotingSource>(rig.time);
  ScoreRecordSession s(rig.options(source, 1));
  auto started = std::make_shared<std::optional<bool>>();
  s.start(0, [started](bool ok) { *started = ok; });
  // There is no capture to stop yet. The session has to remember the cancel, so that the capture
  // is stopped and its file discarded once the microphone comes up.
  s.cancel([](std::optional<recording::TakeCapture>) {});
  rig.answerMic(true);
  EXPECT_EQ(*started, std::optional<bool>(false));
  EXPECT_TRUE(rig.errors.empty());  // silently
  EXPECT_EQ(rig.recorderStops, 1);
  EXPECT_EQ(rig.discarded.size(), 1u);
  EXPECT_TRUE(rig.clicks.empty());
  EXPECT_EQ(ScoreRecordSession::captureHolders(), 0);
}

TEST(ScoreRecordSession, SessionsStartingTogetherShareOneMicrophoneStart) {
  Rig rig;
  ScoreRecordSession a(rig.options(std::make_shared<NotingSource>(rig.time), 0));
  ScoreRecordSession b(rig.options(std::make_shared<NotingSource>(rig.time), 0));
  a.start(0, [](bool) {});
  b.start(0, [](bool) {});
  EXPECT_EQ(rig.micStarts.size(), 1u);  // b waits for a's start
  rig.answerMic(true);
  EXPECT_EQ(a.state(), RecState::recording);
  EXPECT_EQ(b.state(), RecState::recording);
  EXPECT_EQ(ScoreRecordSession::captureHolders(), 2);
  a.dispose();
  b.dispose();
  EXPECT_EQ(ScoreRecordSession::captureHolders(), 0);
}

TEST(ClickSource, MapsTheMeasuresAtTheSessionTempoInTheFirstWrittenMeter) {
  std::vector<charts::ChartMeasure> measures(4);
  measures[0].timeSig = QStringLiteral("6/8");
  ClickSource click(measures, [] { return 1.0; });
  const charts::TimelineMap map = click.timelineMap(120);
  EXPECT_NEAR(map.secondsForBar(1), 1.5, 1e-9);  // a 6/8 bar is 3 quarters
  // Bars of 1.5 s put the fourth at 4.5 to 6.0 s, so 4.6 falls in bar 3. Its measure has no meter
  // written and takes the first one's.
  EXPECT_EQ(map.barAtSeconds(4.6), 3);
}

TEST(SynthSource, LaysTheScoreBarsEndToEndWithoutLooping) {
  SynthSourceBridge bridge;
  // Lengths in quarter notes: the first two bars make 7, so bar 2 begins at 7 * 60 / 90, about
  // 4.67 s.
  bridge.barLengthsQ = {4, 3, 4};
  bridge.bpm = 90;
  std::vector<std::pair<double, int>> played;
  bridge.playAt = [&](double at, int bar) { played.emplace_back(at, bar); };
  SynthSource synth(bridge, [] { return 0.0; });
  const charts::TimelineMap map = synth.timelineMap(0);  // no tempo given: the score's
  EXPECT_NEAR(map.secondsForBar(2), 7 * 60.0 / 90, 1e-9);
  // The three bars end after 11 quarters, about 7.33 s. Beyond that there is no bar, where a
  // looping map would come round to one again.
  EXPECT_EQ(map.barAtSeconds(100), -1);
  synth.start(5.5, 2);
  EXPECT_EQ(played, (std::vector<std::pair<double, int>>{{5.5, 2}}));
}
