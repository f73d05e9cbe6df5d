/*
 * Stands between QML, which speaks in track names and preset keys, and the band mixer and style
 * table. Mixer setters translate the name, change mixer_ and emit changed(); the properties are
 * then rebuilt from mixer_ on reading. Saves wait in pendingSave_ until the timer or flushSave
 * writes them, and a tour fade moves tourFade_ step by step from its own timer. The picker model
 * keeps only its inputs and the variants last chosen, and works out its rows on each read, so its
 * setters just announce the change.
 */
#include "bandplay/mixer_store.h"

#include <QCoreApplication>
#include <QtQml>
#include <cmath>

#include "audio/engine.h"
#include "band/styles.h"
#include "bandplay/band_link.h"
#include "base/clock.h"
#include "charts/meters.h"
#include "foundation/strings.h"
#include "webview/key_value_store.h"

namespace tq::bandplay {

namespace {

// Names must match exactly, in lower case. Anything else gives nothing, and the setters below then
// neither change the mixer nor emit.
std::optional<band::Instrument> trackNamed(const QString& name) {
  if (name == u"piano") return band::Instrument::piano;
  if (name == u"bass") return band::Instrument::bass;
  if (name == u"drums") return band::Instrument::drums;
  return std::nullopt;
}

QString trackName(band::Instrument t) {
  return t == band::Instrument::piano ? QStringLiteral("piano") : t == band::Instrument::bass ? QStringLiteral("bass") : QStringLiteral("drums");
}

QString stripTitle(band::Instrument t) {
  if (t == band::Instrument::piano) return foundation::t(QStringLiteral("scores.mixerPiano"), QStringLiteral("Piano"));
  if (t == band::Instrument::bass) return foundation::t(QStringLiteral("scores.mixerBass"), QStringLiteral("Bass"));
  return foundation::t(QStringLiteral("scores.mixerDrums"), QStringLiteral("Drums"));
}

}  // namespace

QString panLabel(double value) {
  // Rounding comes before the test for 0, so 0.4 shows "C" and not "R0"; -12.6 shows "L13". A
  // value that is not finite counts as centre.
  const long v = std::isfinite(value) ? std::lround(value) : 0;
  if (v == 0) return QStringLiteral("C");
  return (v < 0 ? QStringLiteral("L") : QStringLiteral("R")) + QString::number(std::labs(v));
}

// The order of the members matters: w_ is filled first, and layer_ and mixer_ read from it because
// the parameter has been moved from. On destruction mixer_ goes before the layer it points to.
MixerStore::MixerStore(Wiring wiring, QObject* parent)
    : QObject(parent),
      w_(std::move(wiring)),
      layer_(std::make_unique<band::VoiceLayer>(w_.voices)),
      mixer_(band::ArrangerMixer::Wiring{
          layer_.get(), w_.storage, w_.setTakeBusGain,
          [this](std::function<void()> save) {
            // A newer save replaces the one waiting, so a burst of slider moves ends in one write.
            // Without a timer it is written at once.
            pendingSave_ = std::move(save);
            if (!w_.saveTimer) {
              auto now = std::move(pendingSave_);
              now();
              return;
            }
            w_.saveTimer->start(MIXER_SAVE_DEBOUNCE_MS, [this] {
              if (auto write = std::move(pendingSave_)) write();
            });
          },
          w_.recHeadroom}) {}

// Runs while the members still exist, which the waiting save may need. The fade timer is stopped
// first so that no step reaches a store being destroyed.
MixerStore::~MixerStore() {
  if (w_.fadeTimer) w_.fadeTimer->cancel();
  flushSave();
}

void MixerStore::flushSave() {
  // The timer is stopped before writing, so the same change is not written again when it would
  // have fired. With nothing waiting, the call does nothing more.
  if (w_.saveTimer) w_.saveTimer->cancel();
  if (auto write = std::move(pendingSave_)) write();
}

MixerStore& MixerStore::instance() {
  // The store is created once and not deleted here, so its destructor cannot be relied on to save
  // at exit; the aboutToQuit connection does that. The first call must therefore come after the
  // application object exists, or no connection is made.
  static MixerStore* store = [] {
    static EngineBandVoices voices(audio::TarvelloAudio::instance());
    Wiring w;
    w.voices = &voices;
    w.storage = &webview::localStorage();
    w.saveTimer = foundation::makeQtTimer();
    w.fadeTimer = foundation::makeQtTimer();
    w.clock = &processClock();
    auto* s = new MixerStore(std::move(w));
    s->hydrate();
    if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, s, &MixerStore::flushSave);
    return s;
  }();
  return *store;
}

