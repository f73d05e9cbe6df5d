// The take recorder over a recorder on a rendered graph and a private file system in a temporary
// folder: the side file before the first sample, the take file named by its MIME type, a write that
// fails, the durations, the offset stored from the ticker, and the refusals.
#include "recorder_rig.h"

#include "decoder/decoder.h"
#include "foundation/app_files.h"
#include "decoder/decoder.h"
#include "recording/pending.h"
#include "recording/start_failure.h"
#include "recording/take_files.h"
#include "recording/take_recorder.h"
#include "signals.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::recording;
using namespace tq::recording::testing;

namespace {

struct StoreRig {
  RecorderRig audio{"take-store"};
  std::filesystem::path root = audio.root;  // where the engine writes its partial files too
  std::unique_ptr<webview::PrivateFileSystem> fs;
  std::unique_ptr<foundation::AppFiles> files;
  std::unique_ptr<PendingRecordings> pending;
  std::unique_ptr<TakeRecorder> store;
  ManualTimer* ticker = nullptr;
  Json diagnostics = Json::object();
  std::optional<RecordingResult> fakeResult;  // stands in for the engine's when set
  std::vector<bool> activity;

  StoreRig() {
    std::filesystem::create_directories(root);
    fs = std::make_unique<webview::PrivateFileSystem>(root);
    files = std::make_unique<foundation::AppFiles>(fs.get());
    pending = std::make_unique<PendingRecordings>(*files, audio.clock);
    TakeRecorderDeps d;
    d.pending = pending.get();
    d.files = files.get();
    d.clock = &audio.clock;
    d.startEngine = [this](const std::string& path, const StartOptions&, std::function<void(bool)> done) {
      audio.recorder->startRecording(path, std::move(done));
    };
    d.stopEngine = [this](std::function<void(std::optional<RecordingResult>)> done) {
      audio.recorder->stopRecording([this, done = std::move(done)](std::optional<RecordingResult> r) {
        done(fakeResult ? fakeResult : std::move(r));
      });
    };
    d.timingDiagnostics = [this] { return diagnostics; };
    d.metronomeContext = [] { return Json{{"bpm", 100}, {"withClick", true}, {"accompaniment", "click"}}; };
    d.recordingActivity = [this](bool on) { activity.push_back(on); };
    d.makeTimer = [this] {
      auto t = std::make_unique<ManualTimer>();
      ticker = t.get();
      return t;
    };
    store = std::make_unique<TakeRecorder>(std::move(d));
  }
  // The capture once the store has answered.
  std::optional<TakeCapture> stopNow() {
    std::optional<std::optional<TakeCapture>> answer;
    store->stopAndSave([&](std::optional<TakeCapture> capture) { answer = std::move(capture); });
    EXPECT_TRUE(audio.runMainUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::nullopt);
  }
  Result<bool> start(const Json& recovery = Json::object()) {
    std::optional<Result<bool>> answer;
    store->start(TakeRecorder::Options{recovery, std::nullopt}, [&](Result<bool> r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Result<bool>(fail("no answer"));
  }
  bool exists(const QString& uri) const { return files->getInfo(uri).exists; }
};

}  // namespace

TEST(TakeRecorder, WritesTheSideFileFirstAndSavesTheTakeUnderItsMimeExtension) {
  StoreRig rig;
  const std::int64_t startMs = rig.audio.clock.nowMs();
  ASSERT_TRUE(*rig.start(Json{{"pieceId", "p1"}, {"takeName", "Etude"}}));
  const QString startPath = startPathFor(startMs);
  EXPECT_EQ(rig.store->startPath(), startPath);
  auto record = rig.pending->read(startPath);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->context["bpm"], 100);
  EXPECT_EQ(record->context["pieceId"], "p1");
  EXPECT_EQ(record->context["takeName"], "Etude");
  EXPECT_EQ(rig.store->startedAtMs(), static_cast<double>(startMs));
  // A second start leaves the running take alone.
  ASSERT_TRUE(*rig.start());
  EXPECT_EQ(rig.store->startPath(), startPath);

