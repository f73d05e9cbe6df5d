/*
 * Keeps the user's metronome record and gives the audio engine a view derived from it. An edit is
 * normally merged into the record, sent to the engine, published, and saved after a delay. A score
 * can take over for a while: its meter is laid over the record only in the engine's view, while
 * its tempo replaces record_.bpm and the user's tempo waits in savedUserBpm_. Mutes and arranger
 * drums also change only the view. In the other direction, beats from the engine bring the
 * trainer's tempo into the record, and shared state can change tempo and playback.
 */
#include "metronome/transport.h"

#include <QCoreApplication>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "db/section_preset.h"
#include "foundation/timers.h"
#include "rhythm/grooves.h"
#include "rhythm/meter.h"
#include "metronome/record_json.h"
#include "rhythm/sound_assets.h"
#include "webview/key_value_store.h"

namespace tq::metronome {
namespace {

std::vector<double> asDoubles(const std::vector<int>& v) { return {v.begin(), v.end()}; }

// Keeps one entry per list item, with NaN for those that aren't numbers, so each accent stays on
// its beat.
std::vector<double> numbersOf(const Json& list) {
  std::vector<double> out;
  for (const Json& a : list) out.push_back(a.is_number() ? a.get<double>() : std::nan(""));
  return out;
}

// Rounds and bounds as readInt does, so the meter compared in setMetronome is the one mergeRecord
// then stores.
int intOr(const Json& patch, const char* key, int fallback) {
  if (!patchHas(patch, key) || !patch[key].is_number()) return fallback;
  const double d = patch[key].get<double>();
  return std::isfinite(d) && std::abs(d) < 1e9 ? static_cast<int>(std::lround(d)) : fallback;
}

// Each lane needs exactly bars * beatsPerBar * stepsPerBeat steps: 2 bars of 4 beats with 4 steps
// each need 32. A stepsPerBeat below 1 counts as 1, and a groove without lanes doesn't fit.
bool fitsMeter(const rhythm::GrooveConfig& g, int beatsPerBar) {
  if (g.pattern.empty()) return false;
  const auto steps = static_cast<std::size_t>(std::max(0, g.bars * beatsPerBar * std::max(1, g.stepsPerBeat)));
  return std::all_of(g.pattern.begin(), g.pattern.end(), [&](const auto& lane) { return lane.second.size() == steps; });
}

// Copies only what depends on the pattern; the id, the volumes, the enabled flag and the base stay
// as they are.
void takeResolved(rhythm::GrooveConfig& g, const rhythm::ResolvedGroove& r) {
  g.pattern = r.pattern;
  g.stepsPerBeat = r.stepsPerBeat;
  g.bars = r.bars;
  g.swingEighth = r.swingEighth;
}

// No grouping and an empty grouping count as the same, so a switch between them isn't a change.
bool groupingsEqual(const std::optional<std::vector<int>>& a, const std::optional<std::vector<int>>& b) {
  static const std::vector<int> none;
  return (a ? *a : none) == (b ? *b : none);
}

struct ScoreMeter {
  int beatsPerBar;
  int denominator;
  std::vector<double> accents;
  std::optional<std::vector<int>> grouping;
};

// Gives the score's meter only when it differs from what the record already plays. With the same
// meter and no grouping of its own it gives nothing, and the user's accents stay in use.
std::optional<ScoreMeter> scoreMeter(const rhythm::MetronomeConfig& m, const std::optional<ScoreTimeSig>& s) {
  if (!s || s->beatsPerBar <= 0 || s->denominator <= 0) return std::nullopt;
  std::optional<std::vector<int>> grouping;
  // A grouping counts only if its parts are at least 1, add up to the beats in the bar and differ
  // from the meter's own split. The sum also keeps the accent positions below inside the list.
  if (const auto& g = s->grouping; g && !g->empty() && std::all_of(g->begin(), g->end(), [](int n) { return n >= 1; }) &&
                                   std::accumulate(g->begin(), g->end(), 0) == s->beatsPerBar &&
                                   *g != rhythm::meterGroups(s->beatsPerBar, s->denominator))
    grouping = g;
  if (!grouping && s->beatsPerBar == m.beatsPerBar && s->denominator == m.denominator) return std::nullopt;
  std::vector<double> accents;
  if (grouping) {
    // The first beat gets 3, the start of each later group 2, the other beats 1. An accepted 3+2+2
    // gives 3 1 1 2 1 2 1.
    accents.assign(static_cast<std::size_t>(s->beatsPerBar), 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < grouping->size(); ++i) {
      accents[at] = i == 0 ? 3 : 2;
      at += static_cast<std::size_t>((*grouping)[i]);
    }
  } else {
    accents = asDoubles(rhythm::defaultAccentsFor(s->beatsPerBar, s->denominator));
  }
  return ScoreMeter{s->beatsPerBar, s->denominator, std::move(accents), grouping};
}

// A map that can't be turned into JSON becomes an empty object, which as a patch names no fields.
Json toJson(const QVariantMap& map) {
  try {
    return Json::parse(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString());
  } catch (const std::exception&) {
    return Json::object();
  }
}

// For a custom sound this asks only for a path that isn't empty; whether the file exists isn't
// checked.
bool soundKnown(const rhythm::MetronomeConfig& m) {
  if (m.soundId == "custom") return m.customSoundPath && !m.customSoundPath->empty();
  return rhythm::builtInClickSamples(m.soundId).has_value();
}

}  // namespace

// The default record names a groove by id; its pattern is resolved here for the default meter so
// that there are steps to play.
rhythm::MetronomeConfig initialRecord() {
  rhythm::MetronomeConfig m = rhythm::DEFAULT_METRONOME;
  if (auto r = rhythm::resolveGroove(m.groove.grooveId, m.beatsPerBar, m.denominator))
    takeResolved(m.groove, *r);
  return m;
}

// The last field is false when the score's meter adds nothing to the record's, even though a score
// is present.
EffectiveMeter effectiveMeter(const rhythm::MetronomeConfig& m, const std::optional<ScoreTimeSig>& s) {
  if (auto sm = scoreMeter(m, s)) return {sm->beatsPerBar, sm->denominator, sm->accents, true};
  return {m.beatsPerBar, m.denominator, m.accents, false};
}

TransportStore::TransportStore(TransportDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), record_(initialRecord()) {
  if (!deps_.saveTimer) deps_.saveTimer = foundation::makeQtTimer();
  // A change made in the last 400 ms before quitting is stored all the same.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      // An active timer means an edit still waits to be written. If there is none, quitting writes
      // and flushes nothing.
      if (!deps_.saveTimer->active()) return;
      writePendingRecord();
      if (deps_.storage) (void)deps_.storage->flush();
    });
  // The trainer mirror: for the store's whole life.
  stopBeats_ = deps_.engine->onBeat([this](const MetronomeBeat& beat) { onBeat(beat); });
}

