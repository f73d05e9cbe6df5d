#pragma once
// A General MIDI synthesiser on our SoundFont reader, for the score player. The control thread
// resolves every preset a piece selects into a GmPresetSet (zones with their samples converted,
// missing presets falling back to the nearest the bank has); the audio thread then plays notes from
// it with no allocation, lock or disk access: a fixed pool of voices, each one zone of the bank
// (sample with its loop, pitch, volume envelope, low-pass filter with its envelope, pan), and per
// channel the controllers General MIDI asks for: volume (7), pan (10), expression (11), bank select
// (0, 32), all sound off (120), program change, and pitch bend over the range registered parameter 0
// sets (2 semitones until a channel sets it). A channel belongs to one track, whose mute, solo
// and volume reach every channel of it. Drum notes (bank 128) play their sample through.
//
// GmSynth is audio-thread state; everything but the constructor runs on the audio thread (or on the
// one thread that renders offline).

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "audio/sf2_bank.h"
#include "audiograph/audio_buffer.h"
#include "scoreplayer/sequence.h"

namespace tq::scoreplayer {

inline constexpr int kGmVoices = 128;
inline constexpr int kGmMaxTracks = 256;
inline constexpr int kGmMaxChannels = 4 * kGmMaxTracks;  // primary, secondary, dead notes, ticks
inline constexpr int kGmDrumBank = 128;
// Headroom for a band of tracks: one mezzo-forte note of a typical preset peaks near -12 dBFS.
inline constexpr double kGmLevel = 0.5;
// The share of a zone's written attenuation that sounds: the General MIDI bank we ship was voiced
// for players that apply 40 % of it, as EMU's cards and FluidSynth do.
inline constexpr double kGmAttenuationShare = 0.4;

struct GmZone {
  audio::Sf2Zone zone;
  std::shared_ptr<const audiograph::AudioBuffer> sample;
};

struct GmPreset {
  int bank = 0, program = 0;  // as the bank holds it
  std::vector<GmZone> zones;
};

class GmPresetSet {
 public:
  // Presets the set answers for; the rest answer the fallback of their bank.
  const GmPreset* find(int bank, int program) const;
  std::vector<GmPreset> presets;
  std::array<std::int16_t, 129 * 128> index{};  // (bank, program) -> presets index + 1, 0 none
};

// The presets asked for, each as the bank holds it or else: the same program in bank 0, the first
// program of its family (of eight) in bank 0, the piano; a drum kit falls back to kit 0. Control
// thread or a worker (converting samples allocates). Fails when the bank has neither a piano nor
// any preset asked for.
std::shared_ptr<const GmPresetSet> buildPresetSet(audio::Sf2Bank& bank, const std::set<std::pair<int, int>>& wanted);

class GmSynth {
 public:
  explicit GmSynth(double sampleRate);

  // The presets in use; swap a new set in (the old one leaves with what it was swapped with, so
  // it is freed where that goes).
  std::shared_ptr<const GmPresetSet>& presetsSlot() { return presets_; }

  // Audio thread.
  void setChannels(const std::vector<SeqChannel>& channels);  // copied; resets their controllers
  void noteOn(int channel, int key, int velocity);
  void noteOff(int channel, int key);
  void control(int channel, int controller, int value);
  void program(int channel, int program);
  void pitchBend(int channel, int value);  // 0..16383, 8192 at rest
  void resetControllers();  // every channel to the General MIDI defaults
  void releaseAll();        // every sounding note released
  void silenceAll();        // every voice faded out within a few milliseconds
  void setTrack(int track, bool mute, bool solo, double gain);
  // Mixes `frames` frames into the two channels (adding to what is there).
  void render(float* left, float* right, int frames);
  int activeVoices() const;
  bool trackAudible(int track) const;

 private:
  struct Channel {
    int track = 0, midiChannel = 0;
    int coarse = 0, fine = 0, program = 0;
    int volume = 100, pan = 64, expression = 127;
    const GmPreset* preset = nullptr;
    float gain = 0;  // volume and expression as General MIDI's curve gives them
    float panPos = 0;  // -1 left .. 1 right
    int rpnCoarse = 127, rpnFine = 127;  // the registered parameter data entry changes; 127 none
    double bendRange = 2;                // semitones at full bend
    int bend = 8192;
    double bendRatio = 1;  // what the bend does to every voice's playback rate
  };
  struct Voice {
    bool active = false;
    bool released = false;
    bool drum = false;
    int channel = 0, key = 0;
    std::uint64_t serial = 0;
    const float* data = nullptr;
    std::int64_t frames = 0;
    double pos = 0, inc = 1;
    bool loop = false;
    double loopStart = 0, loopEnd = 0;
    // volume envelope
    enum class Stage : std::uint8_t { attack, hold, decay, sustain, release, fade } stage = Stage::attack;
    double env = 0;
    std::int64_t stageLeft = 0;
    double attackStep = 0, decayMul = 1, sustain = 1, releaseMul = 1, fadeStep = 0;
    double holdSec = 0, decaySec = 0, releaseSec = 0;
    float velGain = 1;
    float zonePan = 0;
    float gainL = 0, gainR = 0;  // applied at the end of the last block
    // filter
    bool filtered = false;
    audio::Sf2FilterSettings filter;
    double ageSec = 0;
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  };
  void refreshChannel(Channel& c);
  static void refreshBend(Channel& c);
  void startZone(Channel& c, int channel, const GmZone& z, int key, int velocity);
  Voice& freeVoice();
  void enterStage(Voice& v, Voice::Stage stage);
  void release(Voice& v);
  void updateFilter(Voice& v);
  void renderVoice(Voice& v, float* left, float* right, int frames);
  double sampleRate_;
  std::shared_ptr<const GmPresetSet> presets_;
  std::array<Channel, kGmMaxChannels> state_{};
  int channelCount_ = 0;
  std::array<Voice, kGmVoices> voices_{};
  std::array<float, kGmMaxTracks> trackGain_{};
  std::array<bool, kGmMaxTracks> mute_{}, solo_{};
  bool anySolo_ = false;
  std::uint64_t serial_ = 0;
};

}  // namespace tq::scoreplayer
