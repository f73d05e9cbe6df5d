// The click sampler recording through the real take recorder and pending recordings over app files
// in a folder of the test's own (the engine faked): however the sampler lets its recording go, the
// recorder's side files go with it, so the next start's recovery finds nothing.
#include <gtest/gtest.h>

#include "audio/live_tuner.h"
#include "foundation/app_files.h"
#include "metronome/click_sampler.h"
#include "metronome/sheet_rules.h"
#include "metronome/sheet_views.h"
#include "recording/pending.h"
#include "recording/take_files.h"
#include "recording/take_recorder.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"
#include "webview/object_urls.h"
#include "webview/private_files.h"

namespace tq::metronome {
namespace {

// Drops the callback it is given, so the recorder never gets a tick and every step in these tests
// comes from a direct call.
class IdleTimer final : public audio::TunerTimer {
 public:
  void start(int, bool, std::function<void()>) override {}
  void stop() override {}
};

// The member order matters: each part is built from the ones above it, and destruction runs the
// other way, so the session goes first while the recorder, the pending recordings and the files it
// may still use are alive.
struct RecordingRig {
  test_support::TempDir dir{"tq-click-recording"};
  webview::PrivateFileSystem fs{dir.path()};
  foundation::AppFiles files{&fs};
  test_support::FakeClock clock;
  recording::PendingRecordings pending{files, clock};
  std::unique_ptr<recording::TakeRecorder> recorder;
  std::unique_ptr<ClickSamplerSession> session;

  RecordingRig() {
    recording::TakeRecorderDeps r;
    r.pending = &pending;
    r.files = &files;
    r.clock = &clock;
    // Answers inside the call, so the session is already on the "rec" step when record() returns.
    r.startEngine = [](const std::string&, const recording::StartOptions&, std::function<void(bool)> done) { done(true); };
    r.stopEngine = [this](std::function<void(std::optional<recording::RecordingResult>)> done) {
      recording::RecordingResult result;
      // The take arrives as an object URL, not as an app file; the test later finds the session's
      // source among the app files.
      result.filePath = webview::createObjectUrl(QByteArray("RIFFhit"), "audio/wav").toStdString();
      result.mime = "audio/wav";
      result.durationSec = 1.5;
      clock.advance(20);
      done(result);
    };
    r.makeTimer = [] { return std::make_unique<IdleTimer>(); };
    recorder = std::make_unique<recording::TakeRecorder>(std::move(r));

    ClickSamplerDeps d;
    d.files = &files;
    // The session built from d records through this recorder, so the recorder has to outlive it.
    recordThrough(d, *recorder);
    d.measure = [](QString) -> QCoro::Task<ClickSourceAudio> {
      ClickSourceAudio a;
      a.kind = ClickSourceAudio::Kind::decoded;
      a.wave.assign(SAMPLE_BARS, 0.0);
      a.wave[20] = 1;
      co_return a;
    };
    d.trimAvailable = false;  // the save copies the recording whole
    d.nowMs = [this] { return clock.nowMs(); };
    session = std::make_unique<ClickSamplerSession>(std::move(d));
  }
  QStringList recordingsLeft() const { return files.listDirectory(recording::kRecordingsFolder); }
  // Uses a second PendingRecordings over the same files, as a new run would, so only what is on
  // disk counts and nothing the first one holds in memory. The hooks know no paths and always give
  // a duration, so they offer no reason to pass over a leftover.
  int recoverNextStart() {
    recording::RecoveryHooks hooks;
    hooks.knownPaths = [] { return QStringList(); };
    hooks.logTake = [](const db::NewRecording&) {};
    hooks.decodeDurationSec = [](const QByteArray&) { return std::optional<double>(1.5); };
    hooks.probeDurationSec = [](const QString&) { return std::optional<double>(1.5); };
    recording::PendingRecordings nextRun(files, clock);
    return nextRun.recover(hooks);
  }
};

TEST(ClickSamplerRecording, EveryWayOfLettingTheRecordingGoTakesItsSideFilesAlong) {
  enum class End { save, startOver, closeOnTrim, closeWhileRecording };
  for (End end : {End::save, End::startOver, End::closeOnTrim, End::closeWhileRecording}) {
    SCOPED_TRACE(static_cast<int>(end));
    RecordingRig rig;
    rig.session->record();
    ASSERT_EQ(rig.session->step(), "rec");
    // Shows that a side file exists at this point; without it the empty folder checked at the end
    // would prove nothing.
    ASSERT_EQ(rig.recordingsLeft().filter(recording::kPendingSuffix).size(), 1) << "the recorder guards the take";
    if (end == End::closeWhileRecording) {
      rig.session->close();
    } else {
      rig.session->stopRecording();
      ASSERT_EQ(rig.session->step(), "trim");
      ASSERT_TRUE(rig.session->sourceIsRecording());
      ASSERT_TRUE(rig.files.getInfo(rig.session->source()).exists);
      // This rig sets no transport, repository or name prompt, so a save is judged by its files
      // alone.
      if (end == End::save) rig.session->save();
      else if (end == End::startOver) rig.session->startOver();
      else rig.session->close();
    }
    // The whole folder has to be empty: the recording itself is gone as well as its side files.
    EXPECT_EQ(rig.recordingsLeft(), QStringList());
    EXPECT_EQ(rig.recoverNextStart(), 0);
    if (end == End::save) {
      // The saved copy lives in another folder and must survive the removal of the recording.
      EXPECT_EQ(rig.files.listDirectory(QStringLiteral("opfs://Documents/clicks/")).size(), 1);
    }
  }
}

}  // namespace
}  // namespace tq::metronome