// The beat callback captures this, so it is removed before anything else.
TransportStore::~TransportStore() {
  if (stopBeats_) stopBeats_();
  writePendingRecord();
}

// Does nothing unless a save is waiting, and cancels the timer first so that the same save doesn't
// run twice.
void TransportStore::writePendingRecord() {
  if (!deps_.saveTimer->active()) return;
  deps_.saveTimer->cancel();
  writeRecord();
}

void TransportStore::writeRecord() {
  if (!deps_.storage) return;
  // The storage keeps the record in memory and retries a failed file write itself; only a storage
  // that has no file at all refuses it here.
  const Status written = deps_.storage->set(METRONOME_CONFIG_KEY, QString::fromStdString(persistedText()));
  if (!written) qWarning("[metronome] could not store the metronome settings: %s", written.reason().c_str());
}

std::int64_t TransportStore::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

QVariantMap TransportStore::metronomeMap() const {
  return QJsonDocument::fromJson(QByteArray::fromStdString(toJsJson(metronome::recordJson(record_)))).object().toVariantMap();
}

QVariantMap TransportStore::effectiveMeterMap() const {
  const EffectiveMeter m = effectiveMeter(record_, scoreTimeSig_);
  QVariantList accents;
  for (double a : m.accents) accents.push_back(a);
  return {{"beatsPerBar", m.beatsPerBar}, {"denominator", m.denominator}, {"accents", accents},
          {"fromScore", m.fromScore}};
}

