/*
 * Connects the metronome's own records to the audio engine. Settings are translated into engine
 * configurations on the way in, and engine events are turned into beats and tuner readings for
 * listeners on the way out. The adapter keeps a full copy of the settings in cfg_ and sends
 * nothing to the beat scheduler until it is engaged, which happens on the first start or click
 * suppression; from then on changes are passed along as they come. Callbacks and unsubscribe
 * functions hold a weak token that expires with the adapter.
 */
#include "metronome/engine_adapter.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "audio/beat_scheduler.h"
#include "audio/engine.h"
#include "foundation/app_files.h"
#include "rhythm/meter.h"
#include "metronome/record_json.h"
#include "rhythm/sound_assets.h"

namespace tq::metronome {

std::string builtInAssetUrl(std::string_view relative) { return "tarvello://app/assets/" + std::string(relative); }

std::optional<SamplePaths> builtInSoundPaths(std::string_view soundId) {
  const auto samples = rhythm::builtInClickSamples(soundId);
  if (!samples) return std::nullopt;
  // A sound without an accent sample keeps an empty accent path; prefixing it would give the
  // address of the assets folder instead.
  return SamplePaths{builtInAssetUrl(samples->normal), samples->accent.empty() ? std::string() : builtInAssetUrl(samples->accent)};
}

std::string customSoundFile(const std::string& appFilePath) {
  return foundation::fileUriToPath(foundation::resolveAppFile(QString::fromStdString(appFilePath))).toStdString();
}

// Builds a complete configuration from the record each time, not a difference. Paths are resolved
// here: a custom sound sets soundPath alone, while a built-in one sets the normal and the accent
// path. A custom sound without a path, or an unknown id, leaves both as the engine's defaults.
audio::EngineConfig engineConfigFor(const rhythm::MetronomeConfig& c) {
  audio::EngineConfig e;
  e.bpm = c.bpm;
  e.bpmEditSeq = static_cast<int>(std::lround(c.bpmEditSeq));
  e.tempoPercent = c.tempoPercent;
  e.beatsPerBar = c.beatsPerBar;
  e.denominator = c.denominator;
  e.accentsEnabled = c.accentsEnabled;
  e.accents = c.accents;
  e.subdivision = c.subdivision;
  e.subVolume = c.subVolume;
  e.swing = c.swing;
  if (c.soundId == "custom") {
    if (c.customSoundPath) e.soundPath = customSoundFile(*c.customSoundPath);
  } else if (auto paths = builtInSoundPaths(c.soundId)) {
    e.soundPath = paths->normal;
    e.accentSoundPath = paths->accent;
  }
  const rhythm::TrainerConfig& t = c.trainer;
  e.trainerMode = t.mode;
  e.startBpm = t.startBpm;
  e.stepBpm = t.stepBpm;
  e.everyBars = t.everyBars;
  e.rampTargetBpm = t.rampTargetBpm;
  e.rampSeconds = t.rampSeconds;
  e.maxBpm = t.maxBpm;
  e.minBpm = t.minBpm;
  e.loop = t.loop;
  e.bell = t.bell;
  e.countInEnabled = c.countIn;
  e.countInEachStep = c.countInEachStep;
  e.countInPlacement = c.countInPlacement;
  e.countInMode = c.countInMode;
  for (std::string_view word : rhythm::COUNT_IN_WORD_FILES)
    e.countInVoicePaths.push_back(
        builtInAssetUrl(std::string(rhythm::COUNT_IN_VOICE_FOLDER) + std::string(word)));
  e.countInAndPath =
      builtInAssetUrl(std::string(rhythm::COUNT_IN_VOICE_FOLDER) + std::string(rhythm::COUNT_IN_AND_FILE));
  e.countInStickPath = builtInAssetUrl(rhythm::COUNT_IN_STICK_PATH);
  e.countInVoiceOnsetsMs.assign(rhythm::COUNT_IN_WORD_ONSET_MS.begin(), rhythm::COUNT_IN_WORD_ONSET_MS.end());
  e.countInAndOnsetMs = rhythm::COUNT_IN_AND_ONSET_MS;
  return e;
}

// The pattern travels as JSON text, and there is one sample path for each drum slot, stored at the
// slot's own number.
audio::EngineGrooveConfig engineGrooveFor(const rhythm::GrooveConfig& g) {
  audio::EngineGrooveConfig e;
  e.enabled = g.enabled;
  e.stepsPerBeat = g.stepsPerBeat;
  e.bars = g.bars;
  e.swingEighth = g.swingEighth;
  e.patternJson = toJsJson(patternJson(g.pattern));
  e.volume = g.volume;
  e.clickVolume = g.clickVolume;
  e.bareClickVolume = g.bareClickVolume;
  for (int s = 0; s < rhythm::kDrumSlotCount; ++s)
    e.samplePaths[static_cast<std::size_t>(s)] =
        builtInAssetUrl(rhythm::drumSamplePath(static_cast<rhythm::DrumSlot>(s)));
  return e;
}

// Reads an event leniently: a missing key or a wrong type counts as 0 or false, and a payload that
// is not an object gives a default beat.
MetronomeBeat beatFromEvent(const Json& p, int beatsPerBar) {
  MetronomeBeat b;
  if (!p.is_object()) return b;
  auto num = [&](const char* key) { return p.contains(key) && p[key].is_number() ? p[key].get<double>() : 0.0; };
  auto flag = [&](const char* key) { return p.contains(key) && p[key].is_boolean() && p[key].get<bool>(); };
  b.beatIndex = static_cast<std::int64_t>(num("beatIndex"));
  // Counts bars from the running beat index: beat 9 with 4 beats per bar gives floor(2.25) = bar
  // 2. floor also puts beat -1 in bar -1, where integer division would say 0. The max keeps a
  // beatsPerBar of 0 from dividing by zero.
  b.barIndex = static_cast<std::int64_t>(std::floor(static_cast<double>(b.beatIndex) / std::max(1, beatsPerBar)));
  b.beatInBar = static_cast<int>(num("beatInBar"));
  b.isDownbeat = flag("isDownbeat");
  b.isSubdivision = flag("isSubdivision");
  b.bpm = num("bpm");
  b.isCountIn = flag("isCountIn");
  b.trainerBars = static_cast<int>(num("trainerBars"));
  return b;
}

struct NativeEngine::Subscription {
  audio::Subscription beats;
  audio::Subscription tuner;
};

namespace {
audio::StartClock startClock(PhaseClock c) { return c == PhaseClock::host ? audio::StartClock::host : audio::StartClock::audio; }
}  // namespace

NativeEngine::NativeEngine(audio::TarvelloAudio& engine)
    : engine_(engine), smoother_([](const std::string& line) { audio::traceLog(line); }),
      subscription_(std::make_unique<Subscription>()) {
  // The engine's callback holds this token weakly, so an event delivered after the destructor has
  // reset alive_ returns before it touches a member.
  std::weak_ptr<bool> alive = alive_;
  subscription_->beats = engine_.addListener("onBeat", [this, alive](const Json& payload) {
    if (alive.expired()) return;
    const MetronomeBeat beat = beatFromEvent(payload, cfg_.beatsPerBar);
    auto listeners = listeners_;  // a listener may unsubscribe while it runs
    for (auto& [id, l] : listeners) l(beat);
  });
}

NativeEngine::~NativeEngine() {
  // The token goes first, so a callback arriving while the subscriptions are being removed already
  // finds it expired.
  alive_.reset();
  subscription_->beats.remove();
  subscription_->tuner.remove();
}

void NativeEngine::startTuner(double a4Hz) {
  smoother_.start(a4Hz);
  // Drops the earlier subscription before adding a new one; otherwise a second start would feed
  // every frame to the smoother twice.
  subscription_->tuner.remove();
  std::weak_ptr<bool> alive = alive_;
  subscription_->tuner = engine_.addListener("onTuner", [this, alive](const Json& payload) {
    if (alive.expired()) return;
    const auto reading = smoother_.frame(tuner::pitchFrameFromEvent(payload));
    // The smoother does not give a reading for each frame, and listeners hear nothing for those
    // without one.
    if (!reading) return;
    auto listeners = tunerListeners_;
    for (auto& [id, l] : listeners) l(*reading);
  });
}

void NativeEngine::stopTuner() { subscription_->tuner.remove(); }

void NativeEngine::setTunerRef(double a4Hz) { smoother_.setReference(a4Hz); }

Unsubscribe NativeEngine::onTuner(TunerListener listener) {
  // Beat and tuner listeners draw their ids from the same counter. The returned function checks
  // the token, so it may still be called after the adapter is gone.
  const int id = nextListener_++;
  tunerListeners_[id] = std::move(listener);
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, id] {
    if (!alive.expired()) tunerListeners_.erase(id);
  };
}

