/*
 * Checks ScoreRecording, which records takes over a score and lists them, against a test database,
 * a stepped recorder and a player that notes offsets. HookRig installs these as shared
 * dependencies, which a hook finds without being handed them; tests change single ones through
 * scoreRecordingDeps. A take goes from start through the count-in to a stop, a cancel or the
 * hook's destruction, and settle then runs the queued events before rows, discarded files and
 * lists are read. The last tests place takes against the score's bars and find a common start
 * time.
 */
#include "scoretakes/score_recording.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "db_testing/test_database.h"
#include "webview/key_value_store.h"
#include "stepped_time.h"
#include "test_support/qt_app.h"

using namespace tq;
using namespace tq::scoretakes;
using tq::scoretakes::testing::SteppedTime;

namespace {

// The program around a hook: a real database, a recorder that records on a stepped clock, and
// nothing that sounds.
struct HookRig {
  db::testing::TestDatabase db{"score-recording"};
  SteppedTime time;
  std::vector<QString> discarded;
  std::vector<recording::SavedTake> announced;
  std::vector<std::pair<QString, QString>> alerts;
  std::vector<Json> recoveries;
  std::optional<double> startedAt;
  int takeNumber = 0;
  int countIn = 1;

  HookRig() {
    (void)test_support::qtApp();
    ScoreRecordingDeps d;
    d.repository = db.repo.get();
    d.recorderPort = [this](const Json& recovery) {
      recoveries.push_back(recovery);
      return tq::scoretakes::testing::steppedRecorder(
          time,
          [this](std::function<void(bool)> done) {
            // The microphone answers inside the call, so a hook is counting in as soon as start
            // returns. At 120 in 4/4 with one bar of count-in, its zero comes 0.35 + 4 * 0.5 =
            // 2.35 s later.
            startedAt = time.sec();
            done(true);
          },
          [this](std::function<void(std::optional<recording::TakeCapture>)> done) {
            if (!startedAt) return done(std::nullopt);
            recording::TakeCapture c;
            c.uri = QStringLiteral("opfs://Documents/recordings/take-%1.webm").arg(++takeNumber);
            c.startPath = QStringLiteral("recordings/take-%1.wav").arg(takeNumber);
            c.durationSec = time.sec() - *startedAt;
            startedAt.reset();
            done(c);
          },
          [this](const recording::TakeCapture& c) { discarded.push_back(c.uri); });
    };
    d.audioNow = [this] { return time.sec(); };
    d.services.makeTimer = [this] { return time.make(); };
    d.services.log = [](const QString&) {};
    d.countInSetting = [this] { return countIn; };
    d.setCountInSetting = [this](int n) { countIn = n; };
    d.alert = [this](const QString& t, const QString& m) { alerts.emplace_back(t, m); };
    d.announceSavedTake = [this](const recording::SavedTake& t) { announced.push_back(t); };
    d.currentSong = [] { return std::optional<std::string>("piece-1"); };
    d.fmtDateTime = [](std::int64_t) { return QStringLiteral("Mar 5, 2026, 09:07"); };
    d.nowMs = [] { return std::int64_t{1'772'700'000'000}; };
    installScoreRecordingDeps(std::move(d));
  }
  // The installed callbacks hold this rig's address and the repository's, so they are removed
  // before the members go. A hook has to be destroyed before its rig.
  ~HookRig() { installScoreRecordingDeps({}); }

  std::unique_ptr<ScoreRecording> hook() {
    auto h = std::make_unique<ScoreRecording>();
    h->setTitle(QStringLiteral("Blue Bossa"));
    h->setScoreId(QStringLiteral("score-9"));
    h->setUri(QStringLiteral("opfs://Documents/scores/blue-bossa.gp"));
    // Eight bars; an empty entry carries on the meter before it.
    h->setTimeSigs({QStringLiteral("4/4"), QString(), QString(), QString(), QString(), QString(), QString(), QString()});
    h->setBpm(120);
    h->setMeter(4, 4);
    return h;
  }
  void settle() { QCoreApplication::processEvents(); }
  long long rows() {
    return db.database->getFirstSync("SELECT COUNT(*) AS n FROM recordings WHERE deleted_at IS NULL", {})->value("n", 0LL);
  }
  void addScoreTake(const char* name) {
    db::NewRecording r;
    r.takeName = QString::fromLatin1(name);
    r.filePath = QStringLiteral("opfs://Documents/recordings/old.webm");
    r.durationSec = 10;
    r.origin = "score";
    r.takeKind = "overdub";
    // The kind, score id and uri match what hook() sets up, which puts the row in that hook's
    // takes list.
    r.scoreId = "score-9";
    r.scoreUri = QStringLiteral("opfs://Documents/scores/blue-bossa.gp");
    (void)db.repo->logRecording(r);
  }
};

}  // namespace

