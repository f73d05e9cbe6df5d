/*
 * Builds the home's take flow for tests and puts the engine's start and stop under the test's
 * control. A press reaches startEngine, which answers at once or keeps its callback, or
 * stopEngine, which queues it. The test then answers through startAnswer or engineStops, and the
 * outcome shows in the recordings table, alerts and recorded. Recorder, pending recordings,
 * transport and flow share the database's clock, so advancing it moves them together.
 */
#pragma once
// The home's takes over the real take recorder (its engine answered by hand), the take records on a
// real database, and the transport store over a recording engine.
#include <QByteArray>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../../metronome/tests/fakes.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "home/take_flow.h"
#include "metronome/transport.h"
#include "recording/pending.h"
#include "recording/recorder.h"
#include "recording/take_host.h"
#include "recording/take_recorder.h"
#include "test_support/qt_app.h"
#include "webview/object_urls.h"
#include "webview/private_files.h"

namespace tq::home::testing {

// Drops the callback, so no tick ever comes and a take's length is the one that engineStops hands
// over.
class HandTicker final : public audio::TunerTimer {
 public:
  void start(int, bool, std::function<void()>) override {}
  void stop() override {}
};

struct TakeRig {
  db::testing::TestDatabase data{"home-takes"};
  std::unique_ptr<webview::PrivateFileSystem> fs;
  std::unique_ptr<foundation::AppFiles> files;
  std::unique_ptr<recording::PendingRecordings> pending;
  metronome::test::FakeEngine engine;
  std::unique_ptr<metronome::TransportStore> transport;
  std::unique_ptr<recording::TakeRecorder> recorder;
  std::unique_ptr<recording::TakeHost> host;
  std::unique_ptr<HomeTakeFlow> flow;
  // The engine's answers, given by the test: a start waits unless `startAtOnce`.
  bool startAtOnce = true;
  bool startOk = true;
  // Filled only by a start made while startAtOnce is false, and holds just one: a second start
  // would replace it. The value passed to it decides the outcome, and startOk is not consulted.
  std::function<void(bool)> startAnswer;
  std::deque<std::function<void(std::optional<recording::RecordingResult>)>> stopAnswers;
  std::vector<std::pair<QString, QString>> alerts;
  std::vector<double> recorded;

  TakeRig() {
    test_support::qtApp();
    std::filesystem::create_directories(data.dir / "files");
    fs = std::make_unique<webview::PrivateFileSystem>(data.dir / "files");
    files = std::make_unique<foundation::AppFiles>(fs.get());
    pending = std::make_unique<recording::PendingRecordings>(*files, data.clock);
    metronome::TransportDeps t;
    t.engine = &engine;
    t.saveTimer = std::make_unique<metronome::test::HandTimer>(std::make_shared<metronome::test::HandTimer::Log>());
    t.clock = &data.clock;
    transport = std::make_unique<metronome::TransportStore>(std::move(t));
    recording::TakeRecorderDeps r;
    r.pending = pending.get();
    r.files = files.get();
    r.clock = &data.clock;
    r.startEngine = [this](const std::string&, const recording::StartOptions&, std::function<void(bool)> done) {
      // The recorder hears the result before startEngine returns, so a test can check the
      // recording state right after a press.
      if (startAtOnce) return done(startOk);
      startAnswer = std::move(done);
    };
    r.stopEngine = [this](std::function<void(std::optional<recording::RecordingResult>)> done) {
      stopAnswers.push_back(std::move(done));
    };
    r.makeTimer = [] { return std::make_unique<HandTicker>(); };
    recorder = std::make_unique<recording::TakeRecorder>(std::move(r));
    host = std::make_unique<recording::TakeHost>(data.repo.get(), *files);
    HomeTakeDeps d;
    d.recorder = recorder.get();
    d.takes = host.get();
    d.transport = transport.get();
    d.repository = data.repo.get();
    d.alert = [this](const QString& title, const QString& message) { alerts.emplace_back(title, message); };
    d.recorded = [this](double sec) { recorded.push_back(sec); };
    d.clock = &data.clock;
    flow = std::make_unique<HomeTakeFlow>(std::move(d));
  }
  // The engine hands back the take it recorded (nothing when `none`).
  void engineStops(double durationSec = 4, bool interrupted = false, bool none = false) {
    // ASSERT returns from this function alone; the calling test carries on after the recorded
    // failure.
    ASSERT_FALSE(stopAnswers.empty()) << "no stop was asked for";
    // The answer leaves the queue before it runs, so a callback that asks for another stop cannot
    // disturb the entry in use.
    auto answer = std::move(stopAnswers.front());
    stopAnswers.pop_front();
    if (none) return answer(std::nullopt);
    recording::RecordingResult result;
    result.filePath = webview::createObjectUrl(QByteArray("take-bytes"), QStringLiteral("audio/webm")).toStdString();
    result.mime = "audio/webm";
    result.durationSec = durationSec;
    result.interrupted = interrupted;
    result.latencyMs = 12;
    answer(result);
  }
  void metronomeAt(double bpm, bool running, bool drums = false) {
    transport->setMetronome(Json{{"bpm", bpm}});
    transport->setGroove(Json{{"enabled", drums}});
    // The transport is switched by a toggle, so it is flipped only when the state differs; an
    // unconditional toggle would stop a metronome that should keep running. Tempo and groove are
    // set first, so a start already has them.
    if (running != transport->isMetronomeRunning()) transport->toggleMetronome();
  }
  // Deleted takes are left out and the oldest comes first, so an empty result means that no live
  // take was written.
  db::Rows takes() {
    return data.database
        ->getAllSync("SELECT take_name, bpm, with_click, accompaniment, file_path, duration_sec, piece_id, session_id, "
                     "latency_offset_ms FROM recordings WHERE deleted_at IS NULL ORDER BY recorded_at");
  }
};

}  // namespace tq::home::testing
