#include "audio/stretch_node.h"

#include <pthread.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

#include "audio/stretch.h"
#include "audiograph/context.h"
#include "audiograph/realtime.h"

namespace tq::audio {

using audiograph::FrameCount;
using RubberBand::RubberBandStretcher;

namespace {
// Frames per process() call. A fixed size: feeding what getSamplesRequired() asks for while
// output is still queued detunes pitch-shifted output.
constexpr std::size_t kMaxFeed = 512;
constexpr int kMaxFeedsPerQuantum = 64;  // bounds a quantum's work whatever the stretcher asks
constexpr int kPrimeFeedsPerQuantum = 4; // pre-roll spread over the quanta before the start
constexpr int kWorkerPrimeFeeds = 4096;  // the worker pre-rolls a start at once
constexpr double kOffUnity = 1e-6;       // see applyRatios
// How much faster or slower a lane runs at most while it takes up a new onset lead (see
// retarget): at least kLeadTweak, more to have it within kLeadTakeUpSec, at most kLeadTweakMost.
constexpr double kLeadTweak = 0.02, kLeadTweakMost = 0.08, kLeadTakeUpSec = 0.4;
// R3 turns to a new speed a little later still than its start delay and what it holds rendered
// say: 0-1.5 ms at 48 kHz across 0.25-1.5x, 0.8 ms on the whole (4 ms now and then at 100 -> 150 %).
constexpr double kTurnSlackSec = 0.001;
constexpr FrameCount kNever = std::numeric_limits<FrameCount>::max();
// How long the worker sleeps with a full ring before it looks again; the ring holds 40 ms.
constexpr auto kWorkerPoll = std::chrono::milliseconds(2);

// Real-time, below the output thread's priority (10) and the sound server's: a worker that waits its
// turn behind every busy process empties its ring. SCHED_FIFO for root, CAP_SYS_NICE or an
// RLIMIT_RTPRIO; else RealtimeKit's SCHED_RR, asked apart from the worker, which renders at a normal
// priority until the answer comes.
constexpr int kWorkerPriority = 4;
// RealtimeKit's grant bounds how long a real-time thread of the process may run without sleeping
// (RLIMIT_RTTIME, 200 ms by default; past it the kernel kills the process). A worker catching up on
// a deep queue renders that long unbroken, so a real-time one rests a moment this often.
constexpr auto kLongestUnbrokenRun = std::chrono::milliseconds(20);
constexpr auto kRest = std::chrono::microseconds(50);
// The first live worker's grant in words; set once and never freed, as an answer can come as the
// process ends.
std::atomic<const std::string*> firstWorkerGrant{nullptr};
void askRealtimeForWorker(std::shared_ptr<std::atomic<bool>> realtime) {
  audiograph::askRealtimeForThisThread(kWorkerPriority, [realtime](const audiograph::RealtimeGrant& grant) {
    realtime->store(grant.realtime, std::memory_order_relaxed);
    const std::string* none = nullptr;
    auto* words = new std::string(grant.words);
    if (!firstWorkerGrant.compare_exchange_strong(none, words, std::memory_order_acq_rel)) delete words;
  });
}

// Set while the worker renders the old ring on through a restart's fade and sets up the new one:
// until then an offline reader must not take the old ring's frames as all there is.
struct Restarting {
  std::atomic<bool>& flag;
  explicit Restarting(std::atomic<bool>& f) : flag(f) { flag.store(true, std::memory_order_relaxed); }
  ~Restarting() { flag.store(false, std::memory_order_release); }
};

double pitchScale(double semitones) { return std::pow(2.0, semitones / 12); }
FrameCount quantumAfter(FrameCount f) {
  const FrameCount q = audiograph::kQuantumFrames;
  return (f + q - 1) / q * q;
}
}  // namespace

// A schedule in frames: buffer frames for input and loop points, output frames for times.
struct StretchCommand {
  enum class Kind { stop, start, change, gains } kind = Kind::stop;
  double rate = 1, semitones = 0;
  FrameCount loopStart = 0, loopEnd = 0;
  FrameCount at = 0;     // the start's output frame, or the change's (0: at once)
  FrameCount input = 0;  // the start's buffer frame
  StretchGains gains = kUnityStretchGains;
  std::array<FrameCount, kStretchSourcesMax> offsets{};  // taken with a start
};

// The stretcher and everything it renders from: two lanes, the settings, the start ahead and the
// changes ahead. One thread at a time uses it: the audio thread, or the node's worker.
class StretchLanes {
 public:
  using Command = StretchCommand;
  using Sources = std::vector<std::shared_ptr<const audiograph::AudioBuffer>>;
  StretchLanes(Sources sources, StretchEngine engine, double ctxRate, std::unique_ptr<RubberBandStretcher> a,
               std::unique_ptr<RubberBandStretcher> b)
      : sources_(std::move(sources)),
        bufRate_(sources_.front()->sampleRate),
        engine_(engine),
        ctxRate_(ctxRate),
        channels_(a->getChannelCount() > 1 ? 2 : 1) {
    lanes_[0].rb = std::move(a);
    lanes_[1].rb = std::move(b);
    applied_ = target_;
    placeSources();
    positions_.resize(kMaxFeed);
    in_.assign(static_cast<std::size_t>(channels_), std::vector<float>(kMaxFeed));
    scratch_.assign(static_cast<std::size_t>(channels_), std::vector<float>(kMaxFeed));
    for (auto& c : in_) inPtr_.push_back(c.data());
    for (auto& c : scratch_) scratchPtr_.push_back(c.data());
    for (auto& l : lanes_) applyRatios(l);
  }
  std::size_t startDelay() const { return lanes_[0].rb->getStartDelay(); }

