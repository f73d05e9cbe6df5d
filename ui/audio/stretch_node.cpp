#include "audio/stretch_node.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

#include "audiograph/context.h"

namespace tq::audio {

namespace {
using RubberBand::RubberBandStretcher;
// Frames per process() call. A fixed size: feeding what getSamplesRequired() asks for while
// output is still queued detunes pitch-shifted output.
constexpr std::size_t kMaxFeed = 512;
constexpr int kMaxFeedsPerQuantum = 64;  // bounds a quantum's work whatever the stretcher asks
constexpr int kPrimeFeedsPerQuantum = 4; // pre-roll spread over the quanta before the start

double pitchScale(double semitones) { return std::pow(2.0, semitones / 12); }
}  // namespace

std::shared_ptr<StretchNode> StretchNode::create(const std::shared_ptr<audiograph::Context>& ctx,
                                                 std::shared_ptr<const audiograph::AudioBuffer> buffer,
                                                 StretchEngine engine) {
  if (!ctx || !buffer || buffer->numberOfChannels() == 0 || buffer->sampleRate <= 0) return nullptr;
  try {
    const int channels = std::min(2, buffer->numberOfChannels());
    RubberBandStretcher::Options o = RubberBandStretcher::OptionProcessRealTime |
                                     RubberBandStretcher::OptionThreadingNever |
                                     RubberBandStretcher::OptionPitchHighConsistency |
                                     RubberBandStretcher::OptionChannelsTogether;
    o |= engine == StretchEngine::r3 ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster;
    auto make = [&] {
      auto rb = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(ctx->sampleRate()), channels, o);
      rb->setMaxProcessSize(kMaxFeed);
      return rb;
    };
    auto node = std::make_shared<StretchNode>(ctx, std::move(buffer), engine, make(), make());
    ctx->registerForEvents(node);
    return node;
  } catch (...) {
    return nullptr;
  }
}

StretchNode::StretchNode(const std::shared_ptr<audiograph::Context>& ctx,
                         std::shared_ptr<const audiograph::AudioBuffer> buffer, StretchEngine engine,
                         std::unique_ptr<RubberBandStretcher> a, std::unique_ptr<RubberBandStretcher> b)
    : AudioNode(ctx, 0, 1, 2, audiograph::ChannelCountMode::explicitCount,
                audiograph::ChannelInterpretation::speakers, 2),
      buffer_(std::move(buffer)),
      engine_(engine),
      channels_(a->getChannelCount() > 1 ? 2 : 1),
      ctxRate_(ctx->sampleRate()) {
  lanes_[0].rb = std::move(a);
  lanes_[1].rb = std::move(b);
  in_.assign(static_cast<std::size_t>(channels_), std::vector<float>(kMaxFeed));
  scratch_.assign(static_cast<std::size_t>(channels_), std::vector<float>(kMaxFeed));
  for (auto& c : in_) inPtr_.push_back(c.data());
  for (auto& c : scratch_) scratchPtr_.push_back(c.data());
  for (auto& l : lanes_) applyRatios(l);
  latencySec_ = static_cast<double>(lanes_[0].rb->getStartDelay()) / ctxRate_;
}

StretchNode::~StretchNode() = default;

void StretchNode::schedule(const StretchSchedule& s) {
  current_ = s;
  current_.rate = std::clamp(std::isfinite(s.rate) ? s.rate : 1.0, 0.1, 2.5);
  current_.semitones = std::isfinite(s.semitones) ? s.semitones : 0;
  auto ctx = context_.lock();
  if (!ctx) return;
  ctx->post([self = std::static_pointer_cast<StretchNode>(shared_from_this()), s = current_] {
    self->rate_ = s.rate;
    self->semitones_ = s.semitones;
    const double bufRate = self->buffer_->sampleRate;
    const bool loop = s.loopEnd > s.loopStart;
    self->loopStart_ = loop ? std::llround(std::max(0.0, s.loopStart) * bufRate) : 0;
    self->loopEnd_ = loop ? std::llround(std::max(0.0, s.loopEnd) * bufRate) : 0;
    for (auto& l : self->lanes_) self->applyRatios(l);
    if (!s.active) {
      self->pending_ = false;
      for (auto& l : self->lanes_) l.on = false;
    } else if (s.output) {
      self->begin(s);
    }
  });
}

void StretchNode::start(double outputSec, double inputSec) {
  StretchSchedule s = current_;
  s.active = true;
  s.output = outputSec;
  s.input = inputSec;
  schedule(s);
}

