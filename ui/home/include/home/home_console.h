#pragma once
// The home screen's C++ side for QML (module Tarvello.Home): `HomeConsole`, one per mounted home
// screen, turns taps, keys, typed digits and keypad texts into tempo writes on the transport store
// and keeps the folded keyboard preference; `HomeKeysView` reports the home's plain keys while the
// screen is focused; `HomeLayouts` hands the layout rules to the views; `HomeSheetPort` lets other
// code open a home sheet. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "home/layouts.h"
#include "home/tempo_entry.h"
#include "kit/window_keys.h"

namespace tq::foundation {
class OneShotTimer;
}
namespace tq::webview {
class KeyValueStore;
}
namespace tq::metronome {
class TransportStore;
}
namespace tq::recording {
class RecordingStoppers;
}

namespace tq::home {

inline constexpr const char* HOME_PIANO_COLLAPSED_KEY = "tq_homePianoCollapsed";

struct HomeConsoleDeps {
  const Clock* clock = nullptr;                          // none: the process clock
  std::unique_ptr<foundation::OneShotTimer> typedTimer;  // none: a Qt timer
  webview::KeyValueStore* storage = nullptr;             // none: the program's local storage
  bool noStorage = false;                                // tests without any storage
  recording::RecordingStoppers* stoppers = nullptr;      // none: the program's
};

class HomeConsole : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* transport READ transportObject WRITE setTransportObject NOTIFY transportChanged)
  Q_PROPERTY(QString tourPhase MEMBER tourPhase_ NOTIFY tourPhaseChanged)
  // A take records or is being stopped: R starts none.
  Q_PROPERTY(bool takeActive MEMBER takeActive_ NOTIFY takeActiveChanged)
  Q_PROPERTY(QString typed READ typed NOTIFY typedChanged)
  Q_PROPERTY(bool pianoFolded READ pianoFolded WRITE setPianoFolded NOTIFY pianoFoldedChanged)
 public:
  explicit HomeConsole(QObject* parent = nullptr);
  HomeConsole(HomeConsoleDeps deps, QObject* parent = nullptr);
  ~HomeConsole() override;

  QObject* transportObject() const;
  void setTransportObject(QObject* store);
  void setTransport(metronome::TransportStore* store);
  QString typed() const { return QString::fromStdString(typed_.buffer()); }
  bool pianoFolded() const { return folded_; }
  void setPianoFolded(bool folded);

  // A home key as the key view reports it; answers whether the home acted on it.
  Q_INVOKABLE bool key(const QString& name, bool shift);
  Q_INVOKABLE void tap();
  // "−" and "+": the stored tempo (unrounded) ± 1.
  Q_INVOKABLE void step(int delta);
  Q_INVOKABLE QString bpmKeypadInitial() const;
  Q_INVOKABLE void submitBpmKeypad(const QString& text);
  // The studio's metronome panel: a whole tempo.
  Q_INVOKABLE void submitPanelBpmKeypad(const QString& text);
  Q_INVOKABLE void stepPercent(int delta);
  Q_INVOKABLE void slidePercent(double value);
  Q_INVOKABLE void submitPercentKeypad(const QString& text);
  Q_INVOKABLE double percentScaleX(double value, double trackWidth) const { return tempoPercentScaleX(value, trackWidth); }
  // Takes: the name made now, the click fields from the metronome at the start and at the stop
  // ({running, bpm, drums} each), the alerts of a saved take, a duration as the card shows it.
  Q_INVOKABLE QString takeName() const;
  Q_INVOKABLE QVariantMap takeClick(const QVariantMap& atStart, const QVariantMap& atStop) const;
  Q_INVOKABLE QVariantList takeAlerts(bool writeFailed, bool formatChanged, bool interrupted) const;
  Q_INVOKABLE QString durationText(double seconds) const;
  // A typed tempo whose deadline has come commits; the timer calls it.
  Q_INVOKABLE void commitTypedIfDue();

 Q_SIGNALS:
  void transportChanged();
  void tourPhaseChanged();
  void takeActiveChanged();
  void typedChanged();
  void pianoFoldedChanged();
  // R: the screen starts a take when none records or stops.
  void startTake();

 private:
  std::int64_t nowMs() const;
  double bpm() const;
  double percent() const;
  void writeBpm(double bpm);
  void writePercent(int percent);
  void typedAfter(std::optional<double> committed);
  bool space();

  HomeConsoleDeps deps_;
  QPointer<metronome::TransportStore> transport_;
  QString tourPhase_ = QStringLiteral("idle");
  bool takeActive_ = false;
  TypedTempo typed_;
  std::vector<std::int64_t> taps_;
  bool folded_ = false;
};

