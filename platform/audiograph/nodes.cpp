/*
 * Renders the nodes of an audio graph, each turning its input buses into output buses one quantum
 * at a time in process. Setters, start and stop don't touch rendering state themselves; they post
 * a command to the context that changes it. Silence travels as a flag on the bus, which lets many
 * nodes skip their arithmetic. Sources share one life cycle: start and stop set frame numbers,
 * activeRange cuts them to the quantum, finish raises the end once and deliverEvent passes it on.
 * The media stream nodes exchange interleaved frames with the outside through a SampleRing.
 */
#include "audiograph/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "audiograph/context.h"

namespace tq::audiograph {

namespace {
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Whole-quantum loops of a fixed length over unaliased buses vectorize; each frame's arithmetic is
// what it was frame by frame, so results do not change.
void scaleBy(float* __restrict y, const float* __restrict x, float k, int frames) {
  if (frames == kQuantumFrames) {
    for (int i = 0; i < kQuantumFrames; ++i) y[i] = x[i] * k;
  } else {
    for (int i = 0; i < frames; ++i) y[i] = x[i] * k;
  }
}

void scaleEach(float* __restrict y, const float* __restrict x, const float* __restrict g, int frames) {
  if (frames == kQuantumFrames) {
    for (int i = 0; i < kQuantumFrames; ++i) y[i] = x[i] * g[i];
  } else {
    for (int i = 0; i < frames; ++i) y[i] = x[i] * g[i];
  }
}

// A still pan's gains over the quantum: a mono input to both sides, or one side plus a share of the other.
[[gnu::always_inline]] inline void panStillRun(float* __restrict l, float* __restrict r, const float* __restrict inL, const float* __restrict inR,
                 bool mono, bool left, double cl, double cr, int frames) {
  if (mono) {
    for (int i = 0; i < frames; ++i) {
      const float s = inL[i];
      l[i] = static_cast<float>(s * cl);
      r[i] = static_cast<float>(s * cr);
    }
  } else if (left) {
    // Panned left, the left input stays whole while the right one is split: cl of it crosses over
    // and cr of it stays.
    for (int i = 0; i < frames; ++i) {
      l[i] = static_cast<float>(inL[i] + inR[i] * cl);
      r[i] = static_cast<float>(inR[i] * cr);
    }
  } else {
    for (int i = 0; i < frames; ++i) {
      l[i] = static_cast<float>(inL[i] * cl);
      r[i] = static_cast<float>(inR[i] + inL[i] * cr);
    }
  }
}

// The constant length reaches the loops only because panStillRun is inlined here; as an ordinary
// call it would be one more runtime value.
void panStill(float* l, float* r, const float* inL, const float* inR, bool mono, bool left, double cl, double cr,
              int frames) {
  if (frames == kQuantumFrames) panStillRun(l, r, inL, inR, mono, left, cl, cr, kQuantumFrames);
  else panStillRun(l, r, inL, inR, mono, left, cl, cr, frames);
}

// A silent input hands on its flag and channel count without a copy. For a live one, channels
// beyond the output's capacity are dropped.
void copyBus(AudioBus& out, const AudioBus& in, int frames) {
  if (in.silent) {
    out.setSilent(in.channels);
    return;
  }
  out.channels = std::min(in.channels, out.capacity);
  for (int c = 0; c < out.channels; ++c) std::memcpy(out.channel(c), in.channel(c), sizeof(float) * frames);
  out.silent = false;
}
}  // namespace

std::size_t SampleRing::write(const float* interleaved, std::size_t frames) {
  // One slot always stays free, so equal positions mean empty and never full. With 4 usable frames
  // cap is 5: w = 1 and r = 3 give (1 + 5 - 3) % 5 = 3 used, which leaves room for 1.
  const std::size_t cap = capacityFrames() + 1;
  // Only the writer moves writeFrame_, so a relaxed load is enough for it. The acquire on
  // readFrame_ pairs with the release in read: a slot is reused only after its samples have been
  // copied out.
  const std::size_t w = writeFrame_.load(std::memory_order_relaxed);
  const std::size_t r = readFrame_.load(std::memory_order_acquire);
  const std::size_t used = (w + cap - r) % cap;
  const std::size_t n = std::min(frames, capacityFrames() - used);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = (w + i) % cap;
    std::memcpy(&data_[slot * channels_], interleaved + i * channels_, sizeof(float) * channels_);
  }
  // Published after the copy, so a reader that sees the new position also sees the samples behind
  // it. When the ring is short of room, the count returned is smaller than asked and the rest is
  // left to the caller.
  writeFrame_.store((w + n) % cap, std::memory_order_release);
  return n;
}

// The mirror of write, for a single reader: it takes what is there, possibly nothing, and frees
// the slots only once they are copied.
std::size_t SampleRing::read(float* interleaved, std::size_t frames) {
  const std::size_t cap = capacityFrames() + 1;
  const std::size_t r = readFrame_.load(std::memory_order_relaxed);
  const std::size_t w = writeFrame_.load(std::memory_order_acquire);
  const std::size_t n = std::min(frames, (w + cap - r) % cap);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = (r + i) % cap;
    std::memcpy(interleaved + i * channels_, &data_[slot * channels_], sizeof(float) * channels_);
  }
  readFrame_.store((r + n) % cap, std::memory_order_release);
  return n;
}

