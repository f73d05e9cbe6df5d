/*
 * Opens a microphone for pitch tuning or for level metering and turns what it hears into engine
 * events. A start asks the platform for a stream and goes on in a callback, which attaches the
 * stream to a capture; a timer then pumps its ring through a TunerCapture, and the hops go to the
 * pitch analysis and the level sums. The tuner comes first: it closes the meter's capture, feeds
 * the level from its own hops, and lets the meter re-arm when it ends. Generation numbers mark
 * answers made stale by a stop or a newer start, and alive_ marks those that outlive the object.
 */
#include "audio/live_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/engine.h"
#include "audio/tuner_capture.h"

namespace tq::audio {

namespace {

// Shorter than a hop, which lasts about 21 ms at 48 kHz, so a finished hop waits little before it
// is read.
constexpr int kPollMs = 12;
constexpr int kCaptureChannels = 2;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Reasons are matched by their leading error name. A match is reported to the listener as
// "permission", any other failure to open as "device".
bool refused(const std::string& reason) {
  return startsWith(reason, "NotAllowedError") || startsWith(reason, "SecurityError");
}

// Only these reasons make openMicrophone fall back to the default input; a refusal would not be
// cured by another device.
bool deviceGone(const std::string& reason) {
  return startsWith(reason, "NotFoundError") || startsWith(reason, "OverconstrainedError");
}

std::string fixedText(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

bool tunerTimingTraced() {
  // Read once, at the first call: changing the variable later has no effect. Unset, empty and "0"
  // all mean off.
  static const bool on = [] {
    const char* v = std::getenv("TQ_TUNER_TRACE");
    return v && *v && std::string(v) != "0";
  }();
  return on;
}

// May be called on a capture that was never opened. Dropping the processor also drops a partly
// filled hop, so old sound cannot lead into the next capture.
void LiveTuner::Capture::close() {
  if (stream) stream->stop();
  stream.reset();
  processor.reset();
  frames = 0;
}

template <class F>
void LiveTuner::Capture::pump(F&& use) {
  // Needs an open capture, as the stream is used unchecked.
  const auto ring = stream->ring();
  const int channels = std::max(1, ring->channels());
  scratch.resize(static_cast<std::size_t>(CaptureHop::kSamples * channels));
  // A hop at a time, each handed on at once: however long the wait was, the pool never runs out.
  while (const auto got = ring->read(scratch.data(), CaptureHop::kSamples)) {
    // `frames` is the index of the first frame of this read, so hop ends keep counting across
    // polls. With 2500 frames waiting, the reads are 1024, 1024 and 452; the last 452 stay in the
    // processor until the next poll completes their hop.
    processor->feed(scratch.data(), channels, static_cast<int>(got), frames);
    frames += static_cast<std::int64_t>(got);
    processor->drain(use);
  }
}

LiveTuner::LiveTuner(TarvelloAudio& engine, TunerPlatform platform, const Clock& clock)
    : engine_(engine), platform_(std::move(platform)), clock_(clock) {
  watchdog_ = platform_.makeTimer();
  rearm_ = platform_.makeTimer();
  poll_ = platform_.makeTimer();
}

// Timers stop first, so none fires into a closed capture. Microphone requests still pending find
// alive_ expired once the members are gone, and stop their streams themselves.
LiveTuner::~LiveTuner() {
  watchdog_->stop();
  rearm_->stop();
  poll_->stop();
  tuner_.close();
  meter_.close();
}

bool LiveTuner::tunerListening() const { return tuner_.open(); }
bool LiveTuner::meterCaptureOpen() const { return meter_.open(); }

// A tuner start still waiting for its microphone counts as busy, otherwise the re-arm timer could
// open the meter's capture in the meantime.
bool LiveTuner::captureBusy() const {
  return tuner_.open() || tunerStarting_ || (recorderBusy_ && recorderBusy_());
}

// Without a permission hook the answer is "unknown", which is not "granted", so metering stays
// off.
std::string LiveTuner::micPermissionStatus() const {
  return platform_.permission ? platform_.permission() : std::string("unknown");
}

// Asks for the preferred input and, if that device is gone, once more for the default. The second
// request passes `done` directly, so a failure there is final. `done` must check for itself that
// the tuner still exists.
void LiveTuner::openMicrophone(MicrophoneDone done) {
  // Only the rate is wanted: an existing context is not touched, which would wake a resting output.
  const auto existing = engine_.audioContext();
  const double rate = (existing ? existing : engine_.ensureAudioContext())->sampleRate();
  const std::string preferred = preferredInput_;
  std::weak_ptr<char> alive = alive_;
  platform_.getUserMedia(preferred, rate, [this, alive, preferred, rate, done](Result<MicrophoneStream> opened) {
    if (!opened && !preferred.empty() && deviceGone(opened.reason()) && !alive.expired()) {
      engine_.log(LogLevel::warning, "[tarvello-audio.web] the preferred input \"" + preferred +
                                         "\" is gone — using the system default input instead");
      // The user may have picked another input while the request was pending; that newer choice is
      // kept.
      if (preferredInput_ == preferred) {
        preferredInput_.clear();
        if (platform_.preferredInputGone) platform_.preferredInputGone();
      }
      platform_.getUserMedia("", rate, done);
      return;
    }
    done(std::move(opened));
  });
}

// The microphone's ring is read here, on the control thread, not through the output's graph: the
// tuner hears the input as it comes, whatever the output's queue, and the output may rest while
// only the microphone is heard.
void LiveTuner::attach(Capture& capture, MicrophoneStream stream) {
  // A fresh processor and a frame count of 0 belong together: hop ends are counted from this
  // stream's first frame.
  capture.processor = std::make_shared<TunerCapture>();
  capture.frames = 0;
  capture.sampleRate = engine_.audioContext() ? engine_.audioContext()->sampleRate() : 0;
  capture.stream = std::move(stream);
  updatePolling();
}

// Restarts when already listening. If a second start comes while the first is pending, the first
// answer carries an older generation: its stream is stopped and tunerStarting_ stays set for the
// second.
void LiveTuner::startTuner() {
  if (tuner_.open()) stopTunerKeepingMeter();
  const std::uint64_t generation = ++tunerGeneration_;
  tunerStarting_ = true;
  // From here the tuner's own hops feed the meter.
  closeInputLevelCapture();
  if (!platform_.getUserMedia) {
    emitTunerError("engine");
    finishTunerStart(generation);
    return;
  }
  std::weak_ptr<char> alive = alive_;
  openMicrophone([this, alive, generation](Result<MicrophoneStream> opened) {
    if (alive.expired()) {
      if (opened) (*opened)->stop();
      return;
    }
    onTunerMicrophone(generation, std::move(opened));
  });
}

void LiveTuner::onTunerMicrophone(std::uint64_t generation, Result<MicrophoneStream> opened) {
  if (generation != tunerGeneration_) {
    if (opened) (*opened)->stop();
    finishTunerStart(generation);
    return;
  }
  if (!opened) {
    // The error goes out before the start is finished; should a listener start the tuner again,
    // the older generation leaves the newer start's flag alone.
    emitTunerError(refused(opened.reason()) ? "permission" : "device");
    finishTunerStart(generation);
    return;
  }
  if (platform_.microphoneOpened) platform_.microphoneOpened();
  attach(tuner_, std::move(*opened));
  // The watchdog judges by the hop count, so hops of an earlier session must be forgotten first.
  analysis_.reset();
  watchdog_->start(TUNER_WATCHDOG_MS, false, [this, generation] { watchdogFired(generation); });
  finishTunerStart(generation);
}

// Ends a start, whether it succeeded, failed or was overtaken. After a failure this is where the
// meter gets its own capture back.
void LiveTuner::finishTunerStart(std::uint64_t generation) {
  if (generation == tunerGeneration_) tunerStarting_ = false;
  armInputLevel();  // stays off while the tuner listens
}

void LiveTuner::watchdogFired(std::uint64_t generation) {
  poll();  // hops already waiting count
  // Checked after the poll, which can itself stop the tuner when the stream has ended; reporting
  // again would give a second error.
  if (generation != tunerGeneration_ || !tuner_.open() || analysis_.hopCount() > 0) return;
  // The message reads the stream's name, so it must be logged before stopTuner releases the
  // stream.
  engine_.log(LogLevel::warning, "[tarvello-audio.web] the tuner produced no audio in " +
                                     std::to_string(TUNER_WATCHDOG_MS) + " ms (nothing came from the input \"" +
                                     tuner_.stream->name() + "\"); reporting an engine error rather than listening for ever");
  stopTuner();
  emitTunerError("engine");
}

// Raising the generation also cancels a start still waiting for its microphone. The meter is not
// re-armed here, so a restart does not open a second microphone in between.
void LiveTuner::stopTunerKeepingMeter() {
  ++tunerGeneration_;
  tunerStarting_ = false;
  watchdog_->stop();
  tuner_.close();
  analysis_.reset();
  updatePolling();
}

void LiveTuner::stopTuner() {
  stopTunerKeepingMeter();
  armInputLevel();  // with metering on, its own capture takes over
}

void LiveTuner::emitTunerError(const std::string& reason) { engine_.emitEvent("onTunerError", Json{{"reason", reason}}); }

void LiveTuner::startInputLevel() {
  if (meteringOn_) return;
  meteringOn_ = true;
  levelPeak_ = levelSumSq_ = 0;
  levelCount_ = 0;
  levelEmitsNext_ = true;
  armInputLevel();
  // Retries for as long as metering is on, which covers a permission granted later, a recording
  // that ended and a microphone that went away.
  rearm_->start(INPUT_LEVEL_REARM_MS, true, [this] {
    if (!meteringOn_) {
      rearm_->stop();
      return;
    }
    if (!meter_.open() && !meterStarting_ && !captureBusy()) armInputLevel();
  });
}

void LiveTuner::stopInputLevel() {
  if (!meteringOn_) return;
  meteringOn_ = false;
  rearm_->stop();
  closeInputLevelCapture();
}

// May be called at any time: it does nothing unless metering is on, the input is free and no
// capture of the meter is open or requested.
void LiveTuner::armInputLevel() {
  if (!meteringOn_ || captureBusy() || meter_.open() || meterStarting_) return;
  // Metering never brings up a permission prompt.
  if (!platform_.getUserMedia || micPermissionStatus() != "granted") return;
  const std::uint64_t generation = ++meterGeneration_;
  meterStarting_ = true;
  std::weak_ptr<char> alive = alive_;
  openMicrophone([this, alive, generation](Result<MicrophoneStream> opened) {
    if (alive.expired()) {
      if (opened) (*opened)->stop();
      return;
    }
    onMeterMicrophone(generation, std::move(opened));
  });
}

void LiveTuner::onMeterMicrophone(std::uint64_t generation, Result<MicrophoneStream> opened) {
  // A stale answer must not clear meterStarting_, which may by now belong to a newer request.
  const bool current = generation == meterGeneration_;
  if (current) meterStarting_ = false;
  if (!opened) return;  // errors end the attempt silently; the re-arm timer tries again
  // The tuner or a recording may have taken the input while this request was pending, so the
  // conditions are tested again.
  if (!current || !meteringOn_ || captureBusy() || meter_.open()) {
    (*opened)->stop();
    return;
  }
  attach(meter_, std::move(*opened));
}

void LiveTuner::closeInputLevelCapture() {
  ++meterGeneration_;
  meterStarting_ = false;
  // The first hop from whichever capture comes next is then shown without waiting for the
  // interval.
  if (meter_.open()) levelEmitsNext_ = true;
  meter_.close();
  updatePolling();
}

// Gathers hops until the interval has passed, then emits the highest peak and the RMS over all
// their samples. Two hops of 1024 samples with sums of squares 10.24 and 30.72 give sqrt(40.96 /
// 2048), about 0.141. Hops that come too early stay in the sums and count towards the next event.
void LiveTuner::feedInputLevel(double peak, double sumSq, int count) {
  if (!meteringOn_ || count <= 0) return;
  levelPeak_ = std::max(levelPeak_, peak);
  levelSumSq_ += sumSq;
  levelCount_ += count;
  const double now = clock_.monotonicMs();
  if (!levelEmitsNext_ && now - lastLevelMs_ < INPUT_LEVEL_INTERVAL_MS) return;
  const double rms = levelCount_ > 0 ? std::sqrt(levelSumSq_ / static_cast<double>(levelCount_)) : 0.0;
  const double emittedPeak = levelPeak_;
  levelPeak_ = levelSumSq_ = 0;
  levelCount_ = 0;
  lastLevelMs_ = now;
  levelEmitsNext_ = false;
  engine_.emitEvent("onInputLevel", Json{{"peak", emittedPeak}, {"rms", rms}});
}

// The name is stored first because reopening reads it. With no capture open or starting, it only
// takes effect at the next start.
void LiveTuner::setPreferredInput(const std::string& uid) {
  preferredInput_ = uid;
  if (tuner_.open() || tunerStarting_) {
    stopTuner();
    startTuner();
  } else if (meter_.open() || meterStarting_) {
    closeInputLevelCapture();
    armInputLevel();
  }
}

void LiveTuner::poll() {
  if (tuner_.open() && tuner_.stream->ended()) {
    // Stopped before the error is emitted, so a listener that starts the tuner again is not
    // undone.
    stopTuner();
    emitTunerError("device");
  }
  if (meter_.open() && meter_.stream->ended()) closeInputLevelCapture();  // the re-arm timer reopens

  // Events go out after the drain: a listener may stop the capture being drained.
  struct Timed {
    TunerFrame frame;
    double postedMs;
  };
  std::vector<Timed> frames;
  const bool traced = tunerTimingTraced();
  struct Level {
    double peak, sumSq;
    int count;
  };
  std::vector<Level> levels;
  if (tuner_.open()) {
    const double rate = tuner_.sampleRate;
    tuner_.pump([&](const CaptureHop& hop) {
      levels.push_back({hop.peak, hop.sumSq, hop.count});
      // Spaced on the audio's own time: hops read a few milliseconds apart are still 21 ms of sound apart.
      const double audioMs = rate > 0 ? static_cast<double>(hop.end) * 1000 / rate : clock_.monotonicMs();
      const auto frame = analysis_.analyseHop(hop.samples, hop.end, rate, audioMs, hop.whole);
      if (frame) frames.push_back({*frame, hop.postedMs});
      if (traced)
        engine_.debugLog("tuner timing: hop posted=" + fixedText(hop.postedMs, 1) + " drained=+" +
                         fixedText(clock_.monotonicMs() - hop.postedMs, 1) + " peak=" + fixedText(hop.peak, 4) +
                         (hop.whole ? "" : " dropout") +
                         (frame ? " frame hz=" + fixedText(frame->hz, 3) + " clarity=" + fixedText(frame->clarity, 3) : std::string(" no frame")));
    });
  }
  if (meter_.open())
    meter_.pump([&](const CaptureHop& hop) { levels.push_back({hop.peak, hop.sumSq, hop.count}); });
  // Hops of the tuner and of the meter's own capture take the same path; with metering off they
  // are dropped there.
  for (const auto& l : levels) feedInputLevel(l.peak, l.sumSq, l.count);
  for (const auto& [f, posted] : frames)
    engine_.emitEvent("onTuner", Json{{"hz", f.hz},
                                      {"clarity", f.clarity},
                                      {"rms", f.rms},
                                      {"refined", f.refined},
                                      {"sampleRate", f.sampleRate},
                                      {"postedMs", posted}});
}

// To be called after each opening or closing, so the timer runs only while a capture is open.
void LiveTuner::updatePolling() {
  if (tuner_.open() || meter_.open()) poll_->start(kPollMs, true, [this] { poll(); });
  else poll_->stop();
}

namespace {

// Listeners of an engine event that carry a level pair; a missing value reads as 0.
std::function<void()> subscribeLevel(TarvelloAudio& engine, const char* event, LiveTuner::LevelCallback callback) {
  try {
    auto sub = std::make_shared<Subscription>(engine.addListener(event, [callback](const Json& p) {
      auto value = [&](const char* key) { return p.contains(key) && p[key].is_number() ? p[key].get<double>() : 0.0; };
      callback(value("peak"), value("rms"));
    }));
    return [sub] {
      try {
        sub->remove();
      } catch (...) {
      }
    };
  } catch (...) {
    // A failed subscription yields an unsubscriber that does nothing, so callers need no error
    // path.
    return [] {};
  }
}

}  // namespace

std::function<void()> LiveTuner::subscribeRecordLevel(LevelCallback callback) {
  if (!callback) return [] {};
  return subscribeLevel(engine_, "onRecordLevel", std::move(callback));
}

// Metering is shared: the first subscriber starts it and the last to leave stops it. The listener
// is added before the start, so it misses no event.
std::function<void()> LiveTuner::subscribeInputLevel(LevelCallback callback) {
  if (!callback) return [] {};
  auto unsubscribe = subscribeLevel(engine_, "onInputLevel", std::move(callback));
  if (++inputLevelSubscribers_ == 1) startInputLevel();
  // Shared by all copies of the returned function, so calling it twice lowers the count only once.
  auto done = std::make_shared<bool>(false);
  std::weak_ptr<char> alive = alive_;
  return [this, alive, done, unsubscribe] {
    if (*done) return;
    *done = true;
    unsubscribe();
    // The unsubscriber may outlive the tuner; the listener is removed regardless, but the count
    // may be touched only while the object exists.
    if (alive.expired()) return;
    if (--inputLevelSubscribers_ == 0) stopInputLevel();
  };
}

}  // namespace tq::audio
