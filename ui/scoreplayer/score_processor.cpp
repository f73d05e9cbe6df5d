/*
 * Plays a sequence through the synth by cutting each audio block wherever something happens: an
 * event, a tempo change, the loop end or the end of the music. The position is a fractional tick
 * that advances by whole frames, and next_ marks the first event not yet sent. Moves of the
 * position go through jump(), which also rebuilds the controller state for the new place. After
 * each block, render() publishes position, playing state and frame for readers elsewhere.
 */
#include "scoreplayer/score_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::scoreplayer {

ScoreProcessor::ScoreProcessor(double sampleRate) : sampleRate_(sampleRate), synth_(sampleRate) {}

// Exchanges pointers instead of assigning them, so the old sequence and presets end up in the
// caller's variables and are released there. Voices are silenced first, before the presets they
// were started from are swapped out.
void ScoreProcessor::swapSequence(std::shared_ptr<const PlaySequence>& sequence,
                                  std::shared_ptr<const GmPresetSet>& presets) {
  synth_.silenceAll();
  std::swap(sequence_, sequence);
  std::swap(synth_.presetsSlot(), presets);
  if (sequence_) synth_.setChannels(sequence_->channels);
  const double end = sequence_ ? static_cast<double>(sequence_->endTick) : 0;
  // Keeps the position within the new length and replays the new sequence's controllers up to it.
  jump(std::clamp(tick_, 0.0, end));
}

void ScoreProcessor::play() {
  if (!sequence_) return;
  // Playing from the end would stop again immediately, so it starts over from the loop start or
  // from 0.
  if (tick_ >= static_cast<double>(sequence_->endTick)) jump(loop_ ? loopFrom_ : 0);
  playing_ = true;
}

void ScoreProcessor::playFrom(audiograph::FrameCount startFrame) {
  play();
  startFrame_ = startFrame;
}

void ScoreProcessor::pause() {
  if (playing_) synth_.releaseAll();
  playing_ = false;
  // Zero means no start is pending, as no frame lies before it.
  startFrame_ = 0;
}

void ScoreProcessor::seek(double tick) {
  synth_.releaseAll();
  const double end = sequence_ ? static_cast<double>(sequence_->endTick) : 0;
  jump(std::clamp(std::isfinite(tick) ? tick : 0.0, 0.0, end));
}

void ScoreProcessor::setSpeed(double speed) {
  speed_ = std::clamp(std::isfinite(speed) ? speed : 1.0, kMinSpeed, kMaxSpeed);
}

void ScoreProcessor::setLoop(bool on, double fromTick, double toTick) {
  loop_ = on && std::isfinite(fromTick) && std::isfinite(toTick) && toTick > fromTick;
  loopFrom_ = loop_ ? std::max(0.0, fromTick) : 0;
  loopTo_ = loop_ ? toTick : 0;
}

void ScoreProcessor::jump(double tick) {
  tick_ = tick;
  chase(tick);
}

// Replays controls, programs and bends that precede the position, so the channels sound as if the
// music had been played up to there. Notes are skipped: one that began earlier is not struck
// again.
void ScoreProcessor::chase(double tick) {
  synth_.resetControllers();
  next_ = 0;
  if (!sequence_) return;
  const auto& events = sequence_->events;
  next_ = sequence_->firstEventAt(tick);
  for (std::size_t i = 0; i < next_; ++i) {
    const SeqEvent& e = events[i];
    if (e.kind == SeqEvent::Kind::control) synth_.control(e.channel, e.data1, e.data2);
    else if (e.kind == SeqEvent::Kind::program) synth_.program(e.channel, e.data1);
    else if (e.kind == SeqEvent::Kind::pitchBend)
      synth_.pitchBend(e.channel, e.data1 | e.data2 << 7);
  }
}

double ScoreProcessor::ticksPerFrame() const {
  const TempoPoint& p = sequence_->tempoAt(tick_);
  return p.bpm * sequence_->ticksPerQuarter / 60.0 / sampleRate_ * speed_;
}