void StretchNode::deliverEvent(int kind) {
  if (kind != kProcessorError) return;
  auto keep = shared_from_this();
  if (onError_) onError_();
}

void StretchNode::applyRatios(Lane& lane) {
  const double bufRate = buffer_->sampleRate;
  // Buffer frames are fed as context frames; the ratios undo that resampling too.
  lane.rb->setTimeRatio(ctxRate_ / (bufRate * rate_));
  lane.rb->setPitchScale(pitchScale(semitones_) * bufRate / ctxRate_);
}

void StretchNode::begin(const StretchSchedule& s) {
  Lane& l = spare();
  l.rb->reset();
  applyRatios(l);
  l.on = false;
  l.toDrop = l.rb->getStartDelay();
  // The pre-roll comes from the audio before the start (silence before the buffer's beginning).
  const auto pad = static_cast<std::int64_t>(l.rb->getPreferredStartPad());
  l.readPos = std::llround(std::max(0.0, s.input) * buffer_->sampleRate) - pad;
  l.tailLeft = pad + static_cast<std::int64_t>(2 * l.toDrop + 4 * kMaxFeed);
  startFrame_ = std::llround(std::max(0.0, *s.output) * ctxRate_);
  pending_ = true;
}

void StretchNode::feed(Lane& l, std::size_t frames) {
  const auto& b = *buffer_;
  const auto len = static_cast<std::int64_t>(b.frames());
  const bool loop = loopEnd_ > loopStart_;
  const int last = b.numberOfChannels() - 1;
  for (std::size_t i = 0; i < frames; ++i) {
    if (loop && l.readPos == loopEnd_) l.readPos = loopStart_;
    const std::int64_t p = l.readPos++;
    const bool inside = p >= 0 && p < len;
    for (int c = 0; c < channels_; ++c)
      in_[static_cast<std::size_t>(c)][i] =
          inside ? b.channels[static_cast<std::size_t>(std::min(c, last))][static_cast<std::size_t>(p)] : 0.f;
  }
  if (!loop && l.readPos > len) l.tailLeft -= static_cast<std::int64_t>(frames);
  l.rb->process(inPtr_.data(), frames, false);
}

bool StretchNode::prime(Lane& l, int budget) {
  while (l.toDrop > 0 && budget-- > 0) {
    if (l.rb->available() <= 0) feed(l, kMaxFeed);
    const auto d = std::min({static_cast<std::size_t>(std::max(0, l.rb->available())), l.toDrop, kMaxFeed});
    if (d > 0) l.toDrop -= l.rb->retrieve(scratchPtr_.data(), d);
  }
  return l.toDrop == 0;
}

std::size_t StretchNode::pull(Lane& l, int at, int frames, audiograph::AudioBus& out) {
  if (!l.on || frames <= 0) return 0;
  int feeds = 0;
  while (l.rb->available() < frames && feeds++ < kMaxFeedsPerQuantum)
    feed(l, kMaxFeed);
  const auto n = static_cast<std::size_t>(std::clamp(l.rb->available(), 0, frames));
  float* ptr[2] = {out.channel(0) + at, out.channel(1) + at};
  const std::size_t got = n > 0 ? l.rb->retrieve(ptr, n) : 0;
  if (channels_ == 1) std::copy(out.channel(0) + at, out.channel(0) + at + got, out.channel(1) + at);
  if (l.tailLeft <= 0) l.on = false;
  return got;
}

void StretchNode::process(const audiograph::RenderInfo& info) {
  auto& out = output(0);
  out.setSilent(2);
  if (failed_) return;
  try {
    std::size_t got = 0;
    int split = info.frames;
    if (pending_) {
      const bool startsHere = startFrame_ < info.frame + info.frames;
      prime(spare(), startsHere ? kMaxFeedsPerQuantum : kPrimeFeedsPerQuantum);
      if (startsHere) split = static_cast<int>(std::clamp<std::int64_t>(startFrame_ - info.frame, 0, info.frames));
    }
    got += pull(lanes_[cur_], 0, split, out);
    if (split < info.frames) {
      lanes_[cur_].on = false;
      cur_ = 1 - cur_;
      pending_ = false;
      lanes_[cur_].on = true;
      got += pull(lanes_[cur_], split, info.frames - split, out);
    }
    if (got > 0) out.silent = false;
  } catch (...) {
    failed_ = true;
    out.setSilent(2);
    raise(kProcessorError);
  }
}

}  // namespace tq::audio
