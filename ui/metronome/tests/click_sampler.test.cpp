// The click sampler's session on the real transport store, a real database and app files in a
// folder of the test's own, with the recorder, decoder, cutter, player and prompt faked: what each
// path leaves on disk, in the click_samples table and in the metronome record.
#include "metronome/click_sampler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <QTemporaryDir>
#include <map>

#include "db_testing/test_database.h"
#include "fakes.h"
#include "foundation/app_files.h"
#include "metronome/transport.h"
#include "test_support/qt_app.h"
#include "webview/private_files.h"

namespace tq::metronome::test {
namespace {

// Writes to a log owned by the rig, so the calls stay readable after the session has dropped its
// player.
struct FakePlayer final : ShortSound {
  explicit FakePlayer(std::vector<std::string>* log) : log(log) {}
  void playFromStart() override { log->push_back("play 0"); }
  void playFrom(double at) override { log->push_back("play " + jsNumber(at)); }
  void pause() override { log->push_back("pause"); }
  std::vector<std::string>* log;
};

// The callbacks handed to the session capture this, so a rig must stay where it was built. The
// session is declared after the store, the files and the logs and is therefore destroyed before
// them; its destructor can still stop the recorder and delete a recording. By default the fakes
// answer within the call, so a test can check the result on the next line.
struct SamplerRig {
  QTemporaryDir dir;
  webview::PrivateFileSystem fs{dir.path().toStdString()};
  foundation::AppFiles files{&fs};
  FakeEngine engine;
  FakeClock clock;
  db::testing::TestDatabase data{"click-sampler"};
  std::unique_ptr<TransportStore> store = unsavedTransport(engine, clock);

  bool recorderStarts = true;
  bool recording = false;
  double elapsed = 0;
  // What stopping the recorder answers; left empty, the recorder has produced nothing.
  std::optional<RecordedClip> clip;
  // What the decode finds: the waveform, the duration, or a file beyond a click's limits.
  std::vector<double> wave;
  // The duration in seconds that measured() reports, with 0 when empty. Either this or a wave that
  // isn't empty makes the answer a decoded one.
  std::optional<double> peaks;
  bool refused = false;
  // Held: the decode answers only when the test says so, through the event loop as a worker's would.
  bool holdMeasure = false;
  std::unique_ptr<QPromise<ClickSourceAudio>> held;
  int measures = 0;
  bool trimWorks = true;
  std::vector<std::string> trims, playerLog, alerts;
  // The reply to the name prompt; empty stands for a cancelled prompt.
  std::optional<QString> answer;
  int prompts = 0;
  QString promptPrefill;
  // Sorted by delay and not by due time, as no time passes here: fireNext() takes the shortest
  // delay, and equal delays fire in the order they were added.
  std::multimap<int, std::pair<int, std::function<void()>>> timers;  // ms -> (id, fn)
  int nextTimer = 0;
  std::unique_ptr<ClickSamplerSession> session;
  int finished = 0;

