/*
 * Owns the audio context and builds the parts that play, schedule, render and export on top of it,
 * each on first use. Calls that may sound go through ensureAudioContext, which opens or wakes the
 * output, and through masterBusInput, where volume, ducking and the limiter sit. Work that
 * finishes elsewhere is collected by pump(), which ticks the fades, delivers results and returns
 * whether it must be called again. Whatever gives the pump new work therefore calls wakePump.
 * Decoding depends on the context's sample rate, so the context must exist before the scheduler or
 * player is built.
 */
#include "audio/engine.h"
#include "audio/devices.h"

#include "assets/app_assets.h"
#include "audio/arranger.h"
#include "audio/piano_engine.h"
#include "audio/player.h"
#include "audio/video_sync.h"
#include "audio/renders.h"
#include "audio/stretch_node.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace tq::audio {

// Starts a clean recording; until this is called, clicks, band notes and marks are ignored.
void SyncProbe::start() {
  click_.clear();
  band_.clear();
  marks_.clear();
  bandLate_ = 0;
  on_ = true;
}

void SyncProbe::click(double at) {
  if (on_ && click_.size() < kMaxEntries) click_.push_back(at);
}

void SyncProbe::band(double at, bool late) {
  if (!on_) return;
  if (band_.size() < kMaxEntries) band_.push_back(at);
  // Late notes are still counted after the list is full, so bandLate can exceed the number of late
  // times kept.
  if (late) ++bandLate_;
}

void SyncProbe::mark(const std::string& label, double at, double now) {
  // A time of zero or less means "now", which lets a caller mark the present without knowing the
  // context's clock.
  if (on_ && marks_.size() < kMaxEntries) marks_.push_back({label, at > 0 ? at : now});
}

// Hands over what was gathered and empties it, so each read covers the time since the last one.
// Recording stays on.
Json SyncProbe::read(double now, double sampleRate) {
  Json marks = Json::array();
  for (const auto& m : marks_) marks.push_back(Json{{"label", m.label}, {"at", m.at}});
  Json out{{"click", click_}, {"band", band_}, {"bandLate", bandLate_}, {"kernelDropped", -1},
           {"marks", marks}, {"now", now}, {"sampleRate", sampleRate}};
  click_.clear();
  band_.clear();
  marks_.clear();
  bandLate_ = 0;
  return out;
}

TarvelloAudio& TarvelloAudio::instance() {
  // The factory passed here runs at the first ensureAudioContext, not at construction, so asking
  // for the engine opens no device and an output chosen meanwhile is still honoured.
  static TarvelloAudio engine(
      [] {
        // An output chosen before the first sound is where the context opens; gone, the default.
        if (const std::string chosen = firstOutputDevice(); !chosen.empty()) {
          auto rt = audiograph::RealtimeContext::create(audiograph::makeSystemOutput(chosen), {});
          // Landing on the null device means the chosen output could not be opened. That context
          // is closed and the default output is opened in its place.
          if (!rt->onNullDevice()) return std::static_pointer_cast<audiograph::Context>(rt);
          rt->close();
        }
        return std::static_pointer_cast<audiograph::Context>(audiograph::RealtimeContext::createOnDefaultOutput({}));
      },
      processClock());
  // A second static, so the wiring runs exactly once and after the engine it refers to has been
  // built.
  static const bool wired = [] {
    engine.setAssetReader([](std::string_view key) { return assets::appAssetBytes(key); });
    audiograph::setBackendLog([](const std::string& line) { TarvelloAudio::instance().log(LogLevel::debug, line); });
    return true;
  }();
  (void)wired;
  return engine;
}

TarvelloAudio::TarvelloAudio(ContextFactory factory, const Clock& clock, Options options)
    : factory_(std::move(factory)),
      clock_(clock),
      options_(options),
      volume_(MASTER_VOLUME_DEFAULT, clock),
      duckFader_(clock),
      loader_({}, [this](const std::string& line) { log(LogLevel::warning, line); }),
      renderFiles_([this](const std::string& uri) { return loader_.fileOnDisk(uri); }),
      exports_(clock) {
  // Each level the fader produces passes through setDuckGain, which clamps it and hands it to the
  // bus if there is one.
  duckFader_.setTarget([this](double level) { setDuckGain(level); });
}

TarvelloAudio::~TarvelloAudio() = default;

void TarvelloAudio::setLogSink(LogSink sink) {
  std::lock_guard lock(logMutex_);
  sink_ = std::move(sink);
}

