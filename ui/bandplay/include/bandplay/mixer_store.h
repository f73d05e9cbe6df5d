#pragma once
// The band's mixer and style choices as the chart view shows them: `MixerStore` (QML singleton
// "BandMixer") holds the arranger mixer over the engine's band voices, saves it 250 ms after the last
// change and runs the tour's fade in 25 ms steps, both on the injected timers and clock;
// `StylePickerModel` (QML type "StylePickerModel") answers the style picker's rows for a chart's
// meter. The sheets over them (qml/MixerPanel.qml, qml/StylePicker.qml) say their own API.
// Interface thread only.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "band/mixer.h"
#include "foundation/timers.h"

namespace tq {
class Clock;
}

namespace tq::bandplay {

inline constexpr int MIXER_SAVE_DEBOUNCE_MS = 250;
inline constexpr int TOUR_FADE_STEP_MS = 25;

// "C" for 0, else "L" or "R" followed by the amount.
QString panLabel(double value);

class MixerStore : public QObject {
  Q_OBJECT
  // Per strip, in the order piano, bass, drums: {track, name, volume, pan, panLabel, muted, solo,
  // dimmed, instrument: "bank:program", instruments: [{key, label}]}.
  Q_PROPERTY(QVariantList strips READ strips NOTIFY changed)
  // {volume, max, muted, solo, dimmed}.
  Q_PROPERTY(QVariantMap rec READ rec NOTIFY changed)
  Q_PROPERTY(bool anySolo READ anySolo NOTIFY changed)
  // "", "zero", "muted" or "soloElsewhere".
  Q_PROPERTY(QString recBusWarning READ recBusWarning NOTIFY changed)
  Q_PROPERTY(double tourFade READ tourFade NOTIFY changed)

 public:
  struct Wiring {
    band::BandVoices* voices = nullptr;           // null: gains are remembered and go nowhere
    webview::KeyValueStore* storage = nullptr;    // null: nothing is kept
    std::function<void(double gain)> setTakeBusGain;
    bool recHeadroom = false;
    std::unique_ptr<foundation::OneShotTimer> saveTimer;  // 250 ms debounce
    std::unique_ptr<foundation::OneShotTimer> fadeTimer;  // the tour fade's steps
    const Clock* clock = nullptr;                         // the fade's elapsed time
  };
  explicit MixerStore(Wiring wiring, QObject* parent = nullptr);
  ~MixerStore() override;

  // The program's store over the engine's voices and the page's storage, made and hydrated on first use.
  static MixerStore& instance();

  QVariantList strips() const;
  QVariantMap rec() const;
  bool anySolo() const { return mixer_.anySolo(); }
  QString recBusWarning() const;
  double tourFade() const { return tourFade_; }
  const band::ArrangerMixer& mixer() const { return mixer_; }

  Q_INVOKABLE void hydrate();  // once; later calls do nothing
  // A change still waiting for its debounce is written now (quitting, the store going).
  void flushSave();
  Q_INVOKABLE void setVolume(const QString& track, double value);
  Q_INVOKABLE void setPan(const QString& track, double value);
  Q_INVOKABLE void setInstrument(const QString& track, const QString& presetKey);
  Q_INVOKABLE void toggleMute(const QString& track);
  Q_INVOKABLE void toggleSolo(const QString& track);
  Q_INVOKABLE void setRecVolume(double value);
  Q_INVOKABLE void toggleRecMute();
  Q_INVOKABLE void toggleRecSolo();
  Q_INVOKABLE void restoreRecVolume();
  Q_INVOKABLE void clearSolo();
  Q_INVOKABLE void reset();
  // The chart view: whenever the chart's style changes ("" for piano only) and after the banks are prepared.
  Q_INVOKABLE void applyMixerToEngine(const QString& style);
  Q_INVOKABLE void applyMixerToEngineKeepingStyle();
  Q_INVOKABLE void setArrangerBaseGate(double gain);
  // From the current level to `level` (0..1) over `ms`, eased out; a new fade stops the old one.
  Q_INVOKABLE void fadeArrangerForTour(double level, double ms);
  Q_INVOKABLE QString panLabelOf(double value) const { return panLabel(value); }
  band::ArrangerMixer::Snapshot arrangerMixSnapshot() const { return mixer_.arrangerMixSnapshot(); }

 signals:
  void changed();

 private:
  void fadeStep();
  Wiring w_;
  std::unique_ptr<band::VoiceLayer> layer_;
  band::ArrangerMixer mixer_;
  std::function<void()> pendingSave_;
  bool hydrated_ = false;
  double tourFade_ = 1;
  struct Fade {
    double from, to, ms, startMs;
  };
  std::optional<Fade> fade_;
};

// The style picker's rows for a chart: the piano-only row, the separator, then each entry of the
// picker, with whether it fits the meter. Groups pick as the sheet says (the current style of the
// group, else the variant last chosen in it while the sheet is open, else its default, else its
// first fitting variant).
class StylePickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString value READ value WRITE setValue NOTIFY rowsChanged)  // "" for piano only
  Q_PROPERTY(QString suggested READ suggested WRITE setSuggested NOTIFY rowsChanged)
  Q_PROPERTY(QString meter READ meter WRITE setMeter NOTIFY rowsChanged)
  Q_PROPERTY(QString grouping READ grouping WRITE setGrouping NOTIFY rowsChanged)
  // {kind: "piano"|"separator"|"style"|"group", id, label, accessibilityLabel, disabled, suggested,
  //  selected, note ("Not available in 7/8" or ""), variants: [{id, label, disabled}], variant}
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  // Whether "Constant eighths" is offered: the current style has an eighths slot and fits the meter.
  Q_PROPERTY(bool offersConstantEighths READ offersConstantEighths NOTIFY rowsChanged)

 public:
  explicit StylePickerModel(QObject* parent = nullptr) : QObject(parent) {}
  QString value() const { return value_; }
  void setValue(const QString& v);
  QString suggested() const { return suggested_; }
  void setSuggested(const QString& v);
  QString meter() const { return meter_; }
  void setMeter(const QString& v);
  QString grouping() const { return grouping_; }
  void setGrouping(const QString& v);
  QVariantList rows() const;
  bool offersConstantEighths() const;
  // The style a press on a group's row picks ("" when none fits).
  Q_INVOKABLE QString groupPick(const QString& groupLabel) const;
  // Remembers the variant chosen in its group while the sheet is open.
  Q_INVOKABLE void noteVariant(const QString& id);
  Q_INVOKABLE void forgetVariants();  // the sheet closed

 signals:
  void rowsChanged();

 private:
  bool fits(const QString& id) const;
  QString value_, suggested_, meter_ = QStringLiteral("4/4"), grouping_;
  QVariantMap lastVariant_;  // group label -> id
};

void registerBandPlayTypes();

}  // namespace tq::bandplay