QVariantList MixerStore::strips() const {
  QVariantList out;
  // Read once for all strips. A strip is dimmed when it is muted, or when something is soloed and
  // it is not: with only the bass soloed, piano and drums dim. A strip both muted and soloed still
  // dims.
  const bool solos = mixer_.anySolo();
  for (band::Instrument t : band::MIXER_CHANNELS) {
    const band::Strip& s = mixer_.strip(t);
    QVariantList choices;
    for (const band::InstrumentChoice& c : band::ARRANGER_INSTRUMENTS(t)) {
      // The translation key joins bank and program with an underscore, as in "0_32"; the key QML
      // sends back to setInstrument is the one from presetKey.
      const QString key = QStringLiteral("%1_%2").arg(c.preset.bank).arg(c.preset.program);
      choices.push_back(QVariantMap{{"key", band::presetKey(c.preset)},
                                    {"label", foundation::t(QStringLiteral("scores.mixerInst.") + key, QString::fromUtf8(c.label))}});
    }
    out.push_back(QVariantMap{{"track", trackName(t)},
                              {"name", stripTitle(t)},
                              {"volume", s.volume},
                              {"pan", s.pan},
                              {"panLabel", panLabel(s.pan)},
                              {"muted", s.muted},
                              {"solo", s.solo},
                              {"dimmed", s.muted || (solos && !s.solo)},
                              {"instrument", band::presetKey(s.instrument)},
                              {"instruments", choices}});
  }
  return out;
}

QVariantMap MixerStore::rec() const {
  const band::RecBus& r = mixer_.rec();
  return {{"volume", r.volume}, {"max", mixer_.recMax()}, {"muted", r.muted}, {"solo", r.solo},
          {"dimmed", r.muted || (mixer_.anySolo() && !r.solo)}};
}

QString MixerStore::recBusWarning() const {
  switch (mixer_.recBusWarning()) {
    case band::RecBusWarning::zero: return QStringLiteral("zero");
    case band::RecBusWarning::muted: return QStringLiteral("muted");
    case band::RecBusWarning::soloElsewhere: return QStringLiteral("soloElsewhere");
    // No warning becomes the empty string, which QML treats as false.
    case band::RecBusWarning::none: break;
  }
  return {};
}

void MixerStore::hydrate() {
  if (hydrated_) return;
  // Set before loading, so a handler of changed() that calls hydrate again returns at once.
  hydrated_ = true;
  mixer_.hydrate();
  emit changed();
}

void MixerStore::setVolume(const QString& track, double value) {
  // The comma keeps both the mixer call and the signal under the if. The signal goes out even when
  // the value is the same as before; the other track setters written this way do likewise.
  if (auto t = trackNamed(track)) mixer_.setVolume(*t, value), emit changed();
}

void MixerStore::setPan(const QString& track, double value) {
  if (auto t = trackNamed(track)) mixer_.setPan(*t, value), emit changed();
}

void MixerStore::setInstrument(const QString& track, const QString& key) {
  const auto t = trackNamed(track);
  if (!t) return;
  // Only a preset offered for this track is accepted; a key from another track or an outdated one
  // changes nothing.
  for (const band::InstrumentChoice& c : band::ARRANGER_INSTRUMENTS(*t))
    if (band::presetKey(c.preset) == key) {
      mixer_.setInstrument(*t, c.preset);
      emit changed();
    }
}

void MixerStore::toggleMute(const QString& track) {
  if (auto t = trackNamed(track)) mixer_.toggleMute(*t), emit changed();
}

void MixerStore::toggleSolo(const QString& track) {
  if (auto t = trackNamed(track)) mixer_.toggleSolo(*t), emit changed();
}

void MixerStore::setRecVolume(double value) {
  mixer_.setRecVolume(value);
  emit changed();
}

void MixerStore::toggleRecMute() {
  mixer_.toggleRecMute();
  emit changed();
}

void MixerStore::toggleRecSolo() {
  mixer_.toggleRecSolo();
  emit changed();
}

void MixerStore::restoreRecVolume() {
  mixer_.restoreRecVolume();
  emit changed();
}

void MixerStore::clearSolo() {
  mixer_.clearSolo();
  emit changed();
}

void MixerStore::reset() {
  mixer_.reset();
  emit changed();
}

void MixerStore::applyMixerToEngine(const QString& style) {
  mixer_.applyMixerToEngine(style);
  emit changed();
}