  rig.audio.play(tones({1000}, 48000, 48000));  // the clock moves with the input
  rig.ticker->fire_();
  EXPECT_EQ(rig.store->durationMillis(), 1000);
  auto capture = rig.stopNow();
  ASSERT_TRUE(capture.has_value());
  EXPECT_EQ(capture->uri, takeFilePathFor(rig.audio.clock.nowMs(), "audio/webm;codecs=opus"));
  EXPECT_TRUE(capture->uri.endsWith(".webm"));
  EXPECT_FALSE(capture->writeFailed);
  EXPECT_NEAR(capture->durationSec, 1.0, 0.03);
  EXPECT_EQ(capture->takeOffsetSec, -1);
  EXPECT_TRUE(rig.exists(capture->uri));
  // With the take on disk its crash-safe copy goes.
  EXPECT_FALSE(rig.exists(startPath + ".partial"));
  EXPECT_FALSE(rig.exists(startPath + ".partial.json"));
  EXPECT_EQ(rig.store->startedAtMs(), 0);
  EXPECT_EQ(rig.activity, (std::vector<bool>{true, false}));
  // Saved, the take needs no guard: nothing but its file is left in the folder.
  EXPECT_EQ(rig.files->listDirectory(kRecordingsFolder), QStringList{capture->uri.section('/', -1)});
  EXPECT_FALSE(rig.pending->isActive(startPath));
  EXPECT_FALSE(rig.stopNow().has_value());
}

// Take after take, the folder holds the takes and nothing else; the next start finds nothing to do.
TEST(TakeRecorder, SavedTakesLeaveNoSideFilesBehind) {
  StoreRig rig;
  QStringList files;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(*rig.start());
    rig.store->updateRecovery(Json{{"takeKind", "single"}});  // a state file beside the side file
    EXPECT_TRUE(rig.exists(rig.store->startPath() + kPendingStateSuffix));
    rig.audio.play(tones({440}, 24000, 48000));
    auto capture = rig.stopNow();
    ASSERT_TRUE(capture && !capture->writeFailed);
    files << capture->uri.section('/', -1);
    rig.audio.clock.advance(1000);
  }
  QStringList listed = rig.files->listDirectory(kRecordingsFolder);
  listed.sort();
  files.sort();
  EXPECT_EQ(listed, files);
  RecoveryHooks hooks;
  hooks.knownPaths = [&] {
    QStringList known;
    for (const QString& f : files) known << QString::fromLatin1(kRecordingsFolder) + f;
    return known;
  };
  int logged = 0;
  hooks.logTake = [&](const db::NewRecording&) { ++logged; };
  hooks.decodeDurationSec = [](const QByteArray&) { return std::optional<double>(1.0); };
  PendingRecordings nextRun(*rig.files, rig.audio.clock);
  EXPECT_EQ(nextRun.recover(hooks), 0);
  EXPECT_EQ(logged, 0);
}

TEST(TakeRecorder, ARefusedStartLeavesNoSideFile) {
  StoreRig rig;
  rig.audio.openError = "NotAllowedError: Permission denied";
  const QString startPath = startPathFor(rig.audio.clock.nowMs());
  auto answer = rig.start();
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(rig.exists(startPath + kPendingSuffix));
  EXPECT_FALSE(rig.pending->isActive(startPath));
  EXPECT_EQ(rig.store->startedAtMs(), 0);
  EXPECT_FALSE(rig.store->busy());
}