  explicit SamplerRig(bool trimAvailable = true) {
    ClickSamplerDeps d;
    d.transport = store.get();
    d.repository = data.repo.get();
    d.files = &files;
    d.startRecorder = [this](std::function<void(bool)> done) {
      recording = recorderStarts;
      // A real file is written only when the start succeeds, so later checks that the take was
      // deleted have something to look for.
      if (recording) writeFile("opfs://Documents/recordings/take-1.wav", "RIFFtake");
      done(recorderStarts);
    };
    // Leaves the file on disk, so removing the recording is up to the session.
    d.stopRecorder = [this](std::function<void(std::optional<RecordedClip>)> done) {
      recording = false;
      done(clip);
    };
    d.recorderElapsedMs = [this] { return elapsed; };
    d.measure = [this](QString) -> QCoro::Task<ClickSourceAudio> {
      ++measures;
      // Without holdMeasure the coroutine ends without suspending, so importFile() and
      // stopRecording() have their answer before they return.
      if (!holdMeasure) co_return measured();
      held = std::make_unique<QPromise<ClickSourceAudio>>();
      held->start();
      co_return co_await held->future();
    };
    d.trimAvailable = trimAvailable;
    d.trim = [this](const QString& uri, double a, double b, std::function<void(std::optional<QString>)> done) {
      // Logged before the failure check, so an attempt that fails is counted too.
      trims.push_back(uri.toStdString() + " " + jsNumber(a) + " " + jsNumber(b));
      if (!trimWorks) return done(std::nullopt);
      writeFile("opfs://Caches/cut.wav", "RIFFcut");
      done(QStringLiteral("opfs://Caches/cut.wav"));
    };
    d.makePlayer = [this](const std::string&, double) { return std::make_unique<FakePlayer>(&playerLog); };
    d.alert = [this](const QString& m) { alerts.push_back(m.toStdString()); };
    d.promptName = [this](const QString&, const QString& prefill, std::function<void(std::optional<QString>)> done) {
      ++prompts;
      promptPrefill = prefill;
      done(answer);
    };
    d.after = [this](int ms, std::function<void()> fn) -> std::function<void()> {
      const int id = ++nextTimer;
      timers.emplace(ms, std::make_pair(id, std::move(fn)));
      // The cancel function looks its timer up by id instead of keeping an iterator, because
      // fireNext() may have erased the entry already; cancelling a fired timer then does nothing.
      return [this, id] {
        for (auto it = timers.begin(); it != timers.end(); ++it)
          if (it->second.first == id) {
            timers.erase(it);
            return;
          }
      };
    };
    // A fixed time makes the stored name predictable: click-1700000000123 plus the extension.
    d.nowMs = [] { return std::int64_t{1'700'000'000'123}; };
    session = std::make_unique<ClickSamplerSession>(std::move(d));
    QObject::connect(session.get(), &ClickSamplerSession::finished, [this] { ++finished; });
  }
  // Gives one of three answers. Refused wins over everything and carries no wave or duration; a
  // wave or a duration makes it decoded; with neither, the kind keeps its default, which is the
  // undecodable case.
  ClickSourceAudio measured() const {
    ClickSourceAudio a;
    if (refused) a.kind = ClickSourceAudio::Kind::refused;
    else if (!wave.empty() || peaks) a.kind = ClickSourceAudio::Kind::decoded;
    if (a.kind == ClickSourceAudio::Kind::refused) return a;
    a.wave = wave;
    a.durationSec = peaks.value_or(0);
    return a;
  }
  void answerMeasure() {
    // A failed assertion here only leaves this helper; the calling test goes on.
    ASSERT_TRUE(held);
    held->addResult(measured());
    held->finish();
    // Several rounds, since resuming the waiting coroutines may post further events that a single
    // pass would not reach.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  void writeFile(const QString& uri, const QByteArray& bytes) { ASSERT_TRUE(files.writeAsBytes(uri, bytes).ok()); }
  bool exists(const QString& uri) const { return files.getInfo(uri).exists; }
  // Fires the earliest pending timer.
  bool fireNext() {
    if (timers.empty()) return false;
    // Taken out and erased before it is called, because the callback may schedule or cancel timers
    // and so change the map.
    auto fn = std::move(timers.begin()->second.second);
    timers.erase(timers.begin());
    fn();
    return true;
  }
  // Returns a plain local path, as a file dialog would, not an app file address. The file is
  // closed on return, which flushes the bytes before the import reads them.
  QString pickedFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  ClickSamplerSession& s() { return *session; }
};

// A full peak with a quieter bar after it, so the automatic selection has a clear start and a
// short tail. The bar after the hit is written too, so bar must be below SAMPLE_BARS - 1.
std::vector<double> hitAt(int bar) {
  std::vector<double> w(SAMPLE_BARS, 0.0);
  w[static_cast<std::size_t>(bar)] = 1;
  w[static_cast<std::size_t>(bar) + 1] = 0.4;
  return w;
}

TEST(ClickSampler, ARecordingThatReachesTenSecondsIsTrimmedSavedAndBecomesTheClick) {
  SamplerRig rig;
  // The metronome has to be running for record() to take the path that silences it and waits.
  rig.store->startMetronome();
  rig.clip = RecordedClip{QStringLiteral("opfs://Documents/recordings/take-1.wav"), 2.8};
  rig.wave = hitAt(60);
  rig.s().record();
  EXPECT_FALSE(rig.store->isMetronomeRunning());
  EXPECT_EQ(rig.s().step(), "pick") << "the recorder waits for the metronome to fall silent";
  ASSERT_EQ(rig.timers.begin()->first, 180);
  rig.fireNext();
  EXPECT_EQ(rig.s().step(), "rec");
  // Just under the ten-second limit: the check must keep recording and schedule itself again, or
  // the next fireNext() would find no timer.
  rig.elapsed = 9900;
  rig.fireNext();
  EXPECT_EQ(rig.s().step(), "rec");
  rig.elapsed = 10000;
  rig.fireNext();
  ASSERT_EQ(rig.s().step(), "trim") << "stops by itself";
  EXPECT_EQ(rig.s().sourceName(), "Recorded click");
  // The decode gives no duration here, so the clip's 2.8 s sets the scale: 140 bars of 0.02 s. Bar
  // 60 begins at 60 * 0.02 = 1.2 s, and a lead-in of 0.015 s puts the start at 1.185 s.
  EXPECT_NEAR(rig.s().selection().start, 1.2 - 0.015, 1e-9);
  // Bars 60 and 61 hold the hit, so it ends where bar 62 begins, at 1.24 s; a tail of 0.06 s gives
  // 1.3 s.
  EXPECT_NEAR(rig.s().selection().end, 62 * 0.02 + 0.06, 1e-9);

  // With the prompt cancelled the save still goes through, under the name that was offered.
  rig.s().save();  // the prompt is cancelled
  ASSERT_EQ(rig.trims.size(), 1u);
  EXPECT_EQ(rig.trims[0], "opfs://Documents/recordings/take-1.wav " + jsNumber(rig.s().selection().start) + " " +
                             jsNumber(rig.s().selection().end));
  const QString path = QStringLiteral("opfs://Documents/clicks/click-1700000000123.wav");
  EXPECT_EQ(rig.files.readAsBytes(path).value(), "RIFFcut");
  EXPECT_FALSE(rig.exists("opfs://Caches/cut.wav")) << "the cut's temporary file is released";
  EXPECT_FALSE(rig.exists("opfs://Documents/recordings/take-1.wav")) << "the recording is deleted once copied";
  EXPECT_EQ(rig.promptPrefill, "Recorded click");
  const db::Row row = rig.data.row("SELECT * FROM click_samples");
  EXPECT_EQ(row["name"], "Recorded click");
  EXPECT_EQ(row["file_name"], "click-1700000000123.wav");
  EXPECT_EQ(row["file_path"], path.toStdString());
  const rhythm::MetronomeConfig& m = rig.store->metronome();
  EXPECT_EQ(m.soundId, "custom");
  // The same path as in the table row, so the metronome plays the stored copy and not the
  // recording that was just deleted.
  EXPECT_EQ(m.customSoundPath, path.toStdString());
  EXPECT_EQ(m.customSoundName, "Recorded click");
  EXPECT_EQ(rig.finished, 1);
  // Destroying a session that has already finished must not raise an alert either.
  rig.session.reset();
  EXPECT_TRUE(rig.alerts.empty());
}

TEST(ClickSampler, ImportsKeepTheirShortExtensionOnlyWhenTheFileIsNotCut) {
  struct Case {
    const char* picked;
    bool trimAvailable;
    std::optional<double> duration;
    const char* stored;
    bool cut;
  };
  // A cut file is stored as .wav whatever was picked, since the cutter writes that format. An
  // uncut one keeps its extension in lower case, so hit.MP3 becomes .mp3, while the six characters
  // of aiff2x are too many and give way to .wav.
  const Case cases[] = {
      {"hit.MP3", true, 1.5, "click-1700000000123.wav", true},
      {"hit.MP3", false, 1.5, "click-1700000000123.mp3", false},
      {"take.aiff2x", false, 1.5, "click-1700000000123.wav", false},
      // Undecodable: no waveform and no duration, so the whole file is kept under its own extension.
      {"odd.ogg", true, std::nullopt, "click-1700000000123.ogg", false},
  };
  for (const Case& c : cases) {
    SamplerRig rig(c.trimAvailable);
    rig.peaks = c.duration;
    // For the undecodable case both the wave and the duration stay empty, which makes measured()
    // leave the kind at its default.
    rig.wave = c.duration ? hitAt(10) : std::vector<double>{};
    // The spaces around the name are there to be trimmed: the row must hold "Snap".
    rig.answer = QStringLiteral("  Snap  ");
    rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile(c.picked, "ID3sound")));
    ASSERT_EQ(rig.s().step(), "trim") << c.picked;
    EXPECT_EQ(rig.s().sourceName(), c.picked);
    EXPECT_FALSE(rig.s().sourceIsRecording());
    EXPECT_EQ(rig.s().duration(), c.duration.value_or(0)) << c.picked;
    // Trimming needs both a cutter and a known duration; without either one the file is kept
    // whole.
    EXPECT_EQ(rig.s().showsTrim(), c.trimAvailable && c.duration) << c.picked;
    rig.s().save();
    EXPECT_EQ(rig.trims.size(), c.cut ? 1u : 0u) << c.picked;
    const db::Row row = rig.data.row("SELECT * FROM click_samples");
    EXPECT_EQ(row["file_name"], c.stored) << c.picked;
    EXPECT_EQ(row["name"], "Snap");
    EXPECT_EQ(rig.promptPrefill, c.picked) << "the display name is offered";
    const auto bytes = rig.files.readAsBytes(QStringLiteral("opfs://Documents/clicks/") + c.stored);
    ASSERT_TRUE(bytes.ok()) << c.picked;
    // The bytes tell which file was stored: "RIFFcut" comes only from the fake cutter, "ID3sound"
    // only from the picked file.
    EXPECT_EQ(*bytes, c.cut ? "RIFFcut" : "ID3sound") << c.picked;
  }
}

// Each block has a rig of its own, so alerts and steps from one failure can't hide those of
// another.
TEST(ClickSampler, FailuresAlertAndLeaveAStepToGoOnFrom) {
  {
    SamplerRig rig;
    rig.recorderStarts = false;
    rig.s().record();
    EXPECT_EQ(rig.s().step(), "pick");
    EXPECT_EQ(rig.alerts, (std::vector<std::string>{"Could not start recording \u2014 check the microphone permission."}));
  }
  {
    SamplerRig rig;
    rig.s().importFile(QUrl::fromLocalFile(rig.dir.filePath("missing.wav")));
    EXPECT_EQ(rig.s().step(), "pick");
    EXPECT_EQ(rig.alerts, (std::vector<std::string>{"Could not import this file."}));
    // Busy has to be cleared on failure too, because an import is ignored while another is under
    // way.
    EXPECT_FALSE(rig.s().busy());
  }
  {
    SamplerRig rig;
    rig.peaks = 1;
    rig.wave = hitAt(0);
    rig.trimWorks = false;
    rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("a.wav", "RIFF")));
    rig.s().save();
    EXPECT_EQ(rig.s().step(), "trim");
    EXPECT_FALSE(rig.s().busy());
    EXPECT_EQ(rig.alerts, (std::vector<std::string>{"Could not save the sample."}));
    // The cut comes before the row, so a failed cut leaves the table empty and the session on the
    // trim step, where the save can be tried again.
    EXPECT_EQ(rig.data.row("SELECT COUNT(*) AS n FROM click_samples")["n"], 0);
    EXPECT_EQ(rig.finished, 0);
  }
  {
    // The recorder produced nothing: back to the start, no alert.
    SamplerRig rig;
    // rig.clip is left empty, so stopping answers with no recording at all.
    rig.s().record();
    rig.s().stopRecording();
    EXPECT_EQ(rig.s().step(), "pick");
    EXPECT_TRUE(rig.alerts.empty());
  }
}