void MixerStore::applyMixerToEngineKeepingStyle() {
  mixer_.applyMixerToEngine();
  emit changed();
}

// Unlike the other setters this one emits nothing, so QML is not told of a gate change.
void MixerStore::setArrangerBaseGate(double gain) { mixer_.setArrangerBaseGate(gain); }

void MixerStore::fadeArrangerForTour(double level, double ms) {
  // The old fade stops before the new one is set up, and the new one starts from tourFade_, the
  // level reached so far, so the sound does not jump.
  if (w_.fadeTimer) w_.fadeTimer->cancel();
  fade_.reset();
  // A level that is not finite means full level; 1.5 becomes 1 and -0.2 becomes 0.
  const double target = std::clamp(std::isfinite(level) ? level : 1.0, 0.0, 1.0);
  // Written as a negation so that NaN also counts as no duration. Without a duration, timer or
  // clock the level is set in one go.
  if (!(ms > 0) || !w_.fadeTimer || !w_.clock) {
    tourFade_ = target;
    mixer_.setTourFade(target);
    emit changed();
    return;
  }
  fade_ = Fade{tourFade_, target, ms, w_.clock->monotonicMs()};
  w_.fadeTimer->start(TOUR_FADE_STEP_MS, [this] { fadeStep(); });
}

void MixerStore::fadeStep() {
  if (!fade_) return;
  const Fade f = *fade_;
  // The level follows the elapsed time, not the number of steps, so late timers do not stretch the
  // fade. A 100 ms fade whose steps land at 30, 60, 95 and 125 ms ends on the fourth.
  const double elapsed = w_.clock->monotonicMs() - f.startMs;
  tourFade_ = band::tourFadeLevel(f.from, f.to, elapsed, f.ms);
  mixer_.setTourFade(tourFade_);
  if (elapsed >= f.ms) {
    fade_.reset();
  } else {
    w_.fadeTimer->start(TOUR_FADE_STEP_MS, [this] { fadeStep(); });
  }
  // Emitted last, once fade_ and the timer are settled. A handler may start a new fade from here;
  // emitted earlier, that fade would be dropped or its timer restarted by the lines above.
  emit changed();
}

void StylePickerModel::setValue(const QString& v) {
  // Setting the same text again emits nothing, which spares QML a rebuild of all rows.
  if (v == value_) return;
  value_ = v;
  emit rowsChanged();
}

void StylePickerModel::setSuggested(const QString& v) {
  if (v == suggested_) return;
  suggested_ = v;
  emit rowsChanged();
}

void StylePickerModel::setMeter(const QString& v) {
  if (v == meter_) return;
  meter_ = v;
  emit rowsChanged();
}

void StylePickerModel::setGrouping(const QString& v) {
  if (v == grouping_) return;
  grouping_ = v;
  emit rowsChanged();
}

// An empty meter counts as 4/4, matching the note text in rows(), and an empty grouping means none
// was given.
bool StylePickerModel::fits(const QString& id) const {
  return band::styleFitsMeter(id, meter_.isEmpty() ? QStringLiteral("4/4") : meter_,
                              grouping_.isEmpty() ? std::nullopt : charts::parseGrouping(grouping_));
}

