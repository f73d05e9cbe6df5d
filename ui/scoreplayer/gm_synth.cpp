/*
 * Renders MIDI-style channel events as stereo audio from SoundFont zones. buildPresetSet gathers
 * the presets in advance, and each channel looks its preset up when its state is refreshed. noteOn
 * starts a voice for each matching zone, and render runs the active voices through envelope,
 * filter and panning and adds them to the buffers. Channel state is shared by all voices of the
 * channel, so volume, pan and bend changes reach notes that already sound.
 */
#include "scoreplayer/gm_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace tq::scoreplayer {

namespace {
constexpr double kSilentLevel = 1e-5;  // -100 dB: where decays and releases end
constexpr double kFadeSec = 0.003;     // all sound off, a stolen or retriggered voice
constexpr int kVolume = 7, kPan = 10, kExpression = 11, kBankCoarse = 0, kBankFine = 32;
constexpr int kAllSoundOff = 120, kResetControllers = 121, kAllNotesOff = 123;
constexpr int kDataEntry = 6, kDataEntryFine = 38, kRpnFine = 100, kRpnCoarse = 101;
constexpr int kBendCentre = 8192;

std::size_t presetKey(int bank, int program) {
  // Both values are clamped, so keys run from 0 to 128 * 128 + 127 = 16511 and the index table
  // needs a slot for each of them.
  return static_cast<std::size_t>(std::clamp(bank, 0, 128)) * 128 + static_cast<std::size_t>(std::clamp(program, 0, 127));
}
}  // namespace

const GmPreset* GmPresetSet::find(int bank, int program) const {
  // Entries are one-based and 0 means unresolved. The fallback is program 0 of the drum bank or of
  // bank 0. The returned pointer leads into this set and is valid only as long as the set lives.
  std::int16_t i = index[presetKey(bank, program)];
  if (i == 0) i = index[presetKey(bank >= kGmDrumBank ? kGmDrumBank : 0, 0)];
  return i > 0 ? &presets[static_cast<std::size_t>(i - 1)] : nullptr;
}

std::shared_ptr<const GmPresetSet> buildPresetSet(audio::Sf2Bank& bank, const std::set<std::pair<int, int>>& wanted) {
  auto set = std::make_shared<GmPresetSet>();
  std::map<std::pair<int, int>, std::int16_t> made;
  auto load = [&](int b, int p) -> std::int16_t {
    const auto key = std::make_pair(b, p);
    // Failed loads are remembered as 0 as well, so a preset that several fallbacks ask for is read
    // only once.
    if (auto it = made.find(key); it != made.end()) return it->second;
    GmPreset preset{b, p, {}};
    for (const auto& z : bank.zones(p, b)) {
      auto sample = bank.buffer(z);
      // Playback interpolates between neighbouring frames, so a sample needs at least two.
      if (!sample || sample->frames() < 2) continue;
      GmZone zone{*z, sample};
      zone.zone.partner = nullptr;
      preset.zones.push_back(std::move(zone));
    }
    std::int16_t index = 0;
    if (!preset.zones.empty()) {
      set->presets.push_back(std::move(preset));
      index = static_cast<std::int16_t>(set->presets.size());
    }
    return made[key] = index;
  };
  // Falls back from the exact preset to the same program in bank 0, then to the first program of
  // its family of eight, then to program 0. Program 38, for instance, tries 38, then 38 / 8 * 8 =
  // 32. Drum kits fall back only to drum kit 0 and never to a melodic preset.
  auto resolve = [&](int b, int p) -> std::int16_t {
    if (b >= kGmDrumBank) {
      if (auto i = load(kGmDrumBank, p)) return i;
      return load(kGmDrumBank, 0);
    }
    if (auto i = load(b, p)) return i;
    if (b != 0)
      if (auto i = load(0, p)) return i;
    if (auto i = load(0, p / 8 * 8)) return i;
    return load(0, 0);
  };
  std::set<std::pair<int, int>> all = wanted;
  // find falls back to these two slots, so they are resolved even when nobody asked for them.
  all.insert({0, 0});
  all.insert({kGmDrumBank, 0});
  for (auto [b, p] : all) {
    const int cb = std::clamp(b, 0, kGmDrumBank), cp = std::clamp(p, 0, 127);
    set->index[presetKey(cb, cp)] = resolve(cb, cp);
  }
  return set;
}

