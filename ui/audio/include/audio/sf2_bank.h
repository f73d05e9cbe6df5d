#pragma once
// SoundFont 2 banks: the whole file held in memory, checked once when it is parsed (every chunk
// size, record count and index range the zone walk follows is validated there, so a truncated or
// hostile file is refused with a reason and nothing later reads out of range), and the zones of a
// preset built on first use and cached. A zone carries the numbers a voice needs; four zone
// functions turn it into a playback rate, a pan, a filter plan and a velocity gain.
// Compressed banks (SF3) and 24-bit sample extensions are not read.
//
// Any thread may call a bank; the zone and sample caches are guarded by one mutex. Never on the
// audio thread: building zones and sample buffers allocates.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "audiograph/audio_param.h"
#include "base/result.h"

namespace tq::audio {

// The byte views of a bank: the 16-bit samples and the nine preset-data chunks, each a whole
// number of records with the terminal record of "phdr", "inst" and "shdr" present.
struct Sf2Chunks {
  std::span<const std::uint8_t> smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  std::span<const std::uint8_t> info;  // the sub-chunks of the "INFO" list, empty without one
  std::size_t presetCount() const;      // real entries, without the terminal record
  std::size_t instrumentCount() const;
  std::size_t sampleCount() const;
};
inline constexpr std::size_t kSf2PhdrSize = 38, kSf2BagSize = 4, kSf2GenSize = 4, kSf2ModSize = 10,
                             kSf2InstSize = 22, kSf2ShdrSize = 46;

// Chunk layout and index ranges; the reason names what is wrong.
Result<Sf2Chunks> readSf2Chunks(std::span<const std::uint8_t> file);

enum class Sf2Side { mono, left, right };

// Velocity to a destination: summed depth, curve type (0 linear, 1 concave, 2 convex, 3 switch)
// and direction.
struct Sf2VelocityMod {
  double amount = 0;
  int curve = 0;
  bool negative = false;
};

struct Sf2FilterPlan {
  double fcCents = 13500, qDb = 0, envCents = 0;
  double velCents = 0;
  int velCurve = 0;
  bool velNegative = false;
  double envVelCents = 0;
  int envVelCurve = 0;
  bool envVelNegative = false;
  double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 1;
  double keyHold = 0, keyDecay = 0;
};

struct Sf2Zone {
  int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  std::int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // frames in the sample data
  double sampleRate = 44100;
  int rootKey = 60;
  double tuneCents = 0;
  double scaleTuning = 100;
  bool loop = false;
  double gain = 1;
  Sf2Side side = Sf2Side::mono;
  std::optional<double> pan;
  const Sf2Zone* partner = nullptr;  // lives as long as the bank
  double attack = 0, hold = 0, decay = 0, release = 0;
  double sustain = 1;
  double keyHold = 0, keyDecay = 0;  // timecents per key below 60 of the volume envelope's hold and decay
  std::optional<Sf2FilterPlan> filter;
  double velAttenCb = 960;
  int velAttenCurve = 1;
  bool velAttenNegative = true;
};
using Sf2ZonePtr = std::shared_ptr<const Sf2Zone>;

struct Sf2Preset {
  int bank = 0;
  int program = 0;
  std::string name;
};

struct Sf2FilterSettings {
  double q = 0, baseHz = 0, peakHz = 0, sustainHz = 0;
  double delay = 0, attack = 0, hold = 0, decay = 0;
  bool swept = false;
};

class Sf2Bank {
 public:
  static Result<std::shared_ptr<Sf2Bank>> fromBytes(std::vector<std::uint8_t> bytes);
  static Result<std::shared_ptr<Sf2Bank>> fromFile(const std::string& path);

  std::vector<Sf2Preset> presets() const;
  std::vector<Sf2ZonePtr> zones(int program, int bank = 0);
  Sf2ZonePtr pick(int program, int key, int velocity, int bank = 0);
  std::vector<Sf2ZonePtr> pickAll(int program, int key, int velocity, int bank = 0);
  // [left, right] for a stereo pair, else the picked zone alone; [] when nothing is picked.
  std::vector<Sf2ZonePtr> pickCell(int program, int key, int velocity, int bank = 0);
  // The zone's sample as one channel at its own rate, converted on first use and kept.
  std::shared_ptr<const audiograph::AudioBuffer> buffer(const Sf2ZonePtr& zone);
  const Sf2Chunks& chunks() const { return chunks_; }

  explicit Sf2Bank(std::vector<std::uint8_t> bytes, Sf2Chunks chunks);

 private:
  std::vector<Sf2ZonePtr> buildZones(int program, int bank) const;
  std::vector<Sf2ZonePtr>& cachedZones(int program, int bank);
  std::vector<std::uint8_t> bytes_;
  Sf2Chunks chunks_;
  std::mutex mutex_;
  std::unordered_map<int, std::vector<Sf2ZonePtr>> zones_;
  std::unordered_map<const Sf2Zone*, std::shared_ptr<const audiograph::AudioBuffer>> buffers_;
};

double sf2Curve(int type, double x, bool negative);
double cents2hz(double cents);
double zoneRate(const Sf2Zone& zone, int key, double a4Hz);
double zonePan(const Sf2Zone& zone);
std::optional<Sf2FilterSettings> zoneFilter(const Sf2Zone& zone, int key, int velocity);
double zoneVelGain(const Sf2Zone& zone, int velocity);

// The volume envelope of a zone for a key, in SoundFont's terms: a linear attack, a hold, then a fall
// linear in decibels, where the decay and release times are those of a whole 100 dB fall, so the
// decay reaches a sustain 20 dB down in a fifth of the decay time.
struct Sf2VolumeEnvelope {
  double attack = 0.001, hold = 0, decay = 0, release = 0;
  double sustain = 1;  // gain factor under the peak
};
Sf2VolumeEnvelope zoneVolumeEnvelope(const Sf2Zone& zone, int key);
// The envelope's gain `t` seconds after the onset while the key is held, from `floor` to `peak`.
double volumeEnvelopeAt(const Sf2VolumeEnvelope& env, double peak, double floor, double t);
// Schedules the envelope on `gain` from `startSec`: held at its sustain until `endSec`, then released
// from whatever level it reached to `floor`. Answers when the release reaches the floor (none
// without an end: the note plays on at its sustain).
std::optional<double> scheduleVolumeEnvelope(audiograph::AudioParam& gain, const Sf2VolumeEnvelope& env, double peak,
                                             double floor, double startSec, std::optional<double> endSec);

}  // namespace tq::audio
