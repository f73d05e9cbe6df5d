#pragma once
// A node of the audio graph. The control thread connects and disconnects (each change posts a new
// snapshot of a node's inputs); the audio thread pulls outputs once per 128-frame quantum, mixing
// each input's connections with the up- and down-mix rules of a web audio graph.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audiograph/audio_param.h"

namespace tq::audiograph {

class Context;

enum class ChannelCountMode { max, clampedMax, explicitCount };
enum class ChannelInterpretation { speakers, discrete };

struct AudioBus {
  explicit AudioBus(int capacityChannels)
      : capacity(capacityChannels), data(static_cast<std::size_t>(capacityChannels) * kQuantumFrames, 0.f) {}
  float* channel(int c) { return data.data() + static_cast<std::size_t>(c) * kQuantumFrames; }
  const float* channel(int c) const { return data.data() + static_cast<std::size_t>(c) * kQuantumFrames; }
  void setSilent(int channelCount);  // zeroes the channels and marks them silent
  int capacity;
  int channels = 0;
  bool silent = true;
  std::vector<float> data;
};

struct RenderInfo {
  FrameCount frame = 0;  // the quantum's first sample on the context's clock
  int frames = kQuantumFrames;
  double sampleRate = 48000;
  std::uint64_t quantum = 0;
};

class AudioNode : public std::enable_shared_from_this<AudioNode> {
 public:
  struct Connection {
    std::shared_ptr<AudioNode> node;
    int output = 0;
  };
  virtual ~AudioNode();
  AudioNode(const AudioNode&) = delete;
  AudioNode& operator=(const AudioNode&) = delete;

  // Control thread.
  void connect(const std::shared_ptr<AudioNode>& destination, int output = 0, int input = 0);
  void disconnect();  // every output
  void disconnect(const std::shared_ptr<AudioNode>& destination);
  void disconnectOutput(int output);
  void setChannelConfig(int count, ChannelCountMode mode, ChannelInterpretation interpretation);
  int numberOfInputs() const { return static_cast<int>(controlInputs_.size()); }
  int numberOfOutputs() const { return outputCount_; }
  int channelCount() const { return channelCount_; }
  int connectionCount(int input = 0) const;
  std::shared_ptr<Context> context() const { return context_.lock(); }
  std::uint64_t id() const { return id_; }
  // Delivered on the control thread by Context::pump() for events the audio thread raised.
  virtual void deliverEvent(int /*kind*/) {}

  // Audio thread.
  const AudioBus& pull(int output, const RenderInfo& info);

 protected:
  AudioNode(const std::shared_ptr<Context>& context, int inputs, int outputs, int channelCount,
            ChannelCountMode mode, ChannelInterpretation interpretation, int busCapacity = 8);
  virtual void process(const RenderInfo& info) = 0;
  const AudioBus& input(int i) const { return *inputBuses_[static_cast<std::size_t>(i)]; }
  bool inputConnected(int i) const;
  AudioBus& output(int o) { return *outputBuses_[static_cast<std::size_t>(o)]; }
  void raise(int kind);  // audio thread: queue an event for deliverEvent
  std::weak_ptr<Context> context_;

 private:
  void publishInputs(int input);
  void mixInput(int input, const RenderInfo& info);
  struct OutEdge {
    std::weak_ptr<AudioNode> node;
    int output;
    int input;
  };
  std::uint64_t id_;
  int outputCount_;
  int channelCount_;
  ChannelCountMode mode_;
  ChannelInterpretation interpretation_;
  std::vector<std::vector<Connection>> controlInputs_;
  std::vector<OutEdge> controlOutputs_;
  // Audio-thread view.
  std::vector<const std::vector<Connection>*> renderInputs_;
  std::vector<std::unique_ptr<AudioBus>> inputBuses_;
  std::vector<std::unique_ptr<AudioBus>> outputBuses_;
  int renderChannelCount_;
  ChannelCountMode renderMode_;
  ChannelInterpretation renderInterpretation_;
  std::uint64_t lastQuantum_ = ~std::uint64_t{0};
  bool inProgress_ = false;
  friend class Context;
};

}  // namespace tq::audiograph