GmSynth::GmSynth(double sampleRate) : sampleRate_(sampleRate) { trackGain_.fill(1); }

void GmSynth::setChannels(const std::vector<SeqChannel>& channels) {
  // Channels beyond kGmMaxChannels are dropped, and events for them are ignored by the range
  // checks in the event methods.
  channelCount_ = static_cast<int>(std::min<std::size_t>(channels.size(), kGmMaxChannels));
  for (int i = 0; i < channelCount_; ++i) {
    state_[static_cast<std::size_t>(i)] = Channel{};
    state_[static_cast<std::size_t>(i)].track = std::clamp(channels[static_cast<std::size_t>(i)].track, 0, kGmMaxTracks - 1);
    state_[static_cast<std::size_t>(i)].midiChannel = channels[static_cast<std::size_t>(i)].midiChannel;
    refreshChannel(state_[static_cast<std::size_t>(i)]);
  }
}

void GmSynth::resetControllers() {
  for (int i = 0; i < channelCount_; ++i) {
    Channel& c = state_[static_cast<std::size_t>(i)];
    // Track and MIDI channel describe the routing rather than controller state, so they are
    // carried over the reset.
    const int track = c.track, midi = c.midiChannel;
    c = Channel{};
    c.track = track;
    c.midiChannel = midi;
    refreshChannel(c);
  }
}

void GmSynth::refreshChannel(Channel& c) {
  c.preset = presets_ ? presets_->find(channelBank(c.midiChannel, c.coarse, c.fine), c.program) : nullptr;
  // General MIDI's volume and expression curves: 40 log10(value / 127) dB each.
  const double v = c.volume / 127.0, e = c.expression / 127.0;
  c.gain = static_cast<float>(v * v * e * e);
  // The centre is 64, which leaves 64 steps to the left and 63 to the right. The two divisors make
  // 0 exactly -1 and 127 exactly 1.
  c.panPos = static_cast<float>(c.pan <= 64 ? (c.pan - 64) / 64.0 : (c.pan - 64) / 63.0);
}

void GmSynth::setTrack(int track, bool mute, bool solo, double gain) {
  if (track < 0 || track >= kGmMaxTracks) return;
  const auto t = static_cast<std::size_t>(track);
  mute_[t] = mute;
  solo_[t] = solo;
  trackGain_[t] = static_cast<float>(std::isfinite(gain) ? std::max(0.0, gain) : 1.0);
  anySolo_ = std::any_of(solo_.begin(), solo_.end(), [](bool s) { return s; });
}

bool GmSynth::trackAudible(int track) const {
  if (track < 0 || track >= kGmMaxTracks) return false;
  const auto t = static_cast<std::size_t>(track);
  // Mute wins over solo: a track with both set is silent. As soon as one track is soloed, those
  // without solo are silent too.
  return !mute_[t] && (!anySolo_ || solo_[t]);
}

// An idle voice is taken if there is one. Otherwise a sounding voice is handed out and the caller
// overwrites it. A held voice never replaces a released one as the candidate.
GmSynth::Voice& GmSynth::freeVoice() {
  Voice* best = nullptr;
  for (Voice& v : voices_) {
    if (!v.active) return v;
    // The quietest released voice goes first, else the oldest.
    if (!best || (v.released && (!best->released || v.env < best->env)) ||
        (v.released == best->released && !v.released && v.serial < best->serial))
      best = &v;
  }
  return *best;
}

