#pragma once
// The player's real-time stretch node: a source node that plays its own buffer through a Rubber
// Band stretcher in real-time mode, so speed (0.1..2.5) and transposition change independently
// while it plays. The control thread schedules it (active or not, rate, semitones, loop points, a
// start at an output time from an input position); the audio thread applies each schedule at the
// next quantum start and never allocates, locks or blocks.
//
// The node compensates its own delay: before its start frame it pre-rolls the stretcher from just
// before the input position and drops the stretcher's start delay, so the input position is heard
// exactly at the start frame. latencySec() reports that delay (what an uncompensated node would add).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "audiograph/audio_node.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace tq::audio {

// R3 ("finer") sounds better; R2 ("faster") costs far less and serves where R3 cannot keep up.
enum class StretchEngine { r3, r2 };

struct StretchSchedule {
  bool active = false;
  double rate = 1;        // speed, 0.1..2.5
  double semitones = 0;   // total transposition
  double loopStart = 0;   // seconds of input; loop only when loopEnd > loopStart
  double loopEnd = 0;
  // With a start: play from `input` seconds of the buffer, heard from audio time `output`.
  std::optional<double> output;
  double input = 0;
};

class StretchNode final : public audiograph::AudioNode {
 public:
  static constexpr int kProcessorError = 2;
  // Null when the stretcher cannot be made.
  static std::shared_ptr<StretchNode> create(const std::shared_ptr<audiograph::Context>& ctx,
                                             std::shared_ptr<const audiograph::AudioBuffer> buffer,
                                             StretchEngine engine = StretchEngine::r3);
  ~StretchNode() override;

  // Control thread.
  void schedule(const StretchSchedule& s);
  void start(double outputSec, double inputSec);  // schedule active with the current settings
  double latencySec() const { return latencySec_; }
  bool selfCompensates() const { return true; }
  StretchEngine engine() const { return engine_; }
  const StretchSchedule& current() const { return current_; }
  void setOnProcessorError(std::function<void()> cb) { onError_ = std::move(cb); }
  void deliverEvent(int kind) override;

  StretchNode(const std::shared_ptr<audiograph::Context>& ctx, std::shared_ptr<const audiograph::AudioBuffer> buffer,
              StretchEngine engine, std::unique_ptr<RubberBand::RubberBandStretcher> a,
              std::unique_ptr<RubberBand::RubberBandStretcher> b);

 protected:
  void process(const audiograph::RenderInfo& info) override;

 private:
  // Two stretchers: a new start pre-rolls on the spare one while the other still plays, and they
  // change over at the start frame, so a seek while playing leaves no gap.
  struct Lane {  // audio thread only
    std::unique_ptr<RubberBand::RubberBandStretcher> rb;
    bool on = false;
    std::int64_t readPos = 0;   // next buffer frame fed to the stretcher
    std::size_t toDrop = 0;     // start delay still to discard
    std::int64_t tailLeft = 0;  // frames fed past the end before the lane goes quiet
  };
  void applyRatios(Lane& lane);
  void begin(const StretchSchedule& s);
  bool prime(Lane& lane, int budget);
  void feed(Lane& lane, std::size_t frames);
  std::size_t pull(Lane& lane, int at, int frames, audiograph::AudioBus& out);
  Lane& spare() { return lanes_[1 - cur_]; }
  std::shared_ptr<const audiograph::AudioBuffer> buffer_;
  StretchEngine engine_;
  int channels_;
  double ctxRate_;
  double latencySec_ = 0;
  StretchSchedule current_;  // control thread's view
  std::function<void()> onError_;
  Lane lanes_[2];
  int cur_ = 0;
  bool pending_ = false;
  std::int64_t startFrame_ = 0;
  double rate_ = 1, semitones_ = 0;
  std::int64_t loopStart_ = 0, loopEnd_ = 0;
  bool failed_ = false;
  std::vector<std::vector<float>> in_, scratch_;
  std::vector<float*> inPtr_, scratchPtr_;
};

}  // namespace tq::audio
