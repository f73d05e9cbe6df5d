/*
 * Keeps the connections between nodes and renders them by pulling, one quantum at a time. Each
 * node has two sets of state: the control side edits its edge lists and channel settings at once,
 * and posts a command through the context that brings the render side's copy up to date. Rendering
 * starts at a pull on some output, which mixes each input from its sources, pulling those first,
 * and then lets the node process its buses. Since the two sides share no list, a connection is
 * heard only after its command has run.
 */
#include "audiograph/audio_node.h"

#include <algorithm>
#include <cstring>

#include "audiograph/context.h"

namespace tq::audiograph {

// Channels lie one after another in data, kQuantumFrames apart, so zeroing the first n is a single
// fill. The fill is skipped only if the bus is already silent with at least n channels: going from
// 2 silent channels to 1 costs nothing, while going back to 2 fills again, as just 1 is then known
// to be zero.
void AudioBus::setSilent(int channelCount) {
  const int n = std::clamp(channelCount, 0, capacity);
  // A silent bus keeps its first `channels` channels zeroed.
  if (!(silent && n <= channels)) std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n) * kQuantumFrames, 0.f);
  channels = n;
  silent = true;
}

AudioNode::AudioNode(const std::shared_ptr<Context>& context, int inputs, int outputs, int channelCount,
                     ChannelCountMode mode, ChannelInterpretation interpretation, int busCapacity)
    : context_(context),
      id_(context->nextNodeId()),
      outputCount_(outputs),
      channelCount_(channelCount),
      mode_(mode),
      interpretation_(interpretation),
      controlInputs_(static_cast<std::size_t>(inputs)),
      renderChannelCount_(channelCount),
      renderMode_(mode),
      renderInterpretation_(interpretation) {
  // The render lists are raw pointers owned by the node: publishInputs() swaps them, and the
  // destructor frees those in place at the end. They start as empty lists, not null, so rendering
  // can read them without a check.
  for (int i = 0; i < inputs; ++i) {
    renderInputs_.push_back(new std::vector<Connection>());
    inputBuses_.push_back(std::make_unique<AudioBus>(busCapacity));
  }
  for (int o = 0; o < outputs; ++o) outputBuses_.push_back(std::make_unique<AudioBus>(busCapacity));
}

AudioNode::~AudioNode() {
  for (auto* v : renderInputs_) delete v;
}

// Counts the control side's edges, including those whose command has not run yet. An input out of
// range throws.
int AudioNode::connectionCount(int input) const {
  return static_cast<int>(controlInputs_.at(static_cast<std::size_t>(input)).size());
}

// Hands a full copy of the input's list to the render side. The copy is made here so that the
// command merely swaps pointers and allocates nothing. Capturing a shared pointer to the node
// keeps it alive until the command is gone. If the context no longer exists, nothing is posted.
void AudioNode::publishInputs(int input) {
  auto ctx = context_.lock();
  if (!ctx) return;
  auto next = std::make_unique<const std::vector<Connection>>(controlInputs_[static_cast<std::size_t>(input)]);
  ctx->post([self = shared_from_this(), input, next = std::move(next)]() mutable {
    const auto* old = self->renderInputs_[static_cast<std::size_t>(input)];
    self->renderInputs_[static_cast<std::size_t>(input)] = next.release();
    next.reset(old);  // freed with the command, on the control thread
  });
}

// Invalid ports, a null destination, a node of another context and an edge that already exists are
// ignored without an error. The destination holds its source by a strong reference, while the
// source knows its destination just weakly, so a chain stays alive from its end and two connected
// nodes do not own each other.
void AudioNode::connect(const std::shared_ptr<AudioNode>& destination, int output, int input) {
  if (!destination || output < 0 || output >= outputCount_ || input < 0 ||
      input >= destination->numberOfInputs())
    return;
  if (destination->context_.lock() != context_.lock()) return;
  auto& list = destination->controlInputs_[static_cast<std::size_t>(input)];
  for (const auto& c : list)
    if (c.node.get() == this && c.output == output) return;
  list.push_back({shared_from_this(), output});
  controlOutputs_.push_back({destination, output, input});
  destination->publishInputs(input);
}

void AudioNode::disconnect() {
  for (int o = 0; o < outputCount_; ++o) disconnectOutput(o);
}

// Edges of other outputs are kept. An edge of this output is dropped even if its destination has
// already been destroyed.
void AudioNode::disconnectOutput(int output) {
  std::vector<OutEdge> keep;
  for (auto& e : controlOutputs_) {
    if (e.output != output) {
      keep.push_back(e);
      continue;
    }
    if (auto d = e.node.lock()) {
      auto& list = d->controlInputs_[static_cast<std::size_t>(e.input)];
      std::erase_if(list, [&](const Connection& c) { return c.node.get() == this && c.output == output; });
      d->publishInputs(e.input);
    }
  }
  controlOutputs_ = std::move(keep);
}

