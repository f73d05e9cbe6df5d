/*
 * Keeps level, pan, instrument, mute and solo for the three band tracks and the recorded-take bus,
 * and turns them into the gains that the voices and the take bus receive. A change updates the
 * strip, pushes the result through the wiring and then saves, except for solo, which stays out of
 * storage. hydrate loads the saved document and sends it on. VoiceLayer remembers a track's gain
 * and preset and multiplies in a trim per preset. The remaining functions store playing choices
 * per chart and flatten a mix snapshot into number lists for rendering.
 */
#include "band/mixer.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "band/styles.h"
#include "webview/key_value_store.h"

namespace tq::band {
namespace {

using ordered = nlohmann::ordered_json;

// Index into VoiceLayer's arrays, in the order of the enum. ArrangerMixer::index runs the other
// way, with piano at 0, so an index from one must not be used with the other.
size_t voiceIndex(Instrument track) { return static_cast<size_t>(track); }  // drums, bass, piano

// Clamps while the value is still a double, because casting a huge double to int is undefined.
// With limits 0 and 100, 72.6 gives 73 and 1e300 gives 100; NaN and infinity give the fallback
// instead.
int roundClamp(double value, int lo, int hi, int fallback) {
  if (!std::isfinite(value)) return fallback;
  return static_cast<int>(std::clamp(std::round(value), static_cast<double>(lo), static_cast<double>(hi)));
}

// These names are the keys of the strips in the saved document, so changing one orphans the
// settings stored under it.
const char* trackName(Instrument track) {
  switch (track) {
    case Instrument::piano: return "piano";
    case Instrument::bass: return "bass";
    case Instrument::drums: return "drums";
  }
  return "";
}

double mixOf(const std::optional<QString>& style, Instrument track) {
  if (!style) return 1;
  const Mix m = STYLE_MIX(*style);
  return track == Instrument::piano ? m.piano : (track == Instrument::bass ? m.bass : m.drums);
}

std::optional<nlohmann::json> readJson(webview::KeyValueStore& storage, const char* key) {
  const auto text = storage.get(QString::fromLatin1(key));
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(text->toStdString(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

QString presetKey(const Preset& preset) { return QStringLiteral("%1:%2").arg(preset.bank).arg(preset.program); }

const std::vector<InstrumentChoice>& ARRANGER_INSTRUMENTS(Instrument track) {
  static const std::vector<InstrumentChoice> piano = {{{0, 0}, "Grand"}};
  static const std::vector<InstrumentChoice> bass = {{{0, 33}, "Electric"}};
  static const std::vector<InstrumentChoice> drums = {{{128, 0}, "Sticks"}};
  return track == Instrument::piano ? piano : (track == Instrument::bass ? bass : drums);
}

double arrangerPresetTrim(Instrument track, const Preset& preset) {
  if (track == Instrument::piano && preset == Preset{0, 0}) return 1.09;
  if (track == Instrument::bass && preset == Preset{0, 33}) return 0.84;
  if (track == Instrument::drums && preset == Preset{128, 0}) return 0.72;
  return 1;
}

// Keeps the gain without the trim, so setProgram can send it again with the new preset's trim, and
// a gain set while no voices are attached is still remembered. A piano at 0.5 on preset 0:0 goes
// out as 0.5 × 1.09 = 0.545.
void VoiceLayer::setGain(Instrument track, double gain) {
  gains_[voiceIndex(track)] = std::isfinite(gain) ? gain : 1;
  if (voices_) voices_->setGain(track, gains_[voiceIndex(track)] * arrangerPresetTrim(track, preset(track)));
}

void VoiceLayer::setPan(Instrument track, double pan) {
  if (voices_) voices_->setPan(track, std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0);
}

bool VoiceLayer::setProgram(Instrument track, const Preset& preset) {
  if (!voices_ || !voices_->setProgram(track, preset)) return false;
  // Stored before setGain, which finds the trim through preset().
  presets_[voiceIndex(track)] = preset;
  setGain(track, gains_[voiceIndex(track)]);
  return true;
}

const Preset& VoiceLayer::preset(Instrument track) const { return presets_[voiceIndex(track)]; }

ArrangerMixer::ArrangerMixer(Wiring wiring) : w_(std::move(wiring)) {
  for (Instrument t : MIXER_CHANNELS) strips_[index(t)].instrument = ARRANGER_INSTRUMENTS(t).front().preset;
}

size_t ArrangerMixer::index(Instrument track) {
  return track == Instrument::piano ? 0 : (track == Instrument::bass ? 1 : 2);
}

bool ArrangerMixer::anySolo() const {
  return rec_.solo || std::any_of(strips_.begin(), strips_.end(), [](const Strip& s) { return s.solo; });
}

// Mute wins over solo. A strip that is both still counts in anySolo, so if it holds the one solo,
// the other strips and the take bus fall silent along with it.
double ArrangerMixer::gate(bool muted, bool solo) const {
  if (anySolo()) return solo && !muted ? 1 : 0;
  return muted ? 0 : 1;
}

double ArrangerMixer::effectiveGain(Instrument track) const {
  const Strip& s = strip(track);
  return gate(s.muted, s.solo) * s.volume / 100.0 * mixOf(style_, track) * baseGate_ * tourFade_;
}

double ArrangerMixer::recGain() const { return gate(rec_.muted, rec_.solo) * rec_.volume / 100.0; }

RecBusWarning ArrangerMixer::recBusWarning() const {
  if (rec_.volume == 0) return RecBusWarning::zero;
  if (rec_.muted) return RecBusWarning::muted;
  if (anySolo() && !rec_.solo) return RecBusWarning::soloElsewhere;
  return RecBusWarning::none;
}

void ArrangerMixer::sendAll() {
  if (w_.voices)
    for (Instrument t : MIXER_CHANNELS) w_.voices->setGain(t, effectiveGain(t));
  if (w_.setTakeBusGain) w_.setTakeBusGain(recGain());
}

void ArrangerMixer::save() {
  if (!w_.storage) return;
  // Reads the strips when it runs, so a debounced write stores the values of that moment. It holds
  // this, so the mixer has to outlive a pending write.
  const auto write = [this] {
    ordered strips = ordered::object();
    for (Instrument t : MIXER_CHANNELS) {
      const Strip& s = strip(t);
      strips[trackName(t)] = {{"volume", s.volume}, {"pan", s.pan},
                              {"instrument", {{"bank", s.instrument.bank}, {"program", s.instrument.program}}}, {"muted", s.muted}};
    }
    const ordered doc = {{"strips", strips}, {"rec", {{"volume", rec_.volume}, {"muted", rec_.muted}}}};
    (void)w_.storage->set(QString::fromLatin1(MIXER_KEY), QString::fromStdString(doc.dump()));  // a failure keeps the last
  };
  if (w_.debounceSave) w_.debounceSave(write);
  else write();
}

void ArrangerMixer::hydrate() {
  if (w_.storage) {
    (void)w_.storage->remove(QString::fromLatin1(MIXER_OLD_KEY));
    // A missing field keeps its present value while the rest still load, and a number outside its
    // range is clamped.
    if (const auto doc = readJson(*w_.storage, MIXER_KEY); doc && doc->is_object()) {
      if (const auto rec = doc->find("rec"); rec != doc->end() && rec->is_object()) {
        if (const auto v = rec->find("volume"); v != rec->end() && v->is_number()) {
          rec_.volume = roundClamp(v->get<double>(), 0, recMax(), rec_.volume);
          if (rec_.volume > 0) lastRecVolume_ = rec_.volume;
        }
        if (const auto m = rec->find("muted"); m != rec->end() && m->is_boolean()) rec_.muted = m->get<bool>();
      }
      if (const auto strips = doc->find("strips"); strips != doc->end() && strips->is_object()) {
        for (Instrument t : MIXER_CHANNELS) {
          const auto s = strips->find(trackName(t));
          if (s == strips->end() || !s->is_object()) continue;
          Strip& strip = strips_[index(t)];
          if (const auto v = s->find("volume"); v != s->end() && v->is_number())
            strip.volume = roundClamp(v->get<double>(), MIXER_MIN, MIXER_MAX, strip.volume);
          if (const auto p = s->find("pan"); p != s->end() && p->is_number())
            strip.pan = roundClamp(p->get<double>(), MIXER_PAN_MIN, MIXER_PAN_MAX, strip.pan);
          if (const auto m = s->find("muted"); m != s->end() && m->is_boolean()) strip.muted = m->get<bool>();
          if (const auto i = s->find("instrument"); i != s->end() && i->is_object()) {
            // A missing number becomes -1, which matches no choice. The strip takes the stored
            // preset only if it is still on offer.
            const Preset stored{i->value("bank", -1), i->value("program", -1)};
            for (const InstrumentChoice& c : ARRANGER_INSTRUMENTS(t))
              if (c.preset == stored) strip.instrument = stored;
          }
        }
      }
    }
  }
  applyMixerToEngine();
  if (w_.setTakeBusGain) w_.setTakeBusGain(recGain());
}

void ArrangerMixer::setVolume(Instrument track, double value) {
  const int v = roundClamp(value, MIXER_MIN, MIXER_MAX, MIXER_UNITY);
  Strip& s = strips_[index(track)];
  if (v == s.volume) return;
  s.volume = v;
  if (w_.voices) w_.voices->setGain(track, effectiveGain(track));
  save();
}

void ArrangerMixer::setPan(Instrument track, double value) {
  Strip& s = strips_[index(track)];
  s.pan = roundClamp(value, MIXER_PAN_MIN, MIXER_PAN_MAX, MIXER_PAN_CENTER);
  if (w_.voices) w_.voices->setPan(track, s.pan / 100.0);
  save();
}

void ArrangerMixer::setInstrument(Instrument track, const Preset& preset) {
  Strip& s = strips_[index(track)];
  if (s.instrument == preset) return;
  s.instrument = preset;
  if (w_.voices) w_.voices->setProgram(track, preset);
  save();
}

void ArrangerMixer::toggleMute(Instrument track) {
  strips_[index(track)].muted = !strips_[index(track)].muted;
  sendAll();
  save();
}

void ArrangerMixer::toggleSolo(Instrument track) {
  strips_[index(track)].solo = !strips_[index(track)].solo;
  sendAll();
}

void ArrangerMixer::setRecVolume(double value) {
  const int v = roundClamp(value, 0, recMax(), MIXER_UNITY);
  if (v == rec_.volume) return;
  // Zero is not remembered: going from 80 to 0 leaves 80 for restoreRecVolume to return to.
  if (v > 0) lastRecVolume_ = v;
  rec_.volume = v;
  if (w_.setTakeBusGain) w_.setTakeBusGain(recGain());
  save();
}

void ArrangerMixer::toggleRecMute() {
  rec_.muted = !rec_.muted;
  sendAll();
  save();
}

void ArrangerMixer::toggleRecSolo() {
  rec_.solo = !rec_.solo;
  sendAll();
}

void ArrangerMixer::restoreRecVolume() {
  if (rec_.volume != 0) return;
  rec_.volume = lastRecVolume_ > 0 ? lastRecVolume_ : MIXER_UNITY;
  if (w_.setTakeBusGain) w_.setTakeBusGain(recGain());
  save();
}

void ArrangerMixer::clearSolo() {
  if (!anySolo()) return;
  for (Strip& s : strips_) s.solo = false;
  rec_.solo = false;
  sendAll();
}

// The style, base gate and tour fade are kept, so the gains sent from here still include them.
void ArrangerMixer::reset() {
  for (Instrument t : MIXER_CHANNELS) {
    Strip fresh;
    fresh.instrument = ARRANGER_INSTRUMENTS(t).front().preset;
    strips_[index(t)] = fresh;
  }
  rec_ = RecBus{};
  applyMixerToEngine();
  if (w_.setTakeBusGain) w_.setTakeBusGain(recGain());
  save();
}

// Giving no style keeps the one in force, while an unknown id clears it and the mix factor falls
// back to 1. The style is taken over even without voices, so a later effectiveGain already uses
// it.
void ArrangerMixer::applyMixerToEngine(const std::optional<QString>& style) {
  if (style) style_ = styleById(*style) ? style : std::nullopt;
  if (!w_.voices) return;
  for (Instrument t : MIXER_CHANNELS) {
    w_.voices->setProgram(t, strip(t).instrument);
    w_.voices->setGain(t, effectiveGain(t));
    w_.voices->setPan(t, strip(t).pan / 100.0);
  }
}

// Works as an on-off switch: 0.3 counts as 1, while zero, a negative value or NaN counts as 0.
void ArrangerMixer::setArrangerBaseGate(double gain) {
  const double g = gain > 0 ? 1 : 0;
  if (g == baseGate_) return;
  baseGate_ = g;
  if (w_.voices)
    for (Instrument t : MIXER_CHANNELS) w_.voices->setGain(t, effectiveGain(t));
}

void ArrangerMixer::setTourFade(double level) {
  tourFade_ = std::clamp(std::isfinite(level) ? level : 1.0, 0.0, 1.0);
  if (w_.voices)
    for (Instrument t : MIXER_CHANNELS) w_.voices->setGain(t, effectiveGain(t));
}

// The gain already carries the preset trim, so whoever plays a snapshot must not apply it again. A
// fade in progress is frozen into it too.
ArrangerMixer::Snapshot ArrangerMixer::arrangerMixSnapshot() const {
  Snapshot snap;
  for (Instrument t : MIXER_CHANNELS) {
    const Strip& s = strip(t);
    snap.tracks[index(t)] = {effectiveGain(t) * arrangerPresetTrim(t, s.instrument), s.pan / 100.0, s.instrument};
  }
  snap.recGain = recGain();
  return snap;
}

// The remaining distance shrinks with the square of the remaining time, so most of the move comes
// early: half way from 1 to 0 gives 0.25, and from 0 to 1 gives 0.75. A duration of zero or less
// lands on the target, which also avoids dividing by zero.
double tourFadeLevel(double from, double to, double elapsedMs, double ms) {
  if (ms <= 0) return to;
  const double p = std::clamp(elapsedMs / ms, 0.0, 1.0);
  return to + (from - to) * (1 - p) * (1 - p);
}

ChartArrangerPrefs loadChartArrangerPrefs(webview::KeyValueStore& storage, const QString& chartAddress) {
  ChartArrangerPrefs prefs;
  const auto doc = readJson(storage, PREFS_KEY);
  if (!doc || !doc->is_object()) return prefs;
  const auto charts = doc->find("charts");
  if (charts == doc->end() || !charts->is_object()) return prefs;
  const auto entry = charts->find(chartAddress.toStdString());
  if (entry == charts->end() || !entry->is_object()) return prefs;
  const auto style = entry->find("style");
  prefs.style = style != entry->end() && style->is_string() ? migrateStyleId(QString::fromStdString(style->get<std::string>())) : std::nullopt;
  const std::string feel = entry->value("feel", std::string("auto"));
  prefs.feel = feel == "swing" ? FeelChoice::swing : (feel == "straight" ? FeelChoice::straight : FeelChoice::automatic);
  const auto flag = [&](const char* key) {
    const auto f = entry->find(key);
    return f != entry->end() && f->is_boolean() && f->get<bool>();
  };
  prefs.constantEighths = flag("eighths");
  prefs.extensions = flag("ext");
  prefs.stored = true;
  return prefs;
}

void saveChartArrangerPrefs(webview::KeyValueStore& storage, const QString& chartAddress, const ChartArrangerPrefs& prefs) {
  // Ordered JSON keeps the order of insertion, which the trimming below depends on; going through
  // readJson would sort the charts by address.
  ordered charts = ordered::object();
  if (const auto text = storage.get(QString::fromLatin1(PREFS_KEY))) {
    const auto parsed = ordered::parse(text->toStdString(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("charts") && parsed["charts"].is_object()) charts = parsed["charts"];
  }
  const std::string address = chartAddress.toStdString();
  // Erased first so that the chart goes back in at the end. Past 200 charts the front ones are
  // dropped, which are those saved longest ago.
  charts.erase(address);
  // Indexed by FeelChoice, so the order must follow its values, and the words must match those
  // loadChartArrangerPrefs compares with.
  static const char* feels[] = {"auto", "swing", "straight"};
  charts[address] = {{"style", prefs.style ? ordered(prefs.style->toStdString()) : ordered(nullptr)},
                     {"feel", feels[static_cast<int>(prefs.feel)]},
                     {"eighths", prefs.constantEighths},
                     {"ext", prefs.extensions}};
  while (charts.size() > 200) charts.erase(charts.begin());
  // A failed write leaves the stored choices as they were.
  (void)storage.set(QString::fromLatin1(PREFS_KEY), QString::fromStdString(ordered{{"v", 1}, {"charts", charts}}.dump()));
}

void appendRenderStrips(const ArrangerMixer::Snapshot& mix, std::vector<double>& gains, std::vector<double>& pans,
                        std::vector<double>& presets) {
  // Strips run piano, bass, drums, while the lists start with drums: strip 2 becomes channel 0. A
  // track adds one gain, one pan and four preset numbers, namely channel, drum flag, bank and
  // program. The stock drums give 0, 1, 128, 0 and the stock bass 1, 0, 0, 33.
  for (const std::size_t strip : {2u, 1u, 0u}) {
    const auto& t = mix.tracks[strip];
    const double channel = static_cast<double>(2 - strip);
    gains.push_back(t.gain);
    pans.push_back(t.pan);
    presets.insert(presets.end(), {channel, channel == 0 ? 1.0 : 0.0, static_cast<double>(t.instrument.bank),
                                   static_cast<double>(t.instrument.program)});
  }
}

}  // namespace tq::band
