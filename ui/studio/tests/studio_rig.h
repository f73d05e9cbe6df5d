#pragma once
// A studio controller on a real database, real private files under a temporary folder, real
// key-value storage and a separate engine on an offline context, whose player decodes the files the
// test writes. Timers run on the database's fake clock (`advance`), and the player answers a load
// only when the test pumps the engine, so every interleaving of the awaited steps is the test's to set.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

#include "audio/engine.h"
#include "audio/player_wrapper.h"
#include "audio/render_wrapper.h"
#include "recording/pending.h"
#include "recording/recorder.h"
#include "recording/take_recorder.h"
#include "recording_testing/sound_fixture.h"
#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "studio/backing_videos.h"
#include "studio/studio_controller.h"
#include "studio/studio_intent.h"
#include "waves/peaks.h"
#include "webview/key_value_store.h"
#include "webview/object_urls.h"

namespace tq::studio::testing {

// One-shot timers due on a fake clock, fired in their order as the clock moves.
struct FakeAfter {
  test_support::FakeClock& clock;
  std::multimap<std::int64_t, std::function<void()>> due;
  void schedule(int ms, std::function<void()> fn) { due.emplace(clock.nowMs() + ms, std::move(fn)); }
  void advance(std::int64_t ms) {
    const std::int64_t target = clock.nowMs() + ms;
    while (!due.empty() && due.begin()->first <= target) {
      auto it = due.begin();
      clock.advance(it->first - clock.nowMs());
      auto fn = std::move(it->second);
      due.erase(it);
      fn();
    }
    clock.advance(target - clock.nowMs());
  }
};

class HandTicker final : public audio::TunerTimer {
 public:
  void start(int, bool, std::function<void()>) override {}
  void stop() override {}
};

struct StudioRig : recording::testing::SoundFixture {
  std::unique_ptr<audio::PlayerWrapper> player;
  FakeAfter timers{db.clock};
  std::unique_ptr<BackingVideosStore> videos;
  StudioIntentStore intent;
  std::vector<std::pair<QString, QString>> alerts;
  std::vector<std::pair<std::string, Json>> tracked;
  std::vector<QString> attached;
  int detached = 0;
  int tempoRuns = 0;
  std::unique_ptr<stemsplit::StemLibrary> library;
  std::unique_ptr<stemsplit::StemJobStore> job;
  // The take recorder over an engine the test answers: starts at once, stops when `engineStops`.
  std::unique_ptr<recording::PendingRecordings> pending;
  std::unique_ptr<recording::TakeRecorder> recorder;
  std::deque<std::function<void(std::optional<recording::RecordingResult>)>> stopAnswers;
  bool wired = false, countInSetting = false;
  // The output route the engine reports: its name and whether it looks Bluetooth; `routeChanged`
  // tells the subscribers, as the engine's "onRoute" does.
  QString output = "System default";
  bool bluetooth = false;
  std::vector<std::function<void()>> routeListeners;
  void routeChanged() {
    for (const auto& l : routeListeners)
      if (l) l();
  }
  std::unique_ptr<StudioController> studio;