Json TransportStore::engineViewJson() const { return metronome::recordJson(engineView()); }

// Works on a copy. The record keeps its enabled flag, so the groove comes back when the arranger
// drums stop.
rhythm::GrooveConfig TransportStore::arrangerRule(rhythm::GrooveConfig g) const {
  if (arrangerDrums_ && g.enabled) g.enabled = false;
  return g;
}

// Builds what the engine should play by laying the current overrides over a copy of the record.
// Since the record keeps the user's values, lifting an override only needs the view sent again.
rhythm::MetronomeConfig TransportStore::engineView() const {
  rhythm::MetronomeConfig v = record_;
  if (scoreBaseMuted_ || takeClickMuted_) {
    v.groove.volume = 0;
    v.groove.clickVolume = 0;
    v.groove.bareClickVolume = 0;
  }
  // Tests the two score fields rather than scoreOwns_, because setScoreTimeSig sends this view
  // before updateOwnership has refreshed that flag.
  if (scoreTimeSig_ || savedUserBpm_) {
    v.subdivision = 1;
    v.trainer.mode = rhythm::TrainerMode::off;
  }
  // The groove must follow the score's bar length as well. If no fit is found, the groove stays as
  // it is in the record.
  if (auto sm = scoreMeter(record_, scoreTimeSig_)) {
    v.beatsPerBar = sm->beatsPerBar;
    v.denominator = sm->denominator;
    v.accents = sm->accents;
    if (!v.groove.pattern.empty())
      if (auto fitted = rhythm::fitGroove(v.groove, sm->beatsPerBar, sm->denominator, sm->grouping)) v.groove = std::move(*fitted);
  }
  v.groove = arrangerRule(std::move(v.groove));
  return v;
}

void TransportStore::setMetronome(const QVariantMap& patch) { setMetronome(toJson(patch)); }
void TransportStore::setGroove(const QVariantMap& patch) { setGroove(toJson(patch)); }

// Splits the patch in two: t is what the user's record takes, e is what the engine may hear now.
// While a score or the arranger drums hold a setting, the two differ.
void TransportStore::setMetronome(const Json& patch) {
  if (!patch.is_object()) return;
  Json t = patch;
  // The tempo is clamped and its sequence number comes from the record, replacing one given in the
  // patch. The time is noted so that onBeat holds back trainer tempos for a while.
  if (patchHas(t, "bpm") && t["bpm"].is_number()) {
    t["bpm"] = rhythm::clampBpmFine(t["bpm"].get<double>());
    t["bpmEditSeq"] = record_.bpmEditSeq + 1;
    lastTempoEditMs_ = nowMs();
  }
  const int beats = intOr(t, "beatsPerBar", record_.beatsPerBar);
  const int denominator = intOr(t, "denominator", record_.denominator);
  const bool meterChanged = beats != record_.beatsPerBar || denominator != record_.denominator;
  const bool hasAccents = patchHas(t, "accents") && t["accents"].is_array();
  // Given accents are fitted to the meter as it will be after this patch. A change of meter
  // without accents takes the new meter's defaults, since the old list belongs to another bar.
  if (hasAccents) t["accents"] = rhythm::accentsForMeter(numbersOf(t["accents"]), beats, denominator);
  else if (meterChanged) t["accents"] = rhythm::defaultAccentsFor(beats, denominator);

  Json e = t;
  // The record still takes the new meter, which comes into use once the score lets go.
  if (scoreTimeSig_)
    for (const char* key : {"beatsPerBar", "denominator", "accents"}) e.erase(key);
  if (scoreOwns_) {
    if (patchHas(e, "trainer") && e["trainer"].is_object()) e["trainer"]["mode"] = "off";
    if (patchHas(e, "subdivision")) e["subdivision"] = 1;
  }
  if (patchHas(e, "groove") && e["groove"].is_object()) {
    // Merged into a copy to learn whether the groove would end up enabled. A patch with only a
    // volume doesn't say so itself, yet it still has to reach the engine with the groove off while
    // the arranger plays.
    rhythm::GrooveConfig merged = record_.groove;
    mergeGroove(merged, e["groove"]);
    if (arrangerDrums_ && merged.enabled) e["groove"]["enabled"] = false;
  }
  // Switching the trainer off mid-run keeps the tempo it reached (the one the record shows).
  if (patchHas(t, "trainer") && t["trainer"].is_object() && t["trainer"].value("mode", Json()) == "off" && running_ &&
      record_.trainer.mode != rhythm::TrainerMode::off && !patchHas(t, "bpm"))
    e["bpm"] = record_.bpm;
  deps_.engine->configureMetronome(e);

  rhythm::MetronomeConfig next = record_;
  mergeRecord(next, t);
  // Lane lengths follow from the meter, so a new meter needs a refit. If none is found, the stored
  // pattern stays.
  if (meterChanged && !next.groove.pattern.empty()) {
    if (auto fitted = rhythm::fitGroove(next.groove, beats, denominator)) {
      next.groove = std::move(*fitted);
      deps_.engine->configureGroove(arrangerRule(next.groove));
    }
  }
  // Replaced before publish, so listeners that read the store on the signal see the new values.
  record_ = std::move(next);
  schedulePersist();
  publish();
}

