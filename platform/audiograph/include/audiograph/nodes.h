#pragma once
// The node types of the graph. Every setter and scheduling call runs on the control thread and
// reaches the audio thread as a command applied at the next quantum start; process() runs on the
// audio thread and never allocates, locks or touches the disk.

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "audiograph/audio_node.h"
#include "audiograph/audio_param.h"
#include "audiograph/spsc_queue.h"

namespace tq::audiograph {

class Context;

// Output of the context; what reaches it is what the device plays.
class DestinationNode final : public AudioNode {
 public:
  DestinationNode(const std::shared_ptr<Context>& c, int maxChannels);
  int maxChannelCount() const { return maxChannels_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  int maxChannels_;
};

class GainNode final : public AudioNode {
 public:
  // The gain stands at `gain` from the node's first frame, before any event scheduled on it.
  explicit GainNode(const std::shared_ptr<Context>& c, float gain = 1);
  AudioParam& gain() { return gain_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam gain_;
};

// Maps each sample through a curve as a web audio wave shaper does, without oversampling.
class WaveShaperNode final : public AudioNode {
 public:
  explicit WaveShaperNode(const std::shared_ptr<Context>& c);
  void setCurve(std::vector<float> curve);
  static float shape(const std::vector<float>& curve, float x);

 protected:
  void process(const RenderInfo& info) override;

 private:
  std::shared_ptr<const std::vector<float>> curve_;  // audio thread's copy; swapped by command
};

enum class BiquadType { lowpass };

class BiquadFilterNode final : public AudioNode {
 public:
  explicit BiquadFilterNode(const std::shared_ptr<Context>& c);
  AudioParam& frequency() { return frequency_; }
  AudioParam& q() { return q_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam frequency_;
  AudioParam q_;
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  float lastFrequency_ = -1, lastQ_ = -1;
  double x1_[8] = {}, x2_[8] = {}, y1_[8] = {}, y2_[8] = {};
  int tailChannels_ = 0;
};

// Equal-power stereo panner.
class StereoPannerNode final : public AudioNode {
 public:
  explicit StereoPannerNode(const std::shared_ptr<Context>& c);
  AudioParam& pan() { return pan_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam pan_;
};

class ChannelSplitterNode final : public AudioNode {
 public:
  ChannelSplitterNode(const std::shared_ptr<Context>& c, int outputs);

 protected:
  void process(const RenderInfo& info) override;
};

class ChannelMergerNode final : public AudioNode {
 public:
  ChannelMergerNode(const std::shared_ptr<Context>& c, int inputs);

 protected:
  void process(const RenderInfo& info) override;
};

// Passes its input through and keeps the newest fftSize mono samples for readers on other threads.
class AnalyserNode final : public AudioNode {
 public:
  AnalyserNode(const std::shared_ptr<Context>& c, int fftSize = 2048);
  int fftSize() const { return fftSize_; }
  // Control thread: the newest fftSize samples, oldest first.
  void getFloatTimeDomainData(std::vector<float>& out) const;

 protected:
  void process(const RenderInfo& info) override;

 private:
  int fftSize_;
  std::vector<float> ring_;
  // A sequence lock: the audio thread makes sequence_ odd (acq_rel) while it writes the ring and even
  // again after; a reader copies, then retries unless it saw the same even value (acquire) on both
  // sides. written_ is relaxed: the sequence orders it.
  std::atomic<std::size_t> written_{0};
  std::atomic<std::uint64_t> sequence_{0};
};

// Shared by the sources: start and stop at sample frames, and "ended" back on the control thread.
class ScheduledSourceNode : public AudioNode {
 public:
  static constexpr int kEnded = 1;
  void start(double whenSec = 0);
  void stop(double whenSec = 0);
  void setOnEnded(std::function<void()> callback) { onEnded_ = std::move(callback); }
  // An ended source is silent for good; by default it then leaves the graph.
  void setDisconnectOnEnded(bool on) { disconnectOnEnded_ = on; }
  bool hasEnded() const { return endedDelivered_; }
  void deliverEvent(int kind) override;

 protected:
  ScheduledSourceNode(const std::shared_ptr<Context>& c, int channels);
  // Audio thread: frames [begin, end) of this quantum are playing; false once ended.
  bool activeRange(const RenderInfo& info, int& begin, int& end);
  void finish();  // audio thread: mark ended and raise the event once
  // Audio thread: one channel of sample(i) over the playing frames of this quantum and silence around
  // them, then the end once the stop has passed.
  template <class Sample>
  void renderMono(const RenderInfo& info, Sample&& sample);
  FrameCount startFrame_ = std::numeric_limits<FrameCount>::max();
  FrameCount stopFrame_ = std::numeric_limits<FrameCount>::max();
  bool startCalled_ = false;  // control thread