  // Whether anything can sound: a lane on or a start ahead.
  bool busy() const { return pending_ || lanes_[cur_].on; }
  bool sounding() const { return lanes_[cur_].on; }
  // New gains came while a lane sounded: the worker restarts it (restartAt) to be heard soon.
  bool wantsRestart() const { return restartWanted_; }

  void receive(const Command& c, int primeBudget) {
    switch (c.kind) {
      case StretchCommand::Kind::stop:
        // A stop at a frame ahead: the lane sounds up to it, so a fade before it is heard.
        if (c.at > 0 && changes_.push(c)) break;
        settle(c);
        restartWanted_ = false;
        pending_ = false;
        changes_.clear();
        for (auto& l : lanes_) l.on = false;
        break;
      case StretchCommand::Kind::start:
        settle(c);
        offsets_ = c.offsets;
        applied_ = target_;  // a start begins at its gains
        restartWanted_ = false;
        placeSources();
        begin(c.input, c.at);
        prime(spare(), primeBudget);
        break;
      case StretchCommand::Kind::change:
        if (c.at <= 0 || !changes_.push(c)) settle(c);
        break;
      case StretchCommand::Kind::gains:
        target_ = c.gains;
        changes_.setGains(c.gains);  // a change ahead must not bring the old ones back
        if (pending_) {
          // Nothing of the start is heard yet: it pre-rolls again with the new gains.
          applied_ = target_;
          begin(std::llround(startInput_), startFrame_);
          prime(spare(), primeBudget);
        } else {
          restartWanted_ = lanes_[cur_].on;
        }
        break;
    }
  }

  // The first frame from `f` on where the sounding lane may restart: none of the changes it has
  // rendered lie after it.
  FrameCount restartFrame(FrameCount f) const { return std::max(f, quantumAfter(anchorOut_)); }

  // The sounding lane, rendered past `f`, gives way at `f` to the spare, pre-rolled with the
  // present gains from just before the input heard there. False when nothing sounds.
  bool restartAt(FrameCount f) {
    restartWanted_ = false;
    if (pending_ || !lanes_[cur_].on) return false;
    applied_ = target_;
    begin(std::llround(inputAt(f)), f);
    prime(spare(), kWorkerPrimeFeeds);
    switchLanes(f);
    return true;
  }

  // Renders [frame, frame + frames) into left and right (zeroed first); true when anything sounded.
  bool render(FrameCount frame, int frames, float* left, float* right, int primeBefore, int primeAt) {
    std::fill(left, left + frames, 0.f);
    std::fill(right, right + frames, 0.f);
    const FrameCount end = frame + frames;
    if (pending_) prime(spare(), startFrame_ < end ? primeAt : primeBefore);
    bool sounded = false;
    int at = 0;
    for (;;) {
      int until = frames;
      if (!changes_.empty() && changes_.front().at < end)
        until = std::min(until, static_cast<int>(std::clamp<FrameCount>(changes_.front().at - frame, at, frames)));
      if (pending_ && startFrame_ < end)
        until = std::min(until, static_cast<int>(std::clamp<FrameCount>(startFrame_ - frame, at, frames)));
      Lane& l = lanes_[cur_];
      if (l.peak != 0 && l.tweakUntil < end)
        until = std::min(until, static_cast<int>(std::clamp<FrameCount>(l.tweakUntil - frame, at, frames)));
      if (l.peak != 0) {
        l.tweak = l.tweakAt(frame + (at + until) / 2);
        applyRatios(l);
      }
      sounded |= pull(l, at, until - at, left, right) > 0;
      at = until;
      if (at >= frames) break;
      const FrameCount f = frame + at;
      if (l.peak != 0 && l.tweakUntil <= f) {
        settleLead(l, f);
      } else if (!changes_.empty() && changes_.front().at <= f) {
        reach(changes_.front(), f);
        changes_.pop();
      } else if (pending_ && startFrame_ <= f) {
        switchLanes(f);
      }
    }
    return sounded;
  }

  // The worker fell behind and goes on from output frame `to`: what was due before it applies now,
  // and a sounding track restarts where it should be heard at `to`.
  void catchUp(FrameCount to) {
    while (!changes_.empty() && changes_.front().at < to) {
      reach(changes_.front(), changes_.front().at);
      changes_.pop();
    }
    if (pending_ && startFrame_ < to) {
      startInput_ += static_cast<double>(to - startFrame_) * inPerOut();
      restart(std::llround(startInput_), to);
    } else if (!pending_ && lanes_[cur_].on) {
      advanceAnchor(to);
      restart(std::llround(inputAt(to)), to);
    }
  }