// The other side may move meanwhile. Seen from the reader the true count can only be higher than
// this, seen from the writer only lower.
std::size_t SampleRing::availableFrames() const {
  const std::size_t cap = capacityFrames() + 1;
  return (writeFrame_.load() + cap - readFrame_.load()) % cap;
}

DestinationNode::DestinationNode(const std::shared_ptr<Context>& c, int maxChannels)
    : AudioNode(c, 1, 1, std::min(2, maxChannels), ChannelCountMode::explicitCount, ChannelInterpretation::speakers,
                maxChannels),
      maxChannels_(maxChannels) {}

void DestinationNode::process(const RenderInfo& info) { copyBus(output(0), input(0), info.frames); }

GainNode::GainNode(const std::shared_ptr<Context>& c, float gain)
    : AudioNode(c, 1, 1, 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      gain_(c, 1, -kFloatMax, kFloatMax, AutomationRate::audio, gain) {}

void GainNode::process(const RenderInfo& info) {
  gain_.computeQuantum(info.frame, info.frames, info.sampleRate);
  const AudioBus& in = input(0);
  AudioBus& out = output(0);
  // A gain held at zero gives the same result as a silent input, so both leave as flagged silence
  // with at least one channel. The gain has to be computed before this test, which reads it.
  if (in.silent || (gain_.constant() && gain_.first() == 0.f)) {
    out.setSilent(std::max(1, in.channels));
    return;
  }
  out.channels = in.channels;
  const float* g = gain_.values();
  for (int c = 0; c < in.channels; ++c) {
    const float* x = in.channel(c);
    float* y = out.channel(c);
    if (gain_.constant()) scaleBy(y, x, g[0], info.frames);
    else scaleEach(y, x, g, info.frames);
  }
  out.silent = false;
}

WaveShaperNode::WaveShaperNode(const std::shared_ptr<Context>& c)
    : AudioNode(c, 1, 1, 2, ChannelCountMode::max, ChannelInterpretation::speakers) {}

// The curve is wrapped here, so that the command has only a pointer to swap and process never
// meets a half-written table.
void WaveShaperNode::setCurve(std::vector<float> curve) {
  auto ctx = context_.lock();
  if (!ctx) return;
  std::shared_ptr<const std::vector<float>> next = std::make_shared<const std::vector<float>>(std::move(curve));
  ctx->post([self = std::static_pointer_cast<WaveShaperNode>(shared_from_this()), next]() mutable {
    std::swap(self->curve_, next);  // the old curve is freed with the command
  });
}

float WaveShaperNode::shape(const std::vector<float>& curve, float x) {
  const std::size_t n = curve.size();
  if (n == 0) return x;
  if (n == 1) return curve[0];
  // Maps -1..1 onto the indices 0..n-1. With three points, x = 0.5 gives v = 1 * 1.5 = 1.5,
  // halfway between curve[1] and curve[2].
  const double v = (static_cast<double>(n) - 1) / 2 * (static_cast<double>(x) + 1);
  // Written as a negation so that a NaN input also lands on the first point instead of being
  // converted to an index.
  if (!(v > 0)) return curve[0];
  // Besides holding inputs above 1 at the last point, this keeps curve[k + 1] below within the
  // table.
  if (v >= static_cast<double>(n - 1)) return curve[n - 1];
  const auto k = static_cast<std::size_t>(v);
  const double f = v - static_cast<double>(k);
  return static_cast<float>((1 - f) * curve[k] + f * curve[k + 1]);
}

void WaveShaperNode::process(const RenderInfo& info) {
  const AudioBus& in = input(0);
  AudioBus& out = output(0);
  if (!curve_ || curve_->empty()) {
    copyBus(out, in, info.frames);
    return;
  }
  if (in.channels == 0) {
    out.setSilent(1);
    return;
  }
  // A silent input gets no shortcut here, because a curve may map zero elsewhere: the points 0.2
  // and 1 turn it into 0.6.
  out.channels = in.channels;
  for (int c = 0; c < in.channels; ++c) {
    const float* x = in.channel(c);
    float* y = out.channel(c);
    for (int i = 0; i < info.frames; ++i) y[i] = shape(*curve_, x[i]);
  }
  out.silent = false;
}

namespace {

// One channel through the filter, its state carried in and out; with no input it rings on zeros.
template <bool kLive>
void biquadRun(const float* __restrict x, float* __restrict y, int frames, double b0, double b1, double b2, double a1,
               double a2, double& x1s, double& x2s, double& y1s, double& y2s) {
  // The state lives in locals during the loop and is written back once at the end, so the next
  // quantum continues from the last two inputs and outputs.
  double x1 = x1s, x2 = x2s, y1 = y1s, y2 = y2s;
  for (int i = 0; i < frames; ++i) {
    const double xi = kLive ? x[i] : 0.0;
    const double v = b0 * xi + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = xi;
    y2 = y1;
    // Tiny results become exact zeros. Otherwise the feedback would decay into subnormal numbers,
    // which many processors handle slowly.
    y1 = std::abs(v) < 1e-30 ? 0 : v;
    y[i] = static_cast<float>(y1);
  }
  x1s = x1, x2s = x2, y1s = y1, y2s = y2;
}

}  // namespace

BiquadFilterNode::BiquadFilterNode(const std::shared_ptr<Context>& c)
    : AudioNode(c, 1, 1, 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      frequency_(c, 350, 0, static_cast<float>(c->sampleRate() / 2), AutomationRate::control),
      q_(c, 1, -kFloatMax, kFloatMax, AutomationRate::control) {}

void BiquadFilterNode::process(const RenderInfo& info) {
  frequency_.computeQuantum(info.frame, info.frames, info.sampleRate);
  q_.computeQuantum(info.frame, info.frames, info.sampleRate);
  const float f0 = frequency_.first(), q = q_.first();
  // The sine, cosine and power are worked out only when a parameter has moved. Both are read once
  // per quantum, so the coefficients hold still within it.
  if (f0 != lastFrequency_ || q != lastQ_) {
    lastFrequency_ = f0;
    lastQ_ = q;
    // The cutoff is kept between 1 Hz and 1 Hz under half the sample rate, 23999 at 48000, so w0
    // stays strictly between 0 and pi and alpha stays above zero.
    const double w0 = 2 * std::numbers::pi * std::clamp(double{f0}, 1.0, info.sampleRate / 2 - 1) / info.sampleRate;
    // Q is in decibels: 0 divides the sine by 2, and 20 divides it by 2 * 10 = 20.
    const double alpha = std::sin(w0) / (2 * std::pow(10.0, q / 20.0));
    const double cw = std::cos(w0), a0 = 1 + alpha;
    // Low-pass coefficients, all divided by a0. b0 + b1 + b2 equals 1 + a1 + a2, so a constant
    // signal passes at unity gain.
    b0_ = (1 - cw) / 2 / a0;
    b1_ = (1 - cw) / a0;
    b2_ = b0_;
    a1_ = -2 * cw / a0;
    a2_ = (1 - alpha) / a0;
  }
  const AudioBus& in = input(0);
  AudioBus& out = output(0);
  // The filter rings on after its input stops or leaves, until its state has died away.
  if (in.silent && tailChannels_ > 0) {
    double state = 0;
    for (int c = 0; c < tailChannels_; ++c)
      state += std::fabs(x1_[c]) + std::fabs(x2_[c]) + std::fabs(y1_[c]) + std::fabs(y2_[c]);
    // Once the remembered inputs and outputs of all tail channels add up to next to nothing, the
    // state is cleared and the node goes back to reporting silence.
    if (state < 1e-20) {
      tailChannels_ = 0;
      for (int c = 0; c < 8; ++c) x1_[c] = x2_[c] = y1_[c] = y2_[c] = 0;
    }
  }
  // There is state for eight channels, so more are not filtered. During the tail the channel count
  // is that of the last live input, which is what tailChannels_ remembers.
  const int channels = std::min(in.silent ? tailChannels_ : in.channels, 8);
  if (channels == 0) {
    out.setSilent(1);
    return;
  }
  if (!in.silent) tailChannels_ = channels;
  out.channels = channels;
  for (int c = 0; c < channels; ++c) {
    const bool live = !in.silent && c < in.channels;
    float* y = out.channel(c);
    if (live) biquadRun<true>(in.channel(c), y, info.frames, b0_, b1_, b2_, a1_, a2_, x1_[c], x2_[c], y1_[c], y2_[c]);
    else biquadRun<false>(nullptr, y, info.frames, b0_, b1_, b2_, a1_, a2_, x1_[c], x2_[c], y1_[c], y2_[c]);
  }
  out.silent = false;
}

StereoPannerNode::StereoPannerNode(const std::shared_ptr<Context>& c)
    : AudioNode(c, 1, 1, 2, ChannelCountMode::clampedMax, ChannelInterpretation::speakers),
      pan_(c, 0, -1, 1, AutomationRate::audio) {}

void StereoPannerNode::process(const RenderInfo& info) {
  pan_.computeQuantum(info.frame, info.frames, info.sampleRate);
  const AudioBus& in = input(0);
  AudioBus& out = output(0);
  if (in.silent) {
    out.setSilent(2);
    return;
  }
  out.channels = 2;
  float* l = out.channel(0);
  float* r = out.channel(1);
  const float* p = pan_.values();
  constexpr double halfPi = std::numbers::pi / 2;
  // A pan that holds still over the quantum needs its gains once, not per frame.
  const bool still = pan_.constant();
  double cl = 0, cr = 0, stillPan = p[0];
  if (still) {
    // For mono, x runs from 0 to 1 over the whole pan range: the centre gives 0.5 and both sides
    // get 0.707. For stereo each half of the range has its own run: the centre gives x = 1, so cl
    // = 0 and cr = 1 leave both channels as they are, and a pan of 0.5 keeps 0.707 of the left and
    // sends 0.707 of it to the right.
    const double x = in.channels == 1 ? (stillPan + 1) / 2 : (stillPan <= 0 ? stillPan + 1 : stillPan);
    cl = std::cos(x * halfPi);
    cr = std::sin(x * halfPi);
  }
  if (still) {
    const bool mono = in.channels == 1;
    // A mono bus has no second channel to point at, so the first is passed twice; the mono branch
    // doesn't read inR.
    panStill(l, r, in.channel(0), in.channel(mono ? 0 : 1), mono, stillPan <= 0, cl, cr, info.frames);
    out.silent = false;
    return;
  }
  // A moving pan follows the same law with gains taken per frame, and may change sides in the
  // middle of a quantum.
  for (int i = 0; i < info.frames; ++i) {
    const double pan = p[i];
    if (in.channels == 1) {
      const double x = (pan + 1) / 2;
      const float s = in.channel(0)[i];
      l[i] = static_cast<float>(s * std::cos(x * halfPi));
      r[i] = static_cast<float>(s * std::sin(x * halfPi));
    } else {
      const float inL = in.channel(0)[i], inR = in.channel(1)[i];
      const double x = pan <= 0 ? pan + 1 : pan;
      const double gl = std::cos(x * halfPi), gr = std::sin(x * halfPi);
      if (pan <= 0) {
        l[i] = static_cast<float>(inL + inR * gl);
        r[i] = static_cast<float>(inR * gr);
      } else {
        l[i] = static_cast<float>(inL * gl);
        r[i] = static_cast<float>(inR + inL * gr);
      }
    }
  }
  out.silent = false;
}

ChannelSplitterNode::ChannelSplitterNode(const std::shared_ptr<Context>& c, int outputs)
    : AudioNode(c, 1, outputs, outputs, ChannelCountMode::explicitCount, ChannelInterpretation::discrete,
                std::max(outputs, 1)) {}

void ChannelSplitterNode::process(const RenderInfo& info) {
  const AudioBus& in = input(0);
  for (int o = 0; o < numberOfOutputs(); ++o) {
    AudioBus& out = output(o);
    // Output o carries input channel o; outputs beyond the channels that arrive are silent rather
    // than stale.
    if (in.silent || o >= in.channels) {
      out.setSilent(1);
      continue;
    }
    out.channels = 1;
    std::memcpy(out.channel(0), in.channel(o), sizeof(float) * info.frames);
    out.silent = false;
  }
}

ChannelMergerNode::ChannelMergerNode(const std::shared_ptr<Context>& c, int inputs)
    : AudioNode(c, inputs, 1, 1, ChannelCountMode::explicitCount, ChannelInterpretation::speakers,
                std::max(inputs, 2)) {}

void ChannelMergerNode::process(const RenderInfo& info) {
  AudioBus& out = output(0);
  const int n = numberOfInputs();
  bool any = false;
  for (int i = 0; i < n; ++i) any = any || !input(i).silent;
  if (!any) {
    out.setSilent(n);
    return;
  }
  out.channels = n;
  for (int i = 0; i < n; ++i) {
    // One live input makes the whole bus live, so the silent ones must be written out as zeros.
    // The constructor sets an explicit count of one channel per input, hence only channel 0 is
    // copied.
    if (input(i).silent) std::fill(out.channel(i), out.channel(i) + info.frames, 0.f);
    else std::memcpy(out.channel(i), input(i).channel(0), sizeof(float) * info.frames);
  }
  out.silent = false;
}

AnalyserNode::AnalyserNode(const std::shared_ptr<Context>& c, int fftSize)
    : AudioNode(c, 1, 1, 2, ChannelCountMode::max, ChannelInterpretation::speakers),
      fftSize_(std::clamp(fftSize, 32, 32768)),
      ring_(static_cast<std::size_t>(fftSize_), 0.f) {}

void AnalyserNode::process(const RenderInfo& info) {
  const AudioBus& in = input(0);
  copyBus(output(0), in, info.frames);
  // An odd sequence tells getFloatTimeDomainData that the ring is being written. The second
  // increment makes it even again, with a value that differs from the one a reader noted before.
  sequence_.fetch_add(1, std::memory_order_acq_rel);
  std::size_t w = written_.load(std::memory_order_relaxed);
  const std::size_t n = ring_.size();
  for (int i = 0; i < info.frames; ++i) {
    float s = 0;
    if (!in.silent && in.channels > 0) {
      // Channels are averaged into one, so a stereo frame of 0.2 and 0.6 is stored as 0.4. Silence
      // is stored as zeros, which keeps the ring moving along with time.
      for (int c = 0; c < in.channels; ++c) s += in.channel(c)[i];
      s /= static_cast<float>(in.channels);
    }
    ring_[(w + static_cast<std::size_t>(i)) % n] = s;
  }
  // This is a running total rather than a slot; the modulo is taken at each access.
  written_.store(w + static_cast<std::size_t>(info.frames), std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_acq_rel);
}

void AnalyserNode::getFloatTimeDomainData(std::vector<float>& out) const {
  const std::size_t n = ring_.size();
  out.assign(n, 0.f);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto s1 = sequence_.load(std::memory_order_acquire);
    if (s1 & 1) continue;
    const std::size_t w = written_.load(std::memory_order_relaxed);
    // The slot after the newest sample holds the oldest, so the copy runs oldest to newest. With 4
    // slots and 6 samples written it reads slots 2, 3, 0, 1, which are samples 2 to 5.
    for (std::size_t i = 0; i < n; ++i) out[i] = ring_[(w + i) % n];
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged even sequence proves that no write overlapped the copy; otherwise the copy is
    // taken again.
    if (sequence_.load(std::memory_order_acquire) == s1) return;
  }
}

ScheduledSourceNode::ScheduledSourceNode(const std::shared_ptr<Context>& c, int channels)
    : AudioNode(c, 0, 1, channels, ChannelCountMode::max, ChannelInterpretation::speakers) {}

void ScheduledSourceNode::start(double whenSec) {
  auto ctx = context_.lock();
  // A source starts once; later calls do nothing, and neither does a call after the context has
  // gone.
  if (!ctx || startCalled_) return;
  startCalled_ = true;
  // Times become whole frames, negative ones frame 0: 0.5 s at 48000 Hz is frame 24000.
  const auto frame = static_cast<FrameCount>(std::llround(std::max(0.0, whenSec) * ctx->sampleRate()));
  ctx->registerForEvents(shared_from_this());
  ctx->post([self = std::static_pointer_cast<ScheduledSourceNode>(shared_from_this()), frame] {
    self->startFrame_ = frame;
  });
}

void ScheduledSourceNode::stop(double whenSec) {
  auto ctx = context_.lock();
  // A stop before any start is ignored. Repeated stops are allowed, and the latest one to arrive
  // replaces the frame as long as the source has not ended.
  if (!ctx || !startCalled_) return;
  const auto frame = static_cast<FrameCount>(std::llround(std::max(0.0, whenSec) * ctx->sampleRate()));
  ctx->post([self = std::static_pointer_cast<ScheduledSourceNode>(shared_from_this()), frame] {
    self->stopFrame_ = frame;
  });
}

// Answers whether the source has been started and has not ended, with [begin, end) as the frames
// to play in this quantum. For a quantum of 128 frames at 256, a start at 300 and a stop at 330
// give 44 and 74. The answer is also true with an empty range, as when the start lies in a later
// quantum, so callers must check both.
bool ScheduledSourceNode::activeRange(const RenderInfo& info, int& begin, int& end) {
  begin = end = 0;
  if (ended_ || startFrame_ == std::numeric_limits<FrameCount>::max()) return false;
  const FrameCount q = info.frame;
  begin = static_cast<int>(std::clamp<FrameCount>(startFrame_ - q, 0, info.frames));
  end = static_cast<int>(std::clamp<FrameCount>(stopFrame_ - q, 0, info.frames));
  // A stop set before the start yields an empty range instead of a negative one.
  if (end < begin) end = begin;
  return true;
}

void ScheduledSourceNode::finish() {
  if (ended_) return;
  ended_ = true;
  raise(kEnded);
}

void ScheduledSourceNode::deliverEvent(int kind) {
  if (kind != kEnded || endedDelivered_) return;
  endedDelivered_ = true;
  // The callback may drop the last outside reference to this node; the local one keeps it alive
  // through the disconnect below.
  auto keep = shared_from_this();
  if (onEnded_) onEnded_();
  if (disconnectOnEnded_) disconnect();
}

// Calls `sample` only for the active frames and in ascending order, so a callable with state, such
// as the oscillator's phase, advances only while the source sounds. The frames around them are
// zeroed here.
template <class Sample>
void ScheduledSourceNode::renderMono(const RenderInfo& info, Sample&& sample) {
  AudioBus& out = output(0);
  int b = 0, e = 0;
  if (!activeRange(info, b, e) || b == e) {
    out.setSilent(1);
  } else {
    out.channels = 1;
    float* y = out.channel(0);
    std::fill(y, y + b, 0.f);
    for (int i = b; i < e; ++i) y[i] = sample(i);
    std::fill(y + e, y + info.frames, 0.f);
    out.silent = false;
  }
  // A stop exactly on the quantum's end counts as reached, since no frame is left to play. The
  // test stands outside the branch so that a source whose range is empty can end too.
  if (stopFrame_ <= info.frame + info.frames) finish();
}

ConstantSourceNode::ConstantSourceNode(const std::shared_ptr<Context>& c)
    : ScheduledSourceNode(c, 1), offset_(c, 1, -kFloatMax, kFloatMax, AutomationRate::audio) {}

void ConstantSourceNode::process(const RenderInfo& info) {
  offset_.computeQuantum(info.frame, info.frames, info.sampleRate);
  const float* values = offset_.values();
  renderMono(info, [values](int i) { return values[i]; });
}

OscillatorNode::OscillatorNode(const std::shared_ptr<Context>& c)
    : ScheduledSourceNode(c, 1),
      frequency_(c, 440, static_cast<float>(-c->sampleRate() / 2), static_cast<float>(c->sampleRate() / 2),
                 AutomationRate::audio) {}

void OscillatorNode::setType(OscillatorType type) {
  if (auto ctx = context_.lock())
    ctx->post([self = std::static_pointer_cast<OscillatorNode>(shared_from_this()), type] { self->type_ = type; });
}

void OscillatorNode::process(const RenderInfo& info) {
  frequency_.computeQuantum(info.frame, info.frames, info.sampleRate);
  const float* f = frequency_.values();
  renderMono(info, [this, f, rate = info.sampleRate](int i) {
    // The phase counts cycles in [0, 1). Sine, sawtooth and triangle start at zero: the sawtooth
    // rises to 1 at half a cycle and jumps to -1, the triangle peaks at a quarter and bottoms at
    // three quarters.
    const double p = phase_;
    double v = 0;
    switch (type_) {
      case OscillatorType::sine: v = std::sin(2 * std::numbers::pi * p); break;
      case OscillatorType::square: v = p < 0.5 ? 1 : -1; break;
      case OscillatorType::sawtooth: v = p < 0.5 ? 2 * p : 2 * p - 2; break;
      case OscillatorType::triangle: v = p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4); break;
    }
    phase_ += f[i] / rate;
    // Taking off the floor also wraps negative frequencies: 0.1 - 0.3 = -0.2 becomes 0.8.
    phase_ -= std::floor(phase_);
    return static_cast<float>(v);
  });
}