TEST(ClickSampler, ARowThatCannotBeWrittenKeepsTheSavedClickChosen) {
  SamplerRig rig;
  // The trigger makes every insert into the table fail, while the files and the metronome record
  // still work.
  rig.data.database->execSync(
      "CREATE TRIGGER refuse_clicks BEFORE INSERT ON click_samples BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  rig.clip = RecordedClip{QStringLiteral("opfs://Documents/recordings/take-1.wav"), 1.2};
  rig.wave = hitAt(20);
  rig.answer = QStringLiteral("Snap");
  rig.s().record();
  rig.s().stopRecording();
  ASSERT_EQ(rig.s().step(), "trim");
  rig.s().save();
  const QString path = QStringLiteral("opfs://Documents/clicks/click-1700000000123.wav");
  EXPECT_EQ(rig.files.readAsBytes(path).value(), "RIFFcut") << "the file is kept";
  EXPECT_EQ(rig.data.row("SELECT COUNT(*) AS n FROM click_samples")["n"], 0);
  const rhythm::MetronomeConfig& m = rig.store->metronome();
  EXPECT_EQ(m.soundId, "custom");
  EXPECT_EQ(m.customSoundPath, path.toStdString());
  EXPECT_EQ(m.customSoundName, "Snap");
  // The missing row doesn't hold the session back: it finishes as after a full save, with the
  // click in use and the recording deleted.
  EXPECT_EQ(rig.finished, 1);
  EXPECT_FALSE(rig.s().busy());
  EXPECT_FALSE(rig.exists("opfs://Documents/recordings/take-1.wav"));
}

TEST(ClickSampler, LeavingOrStartingOverLeavesNoRecordingBehind) {
  const QString take = QStringLiteral("opfs://Documents/recordings/take-1.wav");
  {
    SamplerRig rig;
    rig.clip = RecordedClip{take, 1};
    rig.s().record();
    ASSERT_EQ(rig.s().step(), "rec");
    // The destructor has to stop the recorder, learn from its answer where the take is, and delete
    // it. The rig's s() must not be called after this.
    rig.session.reset();  // the screen is left mid-recording
    EXPECT_FALSE(rig.recording);
    EXPECT_FALSE(rig.exists(take));
  }
  {
    SamplerRig rig;
    rig.clip = RecordedClip{take, 1};
    rig.s().record();
    rig.s().stopRecording();
    // Neither a wave nor a duration was set, so the decode finds nothing, yet a recording still
    // reaches the trim step.
    ASSERT_EQ(rig.s().step(), "trim");
    // The take must still be there on the trim step, as saving reads from it; only starting over,
    // leaving or saving removes it.
    EXPECT_TRUE(rig.exists(take));
    rig.s().startOver();
    EXPECT_EQ(rig.s().step(), "pick");
    EXPECT_FALSE(rig.exists(take));
    EXPECT_EQ(rig.s().sourceName(), "");
  }
  {
    SamplerRig rig;
    rig.clip = RecordedClip{take, 1};
    rig.s().record();
    rig.s().stopRecording();
    rig.session.reset();  // left on the trim step
    EXPECT_FALSE(rig.exists(take));
  }
}

TEST(ClickSampler, PreviewPlaysTheSelectionOnceAndAnyChangeStopsIt) {
  SamplerRig rig;
  rig.peaks = 2;
  rig.wave = hitAt(35);  // 0.5 s into 2 s
  rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("a.wav", "RIFF")));
  const TrimSelection sel = rig.s().selection();
  rig.s().preview();
  EXPECT_TRUE(rig.s().playing());
  EXPECT_EQ(rig.playerLog, (std::vector<std::string>{"play " + jsNumber(sel.start)}));
  // Exactly one timer is pending: the one that ends the preview.
  ASSERT_EQ(rig.timers.size(), 1u);
  EXPECT_EQ(rig.timers.begin()->first, previewStopMs(sel));
  rig.s().preview();  // a second press stops the first
  EXPECT_FALSE(rig.s().playing());
  // The stop must cancel its timer as well; a leftover one could cut a later preview short.
  EXPECT_TRUE(rig.timers.empty());
  rig.s().preview();
  rig.fireNext();
  EXPECT_FALSE(rig.s().playing()) << "stops by itself after the selection";
  rig.s().preview();
  // The press alone is enough, with no move after it: the selection it changes is the one being
  // played.
  rig.s().pressTrim(0, 200);  // moving a handle stops it
  EXPECT_FALSE(rig.s().playing());
  rig.s().releaseTrim();
  EXPECT_EQ(rig.playerLog.back(), "pause");
}

