#pragma once
// The console's C++ side for QML (module Tarvello.Metronome): the dial's gesture, the `Console`
// singleton that hands the pure rules of dial.h, console_pieces.h and drum_kit.h to the views, the
// feed of the engine's heard beats, and the painted drum kit with its hit animations. The views
// read and write the metronome only through the transport store. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <functional>
#include <vector>

#include "metronome/dial.h"
#include "metronome/drum_kit.h"

class QTimer;

namespace tq::metronome {

class AudioEngine;
class TransportStore;
struct MetronomeBeat;

// `BpmDial`'s gesture on the process clock; the QML dial forwards its pointer events here.
class DialGestureModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double size READ size WRITE setSize NOTIFY stateChanged)
  Q_PROPERTY(double max READ max WRITE setMax NOTIFY stateChanged)
  Q_PROPERTY(double bpm READ bpm WRITE setBpm NOTIFY stateChanged)
  Q_PROPERTY(bool haptics READ haptics WRITE setHaptics NOTIFY stateChanged)
  Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
  Q_PROPERTY(bool pressedLook READ pressedLook NOTIFY stateChanged)
  Q_PROPERTY(bool spinning READ spinning NOTIFY stateChanged)
  Q_PROPERTY(QString mode READ modeName NOTIFY stateChanged)
 public:
  explicit DialGestureModel(QObject* parent = nullptr);
  double size() const { return size_; }
  void setSize(double v);
  double max() const { return max_; }
  void setMax(double v);
  double bpm() const { return bpm_; }
  void setBpm(double v);
  bool haptics() const { return haptics_; }
  void setHaptics(bool on);
  double progress() const { return gesture_.progress(); }
  bool pressedLook() const { return gesture_.pressedLook(); }
  bool spinning() const { return gesture_.spinning(); }
  QString modeName() const;

  Q_INVOKABLE bool press(double x, double y);
  Q_INVOKABLE void move(double x, double y);
  Q_INVOKABLE void release();
  Q_INVOKABLE void cancel();

 Q_SIGNALS:
  void stateChanged();
  void committed(int bpm);
  void live(double bpm);
  void spin(bool on);
  void toggled();
  void tick();

 private:
  DialGesture gesture_;
  double size_ = DIAL_DEFAULT_SIZE_PX, max_ = DIAL_DEFAULT_MAX_BPM, bpm_ = 0;
  bool haptics_ = false;
};

// The console's rules for QML. Records travel as maps in the record's JSON shape.
class ConsoleRules : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap kit READ kitConstants CONSTANT)
 public:
  explicit ConsoleRules(QObject* parent = nullptr) : QObject(parent) {}
  QVariantMap kitConstants() const;
  Q_INVOKABLE QString bpmText(double value, bool spinning) const;
  Q_INVOKABLE double dialLabelSize(double size, double fontMd) const;
  Q_INVOKABLE double dialLabelSpacing(double size, double fontMd) const;
  Q_INVOKABLE double dialIconSize(double size) const;
  Q_INVOKABLE QVariantMap accentLook(int level) const;
  Q_INVOKABLE int beatLevel(const QVariantList& accents, int beat) const;
  Q_INVOKABLE QVariantList accentsAfterTap(const QVariantList& accents, int beatsPerBar, int beat) const;
  Q_INVOKABLE QVariantList beatNumbers(int beatsPerBar, int denominator, const QVariantList& accents) const;
  Q_INVOKABLE double beatBarCell(int beatsPerBar) const;
  Q_INVOKABLE QVariantMap fader(double width) const;
  Q_INVOKABLE double faderDragT(double width, double startT, double dx) const;
  Q_INVOKABLE QString faderRelease(double width, bool dragged, double t, double tapX) const;
  // {grooveEnabled (absent for no change), openDrums, haptic}
  Q_INVOKABLE QVariantMap chooseMode(const QString& current, const QString& chosen) const;
  Q_INVOKABLE QVariantMap slot(double width, double height) const;
  Q_INVOKABLE QVariantMap sideIcons(double rowW, double dial, double scale) const;
  Q_INVOKABLE QString modeLabel(const QString& mode) const;
  Q_INVOKABLE QString clockText(int seconds) const;
  Q_INVOKABLE QVariantMap chipGlyphs(const QString& variant, double scale) const;
  Q_INVOKABLE double timerChipWidth(const QString& timeShown) const;
  Q_INVOKABLE bool subWide(double figureWidthAt22) const;
  // The beamed-note figure of a subdivision against the denominator: {count, beams, tuplet, width}
  // with the width at `size`.
  Q_INVOKABLE QVariantMap subFigure(int subdivision, int denominator, double size) const;
  Q_INVOKABLE QVariantMap arcRow(bool subWide, bool timerWide) const;
  Q_INVOKABLE QVariantMap dock() const;
  Q_INVOKABLE QVariantList panelDividers() const;
  Q_INVOKABLE int nextDenominator(int d) const;
  Q_INVOKABLE int previousDenominator(int d) const;
  Q_INVOKABLE int clampBeats(int n) const;
  Q_INVOKABLE int beatsFromKeypad(const QString& text) const;  // 0 for nothing
  Q_INVOKABLE QVariantList defaultAccents(int beats, int denominator) const;
  Q_INVOKABLE double kitStrokeScale(double width) const;
  Q_INVOKABLE QVariantMap kitButton(double width) const;
  // The tour lets a chip open its sheet (phase "idle" or "running").
  Q_INVOKABLE bool tourAllowsAction() const;
  Q_INVOKABLE void setTourSignal(const QString& name, const QVariant& value) const;
  // "Scores" in the dock at the tour's beat "scores" first puts the camera home at once.
  Q_INVOKABLE void noteScoresPressed() const;
};

