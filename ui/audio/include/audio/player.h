#pragma once
// The multi-track player: a take (track 0), a backing (track 1) or a stem set (tracks 100 + i on a
// stem bus that stands for track 1; stems of one sample rate stretch as one mix, where a stem
// silenced or brought back is heard a few milliseconds after the call and other gains the
// stretcher's delay, 20-30 ms, after their change) under one transport on the audio clock: play, play at an audio
// time, pause, stop, seek, a loop range, speed 0.1..2.5 and transposition that do not move each
// other. Each track plays through a stretch node (Rubber Band); when none can be made it plays its
// buffer plainly, where speed changes pitch and transposition does nothing. The transport reports
// its position every frame tick (16 ms) while playing and once at pause and stop.
//
// Control thread only. Decoding runs on worker threads; loads answer through pump().

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/context.h"
#include "base/js_json.h"
#include "audio/beat_scheduler.h"
#include "audio/control_inbox.h"
#include "audio/stretch_node.h"

namespace tq::audio {

struct TransportStatus {
  double positionSec = 0;
  double durationSec = 0;
  bool isPlaying = false;
  bool loopEnabled = false;
  Json toJson() const;
  bool sameAs(const TransportStatus& o) const {
    return positionSec == o.positionSec && durationSec == o.durationSec && isPlaying == o.isPlaying;
  }
};

inline constexpr double kPlayerStartLeadSec = 0.06;
inline constexpr double kPlayerEndGraceSec = 0.08;
// The output's queue while the player plays (212 ms heard), once the sound server has been late on
// the output: waits of 200 ms between its asks, seen under load, lose nothing. Until then the queue
// stays short, so the metronome and the piano keep their latency beside a backing. Starts keep
// their short lead; the queue grows after.
inline constexpr double kPlayerQueueFloorSec = 0.21;
inline constexpr double kPlayerGainTauSec = 0.01;
// A start, a seek, a pause and a stop fade the sound in or out over this, and a file that replaces
// a playing track (stems for their backing) crosses over in it at the playing position.
inline constexpr double kPlayerRampSec = 0.005;
inline constexpr double kTakeBusGainCap = 7.943282347242816;  // +18 dB
inline constexpr int kTransportTickMs = 16;
inline constexpr int kFirstStemTrack = 100;
inline constexpr int kStemMixTrack = kFirstStemTrack - 1;  // the stretcher of a mixed stem set
// Up to this many stretched tracks (each stem counted) all use R3; beyond, a mixed stem set and
// the tracks beside it use R3's short window, and stems that stretch apart keep one track on R3's
// short window and the others on R2: R3 costs about two and a half times R3's short window, which
// costs about what R2 does and keeps R3's steady pitch and sharp onsets (bench/audio:
// bench_player_stretch, bench_stretch_quality). A track on R3 keeps it when the set grows while
// playing (a new node would break its sound), and takes the mix's engine when paused.
inline constexpr int kR3StretchTracks = 2;

class Player {
 public:
  using Buffer = std::shared_ptr<const audiograph::AudioBuffer>;
  // Makes a stretch node for a track's buffer, or for the mix of a stem set's buffers, on the
  // engine the player chose, or null: a track then plays plainly, a mix's stems stretch apart.
  using StretchFactory = std::function<std::shared_ptr<StretchNode>(
      const std::shared_ptr<audiograph::Context>&, const std::vector<Buffer>& buffers, StretchEngine engine)>;
  struct Wiring {
    std::function<std::shared_ptr<audiograph::Context>()> context;
    std::function<std::shared_ptr<audiograph::AudioNode>()> output;  // the master bus input
    std::function<Buffer(const std::string& path)> decode;           // blocking; runs on a worker
    std::function<void(const TransportStatus&)> transport;           // "onTransport"
    std::function<void(const std::string& key, const std::string& message)> warnOnce;
    std::function<void(const std::string& line)> log;
    std::function<void()> wake;  // the pump has work
    StretchFactory stretch;      // empty: StretchNode::create
    std::function<void(bool force)> syncVideos;  // attached videos follow the transport
    // What the output still holds of the rendered audio, in seconds; empty: nothing (offline).
    std::function<double()> heardLag;
  };
  using Done = std::function<void(double durationSec)>;