void GmSynth::noteOn(int channel, int key, int velocity) {
  if (channel < 0 || channel >= channelCount_) return;
  if (velocity <= 0) return noteOff(channel, key);
  Channel& c = state_[static_cast<std::size_t>(channel)];
  if (!c.preset) return;
  // Striking a key again fades its older voices out, drums included, before the new ones start, so
  // repeated notes do not pile up.
  for (Voice& v : voices_)
    if (v.active && v.channel == channel && v.key == key && v.stage != Voice::Stage::fade) enterStage(v, Voice::Stage::fade);
  bool any = false;
  for (const GmZone& z : c.preset->zones) {
    if (key >= z.zone.keyLo && key <= z.zone.keyHi && velocity >= z.zone.velLo && velocity <= z.zone.velHi) {
      startZone(c, channel, z, key, velocity);
      any = true;
    }
  }
  if (any) return;
  // No zone covers this velocity, so the first one covering the key plays and the note is not
  // lost.
  for (const GmZone& z : c.preset->zones) {
    if (key >= z.zone.keyLo && key <= z.zone.keyHi) {
      startZone(c, channel, z, key, velocity);
      return;
    }
  }
}

void GmSynth::startZone(Channel& c, int channel, const GmZone& z, int key, int velocity) {
  Voice& v = freeVoice();
  v = Voice{};
  const audio::Sf2Zone& zone = z.zone;
  v.active = true;
  v.channel = channel;
  v.key = key;
  v.serial = ++serial_;
  // The voice keeps a bare pointer into the sample, so the preset set that owns the sample must
  // outlive the voice.
  v.data = z.sample->channels[0].data();
  v.frames = static_cast<std::int64_t>(z.sample->frames());
  // Source frames to advance per output frame. A 44100 Hz sample at rate 1 played at 48000 Hz
  // moves by 0.91875.
  v.inc = audio::zoneRate(zone, key, 440) * zone.sampleRate / sampleRate_;
  v.loopStart = static_cast<double>(zone.loopStart - zone.start);
  v.loopEnd = static_cast<double>(zone.loopEnd - zone.start);
  // A loop is used only if it is longer than 8 frames and ends inside the sample; otherwise the
  // sample plays once through.
  v.loop = zone.loop && v.loopEnd - v.loopStart > 8 && v.loopEnd <= static_cast<double>(v.frames);
  // Drum samples without a loop ignore noteOff and ring to their end; looped ones must obey it or
  // they would never stop.
  v.drum = c.preset->bank >= kGmDrumBank && !v.loop;
  v.velGain = static_cast<float>(std::pow(zone.gain, kGmAttenuationShare) * audio::zoneVelGain(zone, velocity));
  v.zonePan = static_cast<float>(audio::zonePan(zone));
  v.holdSec = zone.hold;
  v.decaySec = zone.decay;
  v.sustain = std::clamp(zone.sustain, 0.0, 1.0);
  v.releaseSec = std::clamp(zone.release, 0.01, 8.0);
  v.attackStep = 0;
  if (auto f = audio::zoneFilter(zone, key, velocity)) {
    // A fixed filter with its cutoff near the top of the band and almost no resonance is skipped
    // to save work.
    v.filter = *f;
    v.filtered = f->swept || f->baseHz < 0.45 * sampleRate_ || f->q > 0.05;
  }
  v.env = 0;
  v.stage = Voice::Stage::attack;
  // The attack lasts at least 1 ms and one frame, which keeps the division below finite.
  v.stageLeft = std::max<std::int64_t>(1, std::llround(std::max(0.001, zone.attack) * sampleRate_));
  v.attackStep = 1.0 / static_cast<double>(v.stageLeft);
  if (v.filtered) updateFilter(v);
  // Start at the level the first block would ramp to, so the attack is the envelope's alone.
  const double level = v.velGain * c.gain * (trackAudible(c.track) ? trackGain_[static_cast<std::size_t>(c.track)] : 0) * kGmLevel;
  // Pan -1 to 1 becomes an angle from 0 to a quarter turn. In the centre both sides get 0.707, so
  // the total power stays the same across the field.
  const double angle = (std::clamp(v.zonePan + c.panPos, -1.0f, 1.0f) + 1) * std::numbers::pi / 4;
  v.gainL = static_cast<float>(level * std::cos(angle));
  v.gainR = static_cast<float>(level * std::sin(angle));
}

