#pragma once
// The score player: a score's MIDI (from the notation layer) played live through the GM
// synthesiser on the engine's graph, under the program's master volume, with speed, seeking,
// a looped range, mute, solo and volume per track, instrument changes per track, and a master
// volume of its own with fades. The same sequence renders offline (score_render.h).
//
// Control thread only. The synthesiser runs on the audio thread as a processor node; every change
// reaches it as a graph command, and what it frees (a replaced sequence or preset set) is freed
// back here with the command. Loading builds the MIDI and converts the presets' samples on the
// calling thread (tens of milliseconds for a long score).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/sf2_bank.h"
#include "audiograph/context.h"
#include "base/result.h"
#include "notation/midi.h"
#include "notation/score.h"
#include "notation/timeline.h"
#include "scoreplayer/score_processor.h"

namespace tq::scoreplayer {

// The complete General MIDI bank the build cuts for the score player (beside the program).
inline constexpr const char* kScoreBankName = "TimGM6mb-GM.sf2";

struct TrackMix {
  bool mute = false;
  bool solo = false;
  double gain = 1;  // linear multiplier
};

// A score ready to play: its timeline, its MIDI and the sequence and presets made from them.
struct ScoreProgram {
  std::shared_ptr<const notation::Score> score;
  std::shared_ptr<const notation::Timeline> timeline;
  std::shared_ptr<const PlaySequence> sequence;
  std::shared_ptr<const GmPresetSet> presets;
  notation::DeadNoteChannels deadNoteChannels;
  bool complete = true;  // false when the MIDI left notes out (kMaxMidiNotes)
};
// Builds everything a score plays from; the bank's presets are converted here.
ScoreProgram prepareScore(std::shared_ptr<const notation::Score> score, audio::Sf2Bank& bank);
// The score with track `track` playing General MIDI program `program`: the track's own program
// and every instrument change of its beats.
notation::Score withProgram(const notation::Score& score, int track, int program);

class ScorePlayer {
 public:
  struct Wiring {
    std::function<std::shared_ptr<audiograph::Context>()> context;   // made on first use
    std::function<std::shared_ptr<audiograph::AudioNode>()> output;  // the master bus input
  };
  explicit ScorePlayer(Wiring wiring);
  ~ScorePlayer();
  ScorePlayer(const ScorePlayer&) = delete;
  ScorePlayer& operator=(const ScorePlayer&) = delete;

  // A new score (stops what played, keeps speed and master volume; mixes start from the file's
  // mute and solo flags at full volume).
  void load(ScoreProgram program);
  // The same score with another MIDI (an instrument changed): position, playing state and mixes kept.
  void replaceProgram(ScoreProgram program);
  void unload();
  bool loaded() const { return program_.sequence != nullptr; }
  const ScoreProgram& program() const { return program_; }

  void play();
  // Starts at an audio time of the context (seconds), so the score lands on a beat placed there.
  void playAt(double audioTime);
  void pause();
  void stop();  // pause and back to the start
  void seekTick(double playedTick);
  void setSpeed(double speed);
  double speed() const { return speed_; }
  void setLoop(std::optional<std::pair<double, double>> playedTicks);
  const std::optional<std::pair<double, double>>& loop() const { return loop_; }

  void setTrackMute(int track, bool on);
  void setTrackSolo(int track, bool on);
  void setTrackGain(int track, double gain);
  TrackMix trackMix(int track) const;
  const std::vector<TrackMix>& mixes() const { return mixes_; }

  // The player's own master volume: set at once, or faded linearly over `ms`.
  void setMasterVolume(double v);
  void fadeMasterVolume(double to, double ms);
  double masterVolume() const;  // where it stands now, mid-fade too

  // What the audio thread reports: playing, and the played tick being heard now (the rendered
  // position less the output's latency).
  bool isPlaying() const;
  double renderedTick() const;
  double heardTick() const;
  // Where a start plays from: a seek the audio thread has not rendered yet, else the rendered tick.
  double startTick() const;
  std::uint64_t endings() const;  // how often playback ran to the end

 private:
  void ensureNode();
  void sendTrack(int track);
  template <class F>
  void toAudio(F&& f);
  Wiring w_;
  ScoreProgram program_;
  std::shared_ptr<audiograph::Context> ctx_;
  std::shared_ptr<ScoreProcessor> processor_;
  std::shared_ptr<audiograph::ProcessorNode> node_;
  std::shared_ptr<audiograph::GainNode> master_;
  std::vector<TrackMix> mixes_;
  double speed_ = 1;
  std::optional<std::pair<double, double>> loop_;
  std::optional<std::pair<double, audiograph::FrameCount>> seekedTo_;  // tick, published frame then
  bool playing_ = false;  // as asked; the audio thread's own state is isPlaying()
  double volume_ = 1;
  struct Fade {
    double from = 1, to = 1, startSec = 0, endSec = 0;
  };
  std::optional<Fade> fade_;
};

}  // namespace tq::scoreplayer
