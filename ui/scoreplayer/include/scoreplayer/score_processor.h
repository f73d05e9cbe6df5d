#pragma once
// The score player's audio-thread half: a sequencer that walks a PlaySequence in played ticks at
// the tempo map times the speed and hands each event to the GM synthesiser at its exact frame
// (blocks are cut at every event, tempo change and loop end), with seeking, a looped range and the
// tracks' mute, solo and volume. Seeking and looping release what sounds and set every channel's
// controllers and program to what they would be at the new place.
//
// Its setters run on the audio thread, posted by the control thread as graph commands, or on the
// one thread of an offline render. The position is published for the control thread after every
// block (release), with the frame it was reached at.

#include <atomic>
#include <cstdint>
#include <memory>

#include "audiograph/nodes.h"
#include "scoreplayer/gm_synth.h"
#include "scoreplayer/sequence.h"

namespace tq::scoreplayer {

inline constexpr double kMinSpeed = 0.125, kMaxSpeed = 4;

class ScoreProcessor final : public audiograph::Processor {
 public:
  explicit ScoreProcessor(double sampleRate);

  // Audio thread (or the offline render's). The swaps exchange pointers, so the old sequence and
  // presets leave with the caller's pointers and are freed where the caller is.
  void swapSequence(std::shared_ptr<const PlaySequence>& sequence, std::shared_ptr<const GmPresetSet>& presets);
  void play();
  // Plays from the frame at which the context's clock reaches `startFrame` (silence until then).
  void playFrom(audiograph::FrameCount startFrame);
  void pause();  // keeps the position; what sounds is released
  void seek(double tick);
  void setSpeed(double speed);  // clamped to kMinSpeed..kMaxSpeed
  void setLoop(bool on, double fromTick, double toTick);
  void setTrack(int track, bool mute, bool solo, double gain) { synth_.setTrack(track, mute, solo, gain); }
  // Renders `frames` frames into the two channels (which it overwrites).
  void render(float* left, float* right, int frames);
  void process(const audiograph::AudioBus* in, audiograph::AudioBus& out, const audiograph::RenderInfo& info) override;

  bool playing() const { return playing_; }
  double tick() const { return tick_; }
  GmSynth& synth() { return synth_; }

  // Any thread: the position after the last block, whether it plays, and how many times playback
  // reached the end of the piece.
  double publishedTick() const { return publishedTick_.load(std::memory_order_acquire); }
  bool publishedPlaying() const { return publishedPlaying_.load(std::memory_order_acquire); }
  std::uint64_t endings() const { return endings_.load(std::memory_order_acquire); }
  audiograph::FrameCount publishedFrame() const { return publishedFrame_.load(std::memory_order_acquire); }

 private:
  void dispatchDue();
  void chase(double tick);  // controllers and programs as they stand at the tick
  void jump(double tick);
  double ticksPerFrame() const;
  double sampleRate_;
  GmSynth synth_;
  std::shared_ptr<const PlaySequence> sequence_;
  std::size_t next_ = 0;  // first event not yet dispatched
  double tick_ = 0;
  double speed_ = 1;
  bool playing_ = false;
  bool loop_ = false;
  double loopFrom_ = 0, loopTo_ = 0;
  audiograph::FrameCount frame_ = 0;
  audiograph::FrameCount startFrame_ = 0;
  std::atomic<double> publishedTick_{0};
  std::atomic<bool> publishedPlaying_{false};
  std::atomic<std::uint64_t> endings_{0};
  std::atomic<audiograph::FrameCount> publishedFrame_{0};
};

}  // namespace tq::scoreplayer
