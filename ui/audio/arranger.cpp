/*
 * Plays drum, bass and piano notes from SoundFont banks through one gain and pan bus per
 * instrument. Banks must first be loaded with prepare, which runs the load through the inbox and
 * completes in finishPrepare; until a bank is there, notes are dropped with a warning. Each note
 * picks its matching zones, and every playable zone becomes a voice feeding the instrument's bus.
 * Gains, pans and presets are stored apart from the audio nodes, so buses can be torn down and
 * rebuilt without losing settings.
 */
#include "audio/arranger.h"

#include <algorithm>
#include <cmath>

#include "audio/piano_voice.h"
#include "internal/finite.h"

namespace tq::audio {

namespace {
// Stands in for silence, since an exponential ramp cannot reach zero.
constexpr double kFloor = 0.0001;
std::size_t idx(Instrument i) { return static_cast<std::size_t>(i); }
}  // namespace

std::optional<Instrument> instrumentNamed(const std::string& name) {
  for (std::size_t i = 0; i < kInstrumentNames.size(); ++i)
    if (name == kInstrumentNames[i]) return static_cast<Instrument>(i);
  return std::nullopt;
}

// The fields are bank, program and tuned. An untuned preset ignores the A4 setting and the note
// length, so a drum hit is neither looped nor released early.
ArrangerPreset defaultPreset(Instrument i) {
  switch (i) {
    case Instrument::drums: return {128, 0, false};
    case Instrument::bass: return {0, 32, true};
    case Instrument::piano: return {0, 0, true};
  }
  return {};
}

bool isCymbalNote(int note) {
  for (int n : {42, 44, 46, 49, 51, 52, 53, 55, 57, 59})
    if (note == n) return true;
  return false;
}

// Builds one voice as source, optional filter, optional panner, then gain into out. Returns
// nothing if the zone has no audio. Every node made is kept in v.nodes so the caller can
// disconnect the whole chain when the source ends.
std::optional<ArrangerVoice> playArrangerZone(audiograph::Context& ctx, const std::shared_ptr<audiograph::AudioNode>& out,
                                              Sf2Bank& bank, const Sf2ZonePtr& zone, Instrument instrument,
                                              const ArrangerPreset& preset, int note, int velocity, double s, double d,
                                              double a4Hz) {
  auto buffer = bank.buffer(zone);
  if (!buffer || buffer->frames() == 0) return std::nullopt;
  const Sf2Zone& z = *zone;
  ArrangerVoice v;
  v.startSec = s;
  auto src = ctx.createBufferSource();
  src->setBuffer(buffer);
  src->playbackRate().setValue(static_cast<float>(zoneRate(z, note, preset.tuned ? a4Hz : 440)));
  const bool sustained = d > 0 && preset.tuned;
  // Loop points are counted in the same frames as z.start, so subtracting it makes them relative
  // to the buffer: start 1000 and loopStart 45100 at 44100 Hz loop from 1.0 s.
  if (sustained && z.loop)
    src->setLoop(true, static_cast<double>(z.loopStart - z.start) / z.sampleRate,
                 static_cast<double>(z.loopEnd - z.start) / z.sampleRate);
  v.source = src;
  v.nodes.push_back(src);
  std::shared_ptr<audiograph::AudioNode> head = src;
  if (auto plan = zoneFilter(z, note, velocity)) {
    auto f = ctx.createBiquadFilter();
    // Keeps the cutoff below half the sample rate; at 48000 Hz the top is 22800 Hz.
    const double top = 0.95 * ctx.sampleRate() / 2;
    const auto hz = [&](double x) { return static_cast<float>(std::clamp(x, 20.0, top)); };
    f->q().setValue(static_cast<float>(plan->q));
    auto& fr = f->frequency();
    fr.setValueAtTime(hz(plan->baseHz), s);
    if (plan->swept) {
      double t = s + std::max(0.0, plan->delay);
      // A ramp begins at the previous event, so the base value is set again at the end of the
      // delay. Without it the sweep would already start at s. The hold stage below repeats the
      // peak for the same reason.
      if (plan->delay > 0.001) fr.setValueAtTime(hz(plan->baseHz), t);
      t += std::max(0.001, plan->attack);
      fr.exponentialRampToValueAtTime(hz(plan->peakHz), t);
      if (plan->hold > 0.001) {
        t += plan->hold;
        fr.setValueAtTime(hz(plan->peakHz), t);
      }
      if (plan->decay > 0.001) fr.exponentialRampToValueAtTime(hz(plan->sustainHz), t + plan->decay);
    }
    head->connect(f);
    head = f;
    v.nodes.push_back(f);
  }
  // A pan this close to the centre is not worth an extra node.
  if (z.pan && std::abs(*z.pan) > 0.02) {
    auto p = ctx.createStereoPanner();
    p->pan().setValue(static_cast<float>(std::clamp(*z.pan, -1.0, 1.0)));
    head->connect(p);
    head = p;
    v.nodes.push_back(p);
  }
  const bool boosted = instrument == Instrument::drums && preset.bank == 128 && isCymbalNote(note);
  // The cap at 1 comes last, so a cymbal boost cannot push a voice past full level.
  const double level = std::min(1.0, z.gain * zoneVelGain(z, velocity) * kArrangerLevel * (boosted ? kCymbalBoost : 1));
  v.level = level;
  auto g = ctx.createGain(0);
  head->connect(g);
  g->connect(out);
  v.gain = g;
  v.nodes.push_back(g);
  src->start(s);
  // Only sustained notes pass a release time, s + d. If the envelope reports an end, the source
  // stops 0.03 s after it, leaving the fade room to finish.
  const std::optional<double> released = scheduleVolumeEnvelope(
      g->gain(), zoneVolumeEnvelope(z, note), level, kFloor, s, sustained ? std::optional<double>(s + d) : std::nullopt);
  if (released) {
    v.stopSec = *released + 0.03;
    src->stop(v.stopSec);
  }
  return v;
}

Arranger::Arranger(Wiring wiring, std::unique_ptr<SchedulerTimers> timers)
    : w_(std::move(wiring)), timers_(std::move(timers)), inbox_(w_.wake) {
  for (std::size_t i = 0; i < 3; ++i) presets_[i] = defaultPreset(static_cast<Instrument>(i));
}

// A load may still be pending, so its posted result checks this flag before touching the object.
// Ticks must stop too, as their callback captures this.
Arranger::~Arranger() {
  *alive_ = false;
  if (holding_ && timers_) timers_->stopTicks();
}

// Creates only the buses that are missing and gives them the stored gain and pan, so it can be
// called before every note. Does nothing without a context.
void Arranger::makeBuses() {
  auto ctx = w_.context();
  if (!ctx) return;
  for (std::size_t i = 0; i < 3; ++i) {
    if (buses_[i].gain) continue;
    buses_[i].gain = ctx->createGain(static_cast<float>(gains_[i]));
    buses_[i].pan = ctx->createStereoPanner();
    buses_[i].pan->pan().setValue(static_cast<float>(pans_[i]));
    buses_[i].gain->connect(buses_[i].pan);
    buses_[i].pan->connect(w_.output());
  }
}

void Arranger::prepare(const std::string& url, std::function<void(bool)> done) {
  if (prepared()) {
    makeBuses();
    if (done) done(true);
    return;
  }
  const bool inFlight = !waiting_.empty();
  // An empty callback is replaced by a no-op because a non-empty waiting_ is also the sign that a
  // load is in flight. Later callers just join the list and share the result.
  waiting_.push_back(done ? std::move(done) : [](bool) {});
  if (inFlight) return;
  // Without a URL, the melodic and drum banks come from separate defaults; a given URL serves both
  // and is then loaded once.
  const std::string melodicUrl = url.empty() ? w_.bankUrl(kArrangerMelodicBank) : url;
  const std::string drumUrl = url.empty() ? w_.bankUrl(kArrangerDrumBank) : url;
  auto load = w_.loadBank;
  inbox_.run([this, alive = alive_, load, melodicUrl, drumUrl] {
    Result<std::pair<std::shared_ptr<Sf2Bank>, std::shared_ptr<Sf2Bank>>> out = fail("no bank");
    try {
      if (melodicUrl.empty() || drumUrl.empty()) throw std::runtime_error("the arranger banks have no URL");
      auto melodic = load(melodicUrl);
      if (!melodic) throw std::runtime_error(melodic.reason());
      std::shared_ptr<Sf2Bank> drums = *melodic;
      if (drumUrl != melodicUrl) {
        auto d = load(drumUrl);
        if (!d) throw std::runtime_error(d.reason());
        drums = *d;
      }
      out = std::make_pair(*melodic, drums);
    } catch (const std::exception& e) {
      out = fail(e.what());
    }
    inbox_.post([this, alive, out] {
      if (*alive) finishPrepare(out);
    });
  });
}

// Checks every instrument's preset against the loaded banks, which matters because setProgram
// accepts presets unchecked before loading. A missing preset falls back to the default with a
// warning; if the default has no zones either, the whole prepare fails and neither bank is kept.
void Arranger::finishPrepare(Result<std::pair<std::shared_ptr<Sf2Bank>, std::shared_ptr<Sf2Bank>>> banks) {
  std::string failure;
  if (!banks) {
    failure = banks.reason();
  } else {
    for (std::size_t i = 0; i < 3 && failure.empty(); ++i) {
      const auto inst = static_cast<Instrument>(i);
      auto& bank = inst == Instrument::drums ? banks->second : banks->first;
      const ArrangerPreset& p = presets_[i];
      if (!bank->zones(p.program, p.bank).empty()) continue;
      const ArrangerPreset d = defaultPreset(inst);
      const std::string name = kInstrumentNames[i];
      if (bank->zones(d.program, d.bank).empty()) {
        failure = "bank " + std::to_string(d.bank) + ":" + std::to_string(d.program) + " (" + name + ") has no zones";
      } else {
        w_.warnOnce("arranger-preset-" + name, "preset " + std::to_string(p.bank) + ":" + std::to_string(p.program) + " (" +
                                                   name + ") is not in this bank — using the default");
        presets_[i] = d;
      }
    }
  }
  const bool ok = failure.empty();
  if (ok) {
    melodic_ = banks->first;
    drums_ = banks->second;
    makeBuses();
  } else {
    w_.warnOnce("arranger-unavailable", "arranger soundfont unavailable — " + failure);
  }
  // The list is emptied before the callbacks run, so one that calls prepare again after a failure
  // starts a new load instead of growing the list being walked.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& cb : waiting) cb(ok);
}

void Arranger::noteOn(const std::string& instrument, int note, double velocity, double audioTime, double durSec) {
  const auto inst = instrumentNamed(instrument);
  if (!inst) return;
  auto bank = bankFor(*inst);
  if (!bank) {
    w_.warnOnce("arranger-early", "arrangerNoteOn before arrangerPrepare resolved — note dropped");
    return;
  }
  const int v = pianoVelocity(velocity);
  const ArrangerPreset& p = presets_[idx(*inst)];
  std::vector<Sf2ZonePtr> zones;
  try {
    zones = bank->pickAll(p.program, note, v, p.bank);
  } catch (...) {
    return;
  }
  if (zones.empty()) return;
  auto ctx = w_.context();
  if (!ctx) return;
  const double now = ctx->currentTime();
  if (w_.probe) w_.probe(audioTime, audioTime > 0 && audioTime < now);
  // Zero or negative times mean now, and late notes are moved up to now. At clock 10, a note for
  // 9.8 starts at 10 and one for 10.5 waits. The probe above still sees the requested time.
  const double start = std::max(now, audioTime > 0 ? audioTime : now);
  makeBuses();
  const double a4 = tuning();
  // Ended voices leave the list (and the graph) on every note.
  std::erase_if(active_, [](const ArrangerVoice& a) { return a.source->hasEnded(); });
  for (const auto& z : zones) {
    auto voice = playArrangerZone(*ctx, buses_[idx(*inst)].gain, *bank, z, *inst, p, note, v, start, std::max(0.0, durSec), a4);
    if (!voice) continue;
    // The list includes the source itself, so strong pointers held in its own callback would form
    // a cycle and keep the voice alive.
    std::weak_ptr<audiograph::GainNode> g = voice->gain;
    std::vector<std::weak_ptr<audiograph::AudioNode>> nodes(voice->nodes.begin(), voice->nodes.end());
    voice->source->setOnEnded([nodes] {
      for (auto& n : nodes)
        if (auto s = n.lock()) s->disconnect();
    });
    active_.push_back(std::move(*voice));
  }
}

double Arranger::now() {
  auto ctx = w_.context();
  return ctx ? ctx->currentTime() : 0;
}

// Voices that have not started are stopped outright, while sounding ones get a short fade to avoid
// a click. The list can be cleared at once because each source's ended callback disconnects its
// nodes.
void Arranger::allOff() {
  auto ctx = w_.context();
  if (!ctx) return;
  const double t = ctx->currentTime();
  for (auto& v : active_) {
    if (v.source->hasEnded()) continue;
    if (v.startSec > t + 0.001) {
      v.source->stop(0);
      continue;
    }
    auto& g = v.gain->gain();
    // Drops the rest of the envelope but holds the level reached, so the fade starts from what is
    // heard now.
    g.cancelAndHoldAtTime(t);
    g.exponentialRampToValueAtTime(static_cast<float>(kFloor), t + kArrangerAllOffFadeSec);
    v.source->stop(t + 0.05);
  }
  active_.clear();
}

// Glides from the current value to avoid clicks when a control moves. The ramp is linear because
// gain may go to 0 and pan below it.
void Arranger::ramp(audiograph::AudioParam& p, double target) {
  auto ctx = w_.context();
  if (!ctx) return;
  const double t = ctx->currentTime();
  p.cancelAndHoldAtTime(t);
  p.linearRampToValueAtTime(static_cast<float>(target), t + kArrangerRampSec);
}

// A non-finite gain counts as 1. The value is stored even when no bus exists yet, and makeBuses
// applies it later.
void Arranger::setGain(const std::string& instrument, double gain) {
  const auto inst = instrumentNamed(instrument);
  if (!inst) return;
  const double g = std::clamp(finiteOr(gain, 1), 0.0, kArrangerMaxBusGain);
  gains_[idx(*inst)] = g;
  if (auto& b = buses_[idx(*inst)]; b.gain) ramp(b.gain->gain(), g);
}

void Arranger::setPan(const std::string& instrument, double pan) {
  const auto inst = instrumentNamed(instrument);
  if (!inst) return;
  const double p = std::clamp(finiteOr(pan, 0), -1.0, 1.0);
  pans_[idx(*inst)] = p;
  if (auto& b = buses_[idx(*inst)]; b.pan) ramp(b.pan->pan(), p);
}

// Values are rounded before the range check, so program 127.4 is taken as 127 and 127.6 is
// refused. Bank 128 makes the preset untuned. A preset without zones is refused once a bank is
// loaded, leaving the old one in place; a change affects later notes only.
bool Arranger::setProgram(const std::string& instrument, double bank, double program) {
  const auto inst = instrumentNamed(instrument);
  if (!inst || !std::isfinite(bank) || !std::isfinite(program)) return false;
  const auto b = static_cast<int>(std::lround(bank)), p = static_cast<int>(std::lround(program));
  if (b < 0 || b > 128 || p < 0 || p > 127) return false;
  if (auto loaded = bankFor(*inst); loaded && loaded->zones(p, b).empty()) return false;
  presets_[idx(*inst)] = {b, p, b != 128};
  return true;
}

// Drops the buses but keeps the banks, presets, gains and pans, so the next noteOn rebuilds the
// buses and plays without another prepare.
void Arranger::teardown() {
  allOff();
  for (auto& b : buses_) {
    if (b.gain) b.gain->disconnect();
    if (b.pan) b.pan->disconnect();
    b = Bus{};
  }
}

// Fetches the context at once and then on each tick so it stays running while held. Repeating the
// current state does nothing, so holds are not counted: one call with false ends them.
void Arranger::holdClock(bool on) {
  if (on == holding_ || !timers_) return;
  holding_ = on;
  if (!on) {
    timers_->stopTicks();
    return;
  }
  auto touch = [this] { (void)w_.context(); };  // making or fetching the context resumes it
  touch();
  timers_->startTicks(kArrangerClockHoldMs, touch);
}

}  // namespace tq::audio
