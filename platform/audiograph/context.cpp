/*
 * Runs an audio graph one quantum at a time and hands the control thread's edits to the renderer
 * through queues. An edit is a heap-allocated Command: enqueue() passes it over, renderQuantum()
 * runs it before pulling the nodes, and pump() frees it on the control side. pump() therefore has
 * to be called regularly, or the return queue fills and no more commands are taken. Node events
 * come back by raise() and are delivered in pump(). renderInterleaved() cuts the fixed quanta into
 * blocks of the length its caller wants, and OfflineContext drives it in a loop until its set
 * length is done.
 */
#include "audiograph/context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::audiograph {

const char* contextStateName(ContextState s) {
  switch (s) {
    case ContextState::suspended: return "suspended";
    case ContextState::running: return "running";
    case ContextState::closed: return "closed";
  }
  return "closed";
}

Context::Context(double sampleRate, int maxChannels)
    : sampleRate_(sampleRate), maxChannels_(std::max(1, maxChannels)),
      renderSinks_(new std::vector<std::shared_ptr<AudioNode>>()) {}

// Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
// object. It must run before the first render, which pulls destination_.
void Context::init() {
  destination_ = std::make_shared<DestinationNode>(shared_from_this(), maxChannels_);
  out_ = &silence_;
}

Context::~Context() {
  // Commands still queued are freed without being run, so rendering must have ended by now.
  Command* c = nullptr;
  while (commands_.pop(c)) delete c;
  while (applied_.pop(c)) delete c;
  for (Command* d : overflow_) delete d;
  delete renderSinks_;
}

// The override changes only what callers are given; renderQuantum() goes on pulling destination_
// itself.
std::shared_ptr<AudioNode> Context::destination() const {
  if (destinationOverride_) return destinationOverride_;
  return destination_;
}

void Context::enqueue(Command* c) {
  handOnDeferred();
  // Once something waits in overflow_, a new command must go behind it even if commands_ has room
  // again, or edits would run out of order.
  if (overflow_.empty() && commands_.push(c)) return posted();
  if (mayRunCommandsHere()) {
    // Offline: this is the render thread and nothing else drains; apply what is queued now.
    Command* q = nullptr;
    while (commands_.pop(q)) {
      q->run();
      delete q;
    }
    c->run();
    delete c;
    return;
  }
  overflow_.push_back(c);
  posted();
}

// Moves waiting commands oldest first and stops at the first that doesn't fit; it stays in front
// for the next enqueue() or pump().
void Context::handOnDeferred() {
  while (!overflow_.empty() && commands_.push(overflow_.front())) overflow_.pop_front();
}

void Context::pump() {
  // Freeing comes first: it gives renderQuantum() room to take more commands, and it drops old
  // sink lists whose references would keep the use counts below too high.
  Command* c = nullptr;
  while (applied_.pop(c)) delete c;
  handOnDeferred();
  NodeEvent e;
  while (events_.pop(e)) {
    auto it = eventNodes_.find(e.nodeId);
    if (it == eventNodes_.end()) continue;
    auto node = it->second.lock();
    // Erased before delivery, so a registration is good for one event and one made during delivery
    // is kept.
    eventNodes_.erase(it);
    if (node) node->deliverEvent(e.kind);
  }
  // A node gone before its event came has nobody to tell.
  std::erase_if(eventNodes_, [](const auto& entry) { return entry.second.expired(); });
  // A sink that only the context still holds has nobody to listen to it.
  const auto before = controlSinks_.size();
  // The two holders are controlSinks_ and the latest published list. An older list not yet freed
  // raises the count too, which only puts the removal off to a later pump().
  std::erase_if(controlSinks_, [](const std::shared_ptr<AudioNode>& n) { return n.use_count() <= 2; });
  if (controlSinks_.size() != before) publishSinks();
}

// Kept as a weak reference, so waiting for an event doesn't keep the node alive.
void Context::registerForEvents(const std::shared_ptr<AudioNode>& node) { eventNodes_[node->id()] = node; }

void Context::addSink(const std::shared_ptr<AudioNode>& node) {
  controlSinks_.push_back(node);
  publishSinks();
}

void Context::publishSinks() {
  // The renderer gets its own copy, so controlSinks_ can change while a quantum walks the
  // published list.
  auto next = std::make_unique<const std::vector<std::shared_ptr<AudioNode>>>(controlSinks_);
  post([this, next = std::move(next)]() mutable {
    // Only pointers are swapped here. The old list stays in the command and is freed along with
    // it.
    const auto* old = renderSinks_;
    renderSinks_ = next.release();
    next.reset(old);
  });
}