TEST(ClickSampler, HandlesFollowTheTouchWithinTheirLimits) {
  SamplerRig rig;
  rig.peaks = 4;
  rig.wave = hitAt(35);  // 1 s into 4 s
  rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("a.wav", "RIFF")));
  // A 400-pixel box: 100 pixels a second. The press nearer the start takes the start handle.
  const TrimSelection auto_ = rig.s().selection();
  // Ten pixels left of the start handle, at about x = 88.5, so the start is nearer than the end at
  // about 111.7.
  rig.s().pressTrim(auto_.start * 100 - 10, 400);
  rig.s().moveTrim(390, 400);  // past the end: stops 0.03 s before it
  // The pointer is at 3.9 s, but the start stops at about 1.117 - 0.03 = 1.087 s, so the handles
  // can't cross and the selection never gets shorter than SAMPLE_MIN_SEC.
  EXPECT_NEAR(rig.s().selection().start, auto_.end - SAMPLE_MIN_SEC, 1e-9);
  rig.s().releaseTrim();
  rig.s().pressTrim(400, 400);  // the end handle, dragged to the end of the file
  // The press itself moves the handle to the pointer, before any moveTrim().
  EXPECT_NEAR(rig.s().selection().end, 4, 1e-9);
  rig.s().moveTrim(400, 400);
  // The end stays at 4 s, so where the length would go over SAMPLE_MAX_SEC only the start can give
  // way.
  EXPECT_LE(rig.s().selection().end - rig.s().selection().start, SAMPLE_MAX_SEC + 1e-9);
  rig.s().releaseTrim();
  rig.s().moveTrim(0, 400);  // no drag in progress
  // Releasing ends the drag, so a move to x = 0 must leave the end where it was.
  EXPECT_NEAR(rig.s().selection().end, 4, 1e-9);
}