TEST(ScoreRecording, AStopOrCancelDuringTheCountInKeepsNoRowAndNoFile) {
  for (const bool cancel : {false, true}) {
    HookRig rig;
    auto h = rig.hook();
    h->start();
    ASSERT_EQ(h->state(), RecState::countIn) << cancel;
    rig.time.advance(800);  // still counting in (the zero is 2.35 s away)
    // Both ways must end alike. The recorder hands a capture back on a stop too, but no music was
    // played yet, so it is discarded instead of saved.
    if (cancel) h->cancel();
    else h->stop();
    rig.settle();
    EXPECT_EQ(h->state(), RecState::idle) << cancel;
    EXPECT_EQ(rig.rows(), 0) << cancel;
    // The file and its side files go at once, so the next start's recovery finds nothing.
    EXPECT_EQ(rig.discarded, (std::vector<QString>{QStringLiteral("opfs://Documents/recordings/take-1.webm")})) << cancel;
    EXPECT_TRUE(rig.announced.empty()) << cancel;
    // A new take starts cleanly after it.
    h->start();
    EXPECT_EQ(h->state(), RecState::countIn) << cancel;
    h->cancel();
    rig.settle();
  }
}

// The side file is written before the first sample: what it gets then is all a kill leaves.
TEST(ScoreRecording, TheRecoveryContextNamesTheScoreAndStartBarFromTheStart) {
  struct Case {
    const char* mode;
    Json scoreId, scoreUri;
  };
  // "wired" makes an overdub, whose context carries the score's id and uri; "speaker" makes a
  // single take with both null. The start bar and the count-in are kept either way.
  for (const Case& c : {Case{"wired", "score-9", "opfs://Documents/scores/blue-bossa.gp"}, Case{"speaker", Json(), Json()}}) {
    HookRig rig;
    auto h = rig.hook();
    h->setRecMode(QString::fromLatin1(c.mode));
    h->setStartBar(4);
    h->start();
    ASSERT_EQ(rig.recoveries.size(), 1u) << c.mode;
    const Json& r = rig.recoveries.front();
    EXPECT_EQ(r.value("origin", ""), "score") << c.mode;
    EXPECT_EQ(r.value("takeKind", ""), std::string(c.mode) == "wired" ? "overdub" : "single") << c.mode;
    // With Json() as the default, a missing key and a null one compare alike.
    EXPECT_EQ(r.value("scoreId", Json()), c.scoreId) << c.mode;
    EXPECT_EQ(r.value("scoreUri", Json()), c.scoreUri) << c.mode;
    EXPECT_EQ(r.value("startMeasure", -1), 4) << c.mode;
    EXPECT_EQ(r.value("countInBars", -1), 1) << c.mode;
    h->cancel();
    rig.settle();
  }
}