void Context::raise(std::uint64_t nodeId, int kind) { events_.push({nodeId, kind}); }

void Context::renderQuantum() {
  Command* c = nullptr;
  // A command is taken only while the way back has room, so nothing is freed here or lost.
  bool ran = false;
  while (applied_.hasRoom() && commands_.pop(c)) {
    c->run();
    applied_.push(c);
    ran = true;
  }
  RenderInfo info;
  info.frame = frame_.load(std::memory_order_relaxed);
  info.frames = kQuantumFrames;
  info.sampleRate = sampleRate_;
  info.quantum = quantum_++;
  out_ = &destination_->pull(0, info);
  // Sinks are pulled besides the destination, so a node whose output leads nowhere still gets its
  // input.
  for (const auto& s : *renderSinks_) s->pull(0, info);
  // Stored after the pulls, so the frame count covers finished quanta only.
  frame_.store(info.frame + kQuantumFrames, std::memory_order_release);
  // A command or a sink counts as activity whatever the output level. Otherwise a single sample
  // above 1e-6, about -120 dB, sets the run of quiet frames back to 0.
  bool quiet = !ran && renderSinks_->empty();
  if (quiet && !out_->silent)
    for (int ch = 0; ch < out_->channels && quiet; ++ch)
      for (int i = 0; i < kQuantumFrames; ++i)
        if (std::abs(out_->channel(ch)[i]) > 1e-6f) {
          quiet = false;
          break;
        }
  quietFrames_ = quiet ? quietFrames_ + kQuantumFrames : 0;
}

// Does the sizing of renderInterleaved() ahead of time, so the first callback needn't allocate.
// With an unchanged channel count it returns early and keeps the frames left from the last call.
void Context::prepareOutput(int channels) {
  if (pendingChannels_ == channels) return;
  pending_.assign(static_cast<std::size_t>(channels) * kQuantumFrames, 0.f);
  pendingChannels_ = channels;
  pendingFrames_ = 0;
}

void Context::renderInterleaved(float* out, int channels, int frames) {
  if (pendingChannels_ != channels) {
    // Sized once per channel count; a device keeps its channel count for a stream.
    pending_.assign(static_cast<std::size_t>(channels) * kQuantumFrames, 0.f);
    pendingChannels_ = channels;
    pendingFrames_ = 0;
  }
  int written = 0;
  // Leftover frames carry over between calls. If a quantum were 128 frames, a call for 200 would
  // copy 128, render again and copy 72, leaving 56; the next call would start at frame 128 - 56 =
  // 72 of that quantum.
  while (written < frames) {
    if (pendingFrames_ == 0) {
      renderQuantum();
      // Channels the bus lacks become zeros and surplus bus channels are dropped; nothing is mixed
      // here.
      const AudioBus& bus = *out_;
      for (int i = 0; i < kQuantumFrames; ++i)
        for (int ch = 0; ch < channels; ++ch)
          pending_[static_cast<std::size_t>(i * channels + ch)] =
              (bus.silent || ch >= bus.channels) ? 0.f : bus.channel(ch)[i];
      pendingFrames_ = kQuantumFrames;
    }
    const int n = std::min(frames - written, pendingFrames_);
    const int from = kQuantumFrames - pendingFrames_;
    std::memcpy(out + static_cast<std::size_t>(written) * channels,
                pending_.data() + static_cast<std::size_t>(from) * channels,
                sizeof(float) * static_cast<std::size_t>(n * channels));
    written += n;
    pendingFrames_ -= n;
  }
}

template <class N, class... A>
static std::shared_ptr<N> make(const std::shared_ptr<Context>& c, A&&... a) {
  return std::make_shared<N>(c, std::forward<A>(a)...);
}