// A full disk at the stop: the take stays in memory and its crash-safe copy on disk. Quitting with no
// room moves its record to the start path, under which the next start rebuilds it into that record.
TEST(TakeRecorder, ATakeFileThatCannotBeWrittenKeepsItsCrashSafeCopyForTheNextStart) {
  StoreRig rig;
  ASSERT_TRUE(*rig.start(Json{{"takeName", "Scales"}}));
  const QString startPath = rig.store->startPath();
  rig.audio.play(tones({440}, 4 * 48000, 48000));  // a first slice on disk at 3 s
  // Something that is not a file sits where the take file goes.
  const QString blocker = takeFilePathFor(rig.audio.clock.nowMs(), "audio/webm");
  ASSERT_TRUE(rig.files->makeDirectory(blocker).ok());
  auto capture = rig.stopNow();
  ASSERT_TRUE(capture.has_value());
  EXPECT_TRUE(capture->writeFailed);
  EXPECT_TRUE(capture->uri.startsWith("blob:tarvello/"));
  EXPECT_TRUE(webview::resolveObjectUrl(capture->uri).has_value());
  EXPECT_EQ(capture->toVariant().value("writeFailed").toBool(), true);
  for (const char* suffix : {".partial", ".partial.json", kPendingSuffix})
    EXPECT_TRUE(rig.exists(startPath + suffix)) << suffix << " is the take's only copy on disk";

  std::vector<std::pair<QString, QString>> moved;
  QObject::connect(rig.store.get(), &TakeRecorder::takeMoved,
                   [&](const QString& from, const QString& to) { moved.emplace_back(from, to); });
  rig.store->keepUnsavedTakes();  // the quit, the disk still full
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], std::make_pair(capture->uri, startPath));

  // The next start, with room again: the record that names the start path gets the rebuilt take.
  ASSERT_TRUE(rig.files->deleteAsync(blocker, false).ok());
  RecoveryHooks hooks;
  hooks.knownPaths = [&] { return QStringList{startPath}; };
  int logged = 0;
  hooks.logTake = [&](const db::NewRecording&) { ++logged; };
  std::vector<std::tuple<QString, QString, double>> relinked;
  hooks.relinkTake = [&](const QString& from, const QString& to, double sec) { relinked.emplace_back(from, to, sec); };
  hooks.decodeDurationSec = [](const QByteArray& b) -> std::optional<double> {
    auto d = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())}, 0);
    if (!d || d->frames() == 0) return std::nullopt;
    return static_cast<double>(d->frames()) / d->sampleRate;
  };
  PendingRecordings nextRun(*rig.files, rig.audio.clock);
  EXPECT_EQ(nextRun.recover(hooks), 1);
  EXPECT_EQ(logged, 0) << "no second record beside the user's";
  ASSERT_EQ(relinked.size(), 1u);
  EXPECT_EQ(std::get<0>(relinked[0]), startPath);
  EXPECT_EQ(std::get<1>(relinked[0]), withExtension(startPath, "webm"));
  EXPECT_GE(std::get<2>(relinked[0]), 2.9);
  EXPECT_TRUE(rig.exists(withExtension(startPath, "webm")));
  for (const char* suffix : {".partial", ".partial.json", kPendingSuffix}) EXPECT_FALSE(rig.exists(startPath + suffix));
}

// Room again before the quit: the take gets its file and its records follow it.
TEST(TakeRecorder, ATakeKeptInMemoryIsWrittenOnceThereIsRoom) {
  StoreRig rig;
  ASSERT_TRUE(*rig.start());
  const QString startPath = rig.store->startPath();
  rig.audio.play(tones({440}, 24000, 48000));
  const QString blocker = takeFilePathFor(rig.audio.clock.nowMs(), "audio/webm");
  ASSERT_TRUE(rig.files->makeDirectory(blocker).ok());
  auto capture = rig.stopNow();
  ASSERT_TRUE(capture && capture->writeFailed);
  ASSERT_TRUE(rig.files->deleteAsync(blocker, false).ok());
  std::vector<std::pair<QString, QString>> moved;
  QObject::connect(rig.store.get(), &TakeRecorder::takeMoved,
                   [&](const QString& from, const QString& to) { moved.emplace_back(from, to); });
  rig.audio.clock.advance(5);
  rig.store->keepUnsavedTakes();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].first, capture->uri);
  EXPECT_TRUE(moved[0].second.endsWith(".webm"));
  EXPECT_TRUE(rig.exists(moved[0].second));
  for (const char* suffix : {".partial", ".partial.json", kPendingSuffix}) EXPECT_FALSE(rig.exists(startPath + suffix));
  rig.store->keepUnsavedTakes();
  EXPECT_EQ(moved.size(), 1u) << "written once";
}

// A full disk at the start: the side file cannot be written, nothing records, and the reason is the
// one the screens have words for.
TEST(TakeRecorder, AStartWithoutRoomForTheSideFileAnswersNoPath) {
  StoreRig rig;
  const QString startPath = startPathFor(rig.audio.clock.nowMs());
  ASSERT_TRUE(rig.files->makeDirectory(startPath + kPendingSuffix).ok());
  auto answer = rig.start();
  ASSERT_TRUE(answer.ok()) << answer.reason();
  EXPECT_FALSE(*answer);
  EXPECT_EQ(lastStartFailure(), "no-path");
  EXPECT_EQ(recStartFailureText(lastStartFailure(), [](const QString&, const QString& def) { return def; }),
            "Could not create the recordings folder. Free up some space and try again.");
  EXPECT_FALSE(rig.store->busy());
  EXPECT_FALSE(rig.audio.recorder->isRecording());
}