// A file longer than a click's source may be, or with a header no real file has, is refused once
// decoded: the alert, back to the pick step, and nothing of it left, neither the program's copy nor
// a row or a change of the click.
TEST(ClickSampler, AnImportBeyondAClicksLimitsIsRefusedAndLeavesNothing) {
  SamplerRig rig;
  rig.refused = true;
  // Remembered first, so the test can tell that the refusal changed nothing without relying on
  // which sound is the default.
  const std::string soundBefore = rig.store->metronome().soundId;
  rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("hostile.wav", "RIFF....WAVE")));
  // The decoder was asked once, so the refusal comes from its answer and not from an earlier check
  // of the name or bytes.
  EXPECT_EQ(rig.measures, 1);
  EXPECT_EQ(rig.s().step(), "pick");
  EXPECT_FALSE(rig.s().busy());
  EXPECT_EQ(rig.alerts, (std::vector<std::string>{"Could not import this file."}));
  // The import works on a copy in the cache folder, and a refusal has to remove that copy too.
  EXPECT_TRUE(rig.files.listDirectory(QLatin1String(foundation::cacheDirectory)).isEmpty());
  EXPECT_TRUE(rig.playerLog.empty());
  EXPECT_EQ(rig.data.row("SELECT COUNT(*) AS n FROM click_samples")["n"], 0);
  EXPECT_EQ(rig.store->metronome().soundId, soundBefore);
  EXPECT_FALSE(rig.store->metronome().customSoundPath);
}