  enum class Stems { off, on };
  explicit StudioRig(const std::function<void(StudioDeps&)>& adjust = {}, Stems stems = Stems::off)
      : SoundFixture("studio", 1'700'000'000'000, std::string("id")) {
    videos = std::make_unique<BackingVideosStore>(storage.get());
    player = std::make_unique<audio::PlayerWrapper>(playerWiring([this](int ms, std::function<void()> fn) { timers.schedule(ms, std::move(fn)); }));
    StudioDeps d;
    d.player = player.get();
    d.repository = db.repo.get();
    d.storage = storage.get();
    d.files = &files;
    d.clock = &db.clock;
    d.after = [this](int ms, std::function<void()> fn) { timers.schedule(ms, std::move(fn)); };
    d.detectTempo = [this](const std::string&) -> std::optional<Json> {
      ++tempoRuns;
      return Json{{"bpm", 120.0}, {"confidence", 0.8}};
    };
    d.peaks = [](const QString&, QObject*, std::function<void(PeaksPtr)> done) {
      auto p = std::make_shared<waves::DecodedPeaks>();
      p->durationSec = 1;
      done(p);
    };
    d.renders = renders.get();
    d.folders = folders.get();
    d.exportProgress = exportProgress();
    d.videos = videos.get();
    d.videoAttach = [this](const QString& v) { attached.push_back(v); };
    d.videoDetach = [this] { ++detached; };
    d.track = [this](const std::string& e, const Json& p) { tracked.emplace_back(e, p); };
    d.intent = &intent;
    d.import.files = &files;
    d.import.clock = &db.clock;
    d.import.extractAudio = [this](const std::string& video, std::function<void(std::optional<std::string>)> done) {
      renders->extractAudioFromVideo(video, std::move(done));
    };
    pending = std::make_unique<recording::PendingRecordings>(files, db.clock);
    recording::TakeRecorderDeps r;
    r.pending = pending.get();
    r.files = &files;
    r.clock = &db.clock;
    r.startEngine = [](const std::string&, const recording::StartOptions&, std::function<void(bool)> done) { done(true); };
    r.stopEngine = [this](std::function<void(std::optional<recording::RecordingResult>)> done) { stopAnswers.push_back(std::move(done)); };
    r.makeTimer = [] { return std::make_unique<HandTicker>(); };
    recorder = std::make_unique<recording::TakeRecorder>(std::move(r));
    d.recorder = recorder.get();
    d.getRoute = [this] {
      return QVariantMap{{"output", output}, {"isBluetooth", bluetooth}, {"isWired", wired}, {"wiredUnknown", !wired}};
    };
    d.subscribeRoute = [this](std::function<void()> changed) -> std::function<void()> {
      routeListeners.push_back(std::move(changed));
      const std::size_t at = routeListeners.size() - 1;
      return [this, at] { routeListeners[at] = nullptr; };
    };
    d.recordCountIn = [this] { return countInSetting; };
    if (stems == Stems::on) {
      library = std::make_unique<stemsplit::StemLibrary>(stemsplit::LibraryDeps{storage.get(), &files});
      job = std::make_unique<stemsplit::StemJobStore>(stemsplit::StemJobDeps{});
      d.library = library.get();
      d.job = job.get();
    }
    if (adjust) adjust(d);
    studio = std::make_unique<StudioController>(std::move(d));
    QObject::connect(studio.get(), &StudioController::alert, [this](const QString& t, const QString& m) { alerts.emplace_back(t, m); });
    studio->mount();
  }
  // A split song of four one-second MP3 stems (written by the ffmpeg tool) for `backing`, the bass
  // saved at 0.35. Needs Stems::on.
  void addSplitSong(const QString& backing) {
    stemsplit::StemSong song;
    song.id = "local-test";
    song.name = "song";
    song.stems = {"drums", "bass", "other", "vocals"};
    song.durationSec = 1;
    song.sourceKey = backing;
    song.gains = Json{{"bass", {{"v", 0.35}, {"m", false}}}};
    const auto dir = root / "Documents" / "stems" / "local-test";
    std::filesystem::create_directories(dir);
    int hz = 110;
    for (const QString& stem : song.stems) {
      const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz *= 2) +
                              ":sample_rate=44100 -t 1 -c:a libmp3lame -b:a 192k '" + (dir / (stem.toStdString() + ".mp3")).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    QCoro::waitFor(library->addSong(song));
  }
  ~StudioRig() {
    studio.reset();
    recorder.reset();
    job.reset();
    library.reset();
    player.reset();
  }
  // A stereo sine WAV of `seconds` under the backings folder; its "opfs://" path.
  QString wav(const QString& name, double seconds, double hz = 440) {
    const QByteArray bytes = sineWav(seconds, hz);
    const QString uri = QStringLiteral("opfs://Documents/backings/") + name;
    (void)files.makeDirectory(QStringLiteral("opfs://Documents/backings/"));
    EXPECT_TRUE(files.writeAsBytes(uri, bytes).ok());
    return uri;
  }
  QString backingRow(const QString& name, const QString& uri, const std::optional<std::string>& piece = std::nullopt) {
    db::NewBacking b;
    b.name = name;
    b.fileName = name;
    b.filePath = uri;
    b.pieceId = piece;
    return QString::fromStdString(db.repo->createBacking(b));
  }
  // Lets the engine deliver whatever its workers finished meanwhile.
  void pumpFor(int ms) {
    for (int i = 0; i < ms; ++i) {
      engine->pump();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void settle() { pumpUntil([&] { return !studio->loading(); }); }
  // The engine hands back the take it recorded, measured at `offsetSec` against the backing.
  void engineStops(double durationSec, double offsetSec = -1, QByteArray bytes = QByteArray("take-bytes")) {
    ASSERT_FALSE(stopAnswers.empty()) << "no stop was asked for";
    auto answer = std::move(stopAnswers.front());
    stopAnswers.pop_front();
    recording::RecordingResult result;
    result.filePath = webview::createObjectUrl(bytes, QStringLiteral("audio/webm")).toStdString();
    result.mime = "audio/webm";
    result.durationSec = durationSec;
    result.latencyMs = 12;
    result.takeOffsetSec = offsetSec;
    answer(result);
    QCoreApplication::processEvents();
  }
};

}  // namespace tq::studio::testing