void TransportStore::setGroove(const Json& patch) {
  if (!patch.is_object()) return;
  rhythm::GrooveConfig g = record_.groove;
  mergeGroove(g, patch);
  // An enabled groove must fill the bar exactly. If it doesn't, it is refitted, and failing that
  // it takes the pattern of "rock" while keeping its own id. A disabled groove is stored without
  // this check.
  if (g.enabled && !fitsMeter(g, record_.beatsPerBar)) {
    if (auto fitted = rhythm::fitGroove(g, record_.beatsPerBar, record_.denominator)) g = std::move(*fitted);
    else if (auto rock = rhythm::resolveGroove("rock", record_.beatsPerBar, record_.denominator)) takeResolved(g, *rock);
  }
  deps_.engine->configureGroove(arrangerRule(g));
  record_.groove = std::move(g);
  schedulePersist();
  publish();
}

// An unknown id, or a groove with no version for the current meter, leaves both swing and groove
// as they were.
void TransportStore::selectGroove(const QString& idText) {
  const std::string id = idText.toStdString();
  const rhythm::GrooveDefinition* def = rhythm::getGroove(id);
  if (!def) return;
  const auto resolved = rhythm::resolveGroove(id, record_.beatsPerBar, record_.denominator);
  if (!resolved) return;
  double swing = 0;
  // A shuffle groove keeps a swing the user already has and otherwise gets SHUFFLE_SWING. For
  // other grooves, or meters where shuffle doesn't apply, swing goes to 0.
  if (def->defaultShuffle && rhythm::shuffleFeelApplies(record_.denominator)) swing = record_.swing > 0 ? record_.swing : rhythm::SHUFFLE_SWING;
  setMetronome(Json{{"swing", swing}});
  setGroove(Json{{"grooveId", id},
                 {"enabled", true},
                 {"pattern", patternJson(resolved->pattern)},
                 {"stepsPerBeat", resolved->stepsPerBeat},
                 {"bars", resolved->bars},
                 {"swingEighth", resolved->swingEighth},
                 {"base", nullptr}});
}

void TransportStore::selectCustomGroove(const CustomGrooveRow& row) {
  // Text that can't be parsed leaves the pattern empty, which setGroove then treats as not fitting
  // the bar.
  Json pattern = Json::object();
  try {
    if (auto p = parsePattern(Json::parse(row.pattern))) pattern = patternJson(*p);
  } catch (const std::exception&) {
  }
  // The meter goes first because setGroove checks the pattern against the record's meter. A bar of
  // 3 beats with 4 steps each has 12 steps and would be refitted if the record still had 4 beats,
  // which call for 16.
  setMetronome(Json{{"beatsPerBar", row.beatsPerBar}, {"denominator", row.denominator}});
  setGroove(Json{{"grooveId", row.id},
                 {"enabled", true},
                 {"stepsPerBeat", row.stepsPerBeat},
                 {"bars", 1},
                 {"swingEighth", false},
                 {"pattern", pattern},
                 {"base", Json{{"pattern", pattern},
                               {"beatsPerBar", row.beatsPerBar},
                               {"denominator", row.denominator},
                               {"stepsPerBeat", row.stepsPerBeat}}}});
}