 private:
  struct Lane {
    std::unique_ptr<RubberBandStretcher> rb;
    bool on = false;
    bool consistent = false;    // R2's pitch option is HighConsistency
    std::int64_t readPos = 0;   // next buffer frame fed to the stretcher
    std::size_t toDrop = 0;     // start delay still to discard
    std::int64_t tailLeft = 0;  // frames fed past the end before the lane goes quiet
    // Output frames the lane is heard behind the anchors: R3's onset lead held back, growing or
    // shrinking from output frame `tweakFrom` until `tweakUntil` as the lane runs `tweak` slower,
    // which rises from 0 to `peak` and back on a raised cosine (a step in speed dips a low tone
    // under a transient).
    double lead = 0, tweak = 0, peak = 0;
    FrameCount tweakFrom = 0, tweakUntil = 0;
    double tweakAt(FrameCount f) const {
      const auto span = static_cast<double>(tweakUntil - tweakFrom);
      if (span <= 0 || f < tweakFrom || f >= tweakUntil) return 0;
      const double s = std::sin(std::numbers::pi * static_cast<double>(f - tweakFrom) / span);
      return peak * s * s;
    }
    double leadAt(FrameCount f) const {
      const auto span = static_cast<double>(tweakUntil - tweakFrom);
      if (span <= 0) return lead;
      const double x = static_cast<double>(std::clamp(f, tweakFrom, tweakUntil) - tweakFrom);
      return lead + peak * (x / 2 - span / (4 * std::numbers::pi) * std::sin(2 * std::numbers::pi * x / span));
    }
  };
  // A few changes ahead at most: the player makes one per call, each 60 ms ahead.
  struct Changes {
    std::array<Command, 16> items{};
    std::size_t head = 0, count = 0;
    bool empty() const { return count == 0; }
    const Command& front() const { return items[head]; }
    void pop() { head = (head + 1) % items.size(), --count; }
    void clear() { head = count = 0; }
    void setGains(const StretchGains& g) {
      for (std::size_t i = 0; i < count; ++i) items[(head + i) % items.size()].gains = g;
    }
    bool push(const Command& c) {
      if (count == items.size()) return false;
      items[(head + count++) % items.size()] = c;
      return true;
    }
  };

  double inPerOut() const { return rate_ * bufRate_ / ctxRate_; }
  Lane& spare() { return lanes_[1 - cur_]; }

  // A change reached at output frame f: new settings, or the sounding lane's timed stop (a start
  // ahead stays). A sounding lane's new speed is heard only once what the stretcher holds has come
  // out: its start delay later, as the player's position turns, and later still by what it has
  // rendered at the old speed, which the lane then takes up with its onset lead.
  void reach(const Command& c, FrameCount f) {
    Lane& l = lanes_[cur_];
    if (c.kind == StretchCommand::Kind::stop) {
      advanceAnchor(f);
      l.on = false;
      return;
    }
    if (!l.on || pending_ || c.rate == rate_) {
      advanceAnchor(f);
      settle(c);
      return;
    }
    const double before = inPerOut(), lead = l.leadAt(f);
    const double late = std::max(0, l.rb->available()) + kTurnSlackSec * ctxRate_;
    advanceAnchor(f + static_cast<FrameCount>(l.rb->getStartDelay()));
    const double after = c.rate * bufRate_ / ctxRate_;
    // Behind the anchors by `lead` frames at the old speed, ahead by what still plays at it.
    settle(c, f, (lead * before - late * (before - after)) / after);
  }

  void settle(const Command& c) { settle(c, anchorOut_, lanes_[cur_].leadAt(anchorOut_)); }
  void settle(const Command& c, FrameCount f, double lead) {
    rate_ = c.rate;
    semitones_ = c.semitones;
    loopStart_ = c.loopStart;
    loopEnd_ = c.loopEnd;
    target_ = c.gains;
    retarget(lanes_[cur_], f, lead);
    for (auto& l : lanes_) applyRatios(l);
  }

  double timeRatio() const { return ctxRate_ / (bufRate_ * rate_); }
  // R3 puts a click's start ahead of it by a lead that grows with the time ratio; a lane is heard
  // that much later, so clicks land on the anchors' beats, as a render's do.
  double onsetLead() const { return stretchOnsetLeadSec(timeRatio(), engine_ == StretchEngine::r3Short) * ctxRate_; }
  // A sounding lane whose speed changes in place takes up the new lead from `f`, where it is
  // `now` frames behind the anchors, by running a few percent faster or slower until it has it, as
  // no frame already sounding can move.
  void retarget(Lane& l, FrameCount f, double now) {
    const double to = onsetLead(), gap = std::abs(to - now);
    l.lead = now;
    l.tweakFrom = f;
    l.tweak = l.peak = 0;
    l.tweakUntil = f;
    if (gap >= 1) {
      // The raised cosine takes up half its peak a frame.
      const double peak = std::clamp(2 * gap / (kLeadTakeUpSec * ctxRate_), kLeadTweak, kLeadTweakMost);
      l.peak = to > now ? peak : -peak;
      l.tweakUntil = f + std::max<FrameCount>(1, std::llround(2 * gap / peak));
    }
  }
  // The lane's take-up of a new lead ends at `f`: its own speed again.
  void settleLead(Lane& l, FrameCount f) {
    l.lead = l.leadAt(f);
    l.tweak = l.peak = 0;
    l.tweakFrom = l.tweakUntil = f;
    applyRatios(l);
  }

