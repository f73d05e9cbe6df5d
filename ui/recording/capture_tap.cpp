/*
 * Captured audio circulates through two queues of raw pointers while pool_ keeps ownership of the
 * blocks. process() pops a block from free_, fills it and pushes it to ready_. take() pops it
 * there, and giveBack() returns it to free_ for reuse.
 */
#include "recording/capture_tap.h"

#include <algorithm>
#include <cstring>

namespace tq::recording {

CaptureTap::CaptureTap(int channels)
    : ready_(kPoolSize), free_(kPoolSize), channels_(std::clamp(channels, 1, CaptureBlock::kMaxChannels)) {
  pool_.reserve(kPoolSize);
  for (int i = 0; i < kPoolSize; ++i) {
    pool_.push_back(std::make_unique<CaptureBlock>());
    // Every block starts out free, so process() has the whole pool before the first giveBack().
    free_.push(pool_.back().get());
  }
}

void CaptureTap::process(const audiograph::AudioBus* in, audiograph::AudioBus& /*out*/, const audiograph::RenderInfo& info) {
  // A source waiting for its cushion delivers silence; the take keeps that time.
  const bool silent = !in || in->channels <= 0 || in->silent;
  CaptureBlock* block = nullptr;
  if (!free_.pop(block)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Set once, by the first quantum that gets a block; a relaxed load is enough because only
  // process() writes it.
  if (first_.load(std::memory_order_relaxed) < 0) first_.store(info.frame, std::memory_order_release);
  // A silent bus keeps its own channel count; 10 channels are cut to 8, and a null input takes
  // channels_.
  block->channels = in && in->channels > 0 ? std::min(in->channels, CaptureBlock::kMaxChannels) : channels_;
  block->frames = info.frames;
  block->frame = info.frame;
  for (int c = 0; c < block->channels; ++c) {
    float* to = block->samples.data() + c * audiograph::kQuantumFrames;
    if (silent) std::fill(to, to + info.frames, 0.0f);
    else std::memcpy(to, in->channel(c), sizeof(float) * static_cast<std::size_t>(info.frames));
  }
  ready_.push(block);  // cannot fail: the queue holds the whole pool
}

CaptureBlock* CaptureTap::take() {
  CaptureBlock* block = nullptr;
  return ready_.pop(block) ? block : nullptr;
}

void CaptureTap::giveBack(CaptureBlock* block) {
  // Null is ignored, so an empty take() can be passed straight back.
  if (block) free_.push(block);
}

std::shared_ptr<audiograph::ProcessorNode> makeCaptureTapNode(const std::shared_ptr<audiograph::Context>& context,
                                                              std::shared_ptr<CaptureTap> tap) {
  return std::make_shared<audiograph::ProcessorNode>(context, std::move(tap), CaptureBlock::kMaxChannels, 1,
                                                     audiograph::ChannelCountMode::max);
}

}  // namespace tq::recording