void ScoreProcessor::dispatchDue() {
  const auto& events = sequence_->events;
  // An event is due once the position has reached it; the small slack absorbs rounding of the
  // frames a block was cut to.
  const double due = tick_ + 1e-6;
  while (next_ < events.size() && static_cast<double>(events[next_].tick) <= due) {
    const SeqEvent& e = events[next_++];
    switch (e.kind) {
      case SeqEvent::Kind::noteOn: synth_.noteOn(e.channel, e.data1, e.data2); break;
      case SeqEvent::Kind::noteOff: synth_.noteOff(e.channel, e.data1); break;
      case SeqEvent::Kind::control: synth_.control(e.channel, e.data1, e.data2); break;
      case SeqEvent::Kind::program: synth_.program(e.channel, e.data1); break;
      case SeqEvent::Kind::pitchBend:
        synth_.pitchBend(e.channel, e.data1 | e.data2 << 7);
        break;
    }
  }
}

void ScoreProcessor::render(float* left, float* right, int frames) {
  std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
  std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
  int done = 0;
  while (done < frames) {
    int n = frames - done;
    const audiograph::FrameCount at = frame_ + static_cast<audiograph::FrameCount>(done);
    // While waiting for the start frame the position stands still, but the synth keeps rendering
    // so earlier notes can ring out. With the block at frame 1000 and a start at 1100, the first
    // 100 frames pass this way and the music begins on the next.
    if (playing_ && sequence_ && startFrame_ > at) {
      n = static_cast<int>(std::min<audiograph::FrameCount>(static_cast<audiograph::FrameCount>(n), startFrame_ - at));
      synth_.render(left + done, right + done, n);
      done += n;
      continue;
    }
    if (playing_ && sequence_) {
      // Checked before dispatchDue(), so events sitting on the loop end are not sounded before the
      // wrap.
      if (loop_ && tick_ >= loopTo_ - 1e-6) {
        synth_.releaseAll();
        jump(loopFrom_);
      }
      dispatchDue();
      const double end = static_cast<double>(sequence_->endTick);
      if (tick_ >= end - 1e-6 && next_ >= sequence_->events.size()) {
        playing_ = false;
        synth_.releaseAll();
        endings_.fetch_add(1, std::memory_order_acq_rel);
        // No frames were consumed, so the rest of the block takes the plain branch below and
        // renders the release tails.
        continue;
      }
      double boundary = end;
      if (next_ < sequence_->events.size()) boundary = std::min(boundary, static_cast<double>(sequence_->events[next_].tick));
      const auto& tempo = sequence_->tempo;
      auto nextTempo = std::upper_bound(tempo.begin(), tempo.end(), tick_,
                                        [](double t, const TempoPoint& p) { return t < static_cast<double>(p.tick); });
      if (nextTempo != tempo.end()) boundary = std::min(boundary, static_cast<double>(nextTempo->tick));
      if (loop_) boundary = std::min(boundary, loopTo_);
      const double perFrame = ticksPerFrame();
      // Rounds up to the first frame at or past the boundary: 10 ticks at 0.04 per frame are 250
      // frames. The small subtraction stops rounding error from making that 251, and the minimum
      // of 1 guarantees that the loop advances.
      const double ahead = std::ceil((boundary - tick_) / perFrame - 1e-9);
      n = static_cast<int>(std::clamp(ahead, 1.0, static_cast<double>(n)));
      synth_.render(left + done, right + done, n);
      tick_ += n * perFrame;
    } else {
      synth_.render(left + done, right + done, n);
    }
    done += n;
  }
  frame_ += frames;
  publishedTick_.store(tick_, std::memory_order_release);
  publishedPlaying_.store(playing_, std::memory_order_release);
  // Stored last, so a reader that acquires the new frame number also sees this block's tick and
  // playing state.
  publishedFrame_.store(frame_, std::memory_order_release);
}

void ScoreProcessor::process(const audiograph::AudioBus*, audiograph::AudioBus& out, const audiograph::RenderInfo& info) {
  // Adopts the graph's frame count, which puts the start frame given to playFrom() on the same
  // clock.
  frame_ = info.frame;
  render(out.channel(0), out.channel(1), info.frames);
}

}  // namespace tq::scoreplayer