  // Where the input ends: the last source's end from its offset.
  void placeSources() {
    end_ = 0;
    for (std::size_t k = 0; k < sources_.size(); ++k)
      end_ = std::max(end_, offsets_[k] + static_cast<std::int64_t>(sources_[k]->frames()));
  }

  void applyRatios(Lane& lane) {
    const double bufRate = bufRate_;
    // Buffer frames are fed as context frames; the ratios undo that resampling too.
    lane.rb->setTimeRatio(timeRatio() * (1 + lane.tweak));
    // Never exactly 1 with the time ratio: R3 at unity switches to passing its input through,
    // crossfading from what it rendered, and that crossfade dips held tones 3-13 dB a quarter second
    // after a return to 100 %. A millionth (0.002 cents) keeps it rendering as it did. R2 is left
    // as it was: a scale off 1 would have it resample.
    const double offUnity = engine_ == StretchEngine::r2 ? 1 : 1 + kOffUnity;
    lane.rb->setPitchScale(pitchScale(semitones_) * bufRate / ctxRate_ * offUnity);
    // R2's consistent pitch method keeps a moving pitch smooth but costs twice as much unshifted.
    const bool shifted = semitones_ != 0;
    if (engine_ == StretchEngine::r2 && shifted != lane.consistent) {
      lane.rb->setPitchOption(shifted ? RubberBandStretcher::OptionPitchHighConsistency
                                      : RubberBandStretcher::OptionPitchHighSpeed);
      lane.consistent = shifted;
    }
  }

  // The input heard at output frame f, from the last anchor at the present rate, inside the loop.
  double inputAt(FrameCount f) const {
    // Before an anchor set ahead (a turn still to come), at the speed before it.
    if (f <= anchorOut_) return anchorIn_ - static_cast<double>(anchorOut_ - f) * beforeAnchor_;
    double in = anchorIn_ + static_cast<double>(f - anchorOut_) * inPerOut();
    const bool loop = loopEnd_ > loopStart_;
    if (loop && anchorIn_ < static_cast<double>(loopEnd_) && in >= static_cast<double>(loopEnd_))
      in = static_cast<double>(loopStart_) +
           std::fmod(in - static_cast<double>(loopEnd_), static_cast<double>(loopEnd_ - loopStart_));
    return in;
  }
  void advanceAnchor(FrameCount f) {
    if (f <= anchorOut_) return;
    anchorIn_ = inputAt(f);
    anchorOut_ = f;
    beforeAnchor_ = inPerOut();
  }

  // The spare lane, begun for output frame `startFrame_`, sounds from `f` on.
  void switchLanes(FrameCount f) {
    lanes_[cur_].on = false;
    cur_ = 1 - cur_;
    pending_ = false;
    lanes_[cur_].on = true;
    anchorOut_ = f;
    anchorIn_ = startInput_ + static_cast<double>(f - startFrame_) * inPerOut();
    beforeAnchor_ = inPerOut();
  }

  void begin(FrameCount input, FrameCount outputFrame) {
    Lane& l = spare();
    l.rb->reset();
    l.tweak = l.peak = 0;
    applyRatios(l);
    l.on = false;
    l.lead = onsetLead();
    l.tweakFrom = l.tweakUntil = outputFrame;
    l.toDrop = l.rb->getStartDelay();
    // The pre-roll comes from the audio before the start (silence before the buffer's beginning),
    // from a lead's worth of input earlier, so the lane is heard the lead behind the anchors.
    const auto pad = static_cast<std::int64_t>(l.rb->getPreferredStartPad());
    l.readPos = input - pad - std::llround(l.lead * inPerOut());
    l.tailLeft = pad + static_cast<std::int64_t>(2 * l.toDrop + 4 * kMaxFeed);
    startFrame_ = outputFrame;
    startInput_ = static_cast<double>(input);
    pending_ = true;
  }

  void restart(FrameCount input, FrameCount at) {
    begin(input, at);
    prime(spare(), kWorkerPrimeFeeds);
  }