namespace {

// Four-point, third-order Hermite (Catmull-Rom) between x1 and x2 at t in [0, 1): flat in the
// passband and its images some 10 dB under linear interpolation's, for a few operations more.
inline float catmullRom(float x0, float x1, float x2, float x3, float t) {
  // c is the slope at x1, half the distance between its neighbours. At t = 0 the cubic gives x1
  // and at t = 1 it gives -w + c + x1 = x2, so neighbouring segments meet.
  const float c = 0.5f * (x2 - x0);
  const float v = x1 - x2;
  const float w = c + v;
  const float a = w + v + 0.5f * (x3 - x1);
  const float bNeg = w + a;
  return ((a * t - bNeg) * t + c) * t + x1;
}

// `n` frames from `pos` on, every point inside the samples (the caller checked). Four frames at a time
// where the processor has vector registers: the same positions, the same operations in the same order
// on the same single-precision values, so the same samples come out.
void interpolateRun(const float* x, double pos, double step, float* y, int n) {
  int j = 0;
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f);
  for (; j + 4 <= n; j += 4) {
    // Positions are summed step by step as in the scalar loop below; computing pos + 3 * step
    // could round differently and break the match.
    const double p0 = pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
    pos = p3 + step;
    const __m128d lo = _mm_set_pd(p1, p0), hi = _mm_set_pd(p3, p2);
    // Truncation gives the whole part because positions here are at least 1. The fraction is taken
    // in double and narrowed only afterwards, as the scalar loop does.
    const __m128d fracLo = _mm_sub_pd(lo, _mm_cvtepi32_pd(_mm_cvttpd_epi32(lo)));
    const __m128d fracHi = _mm_sub_pd(hi, _mm_cvtepi32_pd(_mm_cvttpd_epi32(hi)));
    const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(fracLo), _mm_cvtpd_ps(fracHi));
    // Each load fetches a frame's four neighbours, from one sample before its whole position to
    // two after.
    __m128 x0 = _mm_loadu_ps(x + static_cast<std::size_t>(p0) - 1);
    __m128 x1 = _mm_loadu_ps(x + static_cast<std::size_t>(p1) - 1);
    __m128 x2 = _mm_loadu_ps(x + static_cast<std::size_t>(p2) - 1);
    __m128 x3 = _mm_loadu_ps(x + static_cast<std::size_t>(p3) - 1);
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);  // from each frame's four points to each point's four frames
    const __m128 c = _mm_mul_ps(half, _mm_sub_ps(x2, x0));
    const __m128 v = _mm_sub_ps(x1, x2);
    const __m128 w = _mm_add_ps(c, v);
    const __m128 a = _mm_add_ps(_mm_add_ps(w, v), _mm_mul_ps(half, _mm_sub_ps(x3, x1)));
    const __m128 bNeg = _mm_add_ps(w, a);
    const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(a, t), bNeg), t), c), t), x1);
    _mm_storeu_ps(y + j, r);
  }