// Removes each edge to this destination, whatever its output and input, and clears out edges to
// destroyed nodes on the way. A null destination disconnects nothing.
void AudioNode::disconnect(const std::shared_ptr<AudioNode>& destination) {
  std::vector<OutEdge> keep;
  for (auto& e : controlOutputs_) {
    auto d = e.node.lock();
    if (!d || d != destination) {
      if (d) keep.push_back(e);
      continue;
    }
    auto& list = d->controlInputs_[static_cast<std::size_t>(e.input)];
    std::erase_if(list, [&](const Connection& c) { return c.node.get() == this; });
    d->publishInputs(e.input);
  }
  controlOutputs_ = std::move(keep);
}

// The count is at least 1. The three settings travel in one command, so the render side does not
// see a new mode with an old count.
void AudioNode::setChannelConfig(int count, ChannelCountMode mode, ChannelInterpretation interpretation) {
  channelCount_ = std::max(1, count);
  mode_ = mode;
  interpretation_ = interpretation;
  if (auto ctx = context_.lock())
    ctx->post([self = shared_from_this(), count = channelCount_, mode, interpretation] {
      self->renderChannelCount_ = count;
      self->renderMode_ = mode;
      self->renderInterpretation_ = interpretation;
    });
}

// Reads the render side's list, so the answer can lag behind connectionCount() until the posted
// command has run.
bool AudioNode::inputConnected(int i) const { return !renderInputs_[static_cast<std::size_t>(i)]->empty(); }

void AudioNode::raise(int kind) {
  if (auto ctx = context_.lock()) ctx->raise(id_, kind);
}

namespace {

// A whole quantum as one fixed-length loop over unaliased buses, which the compiler turns into vector
// instructions without changing a result (each frame is still its own multiply and add).
[[gnu::noinline]] void addScaled(float* __restrict out, const float* __restrict in, float scale, int frames) {
  if (frames == kQuantumFrames) {
    for (int i = 0; i < kQuantumFrames; ++i) out[i] += in[i] * scale;
  } else {
    for (int i = 0; i < frames; ++i) out[i] += in[i] * scale;
  }
}

// Adds one source to a bus that setSilent() has zeroed. For speakers, mono goes at full level to
// the first two channels, and stereo into mono is averaged: 0.6 and 0.2 give 0.4. Other
// combinations pair channels by index, and channels without a partner are left out.
void mixInto(AudioBus& dst, const AudioBus& src, ChannelInterpretation interp, int frames) {
  const int d = dst.channels, s = src.channels;
  // Returning before the flag is cleared keeps the bus marked silent when its sources are all
  // silent.
  if (src.silent || s == 0 || d == 0) return;
  auto add = [&](int dc, const float* in, float scale) { addScaled(dst.channel(dc), in, scale, frames); };
  if (interp == ChannelInterpretation::speakers && s == 1 && d >= 2) {
    add(0, src.channel(0), 1.f);
    add(1, src.channel(0), 1.f);
  } else if (interp == ChannelInterpretation::speakers && s == 2 && d == 1) {
    add(0, src.channel(0), 0.5f);
    add(0, src.channel(1), 0.5f);
  } else {
    for (int c = 0; c < std::min(d, s); ++c) add(c, src.channel(c), 1.f);
  }
  dst.silent = false;
}

}  // namespace

// Needs two passes: the channel count depends on the widest source, which is known only after each
// one has rendered. The second pass reads their output buses directly.
void AudioNode::mixInput(int input, const RenderInfo& info) {
  const auto& conns = *renderInputs_[static_cast<std::size_t>(input)];
  AudioBus& bus = *inputBuses_[static_cast<std::size_t>(input)];
  if (conns.empty()) {
    bus.setSilent(0);
    return;
  }
  int maxCh = 0;
  for (const auto& c : conns) {
    const AudioBus& o = c.node->pull(c.output, info);
    maxCh = std::max(maxCh, o.channels);
  }
  // With sources of 1 and 2 channels and a channel count of 1, clampedMax gives 1, explicitCount
  // gives 1, and the remaining mode gives 2. The clamp then keeps the result within the bus's
  // storage.
  int n = maxCh;
  if (renderMode_ == ChannelCountMode::clampedMax) n = std::min(maxCh, renderChannelCount_);
  if (renderMode_ == ChannelCountMode::explicitCount) n = renderChannelCount_;
  n = std::clamp(n, 1, bus.capacity);
  bus.setSilent(n);
  for (const auto& c : conns)
    mixInto(bus, *c.node->outputBuses_[static_cast<std::size_t>(c.output)], renderInterpretation_, info.frames);
}

// Renders the node at most once per quantum: a node that feeds several destinations is processed
// at the first pull, and later pulls get the same bus.
const AudioBus& AudioNode::pull(int output, const RenderInfo& info) {
  AudioBus& out = *outputBuses_[static_cast<std::size_t>(output)];
  if (lastQuantum_ == info.quantum) return out;
  if (inProgress_) return out;  // a cycle hears the last quantum
  inProgress_ = true;
  // Set before the inputs are pulled. A pull that comes back here through a cycle then returns the
  // bus as the last process() left it, instead of recursing without end.
  lastQuantum_ = info.quantum;
  for (std::size_t i = 0; i < renderInputs_.size(); ++i) mixInput(static_cast<int>(i), info);
  process(info);
  inProgress_ = false;
  return out;
}

}  // namespace tq::audiograph