TEST(ScoreRecording, AnOverdubIsNamedAfterTheScoreAndLaidUnderIt) {
  HookRig rig;
  // Three takes already belong to the score, so the new one is named and numbered 4.
  rig.addScoreTake("one");
  rig.addScoreTake("two");
  rig.addScoreTake("three");
  auto h = rig.hook();
  h->setFocused(true);
  ASSERT_EQ(h->takesList().size(), 3);
  h->setRecMode(QStringLiteral("wired"));
  h->setStartBar(2);
  EXPECT_EQ(h->takeKind(), QStringLiteral("overdub"));
  h->start();
  rig.time.advance(2350 + 3100);  // the count-in, then a bar and a half from bar 3 (0-based 2)
  EXPECT_EQ(h->state(), RecState::recording);
  // 3.1 s after the zero is one bar of 2 s and about half of the next: 2 + 1 = 3, counted from 0.
  // The status text counts from 1 and says Bar 4.
  EXPECT_EQ(h->progressMap().value("bar").toInt(), 3);
  EXPECT_EQ(h->statusText(), QStringLiteral("0:03 \u00b7 Bar 4"));
  h->stop();
  rig.settle();
  const auto row = rig.db.database->getFirstSync(
      "SELECT take_name, take_kind, origin, score_id, score_uri, start_measure, count_in_bars, take_start_sec, bpm, "
      "with_click, source_type FROM recordings ORDER BY recorded_at DESC, rowid DESC LIMIT 1",
      {});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["take_name"], "Blue Bossa \u2014 take 4");
  EXPECT_EQ((*row)["take_kind"], "overdub");
  EXPECT_EQ((*row)["origin"], "score");
  EXPECT_EQ((*row)["score_id"], "score-9");
  EXPECT_EQ((*row)["score_uri"], "opfs://Documents/scores/blue-bossa.gp");
  EXPECT_EQ((*row)["start_measure"], 2);
  EXPECT_EQ((*row)["count_in_bars"], 1);
  EXPECT_NEAR((*row)["take_start_sec"].get<double>(), 2.35, 1e-9);  // the zero, 2.35 s into the file
  EXPECT_EQ((*row)["bpm"], 120);
  EXPECT_EQ((*row)["source_type"], "click");
  EXPECT_TRUE(rig.announced.empty());  // no card for an overdub
  ASSERT_EQ(h->takesList().size(), 4);
  EXPECT_EQ(h->activeTakeNumber(), 4);
  EXPECT_TRUE(h->takesList().front().toMap().value("active").toBool());
}

TEST(ScoreRecording, ASingleTakeIsAnnouncedAndNotLinkedToTheScore) {
  HookRig rig;
  auto h = rig.hook();
  h->setFocused(true);
  h->start();
  rig.time.advance(2350 + 3000);
  h->stop();
  rig.settle();
  ASSERT_EQ(rig.announced.size(), 1u);
  // A single take is named by the formatted date, not by the score's title as an overdub is.
  EXPECT_EQ(rig.announced[0].name, QStringLiteral("Mar 5, 2026, 09:07"));
  EXPECT_EQ(rig.announced[0].pieceId, std::optional(QStringLiteral("piece-1")));
  const auto row = rig.db.database->getFirstSync("SELECT take_kind, score_id, take_start_sec, piece_id FROM recordings", {});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["take_kind"], "single");
  // Without a score link the take has no place under the score either: its start offset stays null
  // and the list stays empty, although the hook is focused.
  EXPECT_TRUE((*row)["score_id"].is_null());
  EXPECT_TRUE((*row)["take_start_sec"].is_null());
  EXPECT_EQ((*row)["piece_id"], "piece-1");
  EXPECT_TRUE(h->takesList().isEmpty());
  EXPECT_EQ(rig.recoveries.front()["origin"], "score");
  EXPECT_EQ(rig.recoveries.front()["withClick"], true);
}

TEST(ScoreRecording, LeavingTheScreenDeletesATakeStillCountingInAndSavesOneRecording) {
  HookRig rig;
  {
    // The end of this block destroys the hook while its take is running, which is what leaving the
    // screen does.
    auto h = rig.hook();
    h->start();
    rig.time.advance(500);
  }
  rig.settle();
  EXPECT_EQ(rig.rows(), 0);
  EXPECT_EQ(rig.discarded.size(), 1u);
  {
    auto h = rig.hook();
    h->setRecMode(QStringLiteral("wired"));
    h->start();
    // This is 1.65 s past the zero at 2.35, so there is music to keep; the 0.5 s above ended
    // inside the count-in.
    rig.time.advance(4000);
  }
  // The hook is gone by now, so work it left in the queue must not reach back into it.
  rig.settle();
  EXPECT_EQ(rig.rows(), 1);  // saved without its score link
  const auto row = rig.db.database->getFirstSync("SELECT take_kind, score_id FROM recordings", {});
  EXPECT_EQ((*row)["take_kind"], "overdub");
  // The kind stays "overdub" although the link is missing, so code reading the table can't count
  // on a score id in an overdub row.
  EXPECT_TRUE((*row)["score_id"].is_null());
}