// Prepares the length and the per-frame change of a stage. Stages with no length pass straight on,
// so one call may run from hold through decay to sustain and even end the voice there.
void GmSynth::enterStage(Voice& v, Voice::Stage stage) {
  const double sr = sampleRate_;
  v.stage = stage;
  switch (stage) {
    case Voice::Stage::attack: break;
    case Voice::Stage::hold:
      v.env = 1;
      v.stageLeft = std::llround(v.holdSec * sr);
      if (v.stageLeft <= 0) enterStage(v, Voice::Stage::decay);
      break;
    case Voice::Stage::decay: {
      if (v.sustain >= 0.999) {
        enterStage(v, Voice::Stage::sustain);
        break;
      }
      // The decay time describes a fall to -100 dB. A sustain level of 0.1 is -20 dB, so it is
      // reached after a fifth of that time.
      v.decayMul = std::exp(std::log(kSilentLevel) / (std::max(0.001, v.decaySec) * sr));
      const double target = std::max(v.sustain, kSilentLevel);
      v.stageLeft = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::log(target / std::max(v.env, target)) / std::log(v.decayMul))));
      break;
    }
    case Voice::Stage::sustain:
      v.env = std::max(v.sustain, 0.0);
      // Sustain has no end of its own, so the counter is set too high to run out. A silent sustain
      // frees the voice at once.
      v.stageLeft = std::numeric_limits<std::int64_t>::max();
      if (v.sustain <= kSilentLevel) v.active = false;
      break;
    case Voice::Stage::release:
      v.releaseMul = std::exp(std::log(kSilentLevel) / (v.releaseSec * sr));
      // The release starts from the current level, so a quieter note ends sooner: from 0.1 it
      // takes four fifths of releaseSec.
      v.stageLeft = v.env > kSilentLevel ? std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::log(kSilentLevel / v.env) / std::log(v.releaseMul)))) : 1;
      break;
    case Voice::Stage::fade:
      // Marking the voice as released keeps a later noteOff from replacing the short fade with a
      // longer release.
      v.released = true;
      v.stageLeft = std::max<std::int64_t>(1, std::llround(kFadeSec * sr));
      v.fadeStep = v.env / static_cast<double>(v.stageLeft);
      break;
  }
}

void GmSynth::release(Voice& v) {
  if (!v.active || v.released) return;
  v.released = true;
  enterStage(v, Voice::Stage::release);
}

void GmSynth::noteOff(int channel, int key) {
  for (Voice& v : voices_)
    if (v.active && !v.drum && v.channel == channel && v.key == key) release(v);
}

void GmSynth::control(int channel, int controller, int value) {
  if (channel < 0 || channel >= channelCount_) return;
  Channel& c = state_[static_cast<std::size_t>(channel)];
  value = std::clamp(value, 0, 127);
  // Cases that break go on to refreshChannel, which recomputes gain and pan; those that return
  // skip it.
  switch (controller) {
    case kVolume: c.volume = value; break;
    case kPan: c.pan = value; break;
    case kExpression: c.expression = value; break;
    case kBankCoarse: c.coarse = value; return;  // takes effect at the next program change
    case kBankFine: c.fine = value; return;
    case kAllSoundOff:
      for (Voice& v : voices_)
        if (v.active && v.channel == channel && v.stage != Voice::Stage::fade) enterStage(v, Voice::Stage::fade);
      return;
    case kAllNotesOff:
      for (Voice& v : voices_)
        if (v.active && v.channel == channel) release(v);
      return;
    case kRpnCoarse:
      c.rpnCoarse = value;
      return;
    case kRpnFine:
      c.rpnFine = value;
      return;
    case kDataEntry:
    case kDataEntryFine:
      if (c.rpnCoarse != 0 || c.rpnFine != 0) return;  // only the bend range is taken
      // The coarse value sets whole semitones and the fine one hundredths, each keeping the
      // other's part. A range of 2 followed by a fine value of 50 gives 2.5.
      c.bendRange = controller == kDataEntry ? value + std::fmod(c.bendRange, 1.0)
                                             : std::floor(c.bendRange) + std::min(value, 99) / 100.0;
      refreshBend(c);
      return;
    case kResetControllers:
      c.volume = 100;
      c.pan = 64;
      c.expression = 127;
      c.bend = kBendCentre;
      // 127 / 127 selects no parameter, so later data entry is ignored until one is chosen again.
      // The bend range itself is kept.
      c.rpnCoarse = c.rpnFine = 127;
      refreshBend(c);
      break;
    default: return;
  }
  refreshChannel(c);
}

