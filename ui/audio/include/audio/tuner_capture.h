#pragma once
// The tuner's capture processor ("tq-tuner-capture"): on the audio thread it mixes the input to
// mono, tracks each channel's peak and sum of squares, marks a hop in which the input ran dry (the
// graph plays silence for a device that delivered late), and hands every 1024 samples to the control
// thread through a lock-free queue. Hop buffers come from a fixed pool made at construction and are
// handed back for reuse, so the audio thread never allocates; with the pool exhausted (a stalled
// reader) hops are dropped and counted rather than grown.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audiograph/nodes.h"
#include "audiograph/spsc_queue.h"

namespace tq::audio {

struct CaptureHop {
  static constexpr int kSamples = 1024;
  std::array<float, kSamples> samples{};
  std::int64_t end = 0;  // absolute frame index after the last sample
  float peak = 0;        // the loudest channel's peak
  double sumSq = 0;      // the loudest channel's sum of squares
  int count = kSamples;
  bool whole = true;     // false when the input ran dry somewhere in the hop (silence stands in)
  double postedMs = 0;   // the steady clock when the audio thread handed it over (the timing trace)
};

class TunerCapture final : public audiograph::Processor {
 public:
  static constexpr int kPoolSize = 8;
  static constexpr int kMaxChannels = 8;
  static constexpr const char* kName = "tq-tuner-capture";

  TunerCapture();
  // Audio thread.
  void process(const audiograph::AudioBus* in, audiograph::AudioBus& out, const audiograph::RenderInfo& info) override;
  // The same cut on interleaved frames read straight from a microphone's ring, `first` being the
  // index of the first of them; on the thread that drains.
  void feed(const float* interleaved, int channels, int frames, std::int64_t first);

  // Control thread: hands each waiting hop to `use`, then returns its buffer to the pool.
  template <class F>
  int drain(F&& use) {
    int taken = 0;
    CaptureHop* hop = nullptr;
    while (ready_.pop(hop)) {
      use(static_cast<const CaptureHop&>(*hop));
      free_.push(hop);
      ++taken;
    }
    return taken;
  }
  std::uint64_t droppedHops() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void post(std::int64_t end);
  void setChannels(int channels);
  // One frame of `channels` samples, sample(c) giving channel c.
  template <class Sample>
  void take(int channels, Sample&& sample, std::int64_t frame);
  std::vector<std::unique_ptr<CaptureHop>> pool_;  // owns every buffer for the processor's life
  audiograph::SpscQueue<CaptureHop*> ready_;              // audio -> control
  audiograph::SpscQueue<CaptureHop*> free_;               // control -> audio
  CaptureHop* accumulator_ = nullptr;
  int fill_ = 0;
  int channels_ = 0;
  bool dropout_ = false;  // the hop being filled had a quantum without input
  std::array<float, kMaxChannels> peak_{};
  std::array<double, kMaxChannels> sumSq_{};
  std::atomic<std::uint64_t> dropped_{0};  // a count only: relaxed on both sides
};

// The capture as a node of the graph: one input (any channel count), one silent mono output.
std::shared_ptr<audiograph::ProcessorNode> makeTunerCaptureNode(const std::shared_ptr<audiograph::Context>& context,
                                                        std::shared_ptr<TunerCapture> capture);

}  // namespace tq::audio
