#pragma once
// The beat scheduler, the metronome's clock. Every 25 ms while the metronome runs it looks ahead on
// the audio clock (0.18 s; 0.6 s for 1.5 s after a resize, a visibility change or a late tick;
// 1.6 s while the page is hidden) and schedules the coming beats there: beat and subdivision clicks
// with accents and swing, the trainer's bell, groove steps, count-in bars with spoken words or
// sticks. Sound times come from the beat grid, never from when a tick arrives: a beat's time is its
// segment's anchor plus whole beat durations, so a long run does not drift.
//
// Why the sounds go further ahead than the look-ahead: the main thread runs at normal priority, and
// on a loaded machine it can miss several ticks while the real-time audio thread goes on (and, once
// the sound server asks again, renders a backlog at once), so a beat placed only 0.18 s ahead is
// lost whole. Each beat's sounds are therefore placed kSoundAheadSec ahead and stay revocable: until
// the beat comes within the look-ahead it is not reported, and a change (configuration, groove,
// suppression, a sample that finished loading) takes back every placement the look-ahead has not
// reached and places it again at once from the state saved before it, so what is heard is what a
// 0.18 s look-ahead would have placed. A beat that even so comes too late to sound on its grid
// position is dropped, counted and logged, never moved.
//
// Each beat is reported when scheduled (to beat-schedule subscribers, ahead of the sound) and when
// heard ("onBeat", 20 ms before it reaches the output).
//
// Control thread only (the Qt main thread): timers, callers and callbacks interleave but never
// overlap. The audio thread sees only the graph's buffer sources, oscillators and gains. Decoding
// starts on configure and at the first lookup and runs on a worker; a tick only uses what is ready.
// A meter's beats per bar are capped at kMaxBeatsPerBar: a count-in bar schedules all its beats at
// once, and a score may set any meter.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/context.h"
#include "base/clock.h"
#include "base/js_json.h"
#include "rhythm/grooves.h"
#include "rhythm/tempo_trainer.h"
#include "audio/sample_cache.h"

namespace tq::audio {

class SyncProbe;

inline constexpr int kMaxBeatsPerBar = 64;
// How far ahead of the audio clock a beat's sounds are placed (revocably, see above): longer than
// the main thread's stalls on a loaded machine, and no longer than the catch-up limit.
inline constexpr double kSoundAheadSec = 1.0;

// What the engine receives of the metronome's record, flattened. The trainer's fields (tempo, edit
// counter, mode, range, step, ramp, bounds, loop, step count-in) are the trainer's own settings.
struct EngineConfig : rhythm::TrainerSettings {
  double tempoPercent = 100;  // 0 or less counts as 100
  int beatsPerBar = 4;        // 0 counts as 4
  int denominator = 4;        // 0 counts as 4
  bool accentsEnabled = true;
  std::vector<double> accents = {2, 1, 1, 1};
  int subdivision = 1;
  double subVolume = 0.5;
  double swing = 0;
  std::string soundPath;        // empty: the oscillator click
  std::string accentSoundPath;  // empty: accents pitch the normal sample up
  bool bell = false;
  bool countInEnabled = false;
  rhythm::CountInMode countInMode = rhythm::CountInMode::voice;
  std::vector<std::string> countInVoicePaths;  // the words one to six
  std::string countInAndPath;
  std::string countInStickPath;
  std::vector<double> countInVoiceOnsetsMs;
  double countInAndOnsetMs = -1;  // negative: detected from the sample
};

struct EngineGrooveConfig {
  bool enabled = false;
  int stepsPerBeat = 4;  // 0 counts as 4
  int bars = 1;          // 0 counts as 1
  bool swingEighth = false;
  std::string patternJson;  // {"kick": [...], "snare": [...], "hihat": [...]}
  double volume = 1;
  double clickVolume = 0;
  double bareClickVolume = 1;
  // Indexed by rhythm::DrumSlot.
  std::array<std::string, rhythm::kDrumSlotCount> samplePaths;
};

struct BeatEvent {
  std::int64_t beatIndex = 0;
  int beatInBar = 0;
  bool isDownbeat = false;
  bool isSubdivision = false;
  double bpm = 120;
  int trainerBars = 0;
  bool isCountIn = false;
  Json toJson() const;
};

struct ScheduledBeat {
  BeatEvent event;
  double beatTimeAudio = 0;
  double leadSec = 0;
};

// The two timers of the scheduler. The real one runs on Qt timers; tests drive a fake one.
class SchedulerTimers {
 public:
  virtual ~SchedulerTimers() = default;
  virtual void startTicks(int periodMs, std::function<void()> tick) = 0;
  virtual void stopTicks() = 0;
  virtual void armOnce(double delayMs, std::function<void()> fire) = 0;  // replaces an armed one
  virtual void cancelOnce() = 0;
};
std::unique_ptr<SchedulerTimers> makeQtSchedulerTimers();

enum class StartClock { audio, host };

// The trainer's step bell: 1.6 s of eight decaying partials over 660 Hz, the last 0.25 s faded out.
std::shared_ptr<audiograph::AudioBuffer> makeBellBuffer(double sampleRate);

class BeatScheduler {
 public:
  struct Wiring {
    std::function<std::shared_ptr<audiograph::Context>()> context;  // created and resumed on first use
    std::function<std::shared_ptr<audiograph::AudioNode>()> output;  // the master bus input
    std::function<void(const BeatEvent&)> heard;             // emits "onBeat"
    SyncProbe* probe = nullptr;
    std::function<void(const std::string&)> log;  // a beat that could not sound, a late tick
  };
  // What a loaded machine did to the run: counted since the scheduler was made.
  struct Lateness {
    std::uint64_t skippedBeats = 0;  // placed too late to sound on the grid: no sound at all
    std::uint64_t lateTicks = 0;     // ticks that came more than 90 ms after the one before
    double worstTickGapMs = 0;
  };
  BeatScheduler(Wiring wiring, std::shared_ptr<SampleCache> samples, std::unique_ptr<SchedulerTimers> timers,
                const Clock& clock);
  ~BeatScheduler();

