/*
 * Places a metronome's beats on the audio clock ahead of time, with clicks, bell, drum groove and
 * count-in, and reports each beat when it enters the look-ahead and again as it is about to be
 * heard. A timer drives tick, which fills the grid up to a sound horizon. Each placement keeps a
 * snapshot of grid_ from before it, waits in placed_ until reported, then its beats wait in
 * unheard_ until heard. The snapshots let a settings change or a newly landed sample take back
 * distant beats: revoke first, change the state, then place again. startRun clears what an earlier
 * run left, and stop ends the run.
 */
#include "audio/beat_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>
#include <cmath>
#include <numbers>

#include "rhythm/grooves.h"
#include "rhythm/meter.h"
#include "audio/engine.h"
#include "audio/stretch.h"

namespace tq::audio {

namespace {

constexpr int kTickMs = 25;
// The three look-aheads decide how early a beat is reported: 0.18 s in normal running, 0.6 s for a
// while after a late tick or a resize, 1.6 s while the page is hidden. Each must stay well above
// the tick interval, or beats fall between two ticks.
constexpr double kLookAheadSec = 0.18;
constexpr double kWideLookAheadSec = 0.6;
constexpr double kHiddenLookAheadSec = 1.6;
constexpr double kWideHoldMs = 1500;
constexpr double kLateTickMs = 90;
// Two limits for lateness: a grid over 2 s behind jumps ahead by whole beats in tick, while a
// single beat over 20 ms late is skipped in handleBeat. A beat less late than that still sounds,
// at once.
constexpr double kCatchUpLimitSec = 2;
constexpr double kLateLimitSec = 0.02;
constexpr double kHeardLeadSec = 0.02;
constexpr double kTimerHorizonSec = 2;
constexpr double kAlignedLeadSec = 0.05;
constexpr double kMinimumLeadSec = 0.06;
// A voice due within 5 ms counts as started, so dropUnstarted leaves it to sound rather than race
// the audio output for it.
constexpr double kNotStartedMarginSec = 0.005;
constexpr std::size_t kCompressedWordsMax = 64;
constexpr int kStartSoundsWaitMs = 250;

using rhythm::CountInMode;
using rhythm::DrumSlot;
using rhythm::TrainerMode;

DrumSlot fallbackSlot(DrumSlot s) {
  switch (s) {
    case DrumSlot::kickSoft: return DrumSlot::kickLoud;
    case DrumSlot::hihatKick:
    case DrumSlot::hihatSnare:
    case DrumSlot::hihat16th: return DrumSlot::hihatAlone;
    default: return s;
  }
}

// A missing or malformed lane comes back empty, which playGrooveSteps reads as rests throughout.
std::vector<double> laneOf(const Json& j, const char* name) {
  std::vector<double> lane;
  if (!j.is_object() || !j.contains(name) || !j[name].is_array()) return lane;
  // An entry that is not a number becomes 0 instead of being left out, so that the later steps
  // keep their positions in the pattern.
  for (const auto& v : j[name]) lane.push_back(v.is_number() ? v.get<double>() : 0);
  return lane;
}

// Groups longer than six words are split, so that no count needs a word beyond "six".
void splitLongGroups(std::vector<int>& groups, int denominator) {
  std::vector<int> out;
  for (int g : groups) {
    if (g <= 6) {
      out.push_back(g);
      continue;
    }
    for (int part : rhythm::meterGroups(g, denominator)) {
      if (part <= 6) {
        out.push_back(part);
        continue;
      }
      // Takes as many fours as leave a remainder divisible by three: 10 starts with two fours,
      // which leave 2, so it drops to one four and two threes (4+3+3); 11 becomes 4+4+3. Any part
      // above six can be split this way, so the beats of the group are kept.
      int fours = part / 4;
      while (fours > 0 && (part - 4 * fours) % 3 != 0) --fours;
      for (int k = 0; k < fours; ++k) out.push_back(4);
      for (int k = 0; k < (part - 4 * fours) / 3; ++k) out.push_back(3);
    }
  }
  groups = std::move(out);
}

// An ended voice's gain leaves the bus too; otherwise the bus would pull every gain ever made.
void leaveWhenEnded(audiograph::ScheduledSourceNode& source, const std::shared_ptr<audiograph::GainNode>& amp) {
  // The callback holds the gain weakly, so that it does not itself keep the gain alive for as long
  // as the source exists.
  source.setOnEnded([weak = std::weak_ptr<audiograph::GainNode>(amp)] {
    if (auto a = weak.lock()) a->disconnect();
  });
}

}  // namespace

Json BeatEvent::toJson() const {
  return Json{{"beatIndex", beatIndex}, {"beatInBar", beatInBar}, {"isDownbeat", isDownbeat},
              {"isSubdivision", isSubdivision}, {"bpm", bpm}, {"trainerBars", trainerBars},
              {"isCountIn", isCountIn}};
}

BeatScheduler::BeatScheduler(Wiring wiring, std::shared_ptr<SampleCache> samples,
                             std::unique_ptr<SchedulerTimers> timers, const Clock& clock)
    : wiring_(std::move(wiring)), samples_(std::move(samples)), timers_(std::move(timers)), clock_(clock) {
  // hits_ is cleared and reused for every groove step; the reserved room spares an allocation each
  // time.
  hits_.reserve(3);
}

BeatScheduler::~BeatScheduler() {
  // The tick and one-shot callbacks capture this, so neither may fire once the members are gone.
  if (timers_) {
    timers_->stopTicks();
    timers_->cancelOnce();
  }
}

double BeatScheduler::now() const {
  auto ctx = wiring_.context();
  return ctx ? ctx->currentTime() : 0;
}

// A latency that is not finite counts as 0; it would otherwise spoil each comparison in
// reportHeard and the delay in armHeardTimer.
double BeatScheduler::outputLatency() const {
  auto ctx = wiring_.context();
  const double l = ctx ? ctx->outputLatencySec() : 0;
  return std::isfinite(l) ? l : 0;
}

// Zero or negative settings mean four beats. The result is at least 1 as long as kMaxBeatsPerBar
// is, which the modulo operations on beat indices rely on.
int BeatScheduler::beatsPerBar() const {
  const int b = cfg().beatsPerBar > 0 ? cfg().beatsPerBar : 4;
  return std::min(b, kMaxBeatsPerBar);
}

int BeatScheduler::denominator() const { return cfg().denominator > 0 ? cfg().denominator : 4; }

// The tempo counts quarter notes, and the denominator scales that to the beat. At 120 BPM and 100
// percent a beat of 4/4 lasts 60 / 120 * 4 / 4 = 0.5 s and one of 6/8 lasts 0.25 s; at 50 percent
// both double. The floors at 1 keep the divisions from zero.
double BeatScheduler::beatDuration() const {
  const double percent = cfg().tempoPercent > 0 ? cfg().tempoPercent : 100;
  const double trainerTempo = std::max(1.0, grid_.trainer.bpm());
  const double heard = std::max(1.0, trainerTempo * percent / 100);
  return 60 / heard * 4 / std::max(1, denominator());
}

double BeatScheduler::bareClickLevel() const { return groove_ ? groove_->bareClickVolume : 1; }

// The count-in bar takes bareClickLevel even with a groove enabled, since no drums play there;
// ordinary beats take this level.
double BeatScheduler::clickLevel() const {
  return groove_ && groove_->enabled ? groove_->clickVolume : bareClickLevel();
}

// Levels run from 0, which clickVoice leaves silent, to 3, the strongest. A beat without a finite
// entry in the accent list gets 2 on the downbeat and 1 elsewhere; with accents off every beat
// gets 1, the downbeat too.
int BeatScheduler::accentLevel(int b, bool downbeat) const {
  if (!cfg().accentsEnabled) return 1;
  const auto& a = cfg().accents;
  if (static_cast<std::size_t>(b) < a.size() && std::isfinite(a[static_cast<std::size_t>(b)]))
    return static_cast<int>(std::clamp(rhythm::roundHalfUp(a[static_cast<std::size_t>(b)]), 0.0, 3.0));
  return downbeat ? 2 : 1;
}

// A stepping trainer may count in each step whether or not the count-in is on.
bool BeatScheduler::stepCountsIn() const {
  return cfg_ && cfg_->countInEachStep && cfg_->trainerMode == TrainerMode::step;
}

bool BeatScheduler::countInSoundsLoaded() {
  if (cfg().countInMode == CountInMode::sticks) return samples_->loaded(cfg().countInStickPath);
  // countPattern yields words up to the sixth, so fewer than six recordings cannot cover every
  // meter and count as not loaded.
  if (cfg().countInVoicePaths.size() < 6) return false;
  bool all = true;
  // The call stands before "&& all" so that each path is asked for even after an earlier one came
  // back false.
  for (const auto& p : cfg().countInVoicePaths) all = samples_->loaded(p) && all;
  return all;
}

void BeatScheduler::configure(const EngineConfig& config) {
  // Revoking must come before the new settings: it puts back an older grid_, trainer included, and
  // would overwrite a trainer that had already been configured.
  const bool revoked = revokeUnreported();
  cfg_ = config;
  grid_.trainer.configure(config, now());
  // The results of these lookups are dropped; the calls are here to ask for the sounds early,
  // before a beat needs them.
  samples_->lookup(config.soundPath);
  samples_->lookup(config.accentSoundPath);
  if (config.countInEnabled || config.countInEachStep) {
    if (config.countInMode == CountInMode::sticks) {
      samples_->lookup(config.countInStickPath);
    } else {
      for (const auto& p : config.countInVoicePaths) samples_->lookup(p);
      samples_->lookup(config.countInAndPath);
    }
  }
  if (revoked) placeAgain();
}

void BeatScheduler::configureGroove(const EngineGrooveConfig& groove) {
  // Same order as in configure: take back, change, place again, so that distant beats already
  // placed pick up the new groove.
  const bool revoked = revokeUnreported();
  groove_ = groove;
  if (groove.enabled)
    for (const auto& p : groove.samplePaths) samples_->lookup(p);
  if (revoked) placeAgain();
}

// Forgets whatever a trainer step has asked for but no beat has played yet: the bell, the extra
// count-in bar and a last-bar count under way.
void BeatScheduler::resetPending() {
  grid_.bellDue = grid_.extraBarDue = false;
  grid_.lastBar = {};
}

// Stops and forgets voices that have not begun, and leaves those already sounding to ring out. The
// ones left stay in the list until pruneVoices sees that they have ended.
void BeatScheduler::dropUnstarted(std::vector<Voice>& voices) {
  const double limit = now() + kNotStartedMarginSec;
  std::erase_if(voices, [&](const Voice& v) {
    if (v.startSec <= limit) return false;
    v.node->stop(0);
    return true;
  });
}

void BeatScheduler::setNextTime(double t) {
  grid_.nextTime = t;
  // No real beat duration is negative, so the next advance is bound to see a difference and set a
  // new anchor.
  grid_.anchorDuration = -1;  // a new segment starts at the next beat
}

// Beat times are computed from an anchor rather than by adding d again and again, so rounding
// errors do not pile up over a long run. With the anchor at beat 4 and 10.0 s and d = 0.5, beat 7
// lies at 10.0 + 3 * 0.5 = 11.5 s. If d then becomes 0.25, beat 7 is the new anchor and beat 8
// falls at 11.75 s.
void BeatScheduler::advance(double d) {
  if (d != grid_.anchorDuration) {
    grid_.anchorTime = grid_.nextTime;
    grid_.anchorIndex = grid_.nextIndex;
    grid_.anchorDuration = d;
  }
  ++grid_.nextIndex;
  grid_.nextTime = grid_.anchorTime + static_cast<double>(grid_.nextIndex - grid_.anchorIndex) * d;
}

// Shared by all starts, and also the restart of a run in progress. Precondition: an audio context
// exists and firstSec lies on its clock. What an earlier run placed, queued or left unreported is
// dropped before the first beat is placed.
void BeatScheduler::startRun(double firstSec, int beatInBar, bool withCountIn) {
  if (!cfg_) configure(EngineConfig{});
  running_ = true;
  ++seq_;
  runLateTicks_ = 0;
  runWorstGapMs_ = 0;
  runSkippedFrom_ = lateness_.skippedBeats;
  // Noted here so that the first tick does not take sounds that landed before the start for new
  // ones and revoke what was just placed.
  samplesLanded_ = samples_->landed();
  grid_.trainer.start(firstSec);
  grid_.nextIndex = beatInBar;
  resetPending();
  // No beat index is negative, so -1 means that no bar has been passed to the trainer yet.
  grid_.lastBarToTrainer = -1;
  dropUnstarted(voices_);
  dropPlacements();
  unheard_.clear();
  timers_->cancelOnce();
  // Has to precede the count-in, whose snapshot takes its own start time from grid_.nextTime.
  setNextTime(firstSec);
  if (withCountIn) {
    const bool forced = stepCountsIn() && countInSoundsLoaded();
    placeStartCountIn(firstSec, forced);
  }
  // Without a previous tick the first one cannot count as late, however long ago the last run
  // ended.
  prevTickMs_.reset();
  timers_->startTicks(kTickMs, [this] { tick(); });
  // The first tick runs right away instead of one interval later, as the first beat may be closer
  // than that.
  tick();
}

// A plain start sounds at once: its first beat lies as close as the output can still take a sound,
// and as far again as its sounds' attacks lie into their samples, so that they start whole.
void BeatScheduler::start() {
  auto ctx = wiring_.context();
  if (!ctx) return;
  if (!cfg_) configure(EngineConfig{});
  // The wait may take time, so it has to be over before the clock is read for the first beat.
  awaitStartSounds();
  const double lead = std::isfinite(ctx->changeLeadSec()) ? std::max(0.0, ctx->changeLeadSec()) : 0;
  // On a whole frame, so that every sound placed from it, whatever its onset, rounds alike.
  const double rate = ctx->sampleRate();
  // Rounds up to a whole frame: at 48000 Hz a sum of 1.00001 s is frame 48000.48 and becomes
  // 48001. The small subtraction keeps a value already on a frame from being pushed to the next
  // one by rounding noise.
  startRun(std::ceil((now() + lead + firstBeatOnsetSec()) * rate - 1e-6) / rate, 0, true);
}

// The first start's configure has only just asked for its sounds: placed before they land, the
// first beat would go out as the oscillator click instead of its sample.
void BeatScheduler::awaitStartSounds() {
  std::vector<std::string> paths{cfg().soundPath, cfg().accentSoundPath};
  // Whether the count-in sounds are loaded is not asked here, unlike in startRun, because waiting
  // for them is the point.
  const bool forced = stepCountsIn();
  if (cfg().countInEnabled || forced) {
    // Of the words only the first is waited for; the later ones have further beats in which to
    // arrive.
    if (cfg().countInMode == CountInMode::sticks) paths.push_back(cfg().countInStickPath);
    else if (!cfg().countInVoicePaths.empty()) paths.push_back(cfg().countInVoicePaths[0]);
  } else if (groove_ && groove_->enabled) {
    paths.insert(paths.end(), groove_->samplePaths.begin(), groove_->samplePaths.end());
  }
  // One deadline for all paths together, so a long list does not multiply the wait. Sounds that
  // miss it are picked up by a later tick, which places the distant beats again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartSoundsWaitMs);
  for (const auto& p : paths)
    if (!p.empty()) (void)samples_->awaitLoad(p, deadline);
}

// The longest attack among the sounds that may fall on the first beat. Since a sample starts its
// onset earlier than the beat, a shorter lead would put that start in the past, and playBuffer
// would play it late.
double BeatScheduler::firstBeatOnsetSec() {
  double onset = std::max(samples_->onsetSec(cfg().soundPath), samples_->onsetSec(cfg().accentSoundPath));
  const bool forced = stepCountsIn() && countInSoundsLoaded();
  if (cfg().countInEnabled || forced) {
    if (cfg().countInMode == CountInMode::sticks) {
      onset = std::max(onset, samples_->onsetSec(cfg().countInStickPath));
    } else if (!cfg().countInVoicePaths.empty()) {
      const auto& known = cfg().countInVoiceOnsetsMs;  // the word "one"; a squeezed word's lies no later
      // An onset given in the settings wins over the measured one; a missing, negative or
      // non-finite entry means that none was given.
      const bool given = !known.empty() && std::isfinite(known[0]) && known[0] >= 0;
      if (samples_->loaded(cfg().countInVoicePaths[0]))
        onset = std::max(onset, given ? known[0] / 1000 : samples_->onsetSec(cfg().countInVoicePaths[0]));
    }
  } else if (groove_ && groove_->enabled) {
    for (const auto& p : groove_->samplePaths) onset = std::max(onset, samples_->onsetSec(p));
  }
  return onset;
}

// Starts after a given delay without a count-in, for a caller that lines the run up with something
// else. A negative or non-finite delay counts as 0.
void BeatScheduler::startAligned(double delaySec, int beatInBar) {
  if (!wiring_.context()) return;
  if (cfg_) awaitStartSounds();
  const double delay = std::isfinite(delaySec) ? std::max(0.0, delaySec) : 0;
  startRun(now() + delay + kAlignedLeadSec, std::max(0, beatInBar), false);
}

// A host time is carried over by its distance from now: with the audio clock at 10.0 and the host
// clock at 5.0, host time 5.5 means 10.5. Times closer than 60 ms, past or not finite are moved to
// 60 ms from now, so host time 5.02 gives 10.06, not 10.02.
void BeatScheduler::startAt(double time, StartClock clock, int beatInBar) {
  if (!wiring_.context()) return;
  if (cfg_) awaitStartSounds();
  const double t = now();
  double at = t + kMinimumLeadSec;
  if (std::isfinite(time)) at = std::max(clock == StartClock::host ? t + (time - hostNow()) : time, t + kMinimumLeadSec);
  startRun(at, std::max(0, beatInBar), false);
}

// Moves the grid of a running metronome without a new run: the trainer keeps going, seq_ stays and
// no count-in is placed. Does nothing when stopped.
void BeatScheduler::realignAt(double time, StartClock clock, int beatInBar) {
  if (!running_ || !cfg_) return;
  const double t = now();
  double at = t + kMinimumLeadSec;
  if (std::isfinite(time)) at = std::max(clock == StartClock::host ? t + (time - hostNow()) : time, t + kMinimumLeadSec);
  dropUnstarted(voices_);
  dropPlacements();
  unheard_.clear();
  timers_->cancelOnce();
  const int b = beatsPerBar();
  // Wraps into the bar even for negative input: -1 in a bar of four becomes 3.
  grid_.nextIndex = ((static_cast<std::int64_t>(rhythm::roundHalfUp(beatInBar)) % b) + b) % b;
  setNextTime(at);
  resetPending();
  grid_.lastBarToTrainer = -1;
  tick();
}

void BeatScheduler::stop() {
  // Runs before running_ is cleared, since a second stop must not log the same run again.
  if (running_ && runLateTicks_ > 0 && wiring_.log) {
    char line[192];
    std::snprintf(line, sizeof line,
                  "[tarvello-audio] the metronome's run ended: %llu of its ticks came over %.0f ms late (the longest "
                  "gap %.0f ms); %llu beats could not sound",
                  static_cast<unsigned long long>(runLateTicks_), kLateTickMs, runWorstGapMs_,
                  static_cast<unsigned long long>(lateness_.skippedBeats - runSkippedFrom_));
    wiring_.log(line);
  }
  running_ = false;
  grid_.trainer.stop();
  resetPending();
  timers_->stopTicks();
  dropUnstarted(voices_);
  dropPlacements();
  unheard_.clear();
  timers_->cancelOnce();
}

Json BeatScheduler::getSharedState() const {
  // The trainer has already run through the beats placed ahead; shown is where it stood after the
  // last beat reported.
  const double bpm = placed_.empty() ? grid_.trainer.bpm() : placed_.front().before.trainer.bpm();
  return Json{{"bpm", bpm}, {"isPlaying", running_}, {"seq", seq_}};
}

// Resizing can hold up the ticks, so the wider look-ahead applies for the next 1.5 s.
void BeatScheduler::noteResize() { wideUntilMs_ = clock_.monotonicMs() + kWideHoldMs; }

void BeatScheduler::setPageHidden(bool hidden) {
  // Applies in both directions; coming back into view, the reach falls to the wide look-ahead
  // first and not straight to the normal one.
  if (hidden != hidden_) noteResize();
  hidden_ = hidden;
}

void BeatScheduler::pruneVoices() {
  std::erase_if(voices_, [](const Voice& v) { return v.node->hasEnded(); });
  std::erase_if(external_, [](const Voice& v) { return v.node->hasEnded(); });
}

// One round of work, in an order that matters: take in new samples, restore a revoked count-in,
// measure lateness, report what is heard, then place, report and arm the timer for the next heard
// beat.
void BeatScheduler::tick() {
  if (!cfg_ || !running_) return;
  samples_->pump();
  // A sample that arrived changes what the beats placed ahead would play.
  if (samples_->landed() != samplesLanded_) {
    samplesLanded_ = samples_->landed();
    (void)revokeUnreported();  // placed again below
  }
  // Must come before any beat is placed: after a revoke grid_ stands at the start of the count-in
  // bar, and beats placed from there would take the bar's place.
  placePendingCountIn();
  const double t = now();
  const double wallMs = clock_.monotonicMs();
  if (prevTickMs_ && wallMs - *prevTickMs_ > kLateTickMs) {
    // One late tick suggests more to come, so the reach is widened for a while to ride over the
    // next gap.
    wideUntilMs_ = wallMs + kWideHoldMs;
    ++lateness_.lateTicks;
    lateness_.worstTickGapMs = std::max(lateness_.worstTickGapMs, wallMs - *prevTickMs_);
    lastTickGapMs_ = wallMs - *prevTickMs_;
    ++runLateTicks_;
    runWorstGapMs_ = std::max(runWorstGapMs_, lastTickGapMs_);
  } else {
    lastTickGapMs_ = prevTickMs_ ? wallMs - *prevTickMs_ : 0;
  }
  prevTickMs_ = wallMs;
  reportHeard();
  if (!running_) return;  // a listener stopped the metronome
  const double horizon =
      t + (hidden_ ? kHiddenLookAheadSec : wallMs < wideUntilMs_ ? kWideLookAheadSec : kLookAheadSec);
  // Sounds are placed at least kSoundAheadSec ahead while reports follow the shorter horizon. The
  // stretch between the two is what can still be revoked.
  const double soundHorizon = std::max(horizon, t + kSoundAheadSec);
  if (grid_.nextTime < t - kCatchUpLimitSec) {
    const double d = beatDuration();
    // With d = 0.5, t = 13.2 and the next beat at 10.0, floor(6.4) = 6 beats are passed over and
    // the grid stands at 13.0. That beat is still 0.2 s late, so handleBeat skips it and the next
    // one sounds at 13.5. With beats longer than the delay the skip is 0.
    const auto skip = static_cast<std::int64_t>(std::floor((t - grid_.nextTime) / d));
    // Whole beats on the same grid: the segment's anchor stays, the index moves on.
    if (grid_.anchorDuration != d) {
      grid_.anchorTime = grid_.nextTime;
      grid_.anchorIndex = grid_.nextIndex;
      grid_.anchorDuration = d;
    }
    // Called before the index moves, because the log line derives the first and last lost beat
    // from it.
    if (skip > 0) noteCaughtUp(skip, t - grid_.nextTime);
    grid_.nextIndex += skip;
    grid_.nextTime = grid_.anchorTime + static_cast<double>(grid_.nextIndex - grid_.anchorIndex) * d;
  }
  placeAhead(t, soundHorizon);
  reportPlaced(horizon);
  armHeardTimer();
  pruneVoices();
}

// Places the beat at grid_.nextTime and moves the grid on, or puts an extra count-in bar in front
// of it. It needs an open placement, since queueBeat writes into placing_.
void BeatScheduler::handleBeat(double t) {
  const int bars = beatsPerBar();
  // The index keeps counting over bars; the double modulo yields a place in the bar from 0 up even
  // if it were negative.
  const auto b = static_cast<int>(((grid_.nextIndex % bars) + bars) % bars);
  const bool downbeat = b == 0;
  const double at = grid_.nextTime;
  // The run's very first downbeat completes no bar and is left out. The comparison with
  // lastBarToTrainer stops a second call when the same downbeat comes round again after an extra
  // count-in bar.
  if (downbeat && grid_.nextIndex > 0 && grid_.nextIndex != grid_.lastBarToTrainer) {
    grid_.lastBarToTrainer = grid_.nextIndex;
    grid_.trainer.onBar(at, countInSoundsLoaded());
    if (grid_.trainer.takeStepBell() && cfg().bell) grid_.bellDue = true;
    if (grid_.trainer.takeStepCountIn()) grid_.extraBarDue = true;
  }
  // Read after onBar, which may have changed the tempo for the bar that begins here.
  const double d = beatDuration();
  if (at < t - kLateLimitSec) {
    // A late beat makes no sound and is not reported, but the grid still advances, so later beats
    // stay where they were due.
    noteSkippedBeat(at, t);
    resetPending();
    advance(d);
    return;
  }
  if (grid_.extraBarDue && downbeat) {
    grid_.extraBarDue = false;
    // The time moves on by the bar but nextIndex does not. A bell that is due stays due and rings
    // on the real downbeat after the bar.
    setNextTime(at + scheduleCountInBar(at, d, true));
    return;  // the same beat again, after the bar
  }
  if (downbeat) {
    grid_.lastBar = {};
    if (grid_.trainer.lastBarCountInArms(countInSoundsLoaded())) armLastBarCountIn(d);
  }
  const double level = clickLevel();
  const int accent = accentLevel(b, downbeat);
  bool bellRang = false;
  // The bell takes the place of the main click on this beat; the subdivision clicks still sound.
  // When suppressed, the request is used up silently instead of ringing on some later beat.
  if (grid_.bellDue) {
    if (!suppressed_) {
      playBell(at, accent, level);
      bellRang = true;
    }
    grid_.bellDue = false;
  }
  if (level > 0) {
    // In the last bar before a step, a loaded stick replaces the main click, whereas spoken words
    // sound together with it.
    const bool stickReplaces = grid_.lastBar.remaining > 0 && cfg().countInMode == CountInMode::sticks &&
                               samples_->loaded(cfg().countInStickPath);
    if (!bellRang && !stickReplaces) clickVoice(accent, level, at);
    const int sub = std::max(1, cfg().subdivision);
    for (int k = 1; k < sub; ++k)
      clickVoice(1, cfg().subVolume * level, at + rhythm::grooveStepFrac(k, sub, false, cfg().swing) * d);
  }
  // The drums wait for the hihatAlone sample, which also stands in for the other hi-hat slots.
  if (groove_ && groove_->enabled &&
      samples_->loaded(groove_->samplePaths[static_cast<std::size_t>(DrumSlot::hihatAlone)]))
    playGrooveSteps(at, d);
  if (grid_.lastBar.remaining > 0) {
    speakLastBarBeat(at, d);
    --grid_.lastBar.remaining;
  }
  // Has to precede advance, as the event carries the index of the beat just placed.
  queueBeat(at, BeatEvent{grid_.nextIndex, b, downbeat, false, grid_.trainer.bpm(), grid_.trainer.barsDone(), false});
  advance(d);
}

void BeatScheduler::queueBeat(double at, const BeatEvent& e) { placing_->beats.emplace_back(at, e); }

// Opens a placement: what is scheduled until endPlacement can be revoked as one unit. The copy of
// grid_ is taken before anything changes, and ids rise, so "this placement and all later ones" is
// a plain comparison.
void BeatScheduler::beginPlacement() {
  placing_.emplace();
  placing_->id = nextPlacement_++;
  placing_->before = grid_;
  // Each voice lowers this to its own start. A beat without sound keeps infinity and therefore
  // never blocks a revoke.
  placing_->firstSoundSec = std::numeric_limits<double>::infinity();
}

// The forced flag is kept with the placement so that a revoked count-in can be repeated exactly as
// asked. When no count-in applies, the bar has length 0 and no beats, and the placement is
// dropped.
void BeatScheduler::placeStartCountIn(double at, bool forced) {
  beginPlacement();
  placing_->startCountInForced = forced;
  setNextTime(at + scheduleCountInBar(at, beatDuration(), forced));
  endPlacement();
}

void BeatScheduler::endPlacement() {
  // A skipped beat placed nothing: there is nothing to take back or report.
  if (!placing_->beats.empty()) placed_.push_back(std::move(*placing_));
  placing_.reset();
}

void BeatScheduler::reportPlaced(double horizon) {
  const std::uint64_t epoch = placementsEpoch_;
  // A placement is reported whole once its first beat is within the look-ahead: a count-in bar
  // hands all its beats over at once, as when it is scheduled.
  while (!placed_.empty() && placed_.front().beats.front().first < horizon) {
    // Taken off the queue before anyone is called, so a subscriber that changes settings from
    // inside its call can revoke only later placements. The loop looks at the front anew each time
    // for the same reason.
    Placement p = std::move(placed_.front());
    placed_.pop_front();
    // The probe learns of clicks only here, so one that was revoked before its report never
    // reaches it.
    if (wiring_.probe)
      for (double at : p.probeClicks) wiring_.probe->click(at);
    for (const auto& [at, e] : p.beats) {
      unheard_.emplace_back(at, e);
      const double lead = std::max(0.0, at - now());
      currentBeatTime_ = at;
      // A copy: a subscriber may unsubscribe (or subscribe) from inside its call.
      const auto subscribers = subscribers_;
      for (const auto& [id, s] : subscribers) {
        // An exception from one subscriber must not keep the others, or the remaining beats, from
        // being reported.
        try {
          s(e, at, lead);
        } catch (...) {
        }
      }
      currentBeatTime_ = 0;
    }
    // A subscriber may have stopped or restarted the metronome.
    if (epoch != placementsEpoch_) return;
  }
}

// Each pass moves nextTime forward, by a beat or by an inserted bar, which is what ends the loop.
void BeatScheduler::placeAhead(double t, double soundHorizon) {
  while (running_ && grid_.nextTime < soundHorizon) {
    beginPlacement();
    handleBeat(t);
    endPlacement();
  }
}

void BeatScheduler::placePendingCountIn() {
  if (!pendingCountIn_) return;
  const auto [at, forced] = *pendingCountIn_;
  pendingCountIn_.reset();
  placeStartCountIn(at, forced);
}

void BeatScheduler::placeAgain() {
  if (!running_ || !cfg_) return;
  placePendingCountIn();
  const double t = now();
  placeAhead(t, t + kSoundAheadSec);
}

// With now = 10.0 the limit is 10.18. If the placements first sound at 10.1, 10.4 and 10.7, the
// walk from the back takes 10.7 and 10.4 and stops at 10.1. A return of true leaves a gap in the
// schedule that the caller must fill, by placeAgain or by the rest of tick.
bool BeatScheduler::revokeUnreported() {
  // Only a tail of whole placements goes back, none that the look-ahead has reached: those keep
  // their sound, and the rest is placed again at once, still far ahead of the audio.
  const double limit = now() + kLookAheadSec;
  auto first = placed_.end();
  for (auto it = placed_.end(); it != placed_.begin();) {
    --it;
    if (it->firstSoundSec <= limit) break;
    first = it;
  }
  if (first == placed_.end()) return false;
  const std::uint64_t from = first->id;
  const auto countIn = first->startCountInForced;
  const double countInAt = first->before.nextTime;
  // Rewinds everything the revoked beats had changed: index, time, anchor, trainer state, and the
  // pending bell and count-in.
  grid_ = first->before;
  placed_.erase(first, placed_.end());
  std::erase_if(voices_, [&](const Voice& v) {
    if (v.placement < from) return false;
    v.node->stop(0);
    return true;
  });
  // A start's count-in bar is not a beat the ticks place: it goes back as it was asked.
  if (countIn) pendingCountIn_ = std::make_pair(countInAt, *countIn);
  return true;
}

// Forgets all placements without stopping their voices; callers pair it with dropUnstarted. The
// new epoch tells a reportPlaced loop further up the call stack that its run is over.
void BeatScheduler::dropPlacements() {
  ++placementsEpoch_;
  pendingCountIn_.reset();
  placed_.clear();
  placing_.reset();
}

void BeatScheduler::noteCaughtUp(std::int64_t beats, double lateSec) {
  // The count is kept even without a logger, since stop derives the run's total from it.
  lateness_.skippedBeats += static_cast<std::uint64_t>(beats);
  if (!wiring_.log) return;
  char line[192];
  std::snprintf(line, sizeof line,
                "[tarvello-audio] beats %lld to %lld could not sound on the grid: the main thread reached them up to "
                "%.1f s late",
                static_cast<long long>(grid_.nextIndex), static_cast<long long>(grid_.nextIndex + beats - 1), lateSec);
  wiring_.log(line);
}

void BeatScheduler::noteSkippedBeat(double at, double t) {
  ++lateness_.skippedBeats;
  if (!wiring_.log) return;
  char line[192];
  std::snprintf(line, sizeof line,
                "[tarvello-audio] beat %lld (at %.4f s) could not sound on the grid: the main thread reached it %.1f ms "
                "late (its tick came %.0f ms after the one before)",
                static_cast<long long>(grid_.nextIndex), at, (t - at) * 1000, lastTickGapMs_);
  wiring_.log(line);
}

// A beat at 10.08 is due once the output has reached 10.06. With the clock at 10.11 and 0.04 s of
// latency the output stands at 10.07, so it is reported.
void BeatScheduler::reportHeard() {
  const double heardAt = now() - outputLatency();
  while (!unheard_.empty() && heardAt >= unheard_.front().first - kHeardLeadSec) {
    // Copied and removed before the call, because the listener may stop the metronome and so empty
    // the queue.
    const auto [at, e] = unheard_.front();
    unheard_.pop_front();
    currentBeatTime_ = at;
    try {
      if (wiring_.heard) wiring_.heard(e);
    } catch (...) {
    }
    currentBeatTime_ = 0;
  }
}

// Ticks alone would report a heard beat up to an interval late, so a one-shot timer aims at the
// front beat and arms itself again for the next. Beats more than 2 s off are left to a later tick,
// which calls this again.
void BeatScheduler::armHeardTimer() {
  timers_->cancelOnce();
  if (unheard_.empty()) return;
  const double delay = unheard_.front().first + outputLatency() - kHeardLeadSec - now();
  if (delay > kTimerHorizonSec) return;
  timers_->armOnce(std::max(0.0, delay) * 1000, [this] {
    reportHeard();
    armHeardTimer();
  });
}

// The time given is that of the buffer's start, so callers subtract the onset first. A start in
// the past is moved to now, which makes the sound late but whole.
void BeatScheduler::playBuffer(std::vector<Voice>& set, const SharedBuffer& b, double at, double rate, double gain) {
  auto ctx = wiring_.context();
  if (!ctx || !b) return;
  auto source = ctx->createBufferSource();
  source->setBuffer(b);
  if (rate != 1) source->playbackRate().setValue(static_cast<float>(rate));
  auto amp = ctx->createGain(static_cast<float>(gain));
  source->connect(amp);
  amp->connect(wiring_.output ? wiring_.output() : ctx->destination());
  leaveWhenEnded(*source, amp);
  const double when = std::max(at, ctx->currentTime());
  source->start(when);
  // Only voices of the beat grid belong to a placement; those in external_ carry 0 and are not
  // touched by a revoke.
  set.push_back({source, when, &set == &voices_ && placing_ ? placing_->id : 0});
  if (&set == &voices_ && placing_) placing_->firstSoundSec = std::min(placing_->firstSoundSec, when);
}

// Tries the accent sample for levels 2 and 3, then the normal sample, then an oscillator, so a
// beat is audible before any sample has loaded.
void BeatScheduler::clickVoice(int level, double gain, double at) {
  if (level <= 0) return;
  if (placing_) placing_->probeClicks.push_back(at);
  else if (wiring_.probe) wiring_.probe->click(at);
  if (level >= 2) {
    if (auto accent = samples_->lookup(cfg().accentSoundPath)) {
      playBuffer(voices_, accent, at - samples_->onsetSec(cfg().accentSoundPath), 1, gain);
      return;
    }
  }
  if (auto normal = samples_->lookup(cfg().soundPath)) {
    // Without an accent sample, stronger levels use the normal one at a higher rate, and level 1
    // is turned down to 0.82. A faster rate also brings the attack forward, hence the division: an
    // onset of 11 ms at rate 1.1 comes after 10 ms.
    const double rate = level == 3 ? 1.18 : level == 2 ? 1.1 : 1;
    const double g = level >= 2 ? gain : 0.82 * gain;
    playBuffer(voices_, normal, at - samples_->onsetSec(cfg().soundPath) / rate, rate, g);
    return;
  }
  auto ctx = wiring_.context();
  if (!ctx) return;
  auto osc = ctx->createOscillator();
  osc->frequency().setValue(level >= 2 ? 1600 : 1000);
  auto amp = ctx->createGain(0);
  const double when = std::max(at, ctx->currentTime());
  // Rises within 1 ms from zero to avoid a crack, then decays. An exponential ramp cannot reach
  // zero, so it ends at 0.0001, and the oscillator stops 10 ms after that.
  amp->gain().setValueAtTime(0, when);
  amp->gain().linearRampToValueAtTime(static_cast<float>((level >= 2 ? 0.5 : 0.32) * gain), when + 0.001);
  amp->gain().exponentialRampToValueAtTime(0.0001f, when + 0.05);
  osc->connect(amp);
  amp->connect(wiring_.output ? wiring_.output() : ctx->destination());
  leaveWhenEnded(*osc, amp);
  osc->start(when);
  osc->stop(when + 0.06);
  voices_.push_back({osc, when, placing_ ? placing_->id : 0});
  if (placing_) placing_->firstSoundSec = std::min(placing_->firstSoundSec, when);
}

void BeatScheduler::playBell(double at, int level, double gain) {
  auto ctx = wiring_.context();
  if (!ctx) return;
  // The bell is computed for one sample rate and made again if the context comes with another.
  if (!bell_ || bell_->sampleRate != ctx->sampleRate()) bell_ = makeBellBuffer(ctx->sampleRate());
  // As loud as the click it replaces.
  std::string clickPath = cfg().soundPath;
  // Repeats clickVoice's choice of sample and gain, and must change along with it for the loudness
  // match to hold.
  double clickGain = level >= 2 ? gain : 0.82 * gain;
  if (level >= 2 && samples_->loaded(cfg().accentSoundPath)) {
    clickPath = cfg().accentSoundPath;
    clickGain = gain;
  }
  double bellGain = 1;
  const double product = samples_->loaded(clickPath) ? samples_->loudness(clickPath) * clickGain : 0;
  const double bellLoudness = sampleLoudness(*bell_);
  // The factor is about 1.15, or 1.25 dB above the click. A click of loudness 0.2 at gain 1
  // against a bell of 0.4 gives about 0.58. The clamp keeps the bell audible and never amplifies
  // it; where a loudness is missing the gain stays 1.
  if (product > 0 && bellLoudness > 0) bellGain = std::clamp(std::pow(10, 0.0625) * product / bellLoudness, 0.2, 1.0);
  playBuffer(voices_, bell_, at, 1, bellGain);
}

// Parses the pattern again only when its text has changed, as this runs on each beat. Text that is
// not valid JSON gives empty lanes, hence silence, without an exception.
const BeatScheduler::Lanes& BeatScheduler::lanes() {
  if (!lanes_ || patternText_ != groove_->patternJson) {
    patternText_ = groove_->patternJson;
    Lanes l;
    const Json j = Json::parse(patternText_, nullptr, false);
    if (!j.is_discarded()) l = {laneOf(j, "kick"), laneOf(j, "snare"), laneOf(j, "hihat")};
    lanes_ = std::move(l);
  }
  return *lanes_;
}

void BeatScheduler::playGrooveSteps(double at, double d) {
  const EngineGrooveConfig& g = *groove_;
  if (g.volume <= 0) return;
  const int s = g.stepsPerBeat > 0 ? g.stepsPerBeat : 4;
  const std::int64_t beatsInPattern = static_cast<std::int64_t>(beatsPerBar()) * (g.bars > 0 ? g.bars : 1);
  const std::int64_t n = beatsInPattern * s;
  // The first step of this beat within the whole pattern. With 4 beats, 2 bars and 4 steps per
  // beat, beat 13 is beat 5 of 8, so its steps are 20 to 23 of 32.
  const std::int64_t first = ((grid_.nextIndex % beatsInPattern) + beatsInPattern) % beatsInPattern * s;
  const Lanes& l = lanes();
  auto velocity = [](const std::vector<double>& lane, std::int64_t k) {
    // A lane shorter than the pattern rests for the steps it lacks.
    return static_cast<std::size_t>(k) < lane.size() ? lane[static_cast<std::size_t>(k)] : 0.0;
  };
  for (int e = 0; e < s; ++e) {
    const std::int64_t k = (first + e) % n;
    const double when = at + rhythm::grooveStepFrac(e, s, g.swingEighth, cfg().swing) * d;
    hits_.clear();
    rhythm::appendGrooveStepHits(hits_, velocity(l.kick, k), velocity(l.snare, k), velocity(l.hihat, k), e, s);
    for (const auto& hit : hits_) {
      const std::string* path = &g.samplePaths[static_cast<std::size_t>(hit.slot)];
      if (!samples_->loaded(*path)) path = &g.samplePaths[static_cast<std::size_t>(fallbackSlot(hit.slot))];
      auto buffer = samples_->lookup(*path);
      if (!buffer) continue;
      playBuffer(voices_, buffer, when - samples_->onsetSec(*path), 1, hit.gain * g.volume);
    }
  }
}

// Gives the count word of each beat, as an index from 0 into the voice paths. Callers index it by
// beat, so it has to hold one entry per beat. Where the count does not run straight through, it
// begins again in each group: 4+3 gives 0 1 2 3 0 1 2.
std::vector<int> BeatScheduler::countPattern() const {
  const int n = beatsPerBar();
  const int den = denominator();
  std::vector<int> words;
  words.reserve(static_cast<std::size_t>(n));
  if (rhythm::numbersRunStraight(n, den)) {
    for (int k = 0; k < n; ++k) words.push_back(k);
    return words;
  }
  std::optional<std::vector<double>> accents;
  if (cfg().accentsEnabled) accents = cfg().accents;
  std::vector<int> groups = rhythm::accentGroups(n, den, accents);
  splitLongGroups(groups, den);
  for (int g : groups)
    for (int k = 0; k < g; ++k) words.push_back(k);
  return words;
}

// One factor for the whole bar, taken from its longest word, so that all words are squeezed alike.
// With d = 0.5, an "and" and no swing the slot is 0.25 s; a word of 0.3 s gives 0.3 / (0.8 * 0.25)
// = 1.5. The limit is 1.8, beyond which words may overlap.
double BeatScheduler::compressionFactor(const std::vector<int>& words, double d, bool withAnd) {
  const double r = cfg().swing > 0 ? 0.5 + 0.25 * cfg().swing : 0.5;
  // Swing makes the two halves of the beat unequal, and the words must fit the shorter one: at
  // swing 1, r is 0.75 and a quarter of the beat is left.
  const double slot = withAnd ? std::min(r, 1 - r) * d : d;
  double longest = 0;
  for (int w : words)
    if (static_cast<std::size_t>(w) < cfg().countInVoicePaths.size())
      longest = std::max(longest, samples_->soundingLength(cfg().countInVoicePaths[static_cast<std::size_t>(w)]));
  if (withAnd) longest = std::max(longest, samples_->soundingLength(cfg().countInAndPath));
  if (longest <= 0 || slot <= 0) return 1;
  return std::clamp(longest / (0.8 * slot), 1.0, 1.8);
}

SharedBuffer BeatScheduler::compressedWord(const std::string& path, double factor) {
  // Factors are rounded to steps of 0.02, so small changes of tempo reuse a word already squeezed:
  // 1.503 and 1.5 both give key 75.
  const auto key = std::make_pair(std::lround(50 * factor), path);
  if (auto it = compressed_.find(key); it != compressed_.end()) return it->second;
  auto original = samples_->lookup(path);
  // Returns without storing anything, so a word that has not landed yet is tried again next time.
  // A failed stretch, in contrast, is stored as null and not repeated.
  if (!original || original->channels.empty()) return nullptr;
  SharedBuffer out;
  try {
    Channels first{original->channels[0]};
    Channels squeezed = stretchChannels(first, original->sampleRate, factor, 0);
    if (!squeezed.empty() && !squeezed[0].empty()) {
      auto b = std::make_shared<audiograph::AudioBuffer>();
      b->sampleRate = original->sampleRate;
      b->channels = std::move(squeezed);
      b->channels.resize(1);
      out = std::move(b);
    }
  } catch (...) {
    out = nullptr;
  }
  // A long tempo ramp would otherwise keep adding entries; once full, the cache starts over empty.
  if (compressed_.size() >= kCompressedWordsMax) compressed_.clear();
  compressed_[key] = out;
  return out;
}

double BeatScheduler::voiceGain(const std::string& wordPath) {
  const double click = samples_->loaded(cfg().soundPath) ? samples_->loudness(cfg().soundPath) : 0;
  const double word = samples_->loudness(wordPath);
  if (click <= 0 || word <= 0) return 0.18;
  return std::clamp(std::pow(10, 0.15) * click * 0.82 / word, 0.05, 1.0);
}

// Places the word so that its onset, not the start of its recording, falls on the beat. A negative
// known onset means that none is given. If squeezing fails, the word plays at its original length.
void BeatScheduler::speakWord(const std::string& path, double knownOnsetMs, double factor, double at,
                              double gainScale) {
  auto original = samples_->lookup(path);
  if (!original) return;
  const bool known = std::isfinite(knownOnsetMs) && knownOnsetMs >= 0;
  SharedBuffer play = original;
  double onset = known ? knownOnsetMs / 1000 : samples_->onsetSec(path);
  if (factor > 1.001) {
    if (auto squeezed = compressedWord(path, factor)) {
      play = squeezed;
      if (known)
        onset = std::clamp(onset + envelopeOnsetSec(*squeezed) - envelopeOnsetSec(*original), 0.0, knownOnsetMs / 1000);
      else
        onset = sampleOnsetSec(*squeezed);
    }
  }
  playBuffer(voices_, play, at - onset, 1, gainScale * voiceGain(path));
}

// Places one full bar from t0 and returns its length, or 0 if no count-in applies; moving the grid
// on by that length is left to the caller. Forced overrides a count-in that is switched off.
double BeatScheduler::scheduleCountInBar(double t0, double d, bool forced) {
  if (!cfg_ || (!forced && !cfg().countInEnabled)) return 0;
  const int n = beatsPerBar();
  const bool sticks = cfg().countInMode == CountInMode::sticks;
  // Until the stick sample is loaded, the bar falls back to ordinary clicks, so it is still
  // counted.
  const bool useStick = sticks && samples_->loaded(cfg().countInStickPath);
  const bool useAnd = !sticks && cfg().subdivision == 2 && samples_->loaded(cfg().countInAndPath);
  const std::vector<int> words = countPattern();
  const double factor = sticks ? 1 : compressionFactor(words, d, useAnd);
  const double bare = bareClickLevel();
  const int sub = std::max(1, cfg().subdivision);
  for (int k = 0; k < n; ++k) {
    const double at = t0 + k * d;
    if (!useStick && bare > 0) {
      clickVoice(accentLevel(k, k == 0), bare, at);
      for (int s = 1; s < sub; ++s)
        clickVoice(1, cfg().subVolume * bare, at + rhythm::grooveStepFrac(s, sub, false, cfg().swing) * d);
    }
    if (useStick) {
      auto stick = samples_->lookup(cfg().countInStickPath);
      playBuffer(voices_, stick, at - samples_->onsetSec(cfg().countInStickPath), 1, 1);
    } else if (!sticks) {
      const auto w = static_cast<std::size_t>(words[static_cast<std::size_t>(k)]);
      if (w < cfg().countInVoicePaths.size())
        speakWord(cfg().countInVoicePaths[w],
                  w < cfg().countInVoiceOnsetsMs.size() ? cfg().countInVoiceOnsetsMs[w] : -1, factor, at, 1);
    }
    if (useAnd)
      speakWord(cfg().countInAndPath, cfg().countInAndOnsetMs, factor,
                at + rhythm::grooveStepFrac(1, 2, false, cfg().swing) * d, 0.85);
    // Count-in beats are numbered from 0 within their bar and flagged, independently of
    // grid_.nextIndex.
    queueBeat(at, BeatEvent{k, k, k == 0, false, grid_.trainer.bpm(), grid_.trainer.barsDone(), true});
  }
  return n * d;
}

// Prepares the count spoken over the last ordinary bar before a step. Words and factor are fixed
// at the downbeat and live in grid_, so a revoke in mid-bar takes the count back to the right
// word.
void BeatScheduler::armLastBarCountIn(double d) {
  grid_.lastBar.words = countPattern();
  grid_.lastBar.remaining = static_cast<int>(grid_.lastBar.words.size());
  grid_.lastBar.next = 0;
  const bool sticks = cfg().countInMode == CountInMode::sticks;
  const bool useAnd = !sticks && cfg().subdivision == 2 && samples_->loaded(cfg().countInAndPath);
  grid_.lastBar.factor = sticks ? 1 : compressionFactor(grid_.lastBar.words, d, useAnd);
}

// Adds a stick or word to a beat that handleBeat places and queues itself, so no beat event is
// made here. The caller counts remaining down; this moves next on.
void BeatScheduler::speakLastBarBeat(double at, double d) {
  const auto k = static_cast<std::size_t>(grid_.lastBar.next++);
  if (k >= grid_.lastBar.words.size()) return;
  if (cfg().countInMode == CountInMode::sticks) {
    if (auto stick = samples_->lookup(cfg().countInStickPath))
      playBuffer(voices_, stick, at - samples_->onsetSec(cfg().countInStickPath), 1, 1);
    return;
  }
  const auto w = static_cast<std::size_t>(grid_.lastBar.words[k]);
  if (w < cfg().countInVoicePaths.size())
    speakWord(cfg().countInVoicePaths[w], w < cfg().countInVoiceOnsetsMs.size() ? cfg().countInVoiceOnsetsMs[w] : -1,
              grid_.lastBar.factor, at, 1);
  if (cfg().subdivision == 2 && samples_->loaded(cfg().countInAndPath))
    speakWord(cfg().countInAndPath, cfg().countInAndOnsetMs, grid_.lastBar.factor,
              at + rhythm::grooveStepFrac(1, 2, false, cfg().swing) * d, 0.85);
}

// Knows levels 1 and 2 only and has no oscillator to fall back on: without a loaded sample the
// result is empty and clickAt stays silent.
std::optional<BeatScheduler::ClickSound> BeatScheduler::clickSound(int level) {
  if ((level != 1 && level != 2) || !cfg_) return std::nullopt;
  if (level == 2)
    if (auto accent = samples_->lookup(cfg().accentSoundPath))
      return ClickSound{accent, 1, samples_->onsetSec(cfg().accentSoundPath)};
  auto normal = samples_->lookup(cfg().soundPath);
  if (!normal) return std::nullopt;
  const double rate = level == 2 ? 1.1 : 1;
  return ClickSound{normal, rate, samples_->onsetSec(cfg().soundPath) / rate};
}

// Plays a single click outside the beat grid. It goes into external_, so starting, stopping or
// revoking the grid leaves it alone, and clickCancel in turn leaves the grid's voices alone.
void BeatScheduler::clickAt(int level, double audioTime, double gain) {
  if (suppressed_) return;
  try {
    const double at = std::max(audioTime, now());
    if (auto sound = clickSound(level)) playBuffer(external_, sound->buffer, at - sound->onsetSec, sound->rate, gain);
  } catch (...) {
  }
}

void BeatScheduler::clickCancel() { dropUnstarted(external_); }

void BeatScheduler::suppressClick(bool on) {
  // Suppression covers the trainer's bell and clickAt, not the grid's own clicks. The flag has to
  // change between revoking and placing again, because handleBeat reads it when it places the
  // bell.
  const bool revoked = on != suppressed_ && revokeUnreported();  // a bell placed ahead follows it
  suppressed_ = on;
  if (revoked) placeAgain();
  if (on) clickCancel();
}

// Lists the beats already reported as scheduled but not yet heard; beats placed further ahead are
// left out, since they may still be revoked.
std::vector<ScheduledBeat> BeatScheduler::beatScheduleInFlight() const {
  std::vector<ScheduledBeat> out;
  const double t = now();
  for (const auto& [at, e] : unheard_) out.push_back({e, at, std::max(0.0, at - t)});
  return out;
}

std::function<void()> BeatScheduler::subscribeBeatSchedule(Subscriber subscriber) {
  const int id = nextSubscriber_++;
  if (wiring_.context()) {
    const double t = now();
    // A newcomer first gets the beats already reported to others but not yet heard. It is stored
    // only afterwards, and those beats are not reported again.
    for (const auto& [at, e] : unheard_) {
      currentBeatTime_ = at;
      try {
        subscriber(e, at, std::max(0.0, at - t));
      } catch (...) {
      }
      currentBeatTime_ = 0;
    }
  }
  subscribers_[id] = std::move(subscriber);
  // The returned function captures this and must not outlive the scheduler. Calling it twice does
  // no harm, because ids are not reused.
  return [this, id] { subscribers_.erase(id); };
}

// Sums eight decaying sine partials, given as multiples of 660 Hz with amplitude and decay time;
// the higher ones die away sooner. The amplitudes add up to 3.7, so after scaling by 0.13 no
// sample can exceed about 0.48.
std::shared_ptr<audiograph::AudioBuffer> makeBellBuffer(double sampleRate) {
  struct Partial {
    double f, a, tau;
  };
  constexpr Partial partials[] = {{0.5, 0.3, 0.7}, {1, 1, 0.6},     {1.2, 0.7, 0.45}, {1.5, 0.5, 0.4},
                                  {2, 0.5, 0.32},  {2.5, 0.3, 0.22}, {3, 0.25, 0.16},  {4.2, 0.15, 0.1}};
  const auto frames = static_cast<std::size_t>(std::lround(1.6 * sampleRate));
  auto b = std::make_shared<audiograph::AudioBuffer>(1, frames, sampleRate);
  const auto fade = static_cast<std::size_t>(std::lround(0.25 * sampleRate));
  for (std::size_t k = 0; k < frames; ++k) {
    const double x = static_cast<double>(k) / sampleRate;
    double v = 0;
    for (const auto& p : partials) v += p.a * std::exp(-x / p.tau) * std::sin(2 * std::numbers::pi * 660 * p.f * x);
    v *= 0.13;
    // The last 0.25 s follow a half cosine from 1 down to nearly 0, so that the buffer does not
    // end in a crack. At 48000 Hz that is from frame 64800 of 76800.
    if (k + fade >= frames) {
      const double into = static_cast<double>(k + fade - frames) / static_cast<double>(fade);
      v *= 0.5 * (1 + std::cos(std::numbers::pi * into));
    }
    b->channels[0][k] = static_cast<float>(v);
  }
  return b;
}

}  // namespace tq::audio