TEST(ScoreRecording, ATwoBarCountInSettingIsSetBackToOneOnceAfterTheOldSeeding) {
  struct Case {
    std::optional<QString> seeded;
    int before, after;
  };
  // The setting changes just where the key is "1" and the count is 2. A 0 stays although the key
  // is "1", and a 2 stays when the key is absent or "0".
  const Case cases[] = {{QStringLiteral("1"), 2, 1}, {QStringLiteral("1"), 0, 0}, {std::nullopt, 2, 2}, {QStringLiteral("0"), 2, 2}};
  for (const Case& c : cases) {
    HookRig rig;
    auto storage = webview::KeyValueStore::open(rig.db.dir / "kv.json");
    ASSERT_TRUE(storage.ok());
    // Has to be in place before the hook is made, because the setting is put back while hook()
    // builds one.
    scoreRecordingDeps().storage = storage->get();
    if (c.seeded) (void)(*storage)->set(QString::fromLatin1(COUNTIN_SEEDED_KEY), *c.seeded);
    rig.countIn = c.before;
    auto h = rig.hook();
    EXPECT_EQ(rig.countIn, c.after) << c.before;
    auto again = rig.hook();  // once only: the key is gone
    // A "1" is removed even in the case that left the count at 0, while a "0" stays stored.
    EXPECT_EQ((*storage)->get(QString::fromLatin1(COUNTIN_SEEDED_KEY)).has_value(), c.seeded && *c.seeded != "1");
    // The store dies at the end of the round, ahead of the rig, so the raw pointer to it is taken
    // out first.
    scoreRecordingDeps().storage = nullptr;
  }
}

namespace {

// A player that loads at once and keeps the offsets it is given.
class OffsetsPort final : public TakePlayerPort {
 public:
  bool available() const override { return true; }
  void load(const std::vector<QString>&, std::function<void(double)> done) override {
    ++loads;
    // Answers inside the call with a length of 10 s, so the takes count as loaded as soon as the
    // hook has been given focus.
    done(10);
  }
  void setOffset(int index, double sec) override { offsets[index] = sec; }
  std::optional<bool> setOffsetChecked(int index, double sec) override {
    offsets[index] = sec;
    return true;
  }
  void setGain(int, double) override {}
  void setBusGain(double) override {}
  void play() override {}
  bool playAt(double, double) override { return true; }
  void pause() override {}
  void stop() override {}
  void seek(double) override {}
  void seekAt(double, double) override {}
  double renderedPositionSec() const override { return 0; }
  double startLeadSec() override { return lead; }
  std::function<void()> subscribe(std::function<void(const TakeTransport&)>) override { return [] {}; }
  void clear() override {}
  std::map<int, double> offsets;
  int loads = 0;
  double lead = 0;
};

// An overdub of ten seconds over the score "score-9" kept at `scoreUri`.
db::NewRecording overdubOf(const QString& scoreUri) {
  db::NewRecording r;
  r.takeName = QStringLiteral("take");
  r.filePath = QStringLiteral("opfs://Documents/recordings/take.webm");
  r.durationSec = 10;
  r.origin = "score";
  r.takeKind = "overdub";
  r.scoreId = "score-9";
  r.scoreUri = scoreUri;
  return r;
}

// The hook as the score screen sets it up for that take's score, at 4/4 and 120.
void focusOn(ScoreRecording& h, const db::NewRecording& take) {
  // Both optionals are read unchecked, so the take must carry a score id and a uri.
  h.setScoreId(QString::fromStdString(*take.scoreId));
  h.setUri(*take.scoreUri);
  h.setMeter(4, 4);
  h.setBpm(120);
  // Focus comes last, so the score, meter and tempo are known when the takes are listed.
  h.setFocused(true);
}

}  // namespace