void NativeEngine::engage() {
  if (engaged_) return;
  // Set before the pushes, because push() and pushGroove() do nothing while it is false. These two
  // calls deliver whatever was configured before the first start.
  engaged_ = true;
  push();
  pushGroove();
}

void NativeEngine::push() {
  if (engaged_) engine_.beatScheduler().configure(engineConfigFor(cfg_));
}

void NativeEngine::pushGroove() {
  if (engaged_) engine_.beatScheduler().configureGroove(engineGrooveFor(cfg_.groove));
}

// Merges the patch into cfg_ even when not engaged, so early changes are kept for engage(). The
// groove is sent separately, and just when the patch mentions it.
void NativeEngine::configureMetronome(const Json& patch) {
  mergeRecord(cfg_, patch);
  push();
  if (patchHas(patch, "groove")) pushGroove();
}

void NativeEngine::configureGroove(const rhythm::GrooveConfig& groove) {
  cfg_.groove = groove;
  pushGroove();
}

void NativeEngine::suppressClick(bool on) {
  engage();
  engine_.beatScheduler().suppressClick(on);
}

void NativeEngine::startMetronome() {
  engage();
  // engage() sends nothing after the first time, so the current settings are pushed again here
  // ahead of the start.
  push();
  engine_.beatScheduler().start();
  running_ = true;
}

