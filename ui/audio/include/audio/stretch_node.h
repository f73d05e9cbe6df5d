#pragma once
// The player's real-time stretch node: a source node that plays its own buffer through a Rubber
// Band stretcher in real-time mode, so speed (0.1..2.5) and transposition change independently
// while it plays. It may play the mix of a few buffers of one sample rate instead (a stem set:
// one stretcher costs a fifth of five), each from its own offset at its own gain; a change of gain
// is mixed in ahead of the stretcher, so it is heard the stretcher's delay after its frame. The
// control thread schedules it (active or not, rate, semitones, loop points, a start at an output
// time from an input position, a change at an output time, new gains at once).
//
// New gains at once (a mute, a solo) do not wait for a frame ahead nor for the stretcher's delay:
// the worker starts a fresh stretcher a few milliseconds ahead of what the audio thread reads,
// pre-rolled with the new gains from just before the input heard there, and renders into the
// node's second ring from that frame on; the audio thread crossfades from the first ring's old
// frames over kRestartFadeFrames. What the first ring held ahead is dropped. One restart at a
// time: gains that come during one follow once its fade is done.
//
// The node compensates its own delay: before its start frame it pre-rolls the stretcher from just
// before the input position and drops the stretcher's start delay, so the input position is heard
// exactly at the start frame. latencySec() reports that delay (what an uncompensated node would add).
//
// Where the stretching runs. One stereo track costs a tenth to a quarter of a core, so five of them
// cannot share the audio thread with the rest of the mix. With StretchThreading::worker (the
// player's) each node runs its stretcher on a thread of its own, which renders 128-frame blocks
// ahead of the audio thread into a StretchRing addressed by output frame; the audio thread only
// copies from it. The worker stays at most aheadSec() ahead of what the audio thread has read, 20 ms
// less than the player's lead for its changes (60 ms at the least), so a start, a seek, a loop or a
// change of speed or pitch always lands on a frame the worker has not rendered yet: nothing in the
// ring is ever stale, so nothing is flushed, and the tracks of one run change on the same frame.
// aheadSec() is kAheadSec while the output keeps a short queue; the player raises it to the output's
// queue when that is deeper: a sound server that asks late makes the audio thread render a backlog
// of up to the whole queue at once, and a ring holding less runs dry in the middle of it. A stop silences the node
// on the audio thread at once (what the ring still holds is not heard) until the next start frame,
// or, given a time, from that frame on (a fade before it is heard).
// Live, the worker asks for real-time scheduling below the output thread's where the system grants
// it. When the worker falls behind, the ring runs dry and the audio thread plays silence for the
// frames it lacks; the worker then restarts its stretcher where the track should be kCatchUpSec
// ahead, so the track comes back in time with the others. On an offline context the audio thread
// waits for the worker instead, so a render through the worker equals one on the audio thread.
// StretchThreading::audioThread runs the same stretcher inside process() (tests and benchmarks).
//
// The audio thread never allocates, locks or blocks (it waits for the worker only offline).

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/stretch_ring.h"
#include "audiograph/audio_buffer.h"
#include "audiograph/audio_node.h"

namespace tq::audio {

// R3 ("finer") sounds better; R2 ("faster") costs far less and serves where R3 cannot keep up;
// R3 on its short window costs about what R2 does.
enum class StretchEngine { r3, r2, r3Short };
enum class StretchThreading { worker, audioThread };

inline constexpr std::size_t kStretchSourcesMax = 8;  // buffers one node can mix
// A loop's last few milliseconds cross over to what leads into its start, so a loop set anywhere on
// a song turns without a click (the player's plain sources too).
inline constexpr double kLoopSeamSec = 0.005;
using StretchGains = std::array<float, kStretchSourcesMax>;
inline constexpr StretchGains kUnityStretchGains = {1, 1, 1, 1, 1, 1, 1, 1};

struct StretchSchedule {
  bool active = false;
  double rate = 1;        // speed, 0.1..2.5
  double semitones = 0;   // total transposition
  double loopStart = 0;   // seconds of input; loop only when loopEnd > loopStart
  double loopEnd = 0;
  // With a start: play from `input` seconds of the buffer, heard from audio time `output`.
  std::optional<double> output;
  double input = 0;
  // Without a start: the audio time from which new rate, semitones and loop points apply; 0 (or a
  // time already rendered) applies them at once. Inactive: the audio time the sound stops (0: at
  // once); a start scheduled after it still comes.
  double changeAt = 0;
  // Of a mix: each buffer's gain (changed like the rate), and where it begins in the input, in
  // seconds (taken with a start).
  StretchGains gains = kUnityStretchGains;
  // Without a start: only the gains change, at once (see above); changes ahead keep them.
  bool gainsNow = false;
  std::array<double, kStretchSourcesMax> offsets{};
};

class StretchLanes;
struct StretchCommand;

class StretchNode final : public audiograph::AudioNode {
 public:
  static constexpr int kProcessorError = 2;
  static constexpr double kAheadSec = 0.04;
  static constexpr double kMostAheadSec = 0.4;  // the output's deepest queue: 80 blocks of 5 ms
  static constexpr double kCatchUpSec = 0.04;
  // How far ahead of what the audio thread reads a restart for new gains begins: time for the
  // worker to pre-roll the fresh stretcher (about a millisecond) and render its first block.
  static constexpr double kRestartLeadSec = 0.004;
  static constexpr int kRestartFadeFrames = 256;
  // Null when the stretcher cannot be made.
  static std::shared_ptr<StretchNode> create(const std::shared_ptr<audiograph::Context>& ctx,
                                             std::shared_ptr<const audiograph::AudioBuffer> buffer,
                                             StretchEngine engine = StretchEngine::r3,
                                             StretchThreading threading = StretchThreading::worker);
  // A mix of 1..kStretchSourcesMax buffers of one sample rate; null otherwise.
  static std::shared_ptr<StretchNode> create(const std::shared_ptr<audiograph::Context>& ctx,
                                             const std::vector<std::shared_ptr<const audiograph::AudioBuffer>>& sources,
                                             StretchEngine engine = StretchEngine::r3,
                                             StretchThreading threading = StretchThreading::worker);
  ~StretchNode() override;