  void feed(Lane& l, std::size_t frames) {
    const bool loop = loopEnd_ > loopStart_;
    for (std::size_t i = 0; i < frames; ++i) {
      // At or past the end (a loop set after the feed went by it): back to the loop's start.
      if (loop && l.readPos >= loopEnd_) l.readPos = loopStart_;
      positions_[i] = l.readPos++;
    }
    // A turn that does not meet itself feeds the stretcher no step.
    const std::int64_t seam =
        loop ? std::min<std::int64_t>(std::llround(kLoopSeamSec * bufRate_), loopEnd_ - loopStart_) : 0;
    for (auto& c : in_) std::fill(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(frames), 0.f);
    for (std::size_t k = 0; k < sources_.size(); ++k) {
      // A new gain glides in over one feed, so a mute or a fader move does not click.
      const float from = applied_[k], to = target_[k];
      applied_[k] = to;
      if (from == 0 && to == 0) continue;
      const auto& b = *sources_[k];
      const auto len = static_cast<std::int64_t>(b.frames());
      const int last = b.numberOfChannels() - 1;
      const float step = (to - from) / static_cast<float>(frames);
      for (int c = 0; c < channels_; ++c) {
        const auto& x = b.channels[static_cast<std::size_t>(std::min(c, last))];
        auto& y = in_[static_cast<std::size_t>(c)];
        const auto sample = [&](std::int64_t p) { return p < 0 || p >= len ? 0.f : x[static_cast<std::size_t>(p)]; };
        for (std::size_t i = 0; i < frames; ++i) {
          const std::int64_t p = positions_[i] - offsets_[k];
          const std::int64_t into = positions_[i] - (loopEnd_ - seam);
          if ((p < 0 || p >= len) && !(seam > 0 && into >= 0)) continue;
          const float g = from == to ? to : from + step * static_cast<float>(i + 1);
          float v = sample(p);
          if (seam > 0 && into >= 0)
            v += static_cast<float>(into) / static_cast<float>(seam) * (sample(p - (loopEnd_ - loopStart_)) - v);
          y[i] += g * v;
        }
      }
    }
    if (!loop && l.readPos > end_) l.tailLeft -= static_cast<std::int64_t>(frames);
    l.rb->process(inPtr_.data(), frames, false);
  }

  bool prime(Lane& l, int budget) {
    while (l.toDrop > 0 && budget-- > 0) {
      if (l.rb->available() <= 0) feed(l, kMaxFeed);
      const auto d = std::min({static_cast<std::size_t>(std::max(0, l.rb->available())), l.toDrop, kMaxFeed});
      if (d > 0) l.toDrop -= l.rb->retrieve(scratchPtr_.data(), d);
    }
    return l.toDrop == 0;
  }

  std::size_t pull(Lane& l, int at, int frames, float* left, float* right) {
    if (!l.on || frames <= 0) return 0;
    int feeds = 0;
    while (l.rb->available() < frames && feeds++ < kMaxFeedsPerQuantum) feed(l, kMaxFeed);
    const auto n = static_cast<std::size_t>(std::clamp(l.rb->available(), 0, frames));
    float* ptr[2] = {left + at, right + at};
    const std::size_t got = n > 0 ? l.rb->retrieve(ptr, n) : 0;
    if (channels_ == 1) std::copy(left + at, left + at + got, right + at);
    if (l.tailLeft <= 0) l.on = false;
    return got;
  }

  Sources sources_;
  double bufRate_;
  StretchEngine engine_;
  double ctxRate_;
  int channels_;
  // Each source's gain as the last feed left it and as asked, and its first input frame.
  StretchGains applied_{}, target_ = kUnityStretchGains;
  std::array<FrameCount, kStretchSourcesMax> offsets_{};
  std::int64_t end_ = 0;
  std::vector<std::int64_t> positions_;
  Lane lanes_[2];
  int cur_ = 0;
  bool pending_ = false;
  bool restartWanted_ = false;
  FrameCount startFrame_ = 0;
  double startInput_ = 0;
  Changes changes_;
  double rate_ = 1, semitones_ = 0;
  FrameCount loopStart_ = 0, loopEnd_ = 0;
  // Where the sounding lane is in the input: buffer frame anchorIn_ is heard at output frame anchorOut_.
  FrameCount anchorOut_ = 0;
  double anchorIn_ = 0, beforeAnchor_ = 0;  // and the input per output frame before it
  std::vector<std::vector<float>> in_, scratch_;
  std::vector<float*> inPtr_, scratchPtr_;
};

std::shared_ptr<StretchNode> StretchNode::create(const std::shared_ptr<audiograph::Context>& ctx,
                                                 std::shared_ptr<const audiograph::AudioBuffer> buffer,
                                                 StretchEngine engine, StretchThreading threading) {
  return create(ctx, StretchLanes::Sources{std::move(buffer)}, engine, threading);
}

std::shared_ptr<StretchNode> StretchNode::create(
    const std::shared_ptr<audiograph::Context>& ctx,
    const std::vector<std::shared_ptr<const audiograph::AudioBuffer>>& sources, StretchEngine engine,
    StretchThreading threading) {
  if (!ctx || sources.empty() || sources.size() > kStretchSourcesMax) return nullptr;
  int channels = 1;
  for (const auto& b : sources) {
    if (!b || b->numberOfChannels() == 0 || b->sampleRate <= 0 || b->sampleRate != sources.front()->sampleRate)
      return nullptr;
    channels = std::max(channels, std::min(2, b->numberOfChannels()));
  }
  try {
    RubberBandStretcher::Options o = RubberBandStretcher::OptionProcessRealTime |
                                     RubberBandStretcher::OptionThreadingNever |
                                     RubberBandStretcher::OptionChannelsTogether;
    // R3 takes its pitch method once, at construction; R2 switches it with the transposition.
    o |= engine == StretchEngine::r2
             ? RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionPitchHighSpeed
             : RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
    if (engine == StretchEngine::r3Short) o |= RubberBandStretcher::OptionWindowShort;
    auto make = [&] {
      auto rb = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(ctx->sampleRate()), channels, o);
      rb->setMaxProcessSize(kMaxFeed);
      return rb;
    };
    auto lanes = std::make_unique<StretchLanes>(sources, engine, ctx->sampleRate(), make(), make());
    auto node = std::make_shared<StretchNode>(ctx, sources.front(), engine, threading, std::move(lanes));
    ctx->registerForEvents(node);
    return node;
  } catch (...) {
    return nullptr;
  }
}