  Player(Wiring wiring, std::unique_ptr<SchedulerTimers> timers);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;


  // While playing, what loads joins the run at the playing position a lead ahead, crossing over
  // from what the track (or, for stems, track 1) played.
  void loadPlayerTrack(int id, const std::string& path, Done done);
  void clearPlayerTrack(int id);
  void loadPlayerStems(const std::vector<std::string>& paths, Done done);
  void clearPlayerStems();
  void setStemGain(int index, double gain);
  void setTrackOffset(int id, double sec);
  bool setTrackOffsetChecked(int id, double sec);
  void setTrackVolume(int id, double volume);
  void setTrackGain(int id, double gain);

  void playTransport();
  void playTransportAt(double positionSec, double audioTime);
  // How far past the audio clock a timed start must lie to begin where it is asked.
  double startLeadSec() { return leadSec(); }
  void pauseTransport();
  void stopTransport();
  void seekTransport(double sec);
  // While playing: the transport is at `sec` at `audioTime`. A time sooner than a start's lead
  // starts the new run a lead from now, that much further on.
  void seekTransportAt(double sec, double audioTime);
  void setPlayerRate(double rate);
  void setPitchSemitones(double semitones);
  void setPitchCents(double cents);
  void setLoop(double startSec, double endSec, bool enabled);
  void setLoopEnabled(bool enabled);
  // While playing: the sound stops where the position reaches `positionSec`, and the transport
  // pauses there once that is heard. 0 for none; a start, a pause or a stop clears it.
  void setPauseAt(double positionSec);

  TransportStatus status() const;
  double position() const;          // what is heard now
  double renderedPosition() const;  // what the output has been given; ahead of the heard by its lag
  double duration() const;
  bool isPlaying() const { return playing_; }
  double rate() const { return rate_; }
  double transposition() const { return semitones_ + cents_ / 100; }
  double runStart() const { return runStart_; }     // audio time the current run's sources start
  double runPosition() const { return runPos_; }    // transport time at the run start
  double stretchQueueSec() const;                   // the largest stretch latency of the tracks
  bool stretchCompensated() const;
  bool stretchAvailable() const { return !stretchDisabled_; }
  bool hasTrack(int id) const { return tracks_.count(id) > 0; }
  bool trackStretches(int id) const;
  std::optional<StretchEngine> trackEngine(int id) const;
  double trackVolume(int id) const;
  double trackOffset(int id) const;
  double stemBusGain() const { return busGain_; }
  std::vector<int> stemTracks() const { return stems_; }

  void pump();  // control thread: finished loads
  void tick();  // one frame tick (the timer calls it; tests may too)