void GmSynth::program(int channel, int program) {
  if (channel < 0 || channel >= channelCount_) return;
  Channel& c = state_[static_cast<std::size_t>(channel)];
  c.program = std::clamp(program, 0, 127);
  // Notes already sounding keep the sample and envelope they started with; only new notes use the
  // new preset.
  refreshChannel(c);
}

void GmSynth::pitchBend(int channel, int value) {
  if (channel < 0 || channel >= channelCount_) return;
  Channel& c = state_[static_cast<std::size_t>(channel)];
  c.bend = std::clamp(value, 0, 16383);
  refreshBend(c);
}

void GmSynth::refreshBend(Channel& c) {
  // The centre gives a ratio of 1. With a range of 2 semitones, a bend of 0 gives 2^(-2/12), about
  // 0.891. Sounding voices pick the ratio up in the next block.
  c.bendRatio = std::exp2(static_cast<double>(c.bend - kBendCentre) / kBendCentre * c.bendRange / 12);
}

void GmSynth::releaseAll() {
  for (Voice& v : voices_) release(v);
}

// Unlike releaseAll, this skips the zones' release times and fades in 3 ms. The voices stay active
// until render has played the fade.
void GmSynth::silenceAll() {
  for (Voice& v : voices_)
    if (v.active && v.stage != Voice::Stage::fade) enterStage(v, Voice::Stage::fade);
}

int GmSynth::activeVoices() const {
  return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}

void GmSynth::updateFilter(Voice& v) {
  const audio::Sf2FilterSettings& f = v.filter;
  double fc = f.baseHz;
  if (f.swept) {
    // t is reduced stage by stage as the conditions are tested, so their order matters. The cutoff
    // moves by equal ratios: halfway through an attack from 500 to 2000 Hz it is at 1000 Hz.
    double t = v.ageSec - std::max(0.0, f.delay);
    const double attack = std::max(0.001, f.attack);
    if (t < 0) fc = f.baseHz;
    else if (t < attack) fc = f.baseHz * std::pow(f.peakHz / f.baseHz, t / attack);
    else if ((t -= attack) < f.hold) fc = f.peakHz;
    else if ((t -= f.hold) < f.decay) fc = f.peakHz * std::pow(f.sustainHz / f.peakHz, t / f.decay);
    else fc = f.sustainHz;
  }
  // The upper limit keeps the cutoff below half the sample rate, where the coefficients still
  // describe a lowpass.
  fc = std::clamp(fc, 20.0, 0.45 * sampleRate_);
  // The lowpass of a web audio graph, whose Q is a resonance in dB.
  const double w0 = 2 * std::numbers::pi * fc / sampleRate_;
  const double cs = std::cos(w0), alpha = std::sin(w0) / (2 * std::pow(10.0, f.q / 20));
  const double a0 = 1 + alpha;
  v.b0 = static_cast<float>((1 - cs) / 2 / a0);
  v.b1 = static_cast<float>((1 - cs) / a0);
  v.b2 = v.b0;
  v.a1 = static_cast<float>(-2 * cs / a0);
  v.a2 = static_cast<float>((1 - alpha) / a0);
}

