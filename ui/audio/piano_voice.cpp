/*
 * Plays piano notes live and renders them offline, from sound font samples when the bank has a
 * fitting cell and from three oscillators otherwise. Both voice builders serve both uses: an end
 * time makes the note offline, with its release planned at once, while a live note waits for
 * release(). Live voices sit in a list per key until released, then move to a second list, and
 * sweep() disconnects them once their sources have ended. The bank loads in the background, and
 * landBank() picks the result up without waiting, so early notes may be synthesised.
 */
#include "audio/piano_voice.h"

#include <algorithm>
#include <cmath>

#include "base/js_json.h"

namespace tq::audio {
namespace {

using audiograph::AudioNode;
using audiograph::Context;
using audiograph::OscillatorType;
using Voice = PianoVoice::Voice;

// Exponential ramps cannot start from or reach zero, so envelopes end at a small positive value
// instead. As a ratio this one is 80 dB down.
constexpr double kFloor = 0.0001;

// Where a voice starts and fades to: 0.0001, or 80 dB under a softer voice's peak, so a soft note
// never swells up to the floor at its release and is cut there.
double floorFor(double peak) { return std::clamp(peak * kFloor, 1e-9, kFloor); }
constexpr double kAttackSec = 0.006;

// Step 2: one source per zone of the cell, panned apart when there are two, into one gain.
// `endSec` set: the offline note, released at its end. Nothing when a sample cannot be had.
std::optional<Voice> sampledVoice(Context& ctx, const std::shared_ptr<AudioNode>& out, Sf2Bank& bank,
                                  const std::vector<Sf2ZonePtr>& cell, int note, int velocity, double a4Hz,
                                  double at, std::optional<double> endSec) {
  Voice v;
  v.gain = ctx.createGain(0);
  v.nodes.push_back(v.gain);
  for (const Sf2ZonePtr& zone : cell) {
    auto buffer = bank.buffer(zone);
    // The gain is not yet connected to the output, so giving up here leaves nothing in the audible
    // graph and the caller can build a synthesised voice.
    if (!buffer) return std::nullopt;
    auto src = ctx.createBufferSource();
    src->setBuffer(buffer);
    src->playbackRate().setValue(static_cast<float>(zoneRate(*zone, note, a4Hz)));
    if (zone->loop) {
      // Loop points count samples in the bank, while the source wants seconds from the buffer's
      // start. With start 1000, loopStart 45100 and 44100 Hz the loop begins at 1.0 s.
      src->setLoop(true, static_cast<double>(zone->loopStart - zone->start) / zone->sampleRate,
                   static_cast<double>(zone->loopEnd - zone->start) / zone->sampleRate);
    }
    if (cell.size() == 2) {
      auto pan = ctx.createStereoPanner();
      pan->pan().setValue(static_cast<float>(zonePan(*zone)));
      src->connect(pan);
      pan->connect(v.gain);
      v.nodes.push_back(pan);
    } else {
      src->connect(v.gain);
    }
    v.sources.push_back(src);
  }
  // The first zone's envelope and level serve the whole cell, which must not be empty; both
  // callers check that.
  const Sf2Zone& z = *cell.front();
  const double vel = std::max(1, velocity) / 127.0;
  // The zone's level is capped, not the velocity's share of it, so the hardest keys stay louder.
  const double level = std::min(1.0, z.gain * kPianoSampledLevel) * vel * vel;
  auto& g = v.gain->gain();
  const double attack = std::max(0.001, z.attack);
  v.floor = floorFor(level);
  g.setValueAtTime(static_cast<float>(v.floor), at);
  g.linearRampToValueAtTime(static_cast<float>(level), at + attack);
  double holdEnd = at + attack;
  if (z.hold > 0.001) {
    holdEnd += z.hold;
    // Pins the level at the end of the hold. Without this event the decay ramp would start at the
    // attack's peak and swallow the hold.
    g.setValueAtTime(static_cast<float>(level), holdEnd);
  }
  // A zone may sustain at zero, which an exponential ramp cannot reach, so the floor is the least
  // target.
  const double sustainLevel = std::max(v.floor, level * z.sustain);
  const double decayEnd = holdEnd + z.decay;
  if (z.decay > 0.001 && sustainLevel < 0.999 * level && (!endSec || decayEnd < *endSec)) {
    g.exponentialRampToValueAtTime(static_cast<float>(sustainLevel), decayEnd);
  }
  v.releaseSec = std::clamp(z.release, 0.08, 2.0);
  v.gain->connect(out);
  for (auto& s : v.sources) {
    // The start call is made through the buffer source type, as the list holds the sources by a
    // more general one.
    static_cast<audiograph::BufferSourceNode&>(*s).start(at);
  }
  if (endSec) {
    g.exponentialRampToValueAtTime(static_cast<float>(v.floor), *endSec + v.releaseSec);
    // The extra 30 ms put the cut after the ramp has reached the floor, where it is not heard as a
    // click.
    for (auto& s : v.sources) s->stop(*endSec + v.releaseSec + 0.03);
  }
  v.startSec = at;
  return v;
}

// Step 3: three partials through a low-pass into the voice gain.
Voice synthVoice(Context& ctx, const std::shared_ptr<AudioNode>& out, int program, int note, int velocity, double a4Hz,
                 double at, std::optional<double> endSec) {
  Voice v;
  // Equal temperament around key 69: key 81 is twice a4Hz, key 57 half of it.
  const double f = a4Hz * std::pow(2.0, (note - 69) / 12.0);
  const double vf = std::min(1.0, velocity / 127.0);
  auto filter = ctx.createBiquadFilter();
  // Harder strokes sound brighter: the cutoff runs from 1400 Hz towards 6600 Hz, with about 4020
  // Hz at velocity 64.
  filter->frequency().setValue(static_cast<float>(1400 + 5200 * vf));
  filter->q().setValue(0.6f);
  v.gain = ctx.createGain(0);
  filter->connect(v.gain);
  v.gain->connect(out);
  v.nodes = {filter, v.gain};
  struct Partial {
    OscillatorType type;
    double mult, gain;
  };
  const bool electric = program == 4 || program == 5 || program == 6;
  const Partial partials[3] = {
      electric ? Partial{OscillatorType::sine, 1, 0.6} : Partial{OscillatorType::triangle, 1, 0.55},
      electric ? Partial{OscillatorType::sine, 2, 0.35} : Partial{OscillatorType::sine, 2, 0.22},
      electric ? Partial{OscillatorType::triangle, 4, 0.08} : Partial{OscillatorType::sine, 3, 0.08}};
  const double decay = pianoSynthDecaySec(note);
  const double peak = kPianoSynthPeak * vf * vf * std::pow(10.0, -pianoSynthKeyAttenDb(note) / 20);
  // A live note dies away by itself, so its stop time is known from the start; release() may bring
  // it forward.
  double stopAt = at + kAttackSec + decay + 0.25;
  auto& g = v.gain->gain();
  v.floor = floorFor(peak);
  g.setValueAtTime(static_cast<float>(v.floor), at);
  // The lower bound keeps the ramp's target positive even at velocity 0.
  g.exponentialRampToValueAtTime(static_cast<float>(std::max(1e-7, peak)), at + kAttackSec);
  if (!endSec) {
    g.exponentialRampToValueAtTime(static_cast<float>(std::max(1e-7, peak * kFloor)), at + kAttackSec + decay);
  } else {
    // The offline note cuts its decay at its end and fades from there.
    const double y = std::max(at + 0.007, std::min(at + kAttackSec + decay, *endSec));
    // The decay is a straight line in decibels, 80 dB over its full length, so the level at the
    // cut can be computed. With a decay of 4 s cut 1 s after the attack, the drop is 20 dB and the
    // level a tenth of the peak.
    const double dropDb = 80 * (y - at - kAttackSec) / decay;
    const double w = std::max(1e-7, peak * std::pow(10.0, -dropDb / 20));
    g.exponentialRampToValueAtTime(static_cast<float>(w), y);
    // Taking the lower of the two keeps the fade from rising when the decay has already sunk below
    // the floor.
    g.exponentialRampToValueAtTime(static_cast<float>(std::min(v.floor, w)), *endSec + 0.18);
    stopAt = *endSec + 0.21;
  }
  for (const Partial& p : partials) {
    auto osc = ctx.createOscillator();
    osc->setType(p.type);
    osc->frequency().setValue(static_cast<float>(f * p.mult));
    auto pg = ctx.createGain(static_cast<float>(p.gain));
    osc->connect(pg);
    pg->connect(filter);
    osc->start(at);
    osc->stop(stopAt);
    v.sources.push_back(osc);
    v.nodes.push_back(pg);
  }
  v.startSec = at;
  return v;
}

void disconnectVoice(Voice& v) {
  for (auto& s : v.sources) s->disconnect();
  for (auto& n : v.nodes) n->disconnect();
}

// True once the last source has stopped, so a cell with two zones stays connected until both are
// through.
bool ended(const Voice& v) {
  return std::all_of(v.sources.begin(), v.sources.end(), [](const auto& s) { return s->hasEnded(); });
}

}  // namespace

// Accepts two scales. Above 1 the value is taken as a MIDI velocity, rounded and capped at 127; up
// to 1 it is a fraction, so 0.5 gives 64 and 1 gives 127. Zero, negative and non-finite input
// count as 0.7, which gives 89, and tiny fractions are raised to 0.05, which gives 6.
int pianoVelocity(double velocity) {
  if (!std::isfinite(velocity)) velocity = 0;
  if (velocity > 1) return static_cast<int>(std::min(127.0, std::round(velocity)));
  const double fraction = velocity <= 0 ? 0.7 : velocity;
  return static_cast<int>(std::round(127 * std::max(0.05, fraction)));
}

// For values known to be MIDI velocities: 1 stays the softest stroke here, where pianoVelocity()
// would read it as full strength.
int midiVelocity(int velocity) { return std::clamp(velocity, 1, 127); }

// The clamped time halves every 18 keys and stands for a 60 dB fall; the factor 80/60 stretches it
// to the 80 dB of the synth's ramp. Key 21 gives 20 s, key 57 gives 5 s.
double pianoSynthDecaySec(int key) {
  return std::clamp(15 * std::pow(2.0, -(key - 21) / 18.0), 0.35, 20.0) * 80 / 60;
}

// Keys above 72 get 0.24 dB softer per step: key 84 loses 2.88 dB, and from key 106 on the loss
// stays at 8 dB.
double pianoSynthKeyAttenDb(int key) { return std::min(8.0, std::max(0, key - 72) * 0.24); }

PianoVoice::PianoVoice(Wiring wiring) : wiring_(std::move(wiring)) {}

PianoVoice::~PianoVoice() {
  // A load still running is waited for, so destruction can take as long as the load does.
  if (loading_.valid()) loading_.wait();
}

// The context is requested on each call, but a bank URL is accepted just once; later ones are
// ignored while one is stored.
void PianoVoice::setup(const std::string& bankUrl) {
  if (wiring_.context) wiring_.context();
  if (bankUrl.empty() || !bankUrl_.empty()) return;
  bankUrl_ = bankUrl;
  landBank();
  if (!bank_ && !loading_.valid() && !bankFailed_) {
    auto load = wiring_.loadBank;
    const std::string url = bankUrl_;
    if (!load) {
      bankFailed_ = true;
    } else if (wiring_.loadInline) {
      // The finished result is wrapped in a ready future, so inline and background loads both go
      // through landBank().
      std::promise<Result<std::shared_ptr<Sf2Bank>>> p;
      p.set_value(load(url));
      loading_ = p.get_future();
    } else {
      // The task captures copies and not this object, so it shares no state with the voice while
      // it runs.
      loading_ = std::async(std::launch::async, [load, url] { return load(url); });
    }
  }
  landBank();
}

void PianoVoice::landBank() {
  // A wait of zero seconds only asks whether the load is done, so playing a note does not block on
  // it.
  if (!loading_.valid() || loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // get() leaves the future invalid, so the result is taken once and later calls return above.
  auto result = loading_.get();
  if (result.ok()) bank_ = *result;
  else bankFailed_ = true;  // the synthesised voice plays from now on
}

bool PianoVoice::bankLoaded() {
  landBank();
  return bank_ != nullptr;
}

std::shared_ptr<Sf2Bank> PianoVoice::bank() {
  landBank();
  return bank_;
}

// Picks the later of the context's clock and the scheduled beat, so a note triggered ahead of its
// beat sounds on the beat and not early.
double PianoVoice::startTime(const Context& ctx) const {
  const double now = ctx.currentTime();
  const double beat = wiring_.scheduledBeatTime ? wiring_.scheduledBeatTime() : 0;
  return beat > now ? beat : now;
}

// Keys whose list runs empty leave the map as well, which lets soundingNotes() count map entries.
void PianoVoice::sweep() {
  for (auto it = voices_.begin(); it != voices_.end();) {
    auto& list = it->second;
    for (auto v = list.begin(); v != list.end();) {
      if (ended(*v)) {
        disconnectVoice(*v);
        v = list.erase(v);
      } else {
        ++v;
      }
    }
    it = list.empty() ? voices_.erase(it) : std::next(it);
  }
  for (auto v = releasing_.begin(); v != releasing_.end();) {
    if (ended(*v)) {
      disconnectVoice(*v);
      v = releasing_.erase(v);
    } else {
      ++v;
    }
  }
}

void PianoVoice::start(int note, int velocity, int program) {
  auto ctx = wiring_.context ? wiring_.context() : nullptr;
  auto out = ctx && wiring_.output ? wiring_.output() : nullptr;
  if (!ctx || !out) return;
  sweep();
  // A bank that has finished loading since the last note is used from this note on.
  landBank();
  // A key struck again while the pedal holds its earlier release sounds until its own release.
  deferred_.erase(note);
  const double at = startTime(*ctx);
  if (bank_) {
    const auto cell = bank_->pickCell(program, note, velocity, 0);
    if (!cell.empty()) {
      // Must come before the new voice is added, because release() fades the key's whole list. If
      // the samples then fail, the second call below finds nothing left to release.
      release(note, kPianoRetriggerReleaseSec, true);
      if (auto v = sampledVoice(*ctx, out, *bank_, cell, note, velocity, tuningHz_, at, std::nullopt)) {
        v->program = program;
        voices_[note].push_back(std::move(*v));
        return;
      }
    }
  } else if (!bankUrl_.empty() && !loading_.valid() && !bankFailed_) {
    const std::string url = bankUrl_;
    // setup() ignores a URL while one is stored, so the stored one is cleared to make it load
    // again.
    bankUrl_.clear();
    setup(url);
  }
  release(note, kPianoRetriggerReleaseSec, true);
  voices_[note].push_back(synthVoice(*ctx, out, program, note, velocity, tuningHz_, at, std::nullopt));
  voices_[note].back().program = program;
}

// Reports the newest voice on the key; one that has been released no longer counts.
std::optional<int> PianoVoice::programOf(int note) const {
  const auto it = voices_.find(note);
  if (it == voices_.end() || it->second.empty()) return std::nullopt;
  return it->second.back().program;
}

void PianoVoice::release(int note, std::optional<double> releaseSec, bool struckAgain) {
  auto it = voices_.find(note);
  if (it == voices_.end()) return;
  auto ctx = wiring_.context ? wiring_.context() : nullptr;
  if (!ctx) return;
  const double moment = startTime(*ctx);
  for (Voice& v : it->second) {
    if (v.released) continue;
    v.released = true;
    // Only a note still ahead of its start goes without a sound; one struck at this very moment
    // would otherwise be cut at its first sample.
    if (v.startSec > moment + 0.001) {
      for (auto& s : v.sources) s->stop(moment);
      // The silenced voice still moves to the releasing list below, where sweep() disconnects it.
      continue;
    }
    // A very short tap still sounds for the shortest note length, while a key struck again gives
    // way at once to its new stroke.
    const double from = struckAgain ? moment : std::max(moment, v.startSec + kPianoShortestNoteSec);
    // The caller's time wins, then the voice's own, then the default; 20 ms is the least, as a
    // faster fade would click.
    const double r = std::max(0.02, releaseSec.value_or(v.releaseSec > 0 ? v.releaseSec : kPianoDefaultReleaseSec));
    auto& g = v.gain->gain();
    // Drops the decay still scheduled and holds the level reached at this moment, so the release
    // ramp begins there without a jump.
    g.cancelAndHoldAtTime(from);
    g.exponentialRampToValueAtTime(static_cast<float>(v.floor), from + r);
    for (auto& s : v.sources) s->stop(from + r + 0.03);
  }
  // Released voices play out their ramps off the note's list; sweep() takes their nodes out as they end.
  releasing_.insert(releasing_.end(), std::make_move_iterator(it->second.begin()),
                    std::make_move_iterator(it->second.end()));
  voices_.erase(it);
}

void PianoVoice::noteOff(int note) {
  sweep();
  if (sustain_) {
    // With the pedal down the key is noted and its voice rings on; sustain(false) releases it. A
    // key with no voice is not noted.
    if (voices_.count(note)) deferred_.insert(note);
    return;
  }
  release(note, std::nullopt);
}

void PianoVoice::sustain(bool down) {
  sustain_ = down;
  if (down) return;
  // Works on a copy, with the set already emptied before the releases start.
  const auto notes = deferred_;
  deferred_.clear();
  for (int n : notes) release(n, std::nullopt);
}

void PianoVoice::setTuning(double a4Hz) {
  if (std::isfinite(a4Hz) && a4Hz > 0) tuningHz_ = a4Hz;
}

void PianoVoice::teardown() {
  // Keys are collected first because release() erases from voices_, which would invalidate the
  // iterator of a loop over it.
  std::vector<int> notes;
  for (const auto& [n, list] : voices_) notes.push_back(n);
  for (int n : notes) release(n, kPianoTeardownReleaseSec);
  deferred_.clear();
  sustain_ = false;
}

void PianoVoice::stopIfIdle() {
  // With no voices left, teardown() just resets the pedal state; voices already fading play on.
  if (soundingNotes() == 0) teardown();
}

void PianoVoice::cancelPending() {
  auto ctx = wiring_.context ? wiring_.context() : nullptr;
  if (!ctx) return;
  const double now = ctx->currentTime();
  for (auto it = voices_.begin(); it != voices_.end();) {
    auto& list = it->second;
    for (auto v = list.begin(); v != list.end();) {
      // Takes out notes scheduled ahead, such as those for a coming beat. Anything due within 5 ms
      // is left to sound.
      if (v->startSec > now + 0.005) {
        for (auto& s : v->sources) s->stop(now);
        disconnectVoice(*v);
        v = list.erase(v);
      } else {
        ++v;
      }
    }
    it = list.empty() ? voices_.erase(it) : std::next(it);
  }
}

// Counts keys and not voices, and leaves out keys that are fading.
int PianoVoice::soundingNotes() {
  sweep();
  return static_cast<int>(voices_.size());
}

// Broken JSON, anything but an array and an empty array give no value. Unusable items are skipped,
// so the list can still come back empty and the caller has to check.
std::optional<std::vector<PianoNote>> parsePianoNotes(const std::string& json) {
  const Json list = Json::parse(json, nullptr, false);
  if (!list.is_array() || list.empty()) return std::nullopt;
  std::vector<PianoNote> notes;
  auto number = [](const Json& o, const char* key, double fallback) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
  };
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    PianoNote n;
    const double note = number(item, "n", -1);
    // A missing or non-numeric key falls back to -1 and drops the item here. Fractions are rounded
    // after the check, so 126.6 becomes 127.
    if (!std::isfinite(note) || note < 0 || note > 127) continue;
    n.note = static_cast<int>(std::lround(note));
    n.velocity = number(item, "v", 0);
    n.atSec = number(item, "t", 0);
    n.durSec = number(item, "d", 0);
    if (!std::isfinite(n.atSec) || !std::isfinite(n.durSec)) continue;
    notes.push_back(n);
  }
  return notes;
}