StretchNode::StretchNode(const std::shared_ptr<audiograph::Context>& ctx,
                         std::shared_ptr<const audiograph::AudioBuffer> buffer, StretchEngine engine,
                         StretchThreading threading, std::unique_ptr<StretchLanes> lanes)
    : AudioNode(ctx, 0, 1, 2, audiograph::ChannelCountMode::explicitCount,
                audiograph::ChannelInterpretation::speakers, 2),
      buffer_(std::move(buffer)),
      engine_(engine),
      threading_(threading),
      ctxRate_(ctx->sampleRate()),
      lanes_(std::move(lanes)),
      audibleFrom_(kNever),
      offline_(ctx->isOffline()),
      left_(audiograph::kQuantumFrames),
      right_(audiograph::kQuantumFrames),
      fadeLeft_(audiograph::kQuantumFrames),
      fadeRight_(audiograph::kQuantumFrames) {
  latencySec_ = static_cast<double>(lanes_->startDelay()) / ctxRate_;
  if (threading_ == StretchThreading::worker) {
    // Room for the lead, a catch-up and a device block or two beyond.
    for (auto& r : rings_)
      r = std::make_unique<StretchRing>(static_cast<std::size_t>((kMostAheadSec + kCatchUpSec + 0.1) * ctxRate_));
    worker_ = std::thread([this] { workerLoop(); });
  }
}

StretchNode::~StretchNode() {
  if (worker_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }
}

void StretchNode::schedule(const StretchSchedule& s) {
  current_ = s;
  current_.rate = std::clamp(std::isfinite(s.rate) ? s.rate : 1.0, 0.1, 2.5);
  current_.semitones = std::isfinite(s.semitones) ? s.semitones : 0;
  auto ctx = context_.lock();
  if (!ctx) return;
  StretchCommand c;
  c.rate = current_.rate;
  c.semitones = current_.semitones;
  const double bufRate = buffer_->sampleRate;
  for (std::size_t k = 0; k < kStretchSourcesMax; ++k) {
    c.gains[k] = std::isfinite(s.gains[k]) ? std::max(0.f, s.gains[k]) : 0.f;
    c.offsets[k] = std::isfinite(s.offsets[k]) ? std::llround(std::max(0.0, s.offsets[k]) * bufRate) : 0;
  }
  if (s.loopEnd > s.loopStart) {
    c.loopStart = std::llround(std::max(0.0, s.loopStart) * bufRate);
    c.loopEnd = std::llround(std::max(0.0, s.loopEnd) * bufRate);
  }
  current_.gainsNow = false;  // the next schedule made from current() changes what it says
  if (!s.active) {
    c.kind = StretchCommand::Kind::stop;
    c.at = std::isfinite(s.changeAt) && s.changeAt > 0 ? std::llround(s.changeAt * ctxRate_) : 0;
  } else if (s.output) {
    c.kind = StretchCommand::Kind::start;
    c.at = std::llround(std::max(0.0, *s.output) * ctxRate_);
    c.input = std::llround(std::max(0.0, s.input) * bufRate);
  } else if (s.gainsNow) {
    c.kind = StretchCommand::Kind::gains;
  } else {
    c.kind = StretchCommand::Kind::change;
    c.at = std::isfinite(s.changeAt) ? std::llround(std::max(0.0, s.changeAt) * ctxRate_) : 0;
  }
  auto self = std::static_pointer_cast<StretchNode>(shared_from_this());
  if (threading_ == StretchThreading::audioThread) {
    ctx->post([self, c] { self->lanes_->receive(c, 0); });
  } else {
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(c);
      ++posted_;
    }
    wake_.notify_one();
  }
  // What is heard: a stop silences at once, a start from its frame.
  if (c.kind == StretchCommand::Kind::stop && c.at == 0) {
    ctx->post([self] { self->audibleFrom_ = kNever; });
  } else if (c.kind == StretchCommand::Kind::start) {
    ctx->post([self, at = c.at] { self->audibleFrom_ = std::min(self->audibleFrom_, at); });
  }
}