QVariantList StylePickerModel::rows() const {
  using foundation::t;
  QVariantList out;
  const QString meterNo = t(QStringLiteral("scores.styleMeterNo"), QStringLiteral("Not available in {{meter}}"),
                            {{"meter", meter_.isEmpty() ? QStringLiteral("4/4") : meter_}});
  const QString suggestedMark = t(QStringLiteral("scores.styleSuggested"), QStringLiteral("(suggested)"));
  out.push_back(QVariantMap{{"kind", "piano"}, {"id", ""},
                            {"label", t(QStringLiteral("scores.styleComping"), QStringLiteral("Piano only"))},
                            {"accessibilityLabel", "style-comping"}, {"disabled", false}, {"suggested", false},
                            {"selected", value_.isEmpty()}, {"note", ""}});
  // The separator carries just a kind and a label, so a delegate must check kind before reading
  // fields such as id or disabled.
  out.push_back(QVariantMap{{"kind", "separator"},
                            {"label", t(QStringLiteral("scores.styleFullArrangements"), QStringLiteral("Full arrangements"))}});
  for (const band::PickerEntry& e : band::STYLE_PICKER()) {
    if (!e.group) {
      const QString id = QString::fromLatin1(e.id);
      // An id missing from the style table still gets a row, labelled with the id itself.
      const band::Style* style = band::styleById(id);
      const bool ok = fits(id);
      out.push_back(QVariantMap{{"kind", "style"}, {"id", id}, {"label", style ? QString::fromUtf8(style->label) : id},
                                {"accessibilityLabel", QStringLiteral("style-") + id}, {"disabled", !ok},
                                {"suggested", id == suggested_}, {"selected", id == value_},
                                {"note", ok ? QString() : meterNo}, {"suggestedMark", suggestedMark}});
      continue;
    }
    const QString label = QString::fromUtf8(e.group);
    QVariantList variants;
    // Gathered in the same pass as the variants: the group is disabled only when no variant fits,
    // and it counts as selected or suggested when one of its variants is.
    bool anyFits = false, holdsValue = false, holdsSuggested = false;
    for (const band::PickerVariant& v : e.variants) {
      const QString id = QString::fromLatin1(v.id);
      const bool ok = fits(id);
      anyFits = anyFits || ok;
      holdsValue = holdsValue || id == value_;
      holdsSuggested = holdsSuggested || id == suggested_;
      variants.push_back(QVariantMap{{"id", id}, {"label", QString::fromUtf8(v.label)}, {"disabled", !ok}});
    }
    // The group's label takes the part of its default's id before the underscore.
    const QString stem = QString::fromLatin1(e.defaultId).section(u'_', 0, 0);
    // The row's id is the style a press would pick now, not the group's name, and is empty when
    // nothing fits. The variant field is filled only while the current style belongs to the group.
    out.push_back(QVariantMap{{"kind", "group"}, {"id", groupPick(label)}, {"label", label},
                              {"accessibilityLabel", QStringLiteral("style-") + stem}, {"disabled", !anyFits},
                              {"suggested", holdsSuggested}, {"selected", holdsValue}, {"note", anyFits ? QString() : meterNo},
                              {"suggestedMark", suggestedMark}, {"variants", variants}, {"variant", holdsValue ? value_ : QString()}});
  }
  return out;
}

QString StylePickerModel::groupPick(const QString& groupLabel) const {
  for (const band::PickerEntry& e : band::STYLE_PICKER()) {
    if (!e.group || groupLabel != QString::fromUtf8(e.group)) continue;
    // The current style is returned without a meter check; the candidates after it must fit.
    for (const band::PickerVariant& v : e.variants)
      if (value_ == QLatin1String(v.id)) return value_;
    const QString last = lastVariant_.value(groupLabel).toString();
    const QString def = QString::fromLatin1(e.defaultId);
    // A remembered variant takes the default's place. If it does not fit, the search goes on to
    // the first fitting variant in list order, without trying the default ahead of the others.
    // With "swing" current and nothing remembered, Funk tries "funk_tight" first.
    const QString wanted = last.isEmpty() ? def : last;
    if (fits(wanted)) return wanted;
    for (const band::PickerVariant& v : e.variants)
      if (fits(QString::fromLatin1(v.id))) return QString::fromLatin1(v.id);
    return {};
  }
  return {};
}

void StylePickerModel::noteVariant(const QString& id) {
  // Styles outside a group are ignored. The key is the same label groupPick looks up. No signal is
  // sent, so the rows show the choice at their next rebuild.
  if (const band::PickerEntry* e = band::styleGroupOf(id)) lastVariant_[QString::fromUtf8(e->group)] = id;
}

void StylePickerModel::forgetVariants() { lastVariant_.clear(); }

bool StylePickerModel::offersConstantEighths() const {
  // Both piano only and an unknown id end up as null here, and the answer is then false.
  const band::Style* style = value_.isEmpty() ? nullptr : band::styleById(value_);
  return style && style->eighthsSlot && fits(value_);
}

void registerBandPlayTypes() {
  // The static initialiser runs on the first call only, so repeated calls register nothing twice.
  static const bool once = [] {
    qmlRegisterSingletonType<MixerStore>("Tarvello.BandPlay", 1, 0, "BandMixer", [](QQmlEngine*, QJSEngine*) -> QObject* {
      auto* s = &MixerStore::instance();
      // Without this the QML engine would own the singleton and delete it with itself, while
      // instance() would go on handing out the same pointer to C++ callers.
      QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
      return s;
    });
    qmlRegisterType<StylePickerModel>("Tarvello.BandPlay", 1, 0, "StylePickerModel");
    return true;
  }();
  (void)once;
}

}  // namespace tq::bandplay