// The engine's heard beats while `active`; the source defaults to the program's adapter.
class BeatFeed : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
 public:
  explicit BeatFeed(QObject* parent = nullptr);
  ~BeatFeed() override;
  bool active() const { return bool(stop_); }
  void setActive(bool on);
  static void setSourceForTesting(AudioEngine* engine);
  static AudioEngine& source();

 Q_SIGNALS:
  void activeChanged();
  // {beatInBar, barIndex, isSubdivision, isCountIn, bpm, trainerBars}
  void beat(const QVariantMap& event);

 private:
  std::function<void()> stop_;
};

// The kit drawn at the item's width in one of its palettes. Hits come from the beats of the
// transport's groove once `transport` is set; `strike` plays one by hand.
class DrumKitItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString palette READ palette WRITE setPalette NOTIFY inkChanged)
  Q_PROPERTY(double strokeScale READ strokeScale WRITE setStrokeScale NOTIFY inkChanged)
  Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY inkChanged)
  Q_PROPERTY(QObject* transport READ transport WRITE setTransport NOTIFY transportChanged)
  Q_PROPERTY(int strikes READ strikes NOTIFY struck)
 public:
  explicit DrumKitItem(QQuickItem* parent = nullptr);
  ~DrumKitItem() override;
  QString palette() const { return palette_; }
  void setPalette(const QString& name);
  double strokeScale() const { return strokeScale_; }
  void setStrokeScale(double v);
  QColor primary() const { return primary_; }
  void setPrimary(const QColor& c);
  QObject* transport() const;
  void setTransport(QObject* store);
  int strikes() const { return strikes_; }
  Q_INVOKABLE void strike(const QString& piece, double velocity);
  void strike(KitPiece piece, double velocity);
  void paint(QPainter* painter) override;
  // Flash (0..1) and motion of a piece now; motion is degrees for cymbals, scale for drums.
  double flashOf(KitPiece piece) const;
  double motionOf(KitPiece piece) const;

 Q_SIGNALS:
  void inkChanged();
  void transportChanged();
  void struck();

 private:
  void onBeat(const MetronomeBeat& beat);
  void frame();
  struct Anim {
    double startMs = -1;
    double flash = 0;
    double flashMs = 0;
    std::vector<KitKeyframe> motion;
  };
  const Anim& anim(KitPiece piece) const { return anims_[static_cast<int>(piece)]; }
  QString palette_ = QStringLiteral("kit");
  KitPalette ink_ = KitPalette::kit;
  double strokeScale_ = 1;
  QColor primary_ = QColor(0xE2, 0xA3, 0x3C);
  QPointer<TransportStore> transport_;
  std::function<void()> stopBeats_;
  std::array<Anim, 9> anims_{};
  QTimer* frames_ = nullptr;
  int strikes_ = 0;
};

// Makes the module's C++ types known under Tarvello.Metronome; once per process.
void registerMetronomeTypes();

}  // namespace tq::metronome
