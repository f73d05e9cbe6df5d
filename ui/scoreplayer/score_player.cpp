/*
 * Turns a score into a playable program and steers its playback from the control side. The player
 * keeps its own record of mix, loop, speed and volume, and changes the processor only by posting
 * closures through the audio context; positions and the playing state come back through values the
 * processor publishes. The audio nodes are built on the first play or seek, and until then edits
 * to mix, speed and volume just stay in the members that ensureNode() later hands over.
 */
#include "scoreplayer/score_player.h"

#include <algorithm>
#include <cmath>

namespace tq::scoreplayer {

// The timeline is built first because both the MIDI events and the sequence's length in ticks come
// from it. Presets are then collected for just the programs the finished sequence uses.
ScoreProgram prepareScore(std::shared_ptr<const notation::Score> score, audio::Sf2Bank& bank) {
  ScoreProgram p;
  p.score = std::move(score);
  p.timeline = std::make_shared<notation::Timeline>(*p.score);
  const notation::ScoreMidi midi = notation::generateMidi(*p.score, *p.timeline);
  p.complete = midi.complete;
  p.deadNoteChannels = midi.deadNoteChannels;
  auto sequence = std::make_shared<PlaySequence>(makeSequence(midi, p.timeline->totalTicks()));
  p.presets = buildPresetSet(bank, sequence->presetsUsed());
  p.sequence = std::move(sequence);
  return p;
}

// Works on a copy, so the score passed in stays untouched. An out-of-range track gives an
// unchanged copy, and a program of 200 is stored as 127.
notation::Score withProgram(const notation::Score& score, int track, int program) {
  notation::Score out = score;
  if (track < 0 || track >= static_cast<int>(out.tracks.size())) return out;
  program = std::clamp(program, 0, 127);
  notation::Track& t = out.tracks[static_cast<std::size_t>(track)];
  t.playback.program = program;
  // Instrument automations inside the beats carry their own program, so they are overwritten too;
  // otherwise the old instrument would remain at those beats.
  for (auto& staff : t.staves)
    for (auto& bar : staff.bars)
      for (auto& voice : bar.voices)
        for (auto& beat : voice.beats)
          for (auto& a : beat.automations)
            if (a.kind == notation::Automation::Kind::instrument) a.value = program;
  return out;
}

ScorePlayer::ScorePlayer(Wiring wiring) : w_(std::move(wiring)) {}

ScorePlayer::~ScorePlayer() {
  if (node_) node_->disconnect();
  if (master_) master_->disconnect();
}

template <class F>
void ScorePlayer::toAudio(F&& f) {
  // Without a context and processor the change is dropped here, so callers store their state in
  // members first.
  if (!ctx_ || !processor_) return;
  // The closure holds its own reference to the processor, so one still pending can run after the
  // player is gone. It is mutable because swapSequence() exchanges the captured pointers.
  ctx_->post([p = processor_, fn = std::forward<F>(f)]() mutable { fn(*p); });
}

void ScorePlayer::ensureNode() {
  if (node_ || !w_.context) return;
  ctx_ = w_.context();
  // With no context node_ stays null, so the next call tries again.
  if (!ctx_) return;
  processor_ = std::make_shared<ScoreProcessor>(ctx_->sampleRate());
  processor_->setSpeed(speed_);
  node_ = ctx_->createProcessor(processor_, 2, 2);
  master_ = ctx_->createGain(static_cast<float>(volume_));
  node_->connect(master_);
  master_->connect(w_.output ? w_.output() : ctx_->destination());
  auto seq = program_.sequence;
  auto presets = program_.presets;
  if (seq) {
    toAudio([seq, presets](ScoreProcessor& p) mutable { p.swapSequence(seq, presets); });
    // Mix changes made before the node existed reached only mixes_, so they are sent now.
    for (int i = 0; i < static_cast<int>(mixes_.size()); ++i) sendTrack(i);
  }
}

// Starts the new score from scratch: no loop, position 0, and a mix that takes only mute and solo
// from the score.
void ScorePlayer::load(ScoreProgram program) {
  playing_ = false;
  loop_.reset();
  program_ = std::move(program);
  mixes_.assign(program_.score ? program_.score->tracks.size() : 0, TrackMix{});
  if (program_.score)
    for (std::size_t i = 0; i < mixes_.size(); ++i) {
      mixes_[i].mute = program_.score->tracks[i].playback.mute;
      mixes_[i].solo = program_.score->tracks[i].playback.solo;
    }
  seekedTo_.reset();
  if (!node_) return;
  // Pairs the target tick with the last published frame, which lets startTick() tell whether a
  // block has been rendered since.
  seekedTo_ = std::make_pair(0.0, processor_->publishedFrame());
  auto seq = program_.sequence;
  auto presets = program_.presets;
  // Swapping alone would keep the old position, clamped to the new length, so the seek to 0 has to
  // follow it.
  toAudio([seq, presets](ScoreProcessor& p) mutable {
    p.pause();
    p.setLoop(false, 0, 0);
    p.swapSequence(seq, presets);
    p.seek(0);
  });
  // Covers every possible track rather than just those in mixes_: trackMix() returns defaults past
  // the end, which clears mutes and solos left by a longer previous score.
  for (int i = 0; i < kGmMaxTracks; ++i) sendTrack(i);
}

// Unlike load(), keeps mix, loop and play state, and the position as far as the new sequence
// reaches. Mixes are matched by index, so the track order should be the same.
void ScorePlayer::replaceProgram(ScoreProgram program) {
  program_ = std::move(program);
  if (!node_) return;
  auto seq = program_.sequence;
  auto presets = program_.presets;
  toAudio([seq, presets](ScoreProcessor& p) mutable { p.swapSequence(seq, presets); });
}

void ScorePlayer::unload() { load(ScoreProgram{}); }

void ScorePlayer::play() {
  if (!loaded()) return;
  ensureNode();
  playing_ = true;
  toAudio([](ScoreProcessor& p) { p.play(); });
}

void ScorePlayer::playAt(double audioTime) {
  if (!loaded()) return;
  ensureNode();
  // With no context to convert the time, or a time that is not finite, playback starts at once.
  if (!ctx_ || !std::isfinite(audioTime)) return play();
  playing_ = true;
  // At 48000 Hz, 1.5 seconds becomes frame 72000. Negative times become frame 0, which the
  // processor treats as no wait.
  const auto frame = static_cast<audiograph::FrameCount>(std::llround(std::max(0.0, audioTime) * ctx_->sampleRate()));
  toAudio([frame](ScoreProcessor& p) { p.playFrom(frame); });
}

void ScorePlayer::pause() {
  playing_ = false;
  toAudio([](ScoreProcessor& p) { p.pause(); });
}

void ScorePlayer::stop() {
  playing_ = false;
  if (processor_) seekedTo_ = std::make_pair(0.0, processor_->publishedFrame());
  toAudio([](ScoreProcessor& p) {
    p.pause();
    p.seek(0);
  });
}

void ScorePlayer::seekTick(double tick) {
  // A seek sent without a processor would be lost, so the node is created even when nothing plays
  // yet.
  ensureNode();
  if (processor_) seekedTo_ = std::make_pair(tick, processor_->publishedFrame());
  toAudio([tick](ScoreProcessor& p) { p.seek(tick); });
}

void ScorePlayer::setSpeed(double speed) {
  speed_ = std::clamp(std::isfinite(speed) ? speed : 1.0, kMinSpeed, kMaxSpeed);
  toAudio([s = speed_](ScoreProcessor& p) { p.setSpeed(s); });
}

void ScorePlayer::setLoop(std::optional<std::pair<double, double>> ticks) {
  // Written as a negated comparison so that NaN bounds are rejected along with empty or reversed
  // ranges; 480 to 480 clears the loop.
  if (ticks && !(ticks->second > ticks->first)) ticks.reset();
  loop_ = ticks;
  toAudio([t = ticks](ScoreProcessor& p) { p.setLoop(t.has_value(), t ? t->first : 0, t ? t->second : 0); });
}

void ScorePlayer::sendTrack(int track) {
  const TrackMix m = trackMix(track);
  toAudio([track, m](ScoreProcessor& p) { p.setTrack(track, m.mute, m.solo, m.gain); });
}

TrackMix ScorePlayer::trackMix(int track) const {
  if (track < 0 || track >= static_cast<int>(mixes_.size())) return {};
  return mixes_[static_cast<std::size_t>(track)];
}

void ScorePlayer::setTrackMute(int track, bool on) {
  if (track < 0 || track >= static_cast<int>(mixes_.size())) return;
  mixes_[static_cast<std::size_t>(track)].mute = on;
  sendTrack(track);
}

void ScorePlayer::setTrackSolo(int track, bool on) {
  if (track < 0 || track >= static_cast<int>(mixes_.size())) return;
  mixes_[static_cast<std::size_t>(track)].solo = on;
  sendTrack(track);
}

void ScorePlayer::setTrackGain(int track, double gain) {
  if (track < 0 || track >= static_cast<int>(mixes_.size())) return;
  // Negative gains become 0 and non-finite ones 1; there is no upper limit here.
  mixes_[static_cast<std::size_t>(track)].gain = std::isfinite(gain) ? std::max(0.0, gain) : 1.0;
  sendTrack(track);
}

// Computes the level from the recorded fade and the audio clock. Half a second into a two-second
// fade from 1 to 0, it returns 0.75.
double ScorePlayer::masterVolume() const {
  if (!fade_ || !ctx_) return volume_;
  const double now = ctx_->currentTime();
  if (now >= fade_->endSec) return fade_->to;
  const double f = std::clamp((now - fade_->startSec) / std::max(1e-9, fade_->endSec - fade_->startSec), 0.0, 1.0);
  return fade_->from + (fade_->to - fade_->from) * f;
}

void ScorePlayer::setMasterVolume(double v) { fadeMasterVolume(v, 0); }

void ScorePlayer::fadeMasterVolume(double to, double ms) {
  to = std::clamp(std::isfinite(to) ? to : 0.0, 0.0, 1.0);
  // Must be read before volume_ and fade_ are overwritten, so that a fade interrupting another
  // starts from the level reached so far.
  const double from = masterVolume();
  volume_ = to;
  fade_.reset();
  // Without a gain node volume_ alone is enough, since ensureNode() creates the gain from it.
  if (!master_ || !ctx_) return;
  auto& g = master_->gain();
  const double now = ctx_->currentTime();
  g.cancelScheduledValues(now);
  if (!(ms > 0)) {
    g.setValueAtTime(static_cast<float>(to), now);
    return;
  }
  fade_ = Fade{from, to, now, now + ms / 1000.0};
  // Pins the starting level at the current time, since the earlier events have just been cancelled
  // and the ramp needs a point to start from.
  g.setValueAtTime(static_cast<float>(from), now);
  g.linearRampToValueAtTime(static_cast<float>(to), fade_->endSec);
}

bool ScorePlayer::isPlaying() const { return processor_ && processor_->publishedPlaying(); }

double ScorePlayer::renderedTick() const { return processor_ ? processor_->publishedTick() : 0; }

double ScorePlayer::startTick() const {
  // An unchanged frame count means no block has been published since the seek, so renderedTick()
  // would still give the old position.
  if (seekedTo_ && processor_ && processor_->publishedFrame() == seekedTo_->second) return seekedTo_->first;
  return renderedTick();
}

// Estimates the position at the listener's ear by taking the output delay off the rendered one. At
// 120 bpm, 960 ticks per quarter and normal speed, that is 1920 ticks per second, so 0.05 seconds
// of latency moves it back 96 ticks.
double ScorePlayer::heardTick() const {
  if (!processor_ || !ctx_ || !program_.sequence) return renderedTick();
  const double rendered = processor_->publishedTick();
  if (!processor_->publishedPlaying()) return rendered;
  const double latencySec = ctx_->outputLatencySec() + ctx_->baseLatencySec();
  const TempoPoint& t = program_.sequence->tempoAt(rendered);
  const double perSec = t.bpm * program_.sequence->ticksPerQuarter / 60.0 * speed_;
  double heard = rendered - latencySec * perSec;
  // Just after a loop wraps, the subtraction would land before the loop, so the result is held at
  // its start.
  if (loop_ && heard < loop_->first) heard = loop_->first;
  return std::max(0.0, heard);
}

std::uint64_t ScorePlayer::endings() const { return processor_ ? processor_->endings() : 0; }

}  // namespace tq::scoreplayer