// The decode runs while the screen goes on, busy; its answer lands on the trim step, or, when the
// screen was left meanwhile, is dropped with the program's copy.
TEST(ClickSampler, AnImportDecodesOffTheMainThreadAndAnAnswerAfterLeavingIsDropped) {
  // The held answers are delivered by processEvents(), which needs a Qt application object.
  test_support::qtApp();
  {
    SamplerRig rig;
    rig.holdMeasure = true;
    rig.peaks = 2;
    rig.wave = hitAt(35);
    rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("a.wav", "RIFF")));
    EXPECT_TRUE(rig.s().busy());
    EXPECT_EQ(rig.s().step(), "pick");
    // Ignored while the first import is busy: the decoder isn't asked again, and the name shown at
    // the end is still a.wav.
    rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("b.wav", "RIFF")));
    EXPECT_EQ(rig.measures, 1) << "one import at a time";
    rig.answerMeasure();
    EXPECT_EQ(rig.s().step(), "trim");
    EXPECT_FALSE(rig.s().busy());
    EXPECT_EQ(rig.s().duration(), 2);
    EXPECT_EQ(rig.s().sourceName(), "a.wav");
  }
  {
    SamplerRig rig;
    rig.holdMeasure = true;
    rig.peaks = 2;
    rig.s().importFile(QUrl::fromLocalFile(rig.pickedFile("a.wav", "RIFF")));
    // The copy exists before the screen is left, so the empty folder at the end shows it was
    // deleted.
    ASSERT_EQ(rig.files.listDirectory(QLatin1String(foundation::cacheDirectory)).size(), 1);
    // Closes the session without destroying it, so the late answer still reaches a live object,
    // which has to notice that it was closed.
    rig.s().close();
    rig.answerMeasure();
    EXPECT_EQ(rig.s().step(), "pick");
    EXPECT_TRUE(rig.playerLog.empty());
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_TRUE(rig.files.listDirectory(QLatin1String(foundation::cacheDirectory)).isEmpty());
  }
  {
    // A recording's decode answered after the screen went away: closing deleted the recording.
    SamplerRig rig;
    const QString take = QStringLiteral("opfs://Documents/recordings/take-1.wav");
    rig.clip = RecordedClip{take, 1};
    // Only the decode is held; the recorder answers at once, so the session already knows the
    // take's path when it is closed.
    rig.holdMeasure = true;
    rig.s().record();
    rig.s().stopRecording();
    EXPECT_TRUE(rig.s().busy());
    rig.s().close();
    EXPECT_FALSE(rig.exists(take));
    rig.answerMeasure();
    EXPECT_EQ(rig.s().step(), "pick");
    // The late answer must neither fail on the deleted recording nor bring it back.
    EXPECT_FALSE(rig.exists(take));
  }
}

}  // namespace
}  // namespace tq::metronome::test