#endif
  // Takes the up to three frames left over, or the whole run where there are no vector registers.
  for (; j < n; ++j, pos += step) {
    const auto k = static_cast<std::size_t>(pos);
    const float t = static_cast<float>(pos - static_cast<double>(k));
    const float* p = x + k - 1;
    y[j] = catmullRom(p[0], p[1], p[2], p[3], t);
  }
}

}  // namespace

BufferSourceNode::BufferSourceNode(const std::shared_ptr<Context>& c)
    : ScheduledSourceNode(c, 1), playbackRate_(c, 1, -kFloatMax, kFloatMax, AutomationRate::control) {}

void BufferSourceNode::setBuffer(std::shared_ptr<const AudioBuffer> buffer) {
  if (auto ctx = context_.lock())
    ctx->post([self = std::static_pointer_cast<BufferSourceNode>(shared_from_this()), buffer]() mutable {
      std::swap(self->buffer_, buffer);  // the old buffer is freed with the command
    });
}

void BufferSourceNode::setLoop(bool loop, double loopStartSec, double loopEndSec) {
  if (auto ctx = context_.lock())
    ctx->post([self = std::static_pointer_cast<BufferSourceNode>(shared_from_this()), loop, loopStartSec,
               loopEndSec] {
      self->loop_ = loop;
      // The bounds stay in seconds, and process converts them with the sample rate of whichever
      // buffer is set at that time.
      self->loopStartSec_ = std::max(0.0, loopStartSec);
      self->loopEndSec_ = std::max(0.0, loopEndSec);
    });
}

