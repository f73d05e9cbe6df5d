#pragma once
// The band's mixer: a strip per instrument (volume, pan, instrument, mute, solo) and the recording bus,
// kept under "tq_arrangerMixer.v2" (solos never), and turned into the gains the band's voices receive:
// the solo/mute gate, the fader, the style's mix, the takes list's base gate and the tour's fade, times
// each preset's level trim. Also each chart's arranger choices under "tq_ireal_arranger". Interface
// thread; saving is debounced by the caller's timer.

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "band/patterns.h"

namespace tq::webview {
class KeyValueStore;
}

namespace tq::band {

inline constexpr int MIXER_MIN = 0, MIXER_MAX = 150, MIXER_UNITY = 100;
inline constexpr int MIXER_PAN_MIN = -100, MIXER_PAN_MAX = 100, MIXER_PAN_CENTER = 0;
inline constexpr const char* MIXER_KEY = "tq_arrangerMixer.v2";
inline constexpr const char* MIXER_OLD_KEY = "tq_arrangerMixer";
inline constexpr const char* PREFS_KEY = "tq_ireal_arranger";
inline constexpr std::array<Instrument, 3> MIXER_CHANNELS = {Instrument::piano, Instrument::bass, Instrument::drums};

struct Preset {
  int bank = 0;
  int program = 0;
  bool operator==(const Preset&) const = default;
};
QString presetKey(const Preset& preset);  // "bank:program"
struct InstrumentChoice {
  Preset preset;
  const char* label;
};
const std::vector<InstrumentChoice>& ARRANGER_INSTRUMENTS(Instrument track);
double arrangerPresetTrim(Instrument track, const Preset& preset);

// The band's three SoundFont voices in the audio engine.
class BandVoices {
 public:
  virtual ~BandVoices() = default;
  virtual void setGain(Instrument track, double gain) = 0;
  virtual void setPan(Instrument track, double pan) = 0;
  virtual bool setProgram(Instrument track, const Preset& preset) = 0;
};

// Between the mixer and the voices: remembers each track's gain and preset and sends the gain times
// the preset's trim; a preset the voices refuse leaves the previous one and its trim.
class VoiceLayer {
 public:
  explicit VoiceLayer(BandVoices* voices) : voices_(voices) {}
  void setGain(Instrument track, double gain);
  void setPan(Instrument track, double pan);
  bool setProgram(Instrument track, const Preset& preset);
  const Preset& preset(Instrument track) const;

 private:
  BandVoices* voices_;
  std::array<double, 3> gains_ = {1, 1, 1};
  std::array<Preset, 3> presets_ = {Preset{128, 0}, Preset{0, 33}, Preset{0, 0}};  // drums, bass, piano
};

struct Strip {
  int volume = MIXER_UNITY;
  int pan = MIXER_PAN_CENTER;
  Preset instrument;
  bool muted = false;
  bool solo = false;
};
struct RecBus {
  int volume = MIXER_UNITY;
  bool muted = false;
  bool solo = false;
};
enum class RecBusWarning { none, zero, muted, soloElsewhere };

class ArrangerMixer {
 public:
  struct Wiring {
    VoiceLayer* voices = nullptr;
    webview::KeyValueStore* storage = nullptr;
    std::function<void(double gain)> setTakeBusGain;
    std::function<void(std::function<void()> save)> debounceSave;  // 250 ms after the last change
    bool recHeadroom = false;                                        // the engine lets takes go to 300 %
  };
  explicit ArrangerMixer(Wiring wiring);

  void hydrate();
  void setVolume(Instrument track, double value);
  void setPan(Instrument track, double value);
  void setInstrument(Instrument track, const Preset& preset);
  void toggleMute(Instrument track);
  void toggleSolo(Instrument track);
  void setRecVolume(double value);
  void toggleRecMute();
  void toggleRecSolo();
  void restoreRecVolume();
  void clearSolo();
  void reset();
  void applyMixerToEngine(const std::optional<QString>& style = std::nullopt);
  void setArrangerBaseGate(double gain);
  void setTourFade(double level);  // 0 to 1, sent at once

  const Strip& strip(Instrument track) const { return strips_[index(track)]; }
  const RecBus& rec() const { return rec_; }
  int recMax() const { return w_.recHeadroom ? 300 : 100; }
  bool anySolo() const;
  RecBusWarning recBusWarning() const;
  double effectiveGain(Instrument track) const;
  double recGain() const;

  struct TrackMix {
    double gain = 1;  // with the preset's trim
    double pan = 0;
    Preset instrument;
  };
  struct Snapshot {
    std::array<TrackMix, 3> tracks;  // piano, bass, drums
    double recGain = 1;
  };
  Snapshot arrangerMixSnapshot() const;

 private:
  static size_t index(Instrument track);
  double gate(bool muted, bool solo) const;
  void sendAll();
  void save();
  Wiring w_;
  std::array<Strip, 3> strips_;  // piano, bass, drums
  RecBus rec_;
  std::optional<QString> style_;
  double baseGate_ = 1;
  double tourFade_ = 1;
  int lastRecVolume_ = MIXER_UNITY;
};

// The tour's fade: the level `p` of the way from `from` to `to` (quadratic ease-out).
double tourFadeLevel(double from, double to, double elapsedMs, double ms);

enum class FeelChoice { automatic, swing, straight };
struct ChartArrangerPrefs {
  std::optional<QString> style = QStringLiteral("pop");  // nothing: piano only
  FeelChoice feel = FeelChoice::automatic;
  bool constantEighths = false;
  bool extensions = false;
  bool stored = false;
};
ChartArrangerPrefs loadChartArrangerPrefs(webview::KeyValueStore& storage, const QString& chartAddress);
// The chart moves to the end; beyond 200 charts the oldest are dropped.
void saveChartArrangerPrefs(webview::KeyValueStore& storage, const QString& chartAddress, const ChartArrangerPrefs& prefs);

// The mix as the arrangement render takes it: drums, bass, piano (the mixer's strips run piano, bass,
// drums), each with its gain, pan and preset row {channel, is drums, bank, program}, appended.
void appendRenderStrips(const ArrangerMixer::Snapshot& mix, std::vector<double>& gains, std::vector<double>& pans,
                        std::vector<double>& presets);

}  // namespace tq::band