TEST(TakeRecorder, ADiscardedTakeLeavesNothingForTheNextStartToRecover) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory);
    StoreRig rig;
    ASSERT_TRUE(*rig.start());
    const QString startPath = rig.store->startPath();
    rig.store->updateRecovery(Json{{"takeKind", "click"}});  // the state file beside the side file
    rig.audio.play(tones({440}, 24000, 48000));
    // Something that is not a file where the take file goes keeps the take in memory.
    const QString blocker = takeFilePathFor(rig.audio.clock.nowMs(), "audio/webm");
    if (inMemory) ASSERT_TRUE(rig.files->makeDirectory(blocker).ok());
    auto capture = rig.stopNow();
    ASSERT_TRUE(capture.has_value());
    ASSERT_EQ(capture->writeFailed, inMemory);
    EXPECT_EQ(capture->startPath, startPath);
    // Only a take kept in memory still has its guard on disk.
    ASSERT_EQ(rig.exists(startPath + kPendingStateSuffix), inMemory);
    rig.store->discard(*capture);
    if (inMemory) {
      EXPECT_FALSE(webview::resolveObjectUrl(capture->uri).has_value()) << "the audio in memory is let go";
    }
    if (inMemory) ASSERT_TRUE(rig.files->deleteAsync(blocker, false).ok());
    EXPECT_EQ(rig.files->listDirectory(kRecordingsFolder), QStringList());
    RecoveryHooks hooks;
    hooks.knownPaths = [] { return QStringList(); };
    int logged = 0;
    hooks.logTake = [&](const db::NewRecording&) { ++logged; };
    hooks.decodeDurationSec = [](const QByteArray&) { return std::optional<double>(1.0); };
    hooks.probeDurationSec = [](const QString&) { return std::optional<double>(1.0); };
    PendingRecordings nextRun(*rig.files, rig.audio.clock);
    EXPECT_EQ(nextRun.recover(hooks), 0);
    EXPECT_EQ(logged, 0);
  }
}

TEST(TakeRecorder, ATakeIsSavedAtTheLengthItWasRecordedForWhateverTheInputPushed) {
  StoreRig rig;
  ASSERT_TRUE(*rig.start());
  rig.audio.clock.advance(4000);
  rig.audio.play(tones({440}, static_cast<std::size_t>(21.15 * 48000), 48000), true, false);
  auto capture = rig.stopNow();
  ASSERT_TRUE(capture.has_value());
  EXPECT_NEAR(capture->durationSec, 4.0, 0.35);
  auto bytes = rig.files->readAsBytes(capture->uri);
  ASSERT_TRUE(bytes.ok());
  auto decoded = decoder::decodeAudio(
      {reinterpret_cast<const std::uint8_t*>(bytes->constData()), static_cast<std::size_t>(bytes->size())}, 0);
  ASSERT_TRUE(decoded.ok());
  EXPECT_NEAR(static_cast<double>(decoded->frames()) / decoded->sampleRate, capture->durationSec, 1e-6);
}

TEST(TakeRecorder, DurationFallsBackToTheWallClockUnlessInterrupted) {
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted);
    StoreRig rig;
    ASSERT_TRUE(*rig.start());
    RecordingResult r;
    r.filePath = webview::createObjectUrl(QByteArray("not audio"), "audio/webm").toStdString();
    r.mime = "audio/webm";
    r.interrupted = interrupted;
    r.durationSec = 0;
    rig.fakeResult = r;
    rig.audio.clock.advance(2500);
    auto capture = rig.stopNow();
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->durationSec, interrupted ? 0 : 2.5);
    EXPECT_EQ(capture->interrupted, interrupted);
  }
}

TEST(TakeRecorder, StoresTheOffsetAgainstAPlayingBackingOnce) {
  for (double reported : {-1.0, 1.75}) {
    SCOPED_TRACE(reported);
    StoreRig rig;
    ASSERT_TRUE(*rig.start());
    const QString path = rig.store->startPath();
    rig.diagnostics = Json{{"take_takeOffsetSec", reported}};
    rig.ticker->fire_();
    // A later, different figure is not written: the offset is stored once.
    rig.diagnostics = Json{{"take_takeOffsetSec", reported < 0 ? -1.0 : 9.0}};
    rig.ticker->fire_();
    auto record = rig.pending->read(path);
    ASSERT_TRUE(record.ok());
    if (reported < -0.5) EXPECT_FALSE(record->context.contains("takeOffsetSec"));
    else EXPECT_EQ(record->context["takeOffsetSec"], 1.75);
    rig.store->updateRecovery(Json{{"takeKind", "overdub"}});
    EXPECT_EQ(rig.pending->read(path)->context["takeKind"], "overdub");
    (void)rig.stopNow();
  }
}