// Zero, a negative or a non-finite length turns the crossfade off.
void BufferSourceNode::setLoopSeamSec(double sec) {
  if (auto ctx = context_.lock())
    ctx->post([self = std::static_pointer_cast<BufferSourceNode>(shared_from_this()),
               sec = std::isfinite(sec) ? std::max(0.0, sec) : 0.0] { self->loopSeamSec_ = sec; });
}

// The offset and duration are posted ahead of the base class's start, so they are in place before
// startFrame_ lets the source play. They are converted with the rate of the buffer set by then, 2
// s at 44100 Hz being position 88200, so setBuffer has to come first. A negative duration means no
// limit and is stored as -1.
void BufferSourceNode::start(double whenSec, double offsetSec, double durationSec) {
  auto ctx = context_.lock();
  if (!ctx || startCalled_) return;
  ctx->post([self = std::static_pointer_cast<BufferSourceNode>(shared_from_this()), offsetSec, durationSec] {
    const double rate = self->buffer_ ? self->buffer_->sampleRate : 0;
    self->position_ = std::max(0.0, offsetSec) * rate;
    self->durationFrames_ = durationSec >= 0 ? durationSec * rate : -1;
    self->played_ = 0;
  });
  ScheduledSourceNode::start(whenSec);
}

void BufferSourceNode::process(const RenderInfo& info) {
  playbackRate_.computeQuantum(info.frame, info.frames, info.sampleRate);
  AudioBus& out = output(0);
  int b = 0, e = 0;
  const bool active = activeRange(info, b, e);
  const AudioBuffer* buf = buffer_.get();
  if (!active || !buf || buf->frames() == 0 || buf->channels.empty() || b == e) {
    out.setSilent(buf ? std::max(1, buf->numberOfChannels()) : 1);
    // A stop ends the source even when it has nothing to play. An empty buffer ends it as soon as
    // its start is reached, while a missing one leaves it silent and waiting.
    if (active && stopFrame_ <= info.frame + info.frames) finish();
    if (active && buf && buf->frames() == 0 && b < e) finish();
    return;
  }
  const int channels = std::min(buf->numberOfChannels(), out.capacity);
  // The frames before b and those after the last one played are not written below, so they depend
  // on setSilent for their zeros.
  out.setSilent(channels);
  out.silent = false;
  const double len = static_cast<double>(buf->frames());
  // Buffer frames per output frame: a 44100 Hz buffer at rate 1 in a 48000 Hz context advances
  // 0.91875. Negative rates count as 0 and hold the position.
  const double step = std::max(0.0, static_cast<double>(playbackRate_.first())) * buf->sampleRate / info.sampleRate;
  double ls = 0, le = len;
  if (loop_) {
    ls = std::min(loopStartSec_ * buf->sampleRate, len);
    // An end that is not after the start means the buffer's end. If the range is still empty, the
    // whole buffer loops, so le - ls stays above zero for the fmod below.
    le = loopEndSec_ > loopStartSec_ ? std::min(loopEndSec_ * buf->sampleRate, len) : len;
    if (le <= ls) ls = 0, le = len;
  }
  // Over the seam's last frames the loop's end crosses over to what leads into its start.
  const double seam = loop_ ? std::min(loopSeamSec_ * buf->sampleRate, le - ls) : 0;
  const double seamFrom = le - seam;
  bool ran_out = false;
  int i = b;
  // Runs of frames whose four points all lie inside [0, limitI) need no bounds check.
  const double limitI = std::floor(loop_ ? (seam > 0 ? seamFrom : le) : len);
  while (i < e) {
    if (durationFrames_ >= 0 && played_ >= durationFrames_) {
      ran_out = true;
      break;
    }
    // The modulo covers steps longer than the loop and keeps the fraction: in a loop from 100 to
    // 200, position 350.5 becomes 100 + 50.5 = 150.5.
    if (loop_ && position_ >= le) position_ = ls + std::fmod(position_ - ls, le - ls);
    if (position_ >= len) {
      ran_out = true;
      break;
    }
    int run = 1;
    // Interpolation reads one sample before and two after the position. With a limit of 1000, the
    // last position allowed is 997, whose points reach up to 999.
    if (position_ >= 1 && position_ <= limitI - 3) {
      double fit = e - i;
      if (step > 0) {
        // Counts the positions up to that bound: with a limit of 1000, position 990 and step 2 it
        // is floor(7 / 2) + 1 = 4 frames, namely 990, 992, 994 and 996.
        fit = std::min(fit, std::floor((limitI - 3 - position_) / step) + 1);
        // The duration is measured in buffer frames. With 5 of them left and a step of 2, three
        // more output frames begin before it is used up.
        if (durationFrames_ >= 0) fit = std::min(fit, std::ceil((durationFrames_ - played_) / step));
      }
      // At least one frame per pass, or the loop would not advance.
      run = std::max(1, static_cast<int>(fit));
    }
    if (run > 1) {
      for (int c = 0; c < channels; ++c)
        interpolateRun(buf->channels[static_cast<std::size_t>(c)].data(), position_, step, out.channel(c) + i, run);
    } else {
      // Near the start, the end or the loop's seam: neighbours wrap in the loop, silence outside.
      const auto k = static_cast<std::int64_t>(position_);
      const float t = static_cast<float>(position_ - static_cast<double>(k));
      const auto lsi = static_cast<std::int64_t>(ls), lei = static_cast<std::int64_t>(le);
      // Take a loop from 1000 to 5000 with a seam of 100. At position 4950 the lead is 950 and g
      // is 0.5; towards 5000 the lead nears 1000 and g nears 1, so the wrap to the loop's start
      // continues what is already sounding.
      const bool crossing = seam > 0 && position_ >= seamFrom;
      const double lead = position_ - (le - ls);  // where the loop's start is led into
      const auto kl = static_cast<std::int64_t>(std::floor(lead));
      const float tl = static_cast<float>(lead - std::floor(lead));
      const float g = crossing ? static_cast<float>((position_ - seamFrom) / seam) : 0.f;
      for (int c = 0; c < channels; ++c) {
        const auto& src = buf->channels[static_cast<std::size_t>(c)];
        const auto at = [&](std::int64_t j) -> float {
          // Points past the loop's end come from its start: with bounds 100 and 200, index 201
          // reads sample 101.
          if (loop_ && j >= lei && lei > lsi) j = lsi + (j - lei) % (lei - lsi);
          return j >= 0 && j < static_cast<std::int64_t>(src.size()) ? src[static_cast<std::size_t>(j)] : 0.f;
        };
        float y = t == 0 ? at(k) : catmullRom(at(k - 1), at(k), at(k + 1), at(k + 2), t);
        if (crossing) y += g * (catmullRom(at(kl - 1), at(kl), at(kl + 1), at(kl + 2), tl) - y);
        out.channel(c)[i] = y;
      }
    }
    // Both counters advance in buffer frames, so a higher playback rate uses up the duration
    // sooner.
    position_ += step * run;
    played_ += step * run;
    i += run;
  }
  if (ran_out || stopFrame_ <= info.frame + info.frames) finish();
}