void NativeEngine::startMetronomeAligned(double delaySec, int beatInBar) {
  engage();
  push();
  engine_.beatScheduler().startAligned(delaySec, beatInBar);
  running_ = true;
}

// The third argument is ignored; the start is given by time, clock and beat.
void NativeEngine::startMetronomeAt(double time, PhaseClock clock, double, int beatInBar) {
  engage();
  push();
  engine_.beatScheduler().startAt(time, startClock(clock), beatInBar);
  running_ = true;
}

// Unlike the starts, this does not engage the adapter: before the first start there is nothing to
// realign.
void NativeEngine::realignMetronomeAt(double time, PhaseClock clock, int beatInBar) {
  if (engaged_) engine_.beatScheduler().realignAt(time, startClock(clock), beatInBar);
}

double NativeEngine::hostNow() const { return engaged_ ? engine_.beatScheduler().hostNow() : 0; }

void NativeEngine::stopMetronome() {
  if (engaged_) engine_.beatScheduler().stop();
  running_ = false;
}

std::optional<SharedTransport> NativeEngine::getSharedState() const {
  if (!engaged_) return std::nullopt;
  const Json s = engine_.beatScheduler().getSharedState();
  SharedTransport out;
  out.bpm = s.value("bpm", 0.0);
  out.isPlaying = s.value("isPlaying", false);
  out.seq = s.value("seq", 0);
  return out;
}

void NativeEngine::setDuckGain(double level) {
  // A level that is not finite counts as 1.0 and the rest is clamped: 1.4 becomes 1, -0.2 becomes
  // 0, NaN becomes 1.
  engine_.setDuckGain(std::clamp(std::isfinite(level) ? level : 1.0, 0.0, 1.0));
}

Unsubscribe NativeEngine::onBeat(BeatListener listener) {
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, id] {
    if (!alive.expired()) listeners_.erase(id);
  };
}

AudioEngine& audioEngine() {
  static NativeEngine engine(audio::TarvelloAudio::instance());
  return engine;
}

}  // namespace tq::metronome