// Reads the stored volume once, at this call. A missing reader, a missing value and a throwing
// read all reach the parser as nothing stored.
void TarvelloAudio::setStorageReader(StorageRead read) {
  std::optional<std::string> stored;
  try {
    if (read) stored = read(MASTER_VOLUME_STORAGE_KEY);
  } catch (...) {
    stored.reset();  // a failing read counts as missing
  }
  volume_.setLevel(Json(parseStoredMasterVolume(stored)));
}

void TarvelloAudio::setOpfsResolver(AudioLoader::OpfsResolver resolver) { loader_.setResolver(std::move(resolver)); }
void TarvelloAudio::setAssetReader(AudioLoader::AssetReader reader) { loader_.setAssetReader(std::move(reader)); }

void TarvelloAudio::setPumpWake(std::function<void()> wake) { wake_ = std::move(wake); }

// Does nothing until setPumpWake has been given a function.
void TarvelloAudio::wakePump() {
  if (wake_) wake_();
}

// The lock covers the sink call too, so lines from decode threads and the main thread reach it one
// at a time. Without a sink, debug lines are dropped and the rest go to standard error.
void TarvelloAudio::log(LogLevel level, const std::string& line) {
  std::lock_guard lock(logMutex_);
  if (sink_) {
    sink_(level, line);
    return;
  }
  if (level == LogLevel::debug) return;
  (level == LogLevel::warning ? std::cerr : std::clog) << line << std::endl;
}

// The set of seen keys is shared with warnUnavailable and renderNotMade: a key used by one
// silences the others.
void TarvelloAudio::warnOnce(const std::string& key, const std::string& message) {
  if (!warned_.insert(key).second) return;
  log(LogLevel::warning, "[tarvello-audio.web] " + message);
}

void TarvelloAudio::warnUnavailable(const std::string& name, const std::string& detail) {
  if (!warned_.insert(name).second) return;
  std::string line = "[tarvello-audio.web] \"" + name + "\" is not available on web";
  if (!detail.empty()) line += " — " + detail;
  log(LogLevel::warning, line + ".");
}

void TarvelloAudio::debugLog(const std::string& message) { log(LogLevel::info, "[tq] " + message); }

// Opens the context on the first call and returns the same one afterwards. Call it only where
// sound may follow, since it also resumes a suspended output and wakes a resting one; code that
// merely wants to look reads context_ instead.
std::shared_ptr<audiograph::Context> TarvelloAudio::ensureAudioContext() {
  if (!context_) {
    context_ = factory_();
    if (auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(context_)) {
      char figures[96];
      std::snprintf(figures, sizeof figures, " (%.0f Hz, output latency %.1f ms)", rt->sampleRate(),
                    rt->outputLatencySec() * 1000);
      const std::string thread = rt->outputThreadNote();
      debugLog("audio output: " + (rt->onNullDevice() ? std::string("null device") : rt->deviceName()) + figures +
               (thread.empty() ? std::string() : "; audio thread " + thread));
    }
    wakePump();
  }
  if (auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(context_)) {
    if (rt->state() == audiograph::ContextState::suspended) (void)rt->resume();
    rt->touch();  // every operation that may sound comes here: a resting output wakes for it
  }
  wakePump();  // and it may hand the pump ended sources and applied commands
  return context_;
}

std::shared_ptr<audiograph::AudioNode> TarvelloAudio::masterBusInput() {
  auto ctx = ensureAudioContext();
  if (!bus_ && ctx) {
    MasterBus::Options o;
    o.limiterAvailable = options_.limiterAvailable;
    // The bus starts at the fader's present level, so ducking set before the first sound is not
    // lost.
    bus_ = std::make_unique<MasterBus>(ctx, volume_, duckFader_.level(), o);
  }
  return bus_ ? bus_->input() : ctx->destination();
}

// Answers at once with nothing if there is no limiter. Otherwise the request waits in a list and
// is answered from pump(): asked at 1000 ms with a timeout of 200, it is given up at 1200. A
// negative timeout counts as zero.
void TarvelloAudio::readLimiterStats(LimiterStatsAnswer answer, int timeoutMs) {
  if (!answer) return;
  if (!bus_ || !bus_->limiter()) {
    answer(std::nullopt);
    return;
  }
  const auto id = bus_->limiter()->requestStats();
  statsRequests_.push_back({id, clock_.monotonicMs() + std::max(0, timeoutMs), std::move(answer)});
  wakePump();
}