void TransportStore::setScoreTimeSig(const std::optional<ScoreTimeSig>& s) {
  if (!s && !scoreTimeSig_) return;
  if (s && scoreTimeSig_ && s->beatsPerBar == scoreTimeSig_->beatsPerBar && s->denominator == scoreTimeSig_->denominator &&
      groupingsEqual(s->grouping, scoreTimeSig_->grouping))
    return;
  scoreTimeSig_ = s;
  deps_.engine->configureMetronome(engineViewJson());
  updateOwnership();
  publish();
}

// Only the lower limit is applied here. Without persist an unchanged tempo is dropped; with it the
// tempo is sent and saved even when equal, as when a score hands back the user's tempo.
void TransportStore::setTempo(double bpm, bool persist) {
  const double v = std::max(bpm, rhythm::BPM_MIN);
  if (!persist && v == record_.bpm) return;
  record_.bpm = v;
  ++record_.bpmEditSeq;
  lastTempoEditMs_ = nowMs();
  deps_.engine->configureMetronome(Json{{"bpm", v}, {"bpmEditSeq", record_.bpmEditSeq}});
  publish();
  if (persist) schedulePersist();
}

void TransportStore::setScoreBpm(std::optional<double> bpm) {
  if (!bpm) {
    if (savedUserBpm_) {
      const double user = *savedUserBpm_;
      savedUserBpm_.reset();
      setTempo(user, true);
    }
    updateOwnership();
    return;
  }
  // Written this way round so that NaN is refused along with zero and negative values.
  if (!(*bpm > 0)) return;
  // Rounds to tenths before the limits apply: 92.46 becomes 924.6, then 925, then 92.5.
  const double v = std::clamp(rhythm::roundHalfUp(*bpm * 10) / 10, rhythm::BPM_MIN, SCORE_BPM_MAX);
  // Saved only for the first score tempo. A second one would otherwise store the first score's
  // tempo as the user's.
  if (!savedUserBpm_) savedUserBpm_ = record_.bpm;
  setTempo(v, false);
  updateOwnership();
}

// The score owns playback while it sets a meter or a tempo. The view is sent only when that
// changes, so releasing one of the two while the other remains does nothing here.
void TransportStore::updateOwnership() {
  const bool own = scoreTimeSig_.has_value() || savedUserBpm_.has_value();
  if (own == scoreOwns_) return;
  scoreOwns_ = own;
  deps_.engine->configureMetronome(engineViewJson());
  publish();
}

// Nothing is published or saved because the record itself doesn't change.
void TransportStore::setArrangerDrumsActive(bool on) {
  if (on == arrangerDrums_) return;
  arrangerDrums_ = on;
  deps_.engine->configureGroove(engineView().groove);
}

void TransportStore::setScoreBaseMuted(bool on) {
  if (on == scoreBaseMuted_) return;
  scoreBaseMuted_ = on;
  const rhythm::MetronomeConfig view = engineView();
  deps_.engine->configureMetronome(metronome::recordJson(view));
  deps_.engine->configureGroove(view.groove);
}

// Suppression applies only together with muting and is the default for it: on alone gives both, on
// with false only mutes, and off clears both whatever the second argument says. Each half reaches
// the engine only when it changed.
void TransportStore::setRecTakeClickMuted(bool on, std::optional<bool> suppressProgramming) {
  const bool suppress = on && suppressProgramming.value_or(true);
  if (on == takeClickMuted_ && suppress == clicksSuppressed_) return;
  const bool suppressChanged = suppress != clicksSuppressed_, mutedChanged = on != takeClickMuted_;
  takeClickMuted_ = on;
  clicksSuppressed_ = suppress;
  if (suppressChanged) deps_.engine->suppressClick(suppress);
  if (mutedChanged) {
    const rhythm::MetronomeConfig view = engineView();
    deps_.engine->configureMetronome(metronome::recordJson(view));
    deps_.engine->configureGroove(view.groove);
  }
}