void StretchNode::start(double outputSec, double inputSec) {
  StretchSchedule s = current_;
  s.active = true;
  s.output = outputSec;
  s.input = inputSec;
  schedule(s);
}

std::string StretchNode::workerSchedulingNote() {
  const std::string* words = firstWorkerGrant.load(std::memory_order_acquire);
  return words ? *words : std::string();
}

void StretchNode::setAheadSec(double sec) {
  aheadSec_.store(std::clamp(std::isfinite(sec) ? sec : kAheadSec, kAheadSec, kMostAheadSec), std::memory_order_relaxed);
}

void StretchNode::deliverEvent(int kind) {
  if (kind != kProcessorError) return;
  auto keep = shared_from_this();
  if (onError_) onError_();
}

void StretchNode::workerLoop() {
  if (!offline_) {
    pthread_setname_np(pthread_self(), "tq stretch");
    askRealtimeForWorker(realtimeWorker_);
  }
  auto rested = std::chrono::steady_clock::now();
  std::vector<StretchCommand> todo;
  std::vector<float> left(audiograph::kQuantumFrames), right(audiograph::kQuantumFrames);
  FrameCount ahead = 0;
  const auto catchUp = quantumAfter(static_cast<FrameCount>(kCatchUpSec * ctxRate_));
  const auto ring = [this]() -> StretchRing& { return *rings_[writing_.load(std::memory_order_relaxed)]; };
  std::unique_lock lock(mutex_);
  while (!quit_) {
    todo.swap(inbox_);
    const std::uint64_t seen = posted_;
    lock.unlock();
    ahead = static_cast<FrameCount>(aheadSec() * ctxRate_);
    bool rendered = false;
    if (!workerFailed_.load(std::memory_order_relaxed)) {
      try {
        for (const auto& c : todo) lanes_->receive(c, kWorkerPrimeFeeds);
        todo.clear();
        const FrameCount readFrom = readerAt();
        if (ring().written() < readFrom) {
          // Behind what is being heard (or idle until now): go on a little ahead of the reader.
          // A track that was sounding gets time to pre-roll its restart.
          const FrameCount to = quantumAfter(readFrom) + (lanes_->sounding() && !offline_ ? catchUp : 0);
          lanes_->catchUp(to);
          ring().skipTo(to);
        }
        if (lanes_->wantsRestart() && settled_.load(std::memory_order_acquire) == writing_.load(std::memory_order_relaxed))
          restartForGains(left, right);
        // Offline, the reader goes on once it sees this: by then a restart's ring is set up.
        busy_.store(lanes_->busy(), std::memory_order_release);
        taken_.store(seen, std::memory_order_release);
        if (lanes_->busy() && ring().written() < readerAt() + ahead && ring().room() >= audiograph::kQuantumFrames) {
          lanes_->render(ring().written(), audiograph::kQuantumFrames, left.data(), right.data(), kWorkerPrimeFeeds,
                         kWorkerPrimeFeeds);
          ring().write(left.data(), right.data(), audiograph::kQuantumFrames);
          rendered = true;
        }
        busy_.store(lanes_->busy(), std::memory_order_release);
      } catch (...) {
        busy_.store(false, std::memory_order_release);
        workerFailed_.store(true, std::memory_order_release);
        taken_.store(seen, std::memory_order_release);
      }
    } else {
      todo.clear();
      taken_.store(seen, std::memory_order_release);
    }
    const bool idle = !busy_.load(std::memory_order_relaxed);
    if (rendered && realtimeWorker_->load(std::memory_order_relaxed) &&
        std::chrono::steady_clock::now() - rested >= kLongestUnbrokenRun) {
      std::this_thread::sleep_for(kRest);
      rested = std::chrono::steady_clock::now();
    }
    lock.lock();
    if (offline_) progress_.notify_all();
    const auto woken = [&] {
      return quit_ || !inbox_.empty() || (!idle && ring().written() < readerAt() + ahead);
    };
    // Idle until a command comes; with a full ring, until the reader makes room (offline) or the
    // next look (live: the audio thread never signals). A restart that waits for the reader's
    // fade looks again the same way.
    if (idle) wake_.wait(lock, woken);
    else if (!rendered) wake_.wait_for(lock, kWorkerPoll, woken);
  }
}

FrameCount StretchNode::readerAt() const {
  const int w = writing_.load(std::memory_order_relaxed);
  FrameCount at = rings_[w]->readFrom();
  // Until the reader has moved to the ring written now, it reads the other one.
  if (settled_.load(std::memory_order_acquire) != w) at = std::max(at, rings_[1 - w]->readFrom());
  return at;
}