PianoNotesRender pianoNotesContext(const std::vector<PianoNote>& notes, int program, double a4Hz, double endSec,
                                   double sampleRate, const std::shared_ptr<Sf2Bank>& bank) {
  double last = endSec;
  for (const PianoNote& n : notes) last = std::max(last, std::max(0.0, n.atSec) + std::max(0.02, n.durSec));
  // The 1.5 s after the last end leave room for fades: an end at 4 s and 48000 Hz make 264000
  // frames.
  const auto frames = static_cast<std::size_t>(std::ceil((last + 1.5) * sampleRate));
  auto ctx = audiograph::OfflineContext::create(2, frames, sampleRate);
  auto out = ctx->destination();
  std::vector<PianoVoice::Voice> voices;
  // Notes do not cut each other off here, unlike in start(): two overlapping notes on one key both
  // play to their own end.
  for (const PianoNote& n : notes) {
    const int velocity = n.scale == VelocityScale::midi ? midiVelocity(static_cast<int>(std::lround(n.velocity)))
                                                        : pianoVelocity(n.velocity);
    const double at = std::max(0.0, n.atSec);
    const double end = at + std::max(0.02, n.durSec);
    if (bank) {
      const auto cell = bank->pickCell(program, n.note, velocity, 0);
      if (!cell.empty()) {
        if (auto v = sampledVoice(*ctx, out, *bank, cell, n.note, velocity, a4Hz, at, end)) {
          voices.push_back(std::move(*v));
          continue;
        }
      }
    }
    voices.push_back(synthVoice(*ctx, out, program, n.note, velocity, a4Hz, at, end));
  }
  return {std::move(ctx), std::move(voices)};
}

audiograph::AudioBuffer renderPianoNotes(const std::vector<PianoNote>& notes, int program, double a4Hz, double endSec,
                                         double sampleRate, const std::shared_ptr<Sf2Bank>& bank) {
  return pianoNotesContext(notes, program, a4Hz, endSec, sampleRate, bank).context->startRendering();
}

}  // namespace tq::audio