void TransportStore::setChartPhaseSource(ChartPhaseSource source) { phaseSource_ = std::move(source); }

// Only the current owner can release, so an earlier owner that closes late doesn't take the score
// away from its successor.
void TransportStore::releaseScore(const void* owner) {
  if (owner != scoreOwner_) return;
  scoreOwner_ = nullptr;
  setScoreTimeSig(std::nullopt);
  setScoreBpm(std::nullopt);
  phaseSource_ = nullptr;
}

namespace {
struct PhaseTime {
  double time;
  PhaseClock clock;
};
// Without a frame clock the phase's own time is used on the kernel clock. Otherwise the delay is
// added to the host clock: 12.5 plus 0.25 gives 12.75. A host time of 0 or one that isn't finite
// gives no result.
std::optional<PhaseTime> phaseTime(const ChartPhase& p, const AudioEngine& engine) {
  if (!p.frameClock) return PhaseTime{p.at, PhaseClock::kernel};
  const double host = engine.hostNow();
  if (!std::isfinite(host) || host == 0) return std::nullopt;
  return PhaseTime{host + p.delaySec, PhaseClock::host};
}
}  // namespace

// With no usable clock time, the start falls back to the delay alone.
void TransportStore::startOnPhase(const ChartPhase& p) {
  if (auto t = phaseTime(p, *deps_.engine)) deps_.engine->startMetronomeAt(t->time, t->clock, p.delaySec, p.startBeatInBar);
  else deps_.engine->startMetronomeAligned(p.delaySec, p.startBeatInBar);
}

// The view is sent first so that the first beat already uses the current settings. Without a phase
// source, or when it gives no phase, the metronome starts unaligned.
void TransportStore::startMetronome() {
  deps_.engine->configureMetronome(engineViewJson());
  std::optional<ChartPhase> phase;
  if (phaseSource_) phase = phaseSource_();
  if (phase) startOnPhase(*phase);
  else deps_.engine->startMetronome();
  running_ = true;
  publish();
}

void TransportStore::stopMetronome(bool) {
  // Live activities (keepActivity) have no counterpart on this platform.
  deps_.engine->stopMetronome();
  running_ = false;
  publish();
}

void TransportStore::toggleMetronome() {
  if (running_) return stopMetronome();
  startMetronome();
  if (deps_.noteFirstArtifact) deps_.noteFirstArtifact("beat");
}

void TransportStore::prepareClicks() { deps_.engine->prepareClicks(); }

void TransportStore::realignMetronomeToChart() {
  if (!running_ || !phaseSource_) return;
  const auto phase = phaseSource_();
  if (!phase) return;
  // Unlike a start, this has no fallback: without a usable time the running beat stays where it
  // is.
  if (auto t = phaseTime(*phase, *deps_.engine)) deps_.engine->realignMetronomeAt(t->time, t->clock, phase->startBeatInBar);
}

void TransportStore::reconcileFromShared() {
  const auto shared = deps_.engine->getSharedState();
  // A sequence number at or below the last one handled is ignored, so the same shared state isn't
  // applied twice.
  if (!shared || shared->seq <= lastSharedSeq_) return;
  lastSharedSeq_ = shared->seq;
  if (record_.bpm != shared->bpm) {
    // While a score sets the tempo, the change goes in without a save and the user's own tempo
    // stays put in savedUserBpm_.
    if (savedUserBpm_) setTempo(shared->bpm, false);
    else setMetronome(Json{{"bpm", shared->bpm}});
  }
  if (shared->isPlaying && !running_) startMetronome();
  else if (!shared->isPlaying && running_) stopMetronome(true);
}

// The metronome part goes first because setGroove fits the groove to the meter found in the
// record. A missing part becomes an empty patch.
void TransportStore::applySectionPreset(const Json& preset) {
  const Json patch = db::sectionPresetPatch(preset, record_.trainer.minBpm, record_.trainer.maxBpm);
  setMetronome(patch.value("metronome", Json::object()));
  setGroove(patch.value("groove", Json::object()));
}