void GmSynth::renderVoice(Voice& v, float* left, float* right, int frames) {
  const Channel& c = state_[static_cast<std::size_t>(v.channel)];
  // Level and angle must be computed as in startZone, or a new note would begin with a gain ramp.
  // A muted voice keeps running at zero gain, so unmuting brings it back in the right place.
  const double level = v.velGain * c.gain * (trackAudible(c.track) ? trackGain_[static_cast<std::size_t>(c.track)] : 0) * kGmLevel;
  const double angle = (std::clamp(v.zonePan + c.panPos, -1.0f, 1.0f) + 1) * std::numbers::pi / 4;
  const float targetL = static_cast<float>(level * std::cos(angle)), targetR = static_cast<float>(level * std::sin(angle));
  // Gains move in a straight line over the block, so a change of volume, pan or mute makes no
  // click. The filter is updated only once per block.
  const float dL = (targetL - v.gainL) / static_cast<float>(frames), dR = (targetR - v.gainR) / static_cast<float>(frames);
  if (v.filtered) updateFilter(v);
  float gL = v.gainL, gR = v.gainR;
  const float* data = v.data;
  const std::int64_t last = v.frames - 1;
  const std::int64_t loopStartIdx = static_cast<std::int64_t>(v.loopStart);
  const std::int64_t loopEndIdx = static_cast<std::int64_t>(v.loopEnd);
  const double inc = v.inc * c.bendRatio;
  for (int i = 0; i < frames; ++i) {
    // The stage changes before the frame is computed, so a voice that has just finished its
    // release or fade adds nothing more.
    if (v.stageLeft <= 0) {
      switch (v.stage) {
        case Voice::Stage::attack: enterStage(v, v.holdSec > 0 ? Voice::Stage::hold : Voice::Stage::decay); break;
        case Voice::Stage::hold: enterStage(v, Voice::Stage::decay); break;
        case Voice::Stage::decay: enterStage(v, Voice::Stage::sustain); break;
        case Voice::Stage::sustain: break;
        case Voice::Stage::release:
        case Voice::Stage::fade: v.active = false; break;
      }
      if (!v.active) break;
    }
    switch (v.stage) {
      case Voice::Stage::attack: v.env = std::min(1.0, v.env + v.attackStep); break;
      case Voice::Stage::decay: v.env *= v.decayMul; break;
      case Voice::Stage::release: v.env *= v.releaseMul; break;
      case Voice::Stage::fade: v.env = std::max(0.0, v.env - v.fadeStep); break;
      default: break;
    }
    --v.stageLeft;
    const auto i0 = static_cast<std::int64_t>(v.pos);
    const float frac = static_cast<float>(v.pos - static_cast<double>(i0));
    std::int64_t i1 = i0 + 1;
    // At the end of the loop the next frame is the loop's first one; reading past it would click
    // on each pass.
    if (v.loop && i1 >= loopEndIdx) i1 = loopStartIdx;
    const float s0 = data[i0], s1 = i1 <= last ? data[i1] : 0.f;
    float s = s0 + (s1 - s0) * frac;
    if (v.filtered) {
      const float y = v.b0 * s + v.z1;
      v.z1 = v.b1 * s - v.a1 * y + v.z2;
      v.z2 = v.b2 * s - v.a2 * y;
      s = y;
    }
    const float e = static_cast<float>(v.env);
    gL += dL;
    gR += dR;
    left[i] += s * e * gL;
    right[i] += s * e * gR;
    v.pos += inc;
    if (v.loop) {
      while (v.pos >= v.loopEnd) v.pos -= v.loopEnd - v.loopStart;
    } else if (v.pos >= static_cast<double>(last)) {
      v.active = false;
      break;
    }
  }
  // Setting the exact targets keeps the rounding errors of the many small additions from building
  // up between blocks.
  v.gainL = targetL;
  v.gainR = targetR;
  v.ageSec += frames / sampleRate_;
}

void GmSynth::render(float* left, float* right, int frames) {
  // A block without frames would make the gain ramps divide by zero. Voices are added to what the
  // buffers already hold, so clearing them is left to the caller.
  if (frames <= 0) return;
  for (Voice& v : voices_)
    if (v.active) renderVoice(v, left, right, frames);
}

}  // namespace tq::scoreplayer
