/*
 * Shapes the final output level: master volume, ducking, and protection against peaks by a soft
 * clipper or a limiter. MasterBus builds the node chain and registers its volume node with
 * MasterVolume, which then drives it together with the stages put into other contexts. DuckFader
 * computes a stepped fade and passes each level to its callback. MasterVolume, MasterBus and
 * DuckFader each have a tick() that must be called repeatedly, for media steps, for removing the
 * replaced clipper path and for fade steps.
 */
#include "audio/master_bus.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tq::audio {

double softClipSample(double u) {
  if (u > 0.95) return 0.95 + 0.05 * std::tanh(20 * (u - 0.95));
  if (u < -0.95) return -0.95 - 0.05 * std::tanh(20 * (-u - 0.95));
  return u;
}

// The table covers inputs from -4 to 4, scaled down by four to fit the shaper's range of -1 to 1,
// so it works only between the 0.25 and 4 gains in MasterBus. A sample of 2.0 enters as 0.5,
// leaves as about 0.25 and ends near 1.0. The odd number of points puts x = 0 exactly on index
// 4096.
std::vector<float> softClipCurve() {
  std::vector<float> curve(8193);
  for (int i = 0; i <= 8192; ++i) {
    const double x = i / 8192.0 * 2 - 1;
    curve[static_cast<std::size_t>(i)] = static_cast<float>(softClipSample(4 * x) / 4);
  }
  return curve;
}

const char* limiterStateName(LimiterState s) {
  switch (s) {
    case LimiterState::none: return "none";
    case LimiterState::pending: return "pending";
    case LimiterState::fallback: return "fallback";
    case LimiterState::active: return "active";
  }
  return "none";
}

// Accepts a number or numeric text and returns a level from 0 to 1. What cannot be read gives full
// volume, not silence: "0.5 " gives 0.5, "0.5x" and blank text give 1, and -2 gives 0.
double clampMasterVolume(const Json& v) {
  double x = std::nan("");
  if (v.is_number()) {
    x = v.get<double>();
  } else if (v.is_string()) {
    const auto text = v.get<std::string>();
    const bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    if (!blank) {
      try {
        std::size_t used = 0;
        x = std::stod(text, &used);
        while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used]))) ++used;
        // stod stops at the first character it cannot use, so text left over after the trailing
        // spaces means this was not a plain number.
        if (used != text.size()) x = std::nan("");
      } catch (...) {
        x = std::nan("");
      }
    }
  }
  if (!std::isfinite(x)) return 1;
  return std::clamp(x, 0.0, 1.0);
}

// Squares the level, so half volume gives a gain of 0.25.
double masterVolumeGain(const Json& level) {
  const double l = clampMasterVolume(level);
  return l * l;
}

double parseStoredMasterVolume(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 1;
  return clampMasterVolume(Json(*text));
}

MasterVolume::MasterVolume(double level, const Clock& clock)
    : clock_(clock), level_(clampMasterVolume(Json(level))), mediaFactor_(level_ * level_) {}

void MasterVolume::applyMediaFactor(double f) {
  mediaFactor_ = f;
  if (mediaListener_) mediaListener_(f);
}

void MasterVolume::tick() {
  // Step 0 means no media ramp is running.
  if (mediaStep_ == 0) return;
  // The step is worked out from the time elapsed, so late ticks skip steps instead of stretching
  // the ramp. Step 1 was applied by setLevel(), and step 6 falls due after 30 ms.
  const int due = std::min(6, 1 + static_cast<int>((clock_.monotonicMs() - mediaStartMs_) / 6));
  if (due <= mediaStep_) return;
  mediaStep_ = due;
  applyMediaFactor(mediaStep_ == 6 ? mediaTo_ : mediaFrom_ + (mediaTo_ - mediaFrom_) * mediaStep_ / 6.0);
  if (mediaStep_ == 6) mediaStep_ = 0;
}