 private:
  bool ended_ = false;
  bool endedDelivered_ = false;
  bool disconnectOnEnded_ = true;
  std::function<void()> onEnded_;
};

class ConstantSourceNode final : public ScheduledSourceNode {
 public:
  explicit ConstantSourceNode(const std::shared_ptr<Context>& c);
  AudioParam& offset() { return offset_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam offset_;
};

enum class OscillatorType { sine, square, sawtooth, triangle };

class OscillatorNode final : public ScheduledSourceNode {
 public:
  explicit OscillatorNode(const std::shared_ptr<Context>& c);
  AudioParam& frequency() { return frequency_; }
  void setType(OscillatorType type);

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam frequency_;
  OscillatorType type_ = OscillatorType::sine;
  double phase_ = 0;  // cycles, 0..1
};

// Plays a buffer of any sample rate, resampled to the context rate by four-point (Catmull-Rom)
// interpolation; frames that land on a sample give it exactly.
class BufferSourceNode final : public ScheduledSourceNode {
 public:
  explicit BufferSourceNode(const std::shared_ptr<Context>& c);
  void setBuffer(std::shared_ptr<const AudioBuffer> buffer);
  AudioParam& playbackRate() { return playbackRate_; }
  void setLoop(bool loop, double loopStartSec = 0, double loopEndSec = 0);
  // Over its last `sec` a loop crosses over from its end to what leads into its start, so a turn
  // that does not meet itself (a loop set on a song) has no step; 0, a plain jump, is for loops
  // cut to meet.
  void setLoopSeamSec(double sec);
  // offsetSec into the buffer; durationSec of buffer content (loops included), < 0 for all.
  void start(double whenSec = 0, double offsetSec = 0, double durationSec = -1);

 protected:
  void process(const RenderInfo& info) override;

 private:
  AudioParam playbackRate_;
  std::shared_ptr<const AudioBuffer> buffer_;  // audio thread's copy
  bool loop_ = false;
  double loopStartSec_ = 0, loopEndSec_ = 0;
  double loopSeamSec_ = 0;
  double position_ = 0;       // buffer frames
  double played_ = 0;         // buffer frames consumed
  double durationFrames_ = -1;
};

// Stands in for an audio worklet: a native processor run on the audio thread.
class Processor {
 public:
  virtual ~Processor() = default;
  // `in` is null when nothing is connected. `out` has the node's output channels, zeroed.
  // Never allocate, lock or block here.
  virtual void process(const AudioBus* in, AudioBus& out, const RenderInfo& info) = 0;
};

class ProcessorNode final : public AudioNode {
 public:
  ProcessorNode(const std::shared_ptr<Context>& c, std::shared_ptr<Processor> processor, int inputChannels,
                int outputChannels, ChannelCountMode mode = ChannelCountMode::explicitCount);
  Processor& processor() { return *processor_; }

 protected:
  void process(const RenderInfo& info) override;

 private:
  std::shared_ptr<Processor> processor_;
  int outputChannels_;
};

// Plays what an input device captured into the ring (an underrun plays silence, then waits for
// kCushionSec of input before playing on).
class MediaStreamSourceNode final : public AudioNode {
 public:
  static constexpr double kCushionSec = 0.03;
  MediaStreamSourceNode(const std::shared_ptr<Context>& c, std::shared_ptr<SampleRing> ring);

 protected:
  void process(const RenderInfo& info) override;

 private:
  std::shared_ptr<SampleRing> ring_;
  std::vector<float> scratch_;
  bool primed_ = false;
};

// Taps its input into a ring that a recorder drains on another thread; pulled every quantum.
class MediaStreamDestinationNode final : public AudioNode {
 public:
  MediaStreamDestinationNode(const std::shared_ptr<Context>& c, int channels, std::size_t ringFrames);
  std::shared_ptr<SampleRing> stream() const { return ring_; }
  FrameCount droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

 protected:
  void process(const RenderInfo& info) override;

 private:
  std::shared_ptr<SampleRing> ring_;
  std::vector<float> scratch_;
  std::atomic<FrameCount> dropped_{0};  // a count only: relaxed on both sides
};

}  // namespace tq::audiograph
