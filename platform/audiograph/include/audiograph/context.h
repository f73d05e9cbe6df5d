#pragma once
// The audio graph layer: a context with a sample clock, fixed sample rate and state, the node
// factories, and rendering in 128-frame quanta. The control thread (the interface's main thread, or
// a render's worker) builds and changes the graph; its changes travel to the audio thread through a
// lock-free queue and are applied at quantum starts. The audio thread never allocates, locks or
// touches the disk. OfflineContext renders N frames as fast as the processor goes through the same
// node code; RealtimeContext (device.h) drives it from a device or the null device.
//
// Why quanta of 128 frames: see frames.h.
//
// Why commands are heap objects freed on the control thread: a change is any callable with its own
// captures (a shared_ptr to a node, a vector of curve points), so it cannot live in a fixed slot of
// the queue. The control thread allocates it and posts a pointer; the audio thread runs it and hands
// the pointer back; the control thread deletes it in pump(). The audio thread thus never frees
// memory, and the last reference to a node or buffer that a command held is dropped off the audio
// thread.
//
// Queues are bounded and nothing is lost or waited for when they fill: applied commands go back to
// the control thread to be freed there, and a command is applied only while the way back has room
// (the rest wait for the next quantum); a control thread that finds the queue full keeps its
// commands in order on its own side until there is room (deferredCommands() says how many; the
// engine logs it), so a context that is suspended never blocks its caller and the control thread
// never sleeps. A parameter timeline that is full refuses an event and counts it
// (refusedAutomationEvents()).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "audiograph/audio_node.h"
#include "audiograph/nodes.h"
#include "audiograph/spsc_queue.h"
#include "base/result.h"

namespace tq::audiograph {

class InputStream;

enum class ContextState { suspended, running, closed };
const char* contextStateName(ContextState s);  // "suspended", "running", "closed"

class Command {
 public:
  virtual ~Command() = default;
  virtual void run() = 0;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  virtual ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  double sampleRate() const { return sampleRate_; }
  FrameCount currentFrame() const { return frame_.load(std::memory_order_acquire); }
  double currentTime() const { return static_cast<double>(currentFrame()) / sampleRate_; }
  ContextState state() const { return state_.load(); }
  virtual bool isOffline() const = 0;
  double baseLatencySec() const { return kQuantumFrames / sampleRate_; }
  // How far past currentTime a change posted now still reaches the audio in time: the most the
  // audio thread may render in one go past the frame a caller read. Offline the caller renders.
  virtual double changeLeadSec() const { return 0; }
  virtual double outputLatencySec() const { return 0; }
  // The part of outputLatencySec a capture of `input` hears (less for a monitor of the output).
  virtual double outputLatencySecHeardBy(const InputStream& input) const {
    (void)input;
    return outputLatencySec();
  }

  // Where voices connect: the real destination, or a node installed in front of it.
  std::shared_ptr<AudioNode> destination() const;
  std::shared_ptr<DestinationNode> realDestination() const { return destination_; }
  // Control thread; the context holds the node until it is replaced or cleared with nullptr.
  void setDestinationOverride(std::shared_ptr<AudioNode> node) { destinationOverride_ = std::move(node); }

  std::shared_ptr<GainNode> createGain(float gain = 1);
  std::shared_ptr<WaveShaperNode> createWaveShaper();
  std::shared_ptr<BiquadFilterNode> createBiquadFilter();
  std::shared_ptr<StereoPannerNode> createStereoPanner();
  std::shared_ptr<ChannelSplitterNode> createChannelSplitter(int outputs = 6);
  std::shared_ptr<ChannelMergerNode> createChannelMerger(int inputs = 6);
  std::shared_ptr<AnalyserNode> createAnalyser(int fftSize = 2048);
  std::shared_ptr<ConstantSourceNode> createConstantSource();
  std::shared_ptr<OscillatorNode> createOscillator();
  std::shared_ptr<BufferSourceNode> createBufferSource();
  std::shared_ptr<ProcessorNode> createProcessor(std::shared_ptr<Processor> p, int inputChannels,
                                                 int outputChannels);
  std::shared_ptr<MediaStreamSourceNode> createMediaStreamSource(std::shared_ptr<SampleRing> ring);
  std::shared_ptr<MediaStreamDestinationNode> createMediaStreamDestination(int channels = 2,
                                                                           double bufferSec = 4);

