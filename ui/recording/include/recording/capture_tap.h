#pragma once
// The recorder's tap on the audio graph: on the audio thread it copies every quantum of the input,
// all channels, into a block from a fixed pool and hands it to the recorder's worker through a
// lock-free queue; the worker hands the block back when it has encoded it. The audio thread never
// allocates, locks or waits: with the pool exhausted (a stalled worker) quanta are dropped and
// counted.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audiograph/nodes.h"
#include "audiograph/spsc_queue.h"

namespace tq::recording {

struct CaptureBlock {
  static constexpr int kMaxChannels = 8;
  int channels = 0;
  int frames = 0;
  std::int64_t frame = 0;  // absolute frame of the first sample on the context's clock
  std::array<float, kMaxChannels * audiograph::kQuantumFrames> samples{};  // planar, kQuantumFrames apart
  const float* channel(int c) const { return samples.data() + c * audiograph::kQuantumFrames; }
};

class CaptureTap final : public audiograph::Processor {
 public:
  static constexpr int kPoolSize = 2048;  // about 5.5 s of audio at 48 kHz

  // `channels`: the input's, used for the quanta that arrive as silence without channels.
  explicit CaptureTap(int channels);
  void process(const audiograph::AudioBus* in, audiograph::AudioBus& out, const audiograph::RenderInfo& info) override;

  // The worker: one waiting block, or null; and the block given back once used.
  CaptureBlock* take();
  void giveBack(CaptureBlock* block);
  std::uint64_t droppedBlocks() const { return dropped_.load(std::memory_order_relaxed); }
  // Audio frame of the first quantum seen, -1 before it (release/acquire: the worker and the control
  // thread read it).
  std::int64_t firstFrame() const { return first_.load(std::memory_order_acquire); }

 private:
  std::vector<std::unique_ptr<CaptureBlock>> pool_;
  audiograph::SpscQueue<CaptureBlock*> ready_;  // audio -> worker
  audiograph::SpscQueue<CaptureBlock*> free_;   // worker -> audio
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::int64_t> first_{-1};
  int channels_ = 1;
};

// One input of any channel count, a silent mono output to keep the tap pulled.
std::shared_ptr<audiograph::ProcessorNode> makeCaptureTapNode(const std::shared_ptr<audiograph::Context>& context,
                                                              std::shared_ptr<CaptureTap> tap);

}  // namespace tq::recording