void MasterVolume::adoptEngineStage(const std::shared_ptr<audiograph::Context>& ctx, const std::shared_ptr<audiograph::GainNode>& node) {
  node->gain().setValue(static_cast<float>(gain()));
  stages_.push_back({ctx, node, Kind::engine});
}

// Puts one gain in front of the context's real output. A repeated call finds the existing stage
// and returns true; a second gain would apply the volume twice. Returns false for a null or closed
// context.
bool MasterVolume::routeContextThroughMasterVolume(const std::shared_ptr<audiograph::Context>& ctx) {
  if (!ctx) return false;
  for (const auto& s : stages_)
    if (s.kind == Kind::foreign && s.ctx.lock() == ctx) return true;
  if (ctx->state() == audiograph::ContextState::closed) return false;
  auto g = ctx->createGain(static_cast<float>(gain()));
  g->connect(ctx->realDestination());
  ctx->setDestinationOverride(g);
  stages_.push_back({ctx, g, Kind::foreign});
  return true;
}

void MasterVolume::setLevel(const Json& level) {
  level_ = clampMasterVolume(level);
  const auto g = static_cast<float>(gain());
  // Runs backwards so that erasing a closed context does not shift the entries still to be
  // visited.
  for (auto i = stages_.size(); i-- > 0;) {
    auto ctx = stages_[i].ctx.lock();
    if (!ctx || ctx->state() == audiograph::ContextState::closed) {
      stages_.erase(stages_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Hold, glide and pin are placed together when they reach the audio thread: read here, the
    // clock is behind by whatever the device renders ahead, and a late hold would sort after the
    // glide and keep the old gain until the pin.
    stages_[i].node->gain().glideFromArrival({g, MASTER_VOLUME_RAMP_TAU_S, audiograph::AudioParam::HoldFirst::yes,
                                              MASTER_VOLUME_RAMP_TAU_S * MASTER_VOLUME_RAMP_SETTLE_TAUS});
  }
  // Media follow in six steps of 6 ms while something plays, else at once.
  mediaStep_ = 0;
  // The step was reset above, so a ramp under way stops here when its current factor already
  // equals the new gain.
  if (mediaFactor_ == gain()) return;
  if (mediaPlaying_ == 0) {
    applyMediaFactor(gain());
    return;
  }
  // Starts from the factor reached so far, so a change in the middle of a ramp does not jump. From
  // 1 to 0.25 the first step gives 0.875 at once and the next 0.75.
  mediaFrom_ = mediaFactor_;
  mediaTo_ = gain();
  mediaStartMs_ = clock_.monotonicMs();
  mediaStep_ = 1;
  applyMediaFactor(mediaFrom_ + (mediaTo_ - mediaFrom_) / 6.0);
}

std::vector<MasterVolume::StageView> MasterVolume::stages() const {
  std::vector<StageView> out;
  for (const auto& s : stages_) {
    auto ctx = s.ctx.lock();
    out.push_back({s.kind, s.node->gain().value(), ctx ? audiograph::contextStateName(ctx->state()) : "closed"});
  }
  return out;
}

MasterBus::MasterBus(std::shared_ptr<audiograph::Context> ctx, MasterVolume& volume, double duckLevel, Options options)
    : ctx_(std::move(ctx)) {
  input_ = ctx_->createGain(1);
  pre_ = ctx_->createGain(0.25f);
  shaper_ = ctx_->createWaveShaper();
  shaper_->setCurve(softClipCurve());
  makeup_ = ctx_->createGain(4);
  clipGate_ = ctx_->createGain(1);
  duck_ = ctx_->createGain(static_cast<float>(duckLevel));
  vol_ = ctx_->createGain(1);
  volume.adoptEngineStage(ctx_, vol_);
  bypassGate_ = ctx_->createGain(1);
  tail_ = ctx_->createGain(1);
  input_->connect(pre_);
  pre_->connect(shaper_);
  shaper_->connect(makeup_);
  makeup_->connect(clipGate_);
  clipGate_->connect(duck_);
  duck_->connect(vol_);
  vol_->connect(bypassGate_);
  bypassGate_->connect(tail_);
  tail_->connect(ctx_->destination());
  state_ = LimiterState::pending;
  // In fallback the soft clipper chain built above stays in use for good.
  if (!options.limiterAvailable || ctx_->state() == audiograph::ContextState::closed) {
    state_ = LimiterState::fallback;
    return;
  }
  installLimiter();
}

// Builds a second path beside the clipper: input, direct, duck, volume, limiter, tail. Duck and
// volume nodes belong to both paths, so their settings carry over. The new gates start at 0, and
// all four gates switch at the same audio time.
void MasterBus::installLimiter() {
  limiterProcessor_ = std::make_shared<audiograph::LimiterProcessor>(ctx_->sampleRate(), LIMITER_CEILING_DB,
                                                             LIMITER_HOLD_MS, LIMITER_RELEASE_MS);
  limiterNode_ = ctx_->createProcessor(limiterProcessor_, 2, 2);
  direct_ = ctx_->createGain(0);
  limiterOut_ = ctx_->createGain(0);
  input_->connect(direct_);
  direct_->connect(duck_);
  vol_->connect(limiterNode_);
  limiterNode_->connect(limiterOut_);
  limiterOut_->connect(tail_);
  // A native processor is ready as soon as it exists; the swap is still placed on the audio clock
  // so that no frame is doubled or lost.
  switchAtSec_ = ctx_->currentTime() + kLimiterSwitchLeadSec;
  clipGate_->gain().setValueAtTime(0, switchAtSec_);
  bypassGate_->gain().setValueAtTime(0, switchAtSec_);
  direct_->gain().setValueAtTime(1, switchAtSec_);
  limiterOut_->gain().setValueAtTime(1, switchAtSec_);
  state_ = LimiterState::active;
}

void MasterBus::tick() {
  if (state_ != LimiterState::active || cleaned_) return;
  if (ctx_->state() == audiograph::ContextState::closed) return;
  // Waits one more lead time past the switch, so the old path is already silent when it is taken
  // apart.
  if (ctx_->currentTime() <= switchAtSec_ + kLimiterSwitchLeadSec) return;
  // Only this one link is cut, because input_ also feeds direct_; likewise vol_ below still feeds
  // the limiter.
  input_->disconnect(pre_);
  clipGate_->disconnect();
  vol_->disconnect(bypassGate_);
  bypassGate_->disconnect();
  cleaned_ = true;
}

void MasterBus::setDuckGain(double level) {
  duck_->gain().glideFromArrival({static_cast<float>(level), kDuckSmoothingSec});
}

void DuckFader::set(double level) {
  fading_ = false;
  level_ = std::clamp(level, 0.0, 1.0);
  if (apply_) apply_(level_);
}

void DuckFader::fade(double target, double ms) {
  target = std::clamp(target, 0.0, 1.0);
  fading_ = false;
  // Written this way round so that NaN also takes the immediate path.
  if (!(ms > 0)) {
    set(target);
    return;
  }
  fading_ = true;
  from_ = level_;
  to_ = target;
  steps_ = std::max(1, static_cast<int>(std::lround(ms / kDuckFadeStepMs)));
  step_ = 0;
  startMs_ = clock_.monotonicMs();
}

void DuckFader::tick() {
  if (!fading_) return;
  const double elapsed = clock_.monotonicMs() - startMs_;
  const int due = std::min(steps_, static_cast<int>(elapsed / kDuckFadeStepMs));
  // Catches up after a late tick by applying each missed step in order. From 1 to 0.2 in four
  // steps the levels are 0.8, 0.6, 0.4 and 0.2.
  while (step_ < due) {
    ++step_;
    level_ = from_ + (to_ - from_) * std::min(1.0, static_cast<double>(step_) / steps_);
    if (apply_) apply_(level_);
  }
  if (step_ >= steps_) fading_ = false;
}

}  // namespace tq::audio