  // Control thread: queue a change for the audio thread.
  template <class F>
  void post(F&& f) {
    struct Fn final : Command {
      explicit Fn(F&& g) : fn(std::forward<F>(g)) {}
      void run() override { fn(); }
      std::decay_t<F> fn;
    };
    enqueue(new Fn(std::forward<F>(f)));
  }
  // Control thread: delivers events (ended sources), frees applied commands and hands on deferred ones.
  void pump();
  std::size_t deferredCommands() const { return overflow_.size(); }  // control thread
  // Control thread, after pump(): nothing posted waits to be run or freed, and no node waits for an
  // event from the audio thread (a source's end, a processor's error).
  bool settled() const { return commands_.empty() && applied_.empty() && overflow_.empty() && eventNodes_.empty(); }
  std::uint64_t refusedAutomationEvents() const { return refused_.load(std::memory_order_relaxed); }
  void registerForEvents(const std::shared_ptr<AudioNode>& node);
  // Nodes pulled every quantum though nothing downstream pulls them (analysers, stream taps).
  void addSink(const std::shared_ptr<AudioNode>& node);

  // Audio thread.
  void renderQuantum();
  const AudioBus& lastQuantum() const { return *out_; }
  // Any block size: quanta are rendered as needed and the remainder kept for the next call.
  void renderInterleaved(float* out, int channels, int frames);
  // Control thread, before a device starts: sizes the remainder so the audio thread never allocates.
  void prepareOutput(int channels);
  void raise(std::uint64_t nodeId, int kind);
  void noteRefusedEvent() { refused_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t nextNodeId() { return ++nodeIds_; }

 protected:
  Context(double sampleRate, int maxChannels);
  void init();  // after make_shared: creates the destination
  // Written by the control thread, read by the audio thread; sequentially consistent, as a state
  // change is rare and must be seen before the commands posted after it.
  std::atomic<ContextState> state_{ContextState::suspended};
  virtual bool mayRunCommandsHere() const { return false; }
  // Control thread, after each command is queued.
  virtual void posted() {}
  // Audio thread: frames rendered in a row with no command run, nothing tapping the graph and every
  // sample of the output below -120 dBFS; and whether commands wait to be run.
  FrameCount quietFrames() const { return quietFrames_; }
  void restartQuiet() { quietFrames_ = 0; }
  bool commandsWaiting() const { return !commands_.empty(); }

 private:
  void enqueue(Command* c);
  void handOnDeferred();
  void publishSinks();
  struct NodeEvent {
    std::uint64_t nodeId = 0;
    int kind = 0;
  };
  double sampleRate_;
  int maxChannels_;
  // Stored by the audio thread with release after each quantum, so a reader that sees a frame also
  // sees the quantum's output; the audio thread reads its own value relaxed.
  std::atomic<FrameCount> frame_{0};
  std::uint64_t quantum_ = 0;
  FrameCount quietFrames_ = 0;  // audio thread
  std::atomic<std::uint64_t> nodeIds_{0};  // any thread that creates nodes; only uniqueness matters
  std::shared_ptr<DestinationNode> destination_;
  std::shared_ptr<AudioNode> destinationOverride_;
  SpscQueue<Command*> commands_{8192};
  SpscQueue<Command*> applied_{8192};
  SpscQueue<NodeEvent> events_{8192};
  std::deque<Command*> overflow_;  // control thread, in posting order
  std::atomic<std::uint64_t> refused_{0};  // a count only: relaxed on both sides
  std::unordered_map<std::uint64_t, std::weak_ptr<AudioNode>> eventNodes_;
  std::vector<std::shared_ptr<AudioNode>> controlSinks_;
  const std::vector<std::shared_ptr<AudioNode>>* renderSinks_;  // audio thread; swapped in by a command
  const AudioBus* out_ = nullptr;
  AudioBus silence_{1};
  std::vector<float> pending_;  // interleaved remainder of the last quantum
  int pendingFrames_ = 0;
  int pendingChannels_ = 0;
};

// Renders a fixed number of frames on the calling thread, as fast as the processor goes.
class OfflineContext final : public Context {
 public:
  static std::shared_ptr<OfflineContext> create(int channels, FrameCount frames, double sampleRate);
  bool isOffline() const override { return true; }
  FrameCount length() const { return length_; }
  int numberOfChannels() const { return channels_; }
  // Renders the next `frames` frames (clipped to the length) and appends them to the result.
  void renderFrames(FrameCount frames);
  // Renders whatever is left and answers the whole result.
  AudioBuffer startRendering();
  // Renders whatever is left in blocks of at most `blockFrames`, each handed to `sink` interleaved
  // and kept nowhere, so a long render needs no room for its result. The sink may change the graph
  // for the blocks after its own (schedule sources as the render reaches them); a false answer stops
  // the render there.
  using BlockSink = std::function<bool(const float* interleaved, FrameCount frames)>;
  void streamRendering(const BlockSink& sink, FrameCount blockFrames = 16384);
  const AudioBuffer& rendered() const { return result_; }

  OfflineContext(int channels, FrameCount frames, double sampleRate);

 protected:
  bool mayRunCommandsHere() const override { return true; }

 private:
  int channels_;
  FrameCount length_;
  FrameCount done_ = 0;
  void renderBlock(FrameCount frames);  // into block_, clipped to the length
  AudioBuffer result_;
  std::vector<float> block_;
};

}  // namespace tq::audiograph