ProcessorNode::ProcessorNode(const std::shared_ptr<Context>& c, std::shared_ptr<Processor> processor,
                             int inputChannels, int outputChannels, ChannelCountMode mode)
    : AudioNode(c, 1, 1, inputChannels, mode, ChannelInterpretation::speakers,
                std::max({inputChannels, outputChannels, 2})),
      processor_(std::move(processor)),
      outputChannels_(outputChannels) {}

void ProcessorNode::process(const RenderInfo& info) {
  AudioBus& out = output(0);
  // Gives the processor an output with its channel count already set. An unconnected input is
  // passed as null, which a processor can tell from one that is connected but silent;
  // LimiterProcessor then only lets its gain recover and leaves the output alone.
  out.setSilent(outputChannels_);
  processor_->process(inputConnected(0) ? &input(0) : nullptr, out, info);
  out.silent = false;
}

// The base class and its arguments are initialised before ring_ takes over the pointer, so `ring`
// is still usable there; from scratch_ on, only ring_ is.
MediaStreamSourceNode::MediaStreamSourceNode(const std::shared_ptr<Context>& c, std::shared_ptr<SampleRing> ring)
    : AudioNode(c, 0, 1, ring->channels(), ChannelCountMode::max, ChannelInterpretation::speakers,
                std::max(2, ring->channels())),
      ring_(std::move(ring)),
      scratch_(static_cast<std::size_t>(ring_->channels()) * kQuantumFrames, 0.f) {}