  void configure(const EngineConfig& config);
  void configureGroove(const EngineGrooveConfig& groove);
  void start();
  void startAligned(double delaySec, int beatInBar);
  void startAt(double time, StartClock clock, int beatInBar);
  void realignAt(double time, StartClock clock, int beatInBar);
  void stop();
  bool isRunning() const { return running_; }
  Json getSharedState() const;  // {bpm, isPlaying, seq}: the tempo of the last beat reported
  int seq() const { return seq_; }

  void clickAt(int level, double audioTime, double gain);
  // The sound clickAt plays for a level: the accent sample when loaded, else the normal sample (at
  // rate 1.1 for an accent); none until loaded.
  struct ClickSound {
    SharedBuffer buffer;
    double rate = 1;
    double onsetSec = 0;  // seconds of output before the click is heard
  };
  std::optional<ClickSound> clickSound(int level);
  SampleCache& samples() { return *samples_; }
  void clickCancel();
  void suppressClick(bool on);
  double hostNow() const { return static_cast<double>(clock_.nowMs()) / 1000; }
  std::vector<ScheduledBeat> beatScheduleInFlight() const;
  using Subscriber = std::function<void(const BeatEvent&, double audioTime, double leadSec)>;
  std::function<void()> subscribeBeatSchedule(Subscriber subscriber);
  // The beat whose callbacks are running (0 otherwise): voices started from them line up with it.
  double currentBeatTime() const { return currentBeatTime_; }

  // Page signals that widen the look-ahead.
  void noteResize();
  void setPageHidden(bool hidden);

  // The timers' entry points (public so that a fake timer can call them too).
  void tick();
  void reportHeard();

  std::size_t liveVoices() const { return voices_.size(); }
  const Lateness& lateness() const { return lateness_; }

 private:
  struct Voice {
    std::shared_ptr<audiograph::ScheduledSourceNode> node;
    double startSec;
    std::uint64_t placement = 0;  // the placement that made it; 0 for external clicks
  };
  struct Lanes {
    std::vector<double> kick, snare, hihat;
  };
  struct LastBarCountIn {
    std::vector<int> words;
    double factor = 1;
    int remaining = 0;
    int next = 0;  // beat of the bar to speak next
  };
  // What placing a beat moves on; each placement keeps the state before it to go back to.
  struct GridState {
    rhythm::TempoTrainer trainer;
    std::int64_t nextIndex = 0;
    double nextTime = 0;
    // The grid of the current segment: beat anchorIndex at anchorTime, then whole durations.
    double anchorTime = 0;
    std::int64_t anchorIndex = 0;
    double anchorDuration = -1;
    std::int64_t lastBarToTrainer = -1;
    bool bellDue = false;
    bool extraBarDue = false;
    LastBarCountIn lastBar;
  };
  // The sounds of one beat (or of a count-in bar) placed ahead, and its beats to report.
  struct Placement {
    std::uint64_t id = 0;
    GridState before;
    std::vector<std::pair<double, BeatEvent>> beats;
    std::vector<double> probeClicks;  // handed to the probe once the placement is reported
    double firstSoundSec = 0;         // the earliest start of its voices
    std::optional<bool> startCountInForced;  // a start's count-in bar, and whether it was forced
  };