void TarvelloAudio::answerLimiterStats() {
  if (statsRequests_.empty() || !bus_ || !bus_->limiter()) return;
  auto& limiter = *bus_->limiter();
  const double now = clock_.monotonicMs();
  std::vector<StatsRequest> due;
  // A request leaves the list when its figures are in or its deadline has passed, so a silent
  // audio thread cannot hold the pump awake for ever.
  std::erase_if(statsRequests_, [&](StatsRequest& r) {
    if (limiter.pollStats(r.id) || now >= r.deadlineMs) {
      due.push_back(std::move(r));
      return true;
    }
    return false;
  });
  // Answers run after the list is settled: one of them may ask again.
  for (auto& r : due) r.answer(limiter.pollStats(r.id));
}

bool TarvelloAudio::setLimiterBypass(bool on) {
  if (!bus_ || !bus_->limiter()) return false;
  bus_->limiter()->setBypass(on);
  return true;
}

bool TarvelloAudio::resumeAudioOutput() {
  auto ctx = ensureAudioContext();
  if (!ctx) return false;
  // ensureAudioContext has already tried to resume a suspended output but ignored the result; here
  // a failure is reported to the caller.
  if (auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(ctx); rt && rt->state() != audiograph::ContextState::running)
    if (!rt->resume().ok()) return false;
  return ctx->state() == audiograph::ContextState::running;
}

void TarvelloAudio::setDuckGain(double level) {
  // NaN and infinities become 1, the undimmed level, and finite values are held to 0..1, so 1.4
  // also gives 1.
  const double l = std::clamp(std::isfinite(level) ? level : 1.0, 0.0, 1.0);
  duckFader_.store(l);  // the duck level of a bus made later, and where the next fade starts
  if (bus_) bus_->setDuckGain(l);
}

void TarvelloAudio::fadeDuckGain(double target, double ms) {
  duckFader_.fade(target, ms);
  wakePump();
}

void TarvelloAudio::setMasterVolume(const Json& level) {
  volume_.setLevel(level);
  wakePump();  // the media factor may step
}

Subscription TarvelloAudio::addListener(const std::string& name, EventCallback callback) {
  return events_.addListener(name, std::move(callback));
}
Subscription TarvelloAudio::addListener(const std::string& name, std::shared_ptr<const EventCallback> callback) {
  return events_.addListener(name, std::move(callback));
}
void TarvelloAudio::emitEvent(const std::string& name, const Json& payload) { events_.emitEvent(name, payload); }

Json TarvelloAudio::syncProbeRead() {
  // Reads zeros when no context exists; probing must not open an output.
  return probe_.read(context_ ? context_->currentTime() : 0, context_ ? context_->sampleRate() : 0);
}

void TarvelloAudio::syncProbeMark(const std::string& label, double at) {
  probe_.mark(label, at, context_ ? context_->currentTime() : 0);
}

// Before the context opens this is the configured rate, which may differ from the rate the device
// then gives.
double TarvelloAudio::contextSampleRate() const {
  return context_ ? context_->sampleRate() : options_.context.sampleRate;
}

std::optional<ProbeResult> TarvelloAudio::probeAudio(const std::string& path) {
  return loader_.probeAudio(path, contextSampleRate());
}

// A file that cannot be probed gives 0, the same as an empty one.
double TarvelloAudio::probeTrackDuration(const std::string& path) {
  auto p = probeAudio(path);
  return p ? p->durationSec : 0;
}

// Decodes each file on its own thread and blocks the caller until all are done. Results keep the
// order of the paths, whatever order they finish in, and progress runs on the calling thread.
std::vector<std::shared_ptr<audiograph::AudioBuffer>> TarvelloAudio::decodeMany(const std::vector<std::string>& paths,
                                                                       const std::function<void(int, int)>& progress) {
  const double rate = contextSampleRate();
  std::vector<std::future<std::shared_ptr<audiograph::AudioBuffer>>> jobs;
  for (const auto& p : paths)
    jobs.push_back(std::async(std::launch::async, [this, p, rate] { return loader_.loadAndDecode(p, rate); }));
  std::vector<std::shared_ptr<audiograph::AudioBuffer>> out(paths.size());
  std::vector<bool> done(paths.size(), false);
  const int total = std::max<int>(1, static_cast<int>(paths.size()));
  int finished = 0;
  while (finished < static_cast<int>(paths.size())) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // The short wait paces the loop: it sleeps up to 2 ms on each unfinished job instead of
      // spinning. A future can be read once, hence the done flags.
      if (done[i] || jobs[i].wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) continue;
      out[i] = jobs[i].get();
      done[i] = true;
      ++finished;
      if (progress) progress(finished, total);
    }
  }
  return out;
}

