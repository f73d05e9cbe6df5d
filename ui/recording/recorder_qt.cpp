// The program's recorder on the engine instance: the tuner's microphone opening (preferred input with
// the fallback to the default), the input meter handing over its capture, the private files for the
// partial files, the chosen input channel, the metronome's tempo, the player's run, and Qt timers.
#include "audio/devices.h"
#include "audio/engine.h"
#include "audio/player.h"
#include "base/data_root.h"
#include "foundation/app_files.h"
#include "journal/activity.h"
#include "recording/recorder.h"
#include "recording/recovery.h"
#include "recording/take_recorder.h"
#include "webview/private_files.h"

namespace tq::recording {

int chosenInputChannel() { return audio::audioDevices().inputChannel(); }

// The recorder is built on the first call and later calls return the same one. It is held by a
// plain pointer that is not deleted here, so callbacks keeping its address can rely on it until
// the process ends.
Recorder& recorder() {
  static Recorder* r = [] {
    auto& engine = audio::TarvelloAudio::instance();
    RecorderPlatform p;
    p.openMicrophone = [](audio::MicrophoneDone done) { audio::liveTuner().openMicrophone(std::move(done)); };
    p.claimMicrophone = [] { audio::liveTuner().closeInputLevelCapture(); };
    p.releaseMicrophone = [] { audio::liveTuner().armInputLevel(); };
    // Turns an app path into a host path. Without a private file store the answer is nullopt, and
    // so it is for a path that does not parse, one with no segments, or one the store has no host
    // path for.
    p.hostPath = [](const std::string& path) -> std::optional<std::filesystem::path> {
      auto* files = webview::privateFiles();
      auto segments = foundation::appFileSegments(QString::fromStdString(path));
      if (!files || !segments || segments->isEmpty()) return std::nullopt;
      auto host = files->hostPath(*segments);
      if (!host) return std::nullopt;
      return *host;
    };
    p.inputChannel = chosenInputChannel;
    // A stopped scheduler gives nullopt rather than 0, as does a shared state without a numeric
    // bpm, so the caller can tell "no tempo" from a number.
    p.metronomeBpm = [&engine]() -> std::optional<double> {
      auto& scheduler = engine.beatScheduler();
      if (!scheduler.isRunning()) return std::nullopt;
      const Json state = scheduler.getSharedState();
      if (!state.contains("bpm") || !state["bpm"].is_number()) return std::nullopt;
      return state["bpm"].get<double>();
    };
    p.player = [&engine] {
      auto& player = engine.player();
      PlayerSnapshot s;
      s.playing = player.isPlaying();
      s.runStart = player.runStart();
      s.runPosition = player.runPosition();
      s.rate = player.rate();
      // The stretch queue is passed on only while the player does not compensate for it itself;
      // otherwise the snapshot says 0.
      s.stretchQueueSec = player.stretchCompensated() ? 0 : player.stretchQueueSec();
      return s;
    };
    p.permission = [] { return audio::liveTuner().micPermissionStatus(); };
    p.makeTimer = audio::makeQtTimer;
    auto* made = new Recorder(engine, std::move(p), processClock());
    // The hook captures the finished recorder, so it can only be set after construction.
    audio::liveTuner().setRecorderBusy([made] { return made->busy(); });
    return made;
  }();
  return *r;
}

}  // namespace tq::recording

namespace tq::recording {

// The dependencies are gathered inside the factory, so the pending recordings and app files are
// looked up when a take recorder is made, not when the program starts.
TakeRecorder& takeRecorder() {
  static PerDataRoot<TakeRecorder> recorders([] {
    TakeRecorderDeps d;
    d.pending = &pendingRecordings();
    d.files = &foundation::appFiles();
    d.clock = &processClock();
    d.startEngine = nativeStartRecordingTracked;
    d.stopEngine = nativeStopRecording;
    d.timingDiagnostics = nativeTimingDiagnostics;
    d.metronomeContext = [] {
      auto& scheduler = audio::TarvelloAudio::instance().beatScheduler();
      // Both answers carry the same three keys. A running metronome whose state has no numeric bpm
      // still reports the click, with bpm 0.
      if (!scheduler.isRunning()) return Json{{"bpm", 0}, {"withClick", false}, {"accompaniment", "none"}};
      const Json state = scheduler.getSharedState();
      const double bpm = state.contains("bpm") && state["bpm"].is_number() ? state["bpm"].get<double>() : 0;
      return Json{{"bpm", bpm}, {"withClick", true}, {"accompaniment", "click"}};
    };
    d.recordingActivity = journal::noteRecording;
    d.makeTimer = audio::makeQtTimer;
    return std::make_unique<TakeRecorder>(std::move(d));
  });
  return *recorders.get();
}

}  // namespace tq::recording