  const EngineConfig& cfg() const { return *cfg_; }
  int beatsPerBar() const;
  int denominator() const;
  double beatDuration() const;
  double clickLevel() const;
  double bareClickLevel() const;
  int accentLevel(int beatInBar, bool downbeat) const;
  bool stepCountsIn() const;
  bool countInSoundsLoaded();
  void awaitStartSounds();
  double firstBeatOnsetSec();  // how far into their samples the first beat's sounds are heard
  void startRun(double firstSec, int beatInBar, bool withCountIn);
  void beginPlacement();
  void placeStartCountIn(double at, bool forced);
  void endPlacement();
  void reportPlaced(double horizon);
  bool revokeUnreported();  // true when something was taken back
  void placeAhead(double t, double soundHorizon);
  void placePendingCountIn();
  void placeAgain();
  void dropPlacements();
  void noteSkippedBeat(double at, double now);
  void noteCaughtUp(std::int64_t beats, double lateSec);
  void resetPending();
  void dropUnstarted(std::vector<Voice>& voices);
  void handleBeat(double now);
  void advance(double d);
  void setNextTime(double t);
  double scheduleCountInBar(double at, double d, bool forced);
  std::vector<int> countPattern() const;
  double compressionFactor(const std::vector<int>& words, double d, bool withAnd);
  void speakWord(const std::string& path, double knownOnsetMs, double factor, double at, double gainScale);
  void armLastBarCountIn(double d);
  void speakLastBarBeat(double at, double d);
  void queueBeat(double at, const BeatEvent& e);
  void clickVoice(int level, double gain, double at);
  void playBell(double at, int level, double gain);
  void playGrooveSteps(double at, double d);
  const Lanes& lanes();
  void playBuffer(std::vector<Voice>& set, const SharedBuffer& b, double at, double rate, double gain);
  double voiceGain(const std::string& wordPath);
  SharedBuffer compressedWord(const std::string& path, double factor);
  void armHeardTimer();
  double now() const;
  double outputLatency() const;
  void pruneVoices();

  Wiring wiring_;
  std::shared_ptr<SampleCache> samples_;
  std::unique_ptr<SchedulerTimers> timers_;
  const Clock& clock_;

  std::optional<EngineConfig> cfg_;
  std::optional<EngineGrooveConfig> groove_;
  bool running_ = false;
  int seq_ = 0;
  GridState grid_;
  std::deque<std::pair<double, BeatEvent>> unheard_;
  std::optional<double> prevTickMs_;
  double lastTickGapMs_ = 0;
  std::uint64_t runLateTicks_ = 0, runSkippedFrom_ = 0;  // this run's, for the line at its stop
  double runWorstGapMs_ = 0;
  double wideUntilMs_ = -1;
  bool hidden_ = false;
  std::map<int, Subscriber> subscribers_;
  int nextSubscriber_ = 0;
  std::vector<Voice> voices_, external_;
  bool suppressed_ = false;
  double currentBeatTime_ = 0;
  std::string patternText_;
  std::optional<Lanes> lanes_;
  std::map<std::pair<long, std::string>, SharedBuffer> compressed_;
  SharedBuffer bell_;
  std::vector<rhythm::DrumHit> hits_;  // reused for every step
  Lateness lateness_;
  std::deque<Placement> placed_;  // placed ahead, not yet reported; in time order
  std::optional<Placement> placing_;
  std::uint64_t nextPlacement_ = 1;
  std::uint64_t samplesLanded_ = 0;
  std::uint64_t placementsEpoch_ = 0;  // raised whenever the placements are thrown away
  std::optional<std::pair<double, bool>> pendingCountIn_;  // a start's bar taken back: time, forced
};

}  // namespace tq::audio