// The home's plain keys, from anywhere in the window, while `active`: "space", "r", "t", "enter",
// "backspace", "escape", "+", "-", "=", "up", "down" and "0" to "9", with Shift as a flag.
// Combinations with Ctrl, Alt or Meta are left to the desktop shortcuts.
class HomeKeysView : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
 public:
  explicit HomeKeysView(QQuickItem* parent = nullptr);
  bool active() const { return active_; }
  void setActive(bool on);
  // The home's name of a key, or empty.
  static QString keyName(int key, const QString& text);

 Q_SIGNALS:
  void activeChanged();
  void pressed(const QString& name, bool shift);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void apply();
  bool active_ = false;
  kit::WindowKeyWatch watch_{this};
};

// The layout rules for QML; inputs and results as maps with the rule's field names.
class HomeLayoutRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString choose(bool desktopMode, bool landscape, bool squareWindow) const;
  Q_INVOKABLE double band(bool sessionRuns, bool planRuns, bool planDone) const;
  // window: {width, height, sidebarWidth, topInset, bottomInset, phoneWindow, band, containerWidth, containerHeight}
  Q_INVOKABLE bool tunerRow(const QString& layout, const QVariantMap& window) const;
  Q_INVOKABLE QVariantMap tall(const QVariantMap& window, bool mustFold, bool userFolded, bool recording) const;
  Q_INVOKABLE QVariantMap square(const QVariantMap& window, bool tunerRow, bool recording, double canvasHeight) const;
  Q_INVOKABLE QVariantMap desktop(double rowWidth, double windowHeight, double topInset, int previousColumns,
                                  double heroHeight) const;
  Q_INVOKABLE bool wideDashboard(double rowWidth, bool previous) const;
  Q_INVOKABLE int railColumns(double rowWidth, int previous) const { return home::railColumns(rowWidth, previous); }
  Q_INVOKABLE QVariantMap landscape(double w, double h) const;
  Q_INVOKABLE double landscapeHeight(const QVariantMap& window) const;
  Q_INVOKABLE QVariantMap console(double width, double height, bool topBand, bool dock) const;
  // The console as the studio's panel of that size: {showTopBand, dial, wing, numeral, sheetWidth, sheetMaxHeight}.
  Q_INVOKABLE QVariantMap panelConsole(double width, double height) const;
  Q_INVOKABLE QVariantMap sheetFit(double contentH, double availH) const;
  Q_INVOKABLE bool sheetDragCloses(double travel, double velocity) const { return home::sheetDragCloses(travel, velocity); }
  Q_INVOKABLE QString sheetPan(double dx, double dy) const;
};

// `homeSheetPort`: `open` reaches the mounted home screen, if any.
class HomeSheetPort : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool mounted READ mounted NOTIFY mountedChanged)
 public:
  using QObject::QObject;
  bool mounted() const { return mounts_ > 0; }
  Q_INVOKABLE void mount();
  Q_INVOKABLE void unmount();
  // Answers whether a home screen took the request.
  Q_INVOKABLE bool open(const QString& sheet);
 Q_SIGNALS:
  void mountedChanged();
  void openRequested(const QString& sheet);

 private:
  int mounts_ = 0;
};
HomeSheetPort& homeSheetPort();

// Makes the module's C++ types known under Tarvello.Home; once per process.
void registerHomeTypes();

}  // namespace tq::home
