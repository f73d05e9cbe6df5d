#pragma once
// The band of the chord charts: drums, bass and piano played from two SoundFont banks at exact
// audio times, with the bank's full zone model (velocity curve, filter and its envelope, pan, loops,
// release), a bus per instrument with gain and pan, a quick all-off, and a clock hold that keeps the
// context running between the chart's pumps. The same voice renders offline.
//
// Control thread only; banks load on a worker and land at the next pump().

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/context.h"
#include "audio/beat_scheduler.h"
#include "audio/control_inbox.h"
#include "audio/sf2_bank.h"

namespace tq::audio {

inline constexpr const char* kArrangerMelodicBank = "GeneralUser-Arranger.sf2";
inline constexpr const char* kArrangerDrumBank = "FluidR3-Arranger.sf2";
inline constexpr double kArrangerLevel = 0.85;
inline constexpr double kCymbalBoost = 2.24;
inline constexpr double kArrangerAllOffFadeSec = 0.03;
inline constexpr double kArrangerRampSec = 0.01;
inline constexpr double kArrangerMaxBusGain = 4;
inline constexpr int kArrangerClockHoldMs = 250;

enum class Instrument { drums, bass, piano };
inline constexpr std::array<const char*, 3> kInstrumentNames = {"drums", "bass", "piano"};
std::optional<Instrument> instrumentNamed(const std::string& name);

struct ArrangerPreset {
  int bank = 0;
  int program = 0;
  bool tuned = true;  // false exactly for bank 128
};
ArrangerPreset defaultPreset(Instrument i);

// The drum notes that sound louder in bank 128 (hi-hats, cymbals).
bool isCymbalNote(int note);

struct ArrangerVoice {
  std::shared_ptr<audiograph::BufferSourceNode> source;
  std::shared_ptr<audiograph::GainNode> gain;
  std::vector<std::shared_ptr<audiograph::AudioNode>> nodes;  // everything to disconnect at the end
  double startSec = 0;
  double level = 0;     // the envelope's peak
  double stopSec = -1;  // when the source is stopped, < 0 for never
};
// One zone of a note into `out`: `a4Hz` tunes a tuned preset (an untuned one follows 440 Hz); a
// duration sustains a tuned note, looping where the zone loops, and releases it. Nothing when the
// zone's sample cannot be had.
std::optional<ArrangerVoice> playArrangerZone(audiograph::Context& ctx, const std::shared_ptr<audiograph::AudioNode>& out,
                                              Sf2Bank& bank, const Sf2ZonePtr& zone, Instrument instrument,
                                              const ArrangerPreset& preset, int note, int velocity, double startSec,
                                              double durSec, double a4Hz);

class Arranger {
 public:
  struct Wiring {
    std::function<std::shared_ptr<audiograph::Context>()> context;   // made on first use
    std::function<std::shared_ptr<audiograph::AudioNode>()> output;  // the master bus input
    std::function<Result<std::shared_ptr<Sf2Bank>>(const std::string& url)> loadBank;  // blocking
    std::function<std::string(const std::string& name)> bankUrl;                      // of an asset
    std::function<double()> pianoTuning;                   // A4 of the piano voice
    std::function<void(double at, bool late)> probe;        // the timing probe's band list
    std::function<void(const std::string& key, const std::string& message)> warnOnce;
    std::function<void()> wake;
  };
  Arranger(Wiring wiring, std::unique_ptr<SchedulerTimers> timers);
  ~Arranger();

  void prepare(const std::string& url, std::function<void(bool)> done);
  bool prepared() const { return melodic_ && drums_; }
  void noteOn(const std::string& instrument, int note, double velocity, double audioTime, double durSec = 0);
  double now();
  void allOff();
  void setGain(const std::string& instrument, double gain);
  void setPan(const std::string& instrument, double pan);
  bool setProgram(const std::string& instrument, double bank, double program);
  void teardown();
  void holdClock(bool on);

  const ArrangerPreset& preset(Instrument i) const { return presets_[static_cast<std::size_t>(i)]; }
  double busGain(Instrument i) const { return gains_[static_cast<std::size_t>(i)]; }
  double busPan(Instrument i) const { return pans_[static_cast<std::size_t>(i)]; }
  std::shared_ptr<Sf2Bank> bankFor(Instrument i) const { return i == Instrument::drums ? drums_ : melodic_; }
  std::size_t activeVoices() const { return active_.size(); }
  const std::vector<ArrangerVoice>& active() const { return active_; }
  bool holdingClock() const { return holding_; }
  double tuning() const { return w_.pianoTuning ? w_.pianoTuning() : 440; }  // A4 of tuned presets

  void pump() { inbox_.drain(); }

 private:
  struct Bus {
    std::shared_ptr<audiograph::GainNode> gain;
    std::shared_ptr<audiograph::StereoPannerNode> pan;
  };
  void makeBuses();
  void finishPrepare(Result<std::pair<std::shared_ptr<Sf2Bank>, std::shared_ptr<Sf2Bank>>> banks);
  void ramp(audiograph::AudioParam& p, double target);
  Wiring w_;
  std::unique_ptr<SchedulerTimers> timers_;
  std::shared_ptr<Sf2Bank> melodic_, drums_;
  std::array<ArrangerPreset, 3> presets_;
  std::array<double, 3> gains_ = {1, 1, 1}, pans_ = {0, 0, 0};
  std::array<Bus, 3> buses_;
  std::vector<ArrangerVoice> active_;
  std::vector<std::function<void(bool)>> waiting_;  // callers of the preparation in flight
  bool holding_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ControlInbox inbox_;
};

}  // namespace tq::audio