std::shared_ptr<GainNode> Context::createGain(float gain) {
  return make<GainNode>(shared_from_this(), gain);
}
std::shared_ptr<WaveShaperNode> Context::createWaveShaper() { return make<WaveShaperNode>(shared_from_this()); }
std::shared_ptr<BiquadFilterNode> Context::createBiquadFilter() { return make<BiquadFilterNode>(shared_from_this()); }
std::shared_ptr<StereoPannerNode> Context::createStereoPanner() { return make<StereoPannerNode>(shared_from_this()); }
std::shared_ptr<ChannelSplitterNode> Context::createChannelSplitter(int outputs) {
  return make<ChannelSplitterNode>(shared_from_this(), std::clamp(outputs, 1, 32));
}
std::shared_ptr<ChannelMergerNode> Context::createChannelMerger(int inputs) {
  return make<ChannelMergerNode>(shared_from_this(), std::clamp(inputs, 1, 32));
}
std::shared_ptr<AnalyserNode> Context::createAnalyser(int fftSize) {
  // Added as a sink so that it is pulled even when nothing is connected after it.
  auto n = make<AnalyserNode>(shared_from_this(), fftSize);
  addSink(n);
  return n;
}
std::shared_ptr<ConstantSourceNode> Context::createConstantSource() {
  return make<ConstantSourceNode>(shared_from_this());
}
std::shared_ptr<OscillatorNode> Context::createOscillator() { return make<OscillatorNode>(shared_from_this()); }
std::shared_ptr<BufferSourceNode> Context::createBufferSource() { return make<BufferSourceNode>(shared_from_this()); }
std::shared_ptr<ProcessorNode> Context::createProcessor(std::shared_ptr<Processor> p, int inputChannels,
                                                        int outputChannels) {
  return std::make_shared<ProcessorNode>(shared_from_this(), std::move(p), std::max(1, inputChannels),
                                         std::max(1, outputChannels));
}
std::shared_ptr<MediaStreamSourceNode> Context::createMediaStreamSource(std::shared_ptr<SampleRing> ring) {
  return make<MediaStreamSourceNode>(shared_from_this(), std::move(ring));
}
std::shared_ptr<MediaStreamDestinationNode> Context::createMediaStreamDestination(int channels, double bufferSec) {
  // The buffer is at least 0.1 s long: asking for 0 at 48000 Hz gives a size of 4800.
  auto n = make<MediaStreamDestinationNode>(shared_from_this(), std::clamp(channels, 1, 8),
                                            static_cast<std::size_t>(std::max(0.1, bufferSec) * sampleRate_));
  addSink(n);
  return n;
}

OfflineContext::OfflineContext(int channels, FrameCount frames, double sampleRate)
    : Context(sampleRate, channels), channels_(channels), length_(std::max<FrameCount>(0, frames)), result_(channels, 0, sampleRate) {}

std::shared_ptr<OfflineContext> OfflineContext::create(int channels, FrameCount frames, double sampleRate) {
  auto c = std::make_shared<OfflineContext>(std::clamp(channels, 1, 32), frames, sampleRate);
  c->init();
  c->realDestination()->setChannelConfig(c->channels_, ChannelCountMode::explicitCount,
                                         ChannelInterpretation::speakers);
  c->state_ = ContextState::running;
  return c;
}

// block_ holds this block alone, interleaved, and the next one overwrites it. Calling pump() after
// each block delivers events and frees run commands while the caller is busy in the render loop.
void OfflineContext::renderBlock(FrameCount count) {
  const auto frames = static_cast<std::size_t>(count);
  block_.resize(frames * static_cast<std::size_t>(channels_));
  renderInterleaved(block_.data(), channels_, static_cast<int>(frames));
  done_ += count;
  pump();
  if (done_ == length_) state_ = ContextState::closed;
}

void OfflineContext::renderFrames(FrameCount count) {
  count = std::min(count, length_ - done_);
  if (count <= 0) return;
  renderBlock(count);
  const auto frames = static_cast<std::size_t>(count);
  // Takes the interleaved block apart: with 2 channels, frame 3 of channel 1 is block_[3 * 2 + 1],
  // so index 7.
  for (int c = 0; c < channels_; ++c) {
    auto& dst = result_.channels[static_cast<std::size_t>(c)];
    const std::size_t at = dst.size();
    dst.resize(at + frames);
    for (std::size_t i = 0; i < frames; ++i) dst[at + i] = block_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
  }
}

// Goes in chunks of at most 16384 frames so that pump() gets its turn in a long render. Frames
// already done by renderFrames() stay at the front of the result.
AudioBuffer OfflineContext::startRendering() {
  while (done_ < length_) renderFrames(std::min<FrameCount>(length_ - done_, 16384));
  return result_;
}

void OfflineContext::streamRendering(const BlockSink& sink, FrameCount blockFrames) {
  blockFrames = std::max<FrameCount>(1, blockFrames);
  while (done_ < length_) {
    const FrameCount count = std::min(blockFrames, length_ - done_);
    renderBlock(count);
    // The samples must be used before the sink returns. On false the rest stays unrendered, and a
    // later call goes on after this block; result_ isn't filled on this path.
    if (!sink(block_.data(), count)) return;
  }
}

}  // namespace tq::audiograph