 private:
  struct Track {
    Buffer buffer;
    std::shared_ptr<audiograph::BufferSourceNode> source;
    std::shared_ptr<StretchNode> stretch;
    std::shared_ptr<audiograph::GainNode> gain;
    double volume = 1;
    double offset = 0;
    std::shared_ptr<audiograph::AudioNode> destination;
    double stretchQueueSec = 0;
    bool stretchCompensated = true;
    int mixSource = -1;  // a stem heard through the set's mix: its source in kStemMixTrack's node
  };
  Track& track(int id) { return tracks_[id]; }
  // `planned`: how many tracks will stretch once this load is in, this one included.
  void install(int id, Buffer buffer, std::shared_ptr<audiograph::AudioNode> destination, int planned);
  // The stem set's one stretcher over the stems' buffers; false when they cannot share one.
  bool installStemMix(int planned);
  std::shared_ptr<StretchNode> makeStretch(int id, const std::vector<Buffer>& buffers, StretchEngine engine);
  StretchEngine engineFor(int planned, bool mix) const;
  void applyStemMixGains();
  void leaveStemMix(Track& t);  // a stem loaded or cleared on its own is no longer heard in the mix
  const Track* stretchOf(int id) const;
  int stretchingExcept(const std::function<bool(int)>& leaving) const;
  void dropStretch(Track& t);
  void forget(int id);
  // With retireAt: the set crosses over from that audio time (see retire).
  void clearStemSet(double retireAt = 0);
  void scheduleRun(double position, double startTime);
  void scheduleTrack(int id, Track& t, double position, double startTime);
  // The tracks of `ids` (ids that are gone are skipped) join the playing run at audio time `at`,
  // fading in there.
  void joinRun(const std::vector<int>& ids, double at);
  void stopAllSources();
  // Every source fades out from the next frame and stops where the fade ends.
  void fadeAllSources();
  // The track's sound fades out from audio time `at` and stops where the fade ends; its nodes go
  // once that is rendered. The track keeps its buffer and settings.
  void retire(Track& t, double at);
  void dropRetired();
  // Where the tracks play into: the transport's fade, before the output.
  std::shared_ptr<audiograph::AudioNode> sink();
  // The transport's fade: in over a ramp from `at`, or down to nothing at `at` and in again after.
  void fadeInAt(double at, bool dipBefore);
  // At an audio time: a plain source stops then; a stretch node is left to its next start.
  void stopSource(Track& t, double at = 0);
  std::pair<double, double> loopPoints(const Track& t) const;
  bool loopValid() const { return loopEnabled_ && loopEnd_ > loopStart_; }
  double now() const;
  void startTick();
  void stopTick();
  void report(const TransportStatus& s);
  void syncVideos(bool force) {
    if (w_.syncVideos) w_.syncVideos(force);
  }
  // While playing, changes of speed, pitch and loop reach every stretched track on one frame, a
  // start lead ahead, where their workers have not rendered yet.
  double changeAt();
  // The lead of starts and changes: kPlayerStartLeadSec, or more while the output keeps a deep
  // queue, with every stretch worker's look-ahead set 20 ms under it.
  double leadSec();
  void keepDeepQueue(bool on);
  void restretch();
  void restretchAt(double at);
  // What the output has reached at audio time t: held until a start's or seek's first frame, which
  // is a lead after the call. Not folded into the loop.
  double positionAt(double t) const;
  // The position's course from a start, seek, change of speed or loop, or a loop's turn on: posBase
  // at audio time clockBase, at rate after it and rateBefore before it, folded into its loop.
  struct Course {
    double posBase = 0, clockBase = 0, rateBefore = 0, rate = 1, loopStart = 0, loopEnd = 0;
    double until = 0;  // the audio time the next course took over
  };
  Course course() const;
  static double along(const Course& c, double t);
  static double folded(double p, double loopStart, double loopEnd);  // p at or past loopEnd, back into the loop
  // A new course from clockBase on; the one before stays while the output still plays it.
  void rebase(double posBase, double clockBase, double rateBefore, Course before);
  double heardLag() const;
  void pauseAt(double position);
  void applyLoop(const Course& before);
  void rampGain(audiograph::GainNode& g, double target, bool pinZero);

  Wiring w_;
  std::unique_ptr<SchedulerTimers> timers_;
  std::map<int, Track> tracks_;
  std::vector<int> stems_;
  std::shared_ptr<audiograph::GainNode> bus_;
  std::shared_ptr<audiograph::GainNode> fade_;
  std::weak_ptr<audiograph::Context> fadeContext_;
  struct Retired {
    double until = 0;  // audio time after which nothing of them sounds
    std::vector<std::shared_ptr<audiograph::AudioNode>> nodes;
  };
  std::vector<Retired> retired_;
  double busGain_ = 1;
  bool playing_ = false, scheduled_ = false, ticking_ = false;
  // The position is posBase_ at audio time clockBase_ and moves at rate_ after it, at rateBefore_
  // before it (0 after a start or seek, the old speed while a change of speed is a lead away).
  double posBase_ = 0, clockBase_ = 0, rateBefore_ = 0;
  std::vector<Course> heardCourses_;  // earlier courses the output still plays, oldest first
  double lastHeard_ = 0;              // the position last reported: a loop's turn heard goes back
  double pauseAt_ = 0;
  double rate_ = 1, semitones_ = 0, cents_ = 0;
  double loopStart_ = 0, loopEnd_ = 0;
  bool loopEnabled_ = false;
  double runStart_ = 0, runPos_ = 0;
  bool stretchDisabled_ = false;
  ControlInbox inbox_;  // last: its jobs are waited for before the rest goes
};

}  // namespace tq::audio
