/*
 * Averages incoming audio to mono, gathers it into hops of CaptureHop::kSamples samples and queues
 * each full hop with its peak, its energy and whether it is whole. Samples come in through
 * process() from the audio graph or through feed() from an interleaved block; both set the channel
 * count and go through take(), which calls post() when the hop is full. Hops belong to a fixed
 * pool and move by pointer from free_ to accumulator_ to ready_.
 */
#include "audio/tuner_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tq::audio {

TunerCapture::TunerCapture() : ready_(kPoolSize), free_(kPoolSize) {
  pool_.reserve(kPoolSize);
  for (int i = 0; i < kPoolSize; ++i) pool_.push_back(std::make_unique<CaptureHop>());
  accumulator_ = pool_.front().get();
  // The first buffer is already the one being filled, so it must not be handed out as free too.
  for (int i = 1; i < kPoolSize; ++i) free_.push(pool_[static_cast<std::size_t>(i)].get());
}

void TunerCapture::post(std::int64_t end) {
  float peak = 0;
  double sumSq = 0;
  // Levels are the highest of any one channel, because averaging can cancel: 0.5 on the left and
  // -0.5 on the right average to 0, yet the peak is 0.5.
  for (int c = 0; c < channels_; ++c) {
    peak = std::max(peak, peak_[static_cast<std::size_t>(c)]);
    sumSq = std::max(sumSq, sumSq_[static_cast<std::size_t>(c)]);
  }
  peak_.fill(0);
  sumSq_.fill(0);
  fill_ = 0;
  // The flag is cleared before a free buffer is sought, so a gap in a lost hop does not mark the
  // one after it.
  const bool whole = !dropout_;
  dropout_ = false;
  CaptureHop* next = nullptr;
  if (!free_.pop(next)) {
    // Nowhere to put the next hop: keep filling the same buffer and lose this one.
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  accumulator_->end = end;
  accumulator_->peak = peak;
  accumulator_->sumSq = sumSq;
  accumulator_->count = CaptureHop::kSamples;
  accumulator_->whole = whole;
  accumulator_->postedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  ready_.push(accumulator_);  // cannot fail: the pool holds no more buffers than the queue
  accumulator_ = next;
}

void TunerCapture::setChannels(int channels) {
  // A new channel count restarts the levels, but the samples already gathered in the hop stay.
  if (channels == channels_) return;
  channels_ = channels;
  peak_.fill(0);
  sumSq_.fill(0);
}

template <class Sample>
void TunerCapture::take(int channels, Sample&& sample, std::int64_t frame) {
  const float scale = 1.0f / static_cast<float>(channels);
  float sum = 0;
  for (int c = 0; c < channels; ++c) {
    const float s = sample(c);
    sum += s;
    auto& peak = peak_[static_cast<std::size_t>(c)];
    peak = std::max(peak, std::abs(s));
    sumSq_[static_cast<std::size_t>(c)] += static_cast<double>(s) * s;
  }
  accumulator_->samples[static_cast<std::size_t>(fill_++)] = sum * scale;
  if (fill_ == CaptureHop::kSamples) post(frame + 1);
}

void TunerCapture::process(const audiograph::AudioBus* in, audiograph::AudioBus& /*out*/, const audiograph::RenderInfo& info) {
  if (!in || in->channels <= 0) return;
  const int channels = std::min(in->channels, kMaxChannels);
  setChannels(channels);
  for (int i = 0; i < info.frames; ++i) {
    // Silent input is still written as zeros, which keeps the hop's frames contiguous, but the hop
    // is then marked as not whole.
    if (in->silent) dropout_ = true;
    take(channels, [&](int c) { return in->silent ? 0.f : in->channel(c)[i]; }, info.frame + i);
  }
}

void TunerCapture::feed(const float* interleaved, int channels, int frames, std::int64_t first) {
  if (!interleaved || channels <= 0) return;
  const int used = std::min(channels, kMaxChannels);
  setChannels(used);
  for (int i = 0; i < frames; ++i) {
    // The step is the real channel count, not the capped one, or later frames would be read from
    // the wrong place.
    const float* frame = interleaved + static_cast<std::ptrdiff_t>(i) * channels;
    take(used, [&](int c) { return frame[c]; }, first + i);
  }
}

std::shared_ptr<audiograph::ProcessorNode> makeTunerCaptureNode(const std::shared_ptr<audiograph::Context>& context,
                                                        std::shared_ptr<TunerCapture> capture) {
  // Two channels under "max": a stereo or multichannel input arrives whole to be averaged.
  return std::make_shared<audiograph::ProcessorNode>(context, std::move(capture), 2, 1, audiograph::ChannelCountMode::max);
}

}  // namespace tq::audio
