#pragma once
// The master bus every live voice leaves through: input, soft clip (pre 0.25, shaper, makeup 4),
// duck, master volume, then a switch to the brick-wall limiter that is made sample-exact on the
// audio clock, and the tail handed to the output. Also the master volume shared by every context
// and the ducking fades. Control thread only; the audio thread sees only graph nodes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/context.h"
#include "audiograph/limiter.h"
#include "base/clock.h"
#include "base/js_json.h"

namespace tq::audio {

inline constexpr double LIMITER_CEILING_DB = -0.3;
inline constexpr double LIMITER_HOLD_MS = 20;
inline constexpr double LIMITER_RELEASE_MS = 60;
inline constexpr const char* MASTER_VOLUME_STORAGE_KEY = "tq_master_volume";
inline constexpr double MASTER_VOLUME_DEFAULT = 1;
inline constexpr double MASTER_VOLUME_RAMP_TAU_S = 0.012;
inline constexpr double MASTER_VOLUME_RAMP_SETTLE_TAUS = 8;
inline constexpr double kLimiterSwitchLeadSec = 0.05;
inline constexpr double kDuckSmoothingSec = 0.005;
inline constexpr int kDuckFadeStepMs = 25;

// Soft clip: linear up to 0.95, a tanh knee above, everything up to +-4.0 mapped inside (-1, 1).
double softClipSample(double u);
std::vector<float> softClipCurve();  // 8193 points over -1..1 of the 0.25-scaled signal

enum class LimiterState { none, pending, fallback, active };
const char* limiterStateName(LimiterState s);

// Master volume: a level 0..1 whose square is applied by every registered stage.
double clampMasterVolume(const Json& v);
double masterVolumeGain(const Json& level);
double parseStoredMasterVolume(const std::optional<std::string>& text);

class MasterVolume {
 public:
  enum class Kind { engine, foreign };
  struct StageView {
    Kind kind;
    double gain;
    std::string state;
  };
  explicit MasterVolume(double level = MASTER_VOLUME_DEFAULT, const Clock& clock = processClock());
  double level() const { return level_; }
  double gain() const { return level_ * level_; }
  double mediaFactor() const { return mediaFactor_; }
  // Media players apply the factor to their own volume (they have no graph node).
  void setMediaFactorListener(std::function<void(double)> listener) { mediaListener_ = std::move(listener); }
  // Players report playback so that a change reaches sounding media in six 6 ms steps.
  void mediaStarted() { ++mediaPlaying_; }
  void mediaStopped() { mediaPlaying_ = mediaPlaying_ > 0 ? mediaPlaying_ - 1 : 0; }
  void tick();  // control thread, from the engine's pump: the pending media steps
  bool ticking() const { return mediaStep_ != 0; }
  void adoptEngineStage(const std::shared_ptr<audiograph::Context>& ctx, const std::shared_ptr<audiograph::GainNode>& node);
  // Puts a gain at the master level in front of that context's destination.
  bool routeContextThroughMasterVolume(const std::shared_ptr<audiograph::Context>& ctx);
  // Ramps every stage to the new gain, pinned exactly 0.096 s after the call.
  void setLevel(const Json& level);
  std::vector<StageView> stages() const;

 private:
  struct Stage {
    std::weak_ptr<audiograph::Context> ctx;
    std::shared_ptr<audiograph::GainNode> node;
    Kind kind;
  };
  void applyMediaFactor(double f);
  const Clock& clock_;
  double level_;
  double mediaFactor_;
  std::vector<Stage> stages_;
  std::function<void(double)> mediaListener_;
  int mediaPlaying_ = 0;
  int mediaStep_ = 0;  // 0: no ramp pending
  double mediaFrom_ = 0, mediaTo_ = 0, mediaStartMs_ = 0;
};

class MasterBus {
 public:
  struct Options {
    bool limiterAvailable = true;  // false where no processor can run: the soft clip path stays
  };
  MasterBus(std::shared_ptr<audiograph::Context> ctx, MasterVolume& volume, double duckLevel, Options options);
  MasterBus(std::shared_ptr<audiograph::Context> ctx, MasterVolume& volume, double duckLevel)
      : MasterBus(std::move(ctx), volume, duckLevel, Options{}) {}
  std::shared_ptr<audiograph::AudioNode> input() const { return input_; }
  std::shared_ptr<audiograph::GainNode> tail() const { return tail_; }
  std::shared_ptr<audiograph::GainNode> duck() const { return duck_; }
  std::shared_ptr<audiograph::GainNode> volumeStage() const { return vol_; }
  LimiterState limiterState() const { return state_; }
  std::shared_ptr<audiograph::LimiterProcessor> limiter() const { return limiterProcessor_; }
  double switchTimeSec() const { return switchAtSec_; }
  void setDuckGain(double level);
  // Control thread, from the engine's pump: drops the soft clip path once the switch has passed.
  void tick();
  bool softClipDisconnected() const { return cleaned_; }
  // A switch to the limiter whose old path tick() has yet to take away.
  bool limiterSwitching() const { return state_ == LimiterState::active && !cleaned_; }

 private:
  void installLimiter();
  std::shared_ptr<audiograph::Context> ctx_;
  std::shared_ptr<audiograph::GainNode> input_, pre_, makeup_, clipGate_, duck_, vol_, bypassGate_, tail_, direct_,
      limiterOut_;
  std::shared_ptr<audiograph::WaveShaperNode> shaper_;
  std::shared_ptr<audiograph::LimiterProcessor> limiterProcessor_;
  std::shared_ptr<audiograph::ProcessorNode> limiterNode_;
  LimiterState state_ = LimiterState::none;
  double switchAtSec_ = -1;
  bool cleaned_ = false;
};

// Duck level fades in 25 ms steps, driven by the engine's pump on an injected clock.
class DuckFader {
 public:
  using Apply = std::function<void(double)>;
  explicit DuckFader(const Clock& clock) : clock_(clock) {}
  void setTarget(Apply apply) { apply_ = std::move(apply); }
  double level() const { return level_; }
  // The duck level as set from outside: a fade started later starts here. Leaves a fade running.
  void store(double level) { level_ = level; }
  void set(double level);  // at once; cancels a fade
  void fade(double target, double ms);
  void tick();
  bool fading() const { return fading_; }

 private:
  const Clock& clock_;
  Apply apply_;
  double level_ = 1;
  bool fading_ = false;
  double from_ = 1, to_ = 1, startMs_ = 0;
  int steps_ = 0, step_ = 0;
};

}  // namespace tq::audio