// Returns true only when a stored record was taken over. Everything is built in m and moved to
// record_ near the end, so text that can't be parsed or lacks required fields leaves the current
// record alone.
bool TransportStore::hydrateMetronome() {
  if (!deps_.storage) return false;
  try {
    const auto stored = deps_.storage->get(METRONOME_CONFIG_KEY);
    // Read before the marker is written, as the answer is needed further down. The marker is
    // written even with no record stored, so a volume chosen later isn't mistaken for an old one.
    const bool volumeUnmigrated = !deps_.storage->get(GROOVE_VOLUME_MIGRATED_KEY);
    if (volumeUnmigrated) (void)deps_.storage->setAsync(GROOVE_VOLUME_MIGRATED_KEY, "1");
    if (!stored) return false;
    const Json j = Json::parse(stored->toStdString());
    if (!j.is_object() || !j.contains("bpm") || !j["bpm"].is_number() || !j.contains("accents") || !j["accents"].is_array())
      return false;
    rhythm::MetronomeConfig m = rhythm::DEFAULT_METRONOME;
    // Merged over the defaults, so a stored record without some of today's keys still gives a
    // complete one.
    mergeRecord(m, j);
    if (m.trainer.minBpm == rhythm::LEGACY_TRAINER_MIN_BPM) m.trainer.minBpm = rhythm::BPM_MIN;
    m.accents = asDoubles(rhythm::accentsForMeter(m.accents, m.beatsPerBar, m.denominator));
    bool persist = false;
    // Only the first load moves the old volume to 1. After that the same number counts as the
    // user's choice.
    if (volumeUnmigrated && m.groove.volume == rhythm::LEGACY_GROOVE_VOLUME) {
      m.groove.volume = 1;
      persist = true;
    }
    if (!soundKnown(m)) m.soundId = "click";
    // A stored pattern is refitted to the stored meter; an empty one is resolved again from the
    // groove's id.
    if (!m.groove.pattern.empty()) {
      if (auto fitted = rhythm::fitGroove(m.groove, m.beatsPerBar, m.denominator))
        m.groove = std::move(*fitted);
    } else if (auto r = rhythm::resolveGroove(m.groove.grooveId, m.beatsPerBar, m.denominator)) {
      takeResolved(m.groove, *r);
    }
    record_ = std::move(m);
    deps_.engine->configureMetronome(engineViewJson());
    publish();
    if (persist) schedulePersist();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TransportStore::persistedText() const {
  rhythm::MetronomeConfig m = record_;
  // While a score sets the tempo, record_.bpm is the score's. With a user tempo of 120 and a score
  // at 92.5, the stored text says 120.
  if (savedUserBpm_) m.bpm = *savedUserBpm_;
  return toJsJson(metronome::recordJson(m));
}

void TransportStore::schedulePersist() {
  if (!deps_.storage) return;
  // The text is built when the timer fires, not here, so it also takes in edits made during the
  // delay.
  deps_.saveTimer->start(METRONOME_SAVE_DELAY_MS, [this] { writeRecord(); });
}

void TransportStore::publish() {
  Q_EMIT changed();
  if (deps_.changed) deps_.changed({running_, record_.bpm});
}

void TransportStore::onBeat(const MetronomeBeat& beat) {
  if (!beat.isSubdivision) emit mainBeat();
  // With the trainer off, or a score in charge, beats don't change the tempo in the record.
  if (record_.trainer.mode == rhythm::TrainerMode::off || scoreOwns_) return;
  // Beats that come soon after a tempo edit may still carry the old tempo and would undo the edit
  // in the record.
  if (nowMs() - lastTempoEditMs_ < TRAINER_MIRROR_QUIET_MS) return;
  if (!(beat.bpm > 0) || beat.bpm == record_.bpm) return;
  // No save is scheduled and bpmEditSeq stays, since this tempo comes from the engine and isn't an
  // edit to send back to it.
  record_.bpm = beat.bpm;
  publish();
}

}  // namespace tq::metronome