std::string base64Encode(const Bytes& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of 3 bytes takes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left, padded with zero bits. The single byte 77 gives 77 >> 2 = 19,
    // "T", then its low two bits shifted up, 16, "Q", and two "=" signs: "TQ==".
    const std::uint32_t v = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string renderExtension(const std::string& mime) { return mime == "audio/mpeg" ? "mp3" : "wav"; }

Result<std::string> TarvelloAudio::writeOut(const std::string& path, const Bytes& bytes, const std::string& mime) {
  std::string target = path;
  if (path.rfind("opfs://", 0) != 0) {
    auto file = renderFiles_.create(renderExtension(mime));
    if (!file.ok()) return tq::fail(file.reason());
    target = file->uri;
  }
  auto s = loader_.writeFile(target, bytes);
  if (!s.ok()) return tq::fail(s.reason());
  return target;
}

std::shared_ptr<ProgressTracker> TarvelloAudio::newProgressTracker(bool stretching) {
  return std::make_shared<ProgressTracker>(
      stretching, [this](const Json& p) { emitEvent("onExportProgress", p); }, clock_);
}

// The pump delivers the finished export and keeps running while one is in progress, so it is woken
// here.
std::future<Result<ExportResult>> TarvelloAudio::exportChannels(ExportJob job, std::shared_ptr<ProgressTracker> tracker) {
  wakePump();
  return exports_.start(std::move(job), std::move(tracker));
}

// Logs the member as not available on web, once, but fails the tracker every time, so each render
// that waits on it ends.
void TarvelloAudio::renderFailure(ProgressTracker& tracker, const std::string& member, const std::string& message,
                                  const std::string& error) {
  warnUnavailable(member, message);
  tracker.fail(error.empty() ? message : message + " (" + error + ")");
}

// Like renderFailure, but the log line says that this render could not be made, not that the
// feature is missing.
void TarvelloAudio::renderNotMade(ProgressTracker& tracker, const std::string& member, const std::string& message,
                                  const std::string& error) {
  if (warned_.insert(member).second) log(LogLevel::warning, "[tarvello-audio] \"" + member + "\" could not render — " + message + ".");
  tracker.fail(error.empty() ? message : message + " (" + error + ")");
}

BeatScheduler& TarvelloAudio::beatScheduler() {
  if (!scheduler_) {
    // Must come before the sample cache is made: the cache's decoder captures the rate by value,
    // and without a context that would be the configured rate.
    ensureAudioContext();  // the decode rate is the context's
    BeatScheduler::Wiring w;
    w.context = [this] { return ensureAudioContext(); };
    w.output = [this] { return masterBusInput(); };
    w.heard = [this](const BeatEvent& e) { emitEvent("onBeat", e.toJson()); };
    w.probe = &probe_;
    w.log = [this](const std::string& line) { log(LogLevel::warning, line); };
    auto samples = std::make_shared<SampleCache>(
        [this, rate = contextSampleRate()](const std::string& path) {
          return loader_.loadAndDecode(path, rate, 2, {kMaxBeatSoundSec});
        },
        clock_);
    scheduler_ = std::make_unique<BeatScheduler>(std::move(w), std::move(samples), makeQtSchedulerTimers(), clock_);
  }
  return *scheduler_;
}

// Looks only: it neither builds the scheduler nor loads a sample, so a click not yet decoded gives
// nothing.
std::optional<TarvelloAudio::CachedSample> TarvelloAudio::cachedClickSample(const std::string& path) {
  if (!scheduler_ || path.empty()) return std::nullopt;
  auto& cache = scheduler_->samples();
  if (!cache.loaded(path)) return std::nullopt;
  return CachedSample{cache.lookup(path), cache.onsetSec(path)};
}

Player& TarvelloAudio::player() {
  if (!player_) {
    ensureAudioContext();  // the decode rate is the context's
    Player::Wiring w;
    w.context = [this] { return ensureAudioContext(); };
    w.output = [this] { return masterBusInput(); };
    w.decode = [this, rate = contextSampleRate()](const std::string& path) -> Player::Buffer {
      return loader_.loadAndDecode(path, rate);
    };
    w.transport = [this](const TransportStatus& s) { emitEvent("onTransport", s.toJson()); };
    w.warnOnce = [this](const std::string& key, const std::string& message) { warnOnce(key, message); };
    w.log = [this](const std::string& line) { log(LogLevel::warning, line); };
    w.wake = [this] { wakePump(); };
    // The player and the video sync refer to each other. Both look the other up when called, so
    // either can be built first.
    w.syncVideos = [this](bool force) { videoSync().sync(force); };
    // The device's queue and the quantum the context renders ahead of it.
    w.heardLag = [this] { return context_ ? context_->outputLatencySec() + context_->baseLatencySec() : 0; };
    player_ = std::make_unique<Player>(std::move(w), makeQtSchedulerTimers());
  }
  return *player_;
}

VideoSync& TarvelloAudio::videoSync() {
  if (!videos_)
    videos_ = std::make_unique<VideoSync>(
        [this] {
          const auto& p = player();
          return VideoTransport{p.position(), p.isPlaying(), p.rate()};
        },
        [this](const std::string& name, const std::string& detail) { warnUnavailable(name, detail); });
  return *videos_;
}

Arranger& TarvelloAudio::arranger() {
  if (!arranger_) {
    Arranger::Wiring w;
    w.context = [this] { return ensureAudioContext(); };
    w.output = [this] { return masterBusInput(); };
    w.loadBank = [this](const std::string& url) -> Result<std::shared_ptr<Sf2Bank>> {
      auto bytes = loader_.readFile(url);
      // A failed read passes its reason on, so the arranger learns why a bank is missing.
      if (!bytes) return tq::fail(bytes.reason());
      return Sf2Bank::fromBytes(std::move(*bytes));
    };
    w.bankUrl = [](const std::string& name) { return soundFontUrl(name); };
    w.pianoTuning = [] { return enginePiano().tuning(); };
    w.probe = [this](double at, bool late) { probe_.band(at, late); };
    w.warnOnce = [this](const std::string& key, const std::string& message) { warnOnce(key, message); };
    w.wake = [this] { wakePump(); };
    arranger_ = std::make_unique<Arranger>(std::move(w), makeQtSchedulerTimers());
  }
  return *arranger_;
}

Renders& TarvelloAudio::renders() {
  if (!renders_) renders_ = std::make_unique<Renders>(*this);
  return *renders_;
}

// One round of main-thread upkeep; returns true while another round is needed. It works without a
// context too, since fades, volume and exports do not depend on one.
bool TarvelloAudio::pump() {
  if (context_) {
    context_->pump();
    // Bounded queues and timelines report instead of losing or waiting; say so once.
    if (context_->refusedAutomationEvents() > 0)
      warnOnce("automation-full", "a parameter's automation timeline was full: later events were refused");
    if (context_->deferredCommands() > 0)
      warnOnce("commands-deferred", "the audio thread fell behind: graph changes wait on the main thread");
  }
  noteUnderruns();
  noteWorkerScheduling();
  duckFader_.tick();
  volume_.tick();
  exports_.deliver();
  if (player_) player_->pump();
  if (renders_) renders_->pump();
  if (arranger_) arranger_->pump();
  if (bus_) bus_->tick();
  // Comes before the return value is worked out, so answered requests no longer keep the pump
  // running, while one asked again from inside an answer does.
  answerLimiterStats();
  // Workers' answers and new fades wake the pump again; what the audio thread hands back (ended
  // sources, applied commands) and a player's deepening queue are looked for while they may come:
  // a resting output renders nothing, so nothing more comes from it until a call wakes it.
  auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(context_);
  const bool owed = context_ && !context_->settled() && !(rt && rt->outputResting());
  // Each term is work that only a further round can finish. New work that needs the pump must
  // either appear here or call wakePump, or it would stall once the pump rests.
  return owed || duckFader_.fading() || volume_.ticking() || exports_.running() > 0 ||
         (player_ && player_->isPlaying()) || (bus_ && bus_->limiterSwitching()) || !statsRequests_.empty();
}

void TarvelloAudio::noteUnderruns() {
  auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(context_);
  if (!rt) return;
  const auto now = rt->outputUnderruns();
  // Logs only when the total has changed, so several dropouts between two rounds share one line:
  // going from 3 to 7 prints 7.
  if (now == underrunsLogged_) return;
  char line[200];
  std::snprintf(line, sizeof line,
                "[tarvello-audio] the audio output ran dry %llu times so far (audio at %.4f s, queue %.1f ms; "
                "the server's longest wait between requests %.0f ms)",
                static_cast<unsigned long long>(now), rt->currentTime(), rt->outputQueueSec() * 1000,
                rt->outputWorstRequestGapSec() * 1000);
  underrunsLogged_ = now;
  log(LogLevel::warning, line);
}

void TarvelloAudio::noteWorkerScheduling() {
  // Tried each round until the workers have something to say, then never again.
  if (workerSchedulingLogged_ || !player_) return;
  const std::string note = StretchNode::workerSchedulingNote();
  if (note.empty()) return;
  workerSchedulingLogged_ = true;
  debugLog("audio stretch workers: " + note);
}

// Swallows every exception, including one from building the engine, so a trace line cannot break
// the code that writes it.
void traceLog(const std::string& message) {
  try {
    TarvelloAudio::instance().debugLog(message);
  } catch (...) {
  }
}

}  // namespace tq::audio