TEST(ScoreRecording, ATakeListedBeforeTheBarsArriveIsPlacedAtItsBarOnceTheyDo) {
  HookRig rig;
  OffsetsPort port;
  scoreRecordingDeps().player = &port;
  db::NewRecording r = overdubOf(QStringLiteral("opfs://Documents/scores/chart.ireal.json"));
  r.startMeasure = 2;
  r.takeStartSec = 1.0;
  r.bpm = 120;
  (void)rig.db.repo->logRecording(r);
  // A screen may hand its uri and focus before its bars.
  ScoreRecording h;
  focusOn(h, r);
  // The list is loaded although no bars are known yet, so bar 2 has no proper time at this point.
  ASSERT_TRUE(h.takesLoaded());
  std::vector<charts::ChartMeasure> bars(8);
  bars[0].timeSig = QStringLiteral("4/4");
  // Bars that arrive after the focus make the hook load the takes again, which is the second of
  // the two loads counted below.
  h.setMeasures(bars);
  // Bar 3 begins 4 s in at 120: the take's music plays from there.
  ASSERT_EQ(h.mixTakes().size(), 1);
  EXPECT_DOUBLE_EQ(h.mixTakes()[0].toMap().value("originSec").toDouble(), 4.0);
  EXPECT_EQ(port.loads, 2);
  // The player gets the time of the bar, 4.0 and not 4.0 - 1.0: the second before the music in the
  // file is not subtracted from this offset.
  EXPECT_DOUBLE_EQ(port.offsets[0], 4.0);
  EXPECT_TRUE(h.takesLoaded());
  // The port dies before the rig does, so the installed pointer must not stay behind.
  scoreRecordingDeps().player = nullptr;
}

// A score and its takes start on one audio time: the score's own soonest, unless the takes' player
// needs longer (a deepened output queue), when both wait for it.
TEST(ScoreRecording, TheScoreAndItsTakesStartWhenTheTakesPlayerCanStart) {
  HookRig rig;
  OffsetsPort port;
  scoreRecordingDeps().player = &port;
  // The clock stands still at 10.0, so the expected times depend on the player's lead alone.
  scoreRecordingDeps().audioNow = [] { return 10.0; };
  db::NewRecording r = overdubOf(QStringLiteral("opfs://Documents/scores/song.gp5"));
  r.takeStartSec = 0;
  (void)rig.db.repo->logRecording(r);
  ScoreRecording none;  // a score without takes
  EXPECT_DOUBLE_EQ(none.takesStartTime(10.15), 10.15);
  ScoreRecording h;
  focusOn(h, r);
  ASSERT_TRUE(h.takesLoaded());
  // The later of the score's 10.15 and now + lead + 0.01 wins. A lead of 0.14 just meets 10.15,
  // and 0.27 moves the start to 10 + 0.27 + 0.01 = 10.28.
  const struct { double lead, at; } cases[] = {{0.06, 10.15}, {0.14, 10.15}, {0.27, 10.28}, {0.4, 10.41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    port.lead = c.lead;
    EXPECT_NEAR(h.takesStartTime(10.15), c.at, 1e-9);
  }
  scoreRecordingDeps().player = nullptr;
  scoreRecordingDeps().audioNow = nullptr;
}

// Where the takes start when the score starts from a bar, or from a point inside one (a pause).
TEST(ScoreRecording, MusicalSecondsOfABarAndAFractionIntoIt) {
  HookRig rig;
  auto h = rig.hook();
  // At 120 these bars last 2, 2, 1.5 and 2 s, so they begin at 0, 2, 4 and 5.5 s.
  h->setTimeSigs({QStringLiteral("4/4"), QString(), QStringLiteral("3/4"), QStringLiteral("4/4")});
  struct Case {
    int bar;
    double fraction, sec;
  } cases[] = {{0, 0, 0},     {0, 0.25, 0.5}, {1, 0, 2},   {2, 0, 4},    {2, 0.5, 4.75},
               {3, 1.0, 7.5}, {3, 2.0, 7.5},  {-1, 0, 0},  {9, 0.5, 0},  {1, -0.5, 2}};
  // Half of bar 2 is 4 + 0.75 = 4.75. The fraction is held between 0 and 1: 2.0 into bar 3 ends at
  // 7.5 just as 1.0 does, and -0.5 falls back to the start of bar 1. A bar outside the score gives
  // 0.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(h->musicalSecondsOfBar(c.bar, c.fraction), c.sec) << c.bar << " + " << c.fraction;
}