  // Control thread.
  void schedule(const StretchSchedule& s);
  void start(double outputSec, double inputSec);  // schedule active with the current settings
  double latencySec() const { return latencySec_; }
  bool selfCompensates() const { return true; }
  StretchEngine engine() const { return engine_; }
  StretchThreading threading() const { return threading_; }
  const StretchSchedule& current() const { return current_; }
  void setOnProcessorError(std::function<void()> cb) { onError_ = std::move(cb); }
  void deliverEvent(int kind) override;
  // Frames the audio thread had to play as silence while the node sounded (a count only).
  audiograph::FrameCount missedFrames() const { return missed_.load(std::memory_order_relaxed); }
  // Restarts for new gains the audio thread has faded in (a count only).
  int restarts() const { return restarts_.load(std::memory_order_relaxed); }
  // Control thread: how far ahead the worker renders, kAheadSec..kMostAheadSec. Raising it is safe
  // at any time (changes already posted reach the worker before it renders their frame); the
  // player's changes must lie more than this ahead.
  void setAheadSec(double sec);
  double aheadSec() const { return aheadSec_.load(std::memory_order_relaxed); }
  // Whether the worker runs with real-time scheduling (live contexts, where the system grants it).
  bool realtimeWorker() const { return realtimeWorker_->load(std::memory_order_relaxed); }
  // What the first live worker of the process was granted, in words ("SCHED_FIFO priority 4",
  // "normal priority: ..."); empty until one has started. Any thread.
  static std::string workerSchedulingNote();

  StretchNode(const std::shared_ptr<audiograph::Context>& ctx, std::shared_ptr<const audiograph::AudioBuffer> buffer,
              StretchEngine engine, StretchThreading threading, std::unique_ptr<StretchLanes> lanes);

 protected:
  void process(const audiograph::RenderInfo& info) override;

 private:
  void workerLoop();
  // Worker: a fresh stretcher with the new gains into the other ring, when the reader is done
  // with it. `left` and `right`: a quantum of scratch.
  void restartForGains(std::vector<float>& left, std::vector<float>& right);
  audiograph::FrameCount readerAt() const;  // worker: the frame the audio thread reads next
  void waitForWorker(audiograph::FrameCount end);
  // Audio thread: [frame, frame + frames) of what the worker renders into left_ and right_, faded
  // over from the other ring at a restart; answers the frames that were there.
  int readRings(audiograph::FrameCount frame, int frames);
  std::shared_ptr<const audiograph::AudioBuffer> buffer_;
  StretchEngine engine_;
  StretchThreading threading_;
  double ctxRate_;
  double latencySec_ = 0;
  StretchSchedule current_;  // control thread's view
  std::function<void()> onError_;
  std::unique_ptr<StretchLanes> lanes_;  // the audio thread's, or the worker's

  // Audio thread.
  audiograph::FrameCount audibleFrom_;  // frames before it are silent: stopped until the next start
  bool failed_ = false;
  bool offline_ = false;
  std::vector<float> left_, right_, fadeLeft_, fadeRight_;
  int reading_ = 0;  // the ring read
  int faded_ = -1;   // frames of a restart's fade done, -1 for none
  std::atomic<audiograph::FrameCount> missed_{0};  // a count only: relaxed
  std::atomic<int> restarts_{0};                   // a count only: relaxed

  // Worker threading. The control thread hands commands over under the mutex; the worker takes them
  // before each block. `taken_` and `busy_` let an offline render wait until the worker has seen
  // every command and rendered what it will render.
  // The worker writes rings_[writing_] (release once it is set up to start at restartFrom_);
  // the audio thread moves to it at a restart and stores settled_ once its fade is done, after
  // which the worker may start the other ring over.
  std::unique_ptr<StretchRing> rings_[2];
  std::atomic<int> writing_{0}, settled_{0};
  std::atomic<audiograph::FrameCount> restartFrom_{0};
  std::mutex mutex_;
  std::condition_variable wake_;      // the worker waits on it
  std::condition_variable progress_;  // an offline render waits on it for the worker
  std::vector<StretchCommand> inbox_;
  bool quit_ = false;
  std::uint64_t posted_ = 0;               // under the mutex
  std::atomic<std::uint64_t> taken_{0};    // release by the worker, acquire by the reader
  std::atomic<bool> busy_{false};          // the worker has a lane on or a start ahead; same orders
  std::atomic<bool> restarting_{false};    // the worker is inside a restart; release by it, acquire by the reader
  std::atomic<bool> workerFailed_{false};  // set once by the worker; acquire by the reader
  // Set once the worker's grant is known, perhaps by RealtimeKit's answer after the node is gone;
  // a flag only: relaxed.
  std::shared_ptr<std::atomic<bool>> realtimeWorker_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<double> aheadSec_{kAheadSec};  // the control thread's, read by the worker: relaxed
  std::thread worker_;                     // last: started once everything above exists
};

}  // namespace tq::audio
