#pragma once
// The engine adapter `audioEngine`: the one object through which the transport store and the
// screens drive the metronome. It speaks in settings records (and patches of them, see
// record_json.h), keeps its own merged copy, flattens it into the beat scheduler's configuration
// with the sample paths the record names, and fans the scheduler's heard beats out to listeners.
// The store is tested against a fake of `AudioEngine`; `NativeEngine` is the one real
// implementation, over the audio engine's beat scheduler. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/js_json.h"
#include "rhythm/metronome_config.h"
#include "tuner/smoothing.h"

namespace tq::audio {
class TarvelloAudio;
struct EngineConfig;
struct EngineGrooveConfig;
}  // namespace tq::audio

namespace tq::metronome {

struct MetronomeBeat {
  std::int64_t beatIndex = 0;
  std::int64_t barIndex = 0;  // beatIndex / beats per bar of the adapter's record
  int beatInBar = 0;
  bool isDownbeat = false;
  bool isSubdivision = false;
  double bpm = 0;
  bool isCountIn = false;
  int trainerBars = 0;
};

struct SharedTransport {
  double bpm = 0;
  bool isPlaying = false;
  int seq = 0;
};

// "kernel": the audio clock; "host": the wall clock in seconds.
enum class PhaseClock { kernel, host };

using BeatListener = std::function<void(const MetronomeBeat&)>;
using TunerListener = std::function<void(const tuner::TunerReading&)>;
using Unsubscribe = std::function<void()>;

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // Merges the patch (trainer and groove field by field) and pushes; a patch with a groove pushes
  // the groove too.
  virtual void configureMetronome(const Json& patch) = 0;
  virtual void configureGroove(const rhythm::GrooveConfig& groove) = 0;
  virtual void suppressClick(bool on) = 0;
  // Hands the engine the click sounds without starting anything, so that clicks another screen
  // places (a chart's count-in) sound from the first.
  virtual void prepareClicks() {}
  virtual rhythm::MetronomeConfig getMetronomeConfig() const = 0;
  virtual void startMetronome() = 0;
  virtual void startMetronomeAligned(double delaySec, int beatInBar) = 0;
  virtual void startMetronomeAt(double time, PhaseClock clock, double delaySec, int beatInBar) = 0;
  virtual void realignMetronomeAt(double time, PhaseClock clock, int beatInBar) = 0;
  virtual double hostNow() const = 0;  // seconds; 0 when unknown
  virtual void stopMetronome() = 0;
  virtual bool isMetronomeRunning() const = 0;
  virtual std::optional<SharedTransport> getSharedState() const = 0;
  virtual void setDuckGain(double level) = 0;
  virtual Unsubscribe onBeat(BeatListener listener) = 0;
  // The tuner: the engine's pitch frames ("onTuner"), smoothed into readings against A4.
  virtual void startTuner(double a4Hz = 440) = 0;
  virtual void stopTuner() = 0;
  virtual void setTunerRef(double a4Hz) = 0;
  virtual Unsubscribe onTuner(TunerListener listener) = 0;
};

// Where the sample files the record names are found ("tarvello://app/assets/..." for the
// program's own sounds).
struct SamplePaths {
  std::string normal, accent;
};
std::string builtInAssetUrl(std::string_view relative);
// The normal and accent paths of a built-in sound; nothing for "custom" and unknown ids.
std::optional<SamplePaths> builtInSoundPaths(std::string_view soundId);
// The file a custom click plays from: its app-file path mapped for the audio loader.
std::string customSoundFile(const std::string& appFilePath);

audio::EngineConfig engineConfigFor(const rhythm::MetronomeConfig& cfg);
audio::EngineGrooveConfig engineGrooveFor(const rhythm::GrooveConfig& groove);
MetronomeBeat beatFromEvent(const Json& payload, int beatsPerBar);

class NativeEngine final : public AudioEngine {
 public:
  explicit NativeEngine(audio::TarvelloAudio& engine);
  ~NativeEngine() override;

  void configureMetronome(const Json& patch) override;
  void configureGroove(const rhythm::GrooveConfig& groove) override;
  void suppressClick(bool on) override;
  void prepareClicks() override { engage(); }
  rhythm::MetronomeConfig getMetronomeConfig() const override { return cfg_; }
  void startMetronome() override;
  void startMetronomeAligned(double delaySec, int beatInBar) override;
  void startMetronomeAt(double time, PhaseClock clock, double delaySec, int beatInBar) override;
  void realignMetronomeAt(double time, PhaseClock clock, int beatInBar) override;
  double hostNow() const override;
  void stopMetronome() override;
  bool isMetronomeRunning() const override { return running_; }
  std::optional<SharedTransport> getSharedState() const override;
  void setDuckGain(double level) override;
  Unsubscribe onBeat(BeatListener listener) override;
  void startTuner(double a4Hz = 440) override;
  void stopTuner() override;
  void setTunerRef(double a4Hz) override;
  Unsubscribe onTuner(TunerListener listener) override;

 private:
  void push();
  void pushGroove();
  void engage();
  audio::TarvelloAudio& engine_;
  rhythm::MetronomeConfig cfg_;
  bool running_ = false;
  // The scheduler (and with it the audio device) is made at the first start; until then the
  // record is only kept, and the first start pushes all of it.
  bool engaged_ = false;
  std::map<int, BeatListener> listeners_;
  std::map<int, TunerListener> tunerListeners_;
  int nextListener_ = 0;
  tuner::TunerSmoother smoother_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  struct Subscription;
  std::unique_ptr<Subscription> subscription_;
};

// The program's adapter, made on first use over the process's audio engine.
AudioEngine& audioEngine();

}  // namespace tq::metronome