void StretchNode::restartForGains(std::vector<float>& left, std::vector<float>& right) {
  const int w = writing_.load(std::memory_order_relaxed);
  StretchRing& old = *rings_[w];
  StretchRing& next = *rings_[1 - w];
  const auto lead = static_cast<FrameCount>(kRestartLeadSec * ctxRate_);
  const FrameCount at = lanes_->restartFrame(quantumAfter(old.readFrom() + lead));
  Restarting restarting(restarting_);
  // The old stretcher renders on through the fade.
  while (lanes_->sounding() && old.written() < at + kRestartFadeFrames && old.room() >= audiograph::kQuantumFrames) {
    lanes_->render(old.written(), audiograph::kQuantumFrames, left.data(), right.data(), kWorkerPrimeFeeds,
                   kWorkerPrimeFeeds);
    old.write(left.data(), right.data(), audiograph::kQuantumFrames);
  }
  if (!lanes_->restartAt(at)) return;
  next.restartAt(at);
  restartFrom_.store(at, std::memory_order_relaxed);
  writing_.store(1 - w, std::memory_order_release);
}

void StretchNode::waitForWorker(FrameCount end) {
  // Offline only: the render is not real time, so it waits until the worker has seen every command
  // and rendered what it will render of this quantum.
  std::unique_lock lock(mutex_);
  wake_.notify_one();
  progress_.wait(lock, [&] {
    if (taken_.load(std::memory_order_acquire) < posted_) return false;
    // The frames written, then whether a restart wrote them ahead of its switch (its flag is set
    // before them, so a reader that sees them sees it).
    const bool written = rings_[writing_.load(std::memory_order_acquire)]->written() >= end;
    return (written && !restarting_.load(std::memory_order_acquire)) || !busy_.load(std::memory_order_acquire) ||
           workerFailed_.load(std::memory_order_acquire);
  });
}

int StretchNode::readRings(FrameCount frame, int frames) {
  const int w = writing_.load(std::memory_order_acquire);
  // The old ring holds the fade from the restart's frame on; a reader that comes to the switch late
  // (a worker slow to publish it) finds fewer of those frames and takes the new ring's after them.
  int fadeFrom = 0;
  if (faded_ < 0 && w != reading_ && frame >= restartFrom_.load(std::memory_order_relaxed) &&
      rings_[w]->holds(frame, frames)) {
    fadeFrom = rings_[reading_]->read(frame, frames, fadeLeft_.data(), fadeRight_.data());
    reading_ = w;
    faded_ = 0;
    restarts_.fetch_add(1, std::memory_order_relaxed);
  } else if (faded_ >= 0) {
    fadeFrom = rings_[1 - reading_]->read(frame, frames, fadeLeft_.data(), fadeRight_.data());
  }
  const int got = rings_[reading_]->read(frame, frames, left_.data(), right_.data());
  if (faded_ >= 0) {
    for (int i = 0; i < frames; ++i) {
      const float g = i >= fadeFrom ? 1.f : std::min(1.f, static_cast<float>(faded_ + i + 1) / kRestartFadeFrames);
      const auto k = static_cast<std::size_t>(i);
      left_[k] = fadeLeft_[k] + g * (left_[k] - fadeLeft_[k]);
      right_[k] = fadeRight_[k] + g * (right_[k] - fadeRight_[k]);
    }
    faded_ += frames;
    if (faded_ >= kRestartFadeFrames) {
      faded_ = -1;
      settled_.store(reading_, std::memory_order_release);
    }
  }
  return got;
}

void StretchNode::process(const audiograph::RenderInfo& info) {
  auto& out = output(0);
  out.setSilent(2);
  if (failed_) return;
  const FrameCount end = info.frame + info.frames;
  bool sounded = false;
  if (threading_ == StretchThreading::audioThread) {
    try {
      sounded = lanes_->render(info.frame, info.frames, left_.data(), right_.data(), kPrimeFeedsPerQuantum,
                               kMaxFeedsPerQuantum);
    } catch (...) {
      failed_ = true;
      raise(kProcessorError);
      return;
    }
  } else {
    if (workerFailed_.load(std::memory_order_acquire)) {
      failed_ = true;
      raise(kProcessorError);
      return;
    }
    if (offline_) {
      // A node made mid-render: the worker starts where the reader is, not at frame 0.
      rings_[reading_]->read(info.frame, 0, left_.data(), right_.data());
      waitForWorker(end);
    }
    const int got = readRings(info.frame, info.frames);
    if (offline_) {
      { std::lock_guard lock(mutex_); }  // the worker is waiting or will see the room
      wake_.notify_one();
    }
    if (audibleFrom_ < end) {
      const FrameCount heard = end - std::max(audibleFrom_, info.frame);
      const FrameCount missing = std::max<FrameCount>(0, heard - got);
      if (missing > 0 && busy_.load(std::memory_order_relaxed)) missed_.fetch_add(missing, std::memory_order_relaxed);
    }
    sounded = true;
  }
  if (!sounded || audibleFrom_ >= end) return;
  const int from = static_cast<int>(std::clamp<FrameCount>(audibleFrom_ - info.frame, 0, info.frames));
  std::copy(left_.begin() + from, left_.begin() + info.frames, out.channel(0) + from);
  std::copy(right_.begin() + from, right_.begin() + info.frames, out.channel(1) + from);
  out.silent = false;
}

}  // namespace tq::audio