void MediaStreamSourceNode::process(const RenderInfo& info) {
  AudioBus& out = output(0);
  const int ch = ring_->channels();
  out.setSilent(ch);
  // The device delivers in its own blocks, the graph takes one quantum at a time: after running dry
  // the node waits for a cushion, so a late block makes one gap rather than a gap in every quantum.
  const auto cushion = static_cast<std::size_t>(info.sampleRate * kCushionSec);
  // Leaves the output silent and the ring untouched, so the frames can pile up to the cushion.
  if (!primed_ && ring_->availableFrames() < cushion) return;
  primed_ = true;
  const std::size_t got = ring_->read(scratch_.data(), static_cast<std::size_t>(info.frames));
  // A short read means the ring ran dry, so the cushion must fill again. What was read is still
  // played, and the frames after it keep what setSilent left there.
  if (got < static_cast<std::size_t>(info.frames)) primed_ = false;
  if (got == 0) return;
  for (int c = 0; c < ch; ++c) {
    float* y = out.channel(c);
    for (std::size_t i = 0; i < got; ++i) y[i] = scratch_[i * static_cast<std::size_t>(ch) + static_cast<std::size_t>(c)];
  }
  out.silent = false;
}

MediaStreamDestinationNode::MediaStreamDestinationNode(const std::shared_ptr<Context>& c, int channels,
                                                       std::size_t ringFrames)
    : AudioNode(c, 1, 1, channels, ChannelCountMode::explicitCount, ChannelInterpretation::speakers,
                std::max(2, channels)),
      ring_(std::make_shared<SampleRing>(channels, ringFrames)),
      scratch_(static_cast<std::size_t>(channels) * kQuantumFrames, 0.f) {}

void MediaStreamDestinationNode::process(const RenderInfo& info) {
  const AudioBus& in = input(0);
  const int ch = ring_->channels();
  // Interleaves the bus for the ring, with zeros for silence and for channels the input lacks, so
  // the reader gets a continuous stream. scratch_ has room for one quantum, so info.frames must
  // not exceed kQuantumFrames.
  for (int i = 0; i < info.frames; ++i)
    for (int c = 0; c < ch; ++c)
      scratch_[static_cast<std::size_t>(i * ch + c)] = (in.silent || c >= in.channels) ? 0.f : in.channel(c)[i];
  const std::size_t wrote = ring_->write(scratch_.data(), static_cast<std::size_t>(info.frames));
  // The write never waits for the reader: frames that find no room are left out and only counted.
  if (wrote < static_cast<std::size_t>(info.frames))
    dropped_.fetch_add(info.frames - static_cast<FrameCount>(wrote), std::memory_order_relaxed);
  // The audio leaves through the ring, so the node's own output reports silence.
  output(0).setSilent(1);
}

}  // namespace tq::audiograph
