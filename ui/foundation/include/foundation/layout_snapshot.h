#pragma once
// The layout snapshot: the window's size turned into a layout mode (phone or desktop) and its
// refinements (phone window, landscape, square, strip), with hysteresis on every threshold. Mode and
// phone-window flips wait while the window is being dragged (events under 150 ms apart) until it
// has been still for 250 ms, and while a screen holds the layout. Main thread only; time comes from
// an injected clock and timer.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "foundation/timers.h"

namespace tq::foundation {

enum class LayoutMode { phone, desktop };

inline constexpr int PHONE_WIN_W = 622;
inline constexpr int PHONE_WIN_H = 470;
inline constexpr int PHONE_WIN_EXIT_W = 672;
inline constexpr int PHONE_WIN_EXIT_H = 520;
inline constexpr int DESKTOP_EXIT_W = 950;  // DESKTOP_MIN - 50
inline constexpr int PHONE_CANVAS_MAX_W = 956;
inline constexpr int PHONE_CANVAS_MAX_W_PORTRAIT = 440;
inline constexpr double SQ_RATIO_ENTER = 0.88;
inline constexpr double SQ_RATIO_EXIT = 0.82;
inline constexpr double LAND_RATIO_ENTER = 1.15;
inline constexpr double LAND_RATIO_EXIT = 1.08;
inline constexpr int LAND_MIN_W_ENTER = 600;
inline constexpr int LAND_MIN_W_STAY = 570;
inline constexpr int SIDEBAR_W = 232;
inline constexpr int STRIP_ENTER_H = 560;
inline constexpr int STRIP_EXIT_H = 620;
inline constexpr int LAYOUT_BURST_GAP_MS = 150;
inline constexpr int LAYOUT_SETTLE_MS = 250;
struct Breakpoints {
  static constexpr int md = 700, lg = 1000, xl = 1280;
};

struct LayoutSnapshot {
  LayoutMode mode = LayoutMode::phone;
  bool padCompact = false;
  bool landscape = false;
  bool phoneWindow = false;
  bool squareWindow = false;
  bool operator==(const LayoutSnapshot&) const = default;
};

struct LayoutFlips {
  int mode = 0, landscape = 0, phoneWindow = 0, publishes = 0;
};

// layoutNow: the published snapshot with the strip flag, the held candidate's mode and the counters.
struct LayoutNow {
  LayoutSnapshot snapshot;
  bool strip = false;
  std::optional<LayoutMode> heldMode;
  LayoutFlips flips;
};

bool phoneWindowAt(double w, double h, bool desktopClass, bool wasPhoneWindow);
bool sidebarShown(LayoutMode mode, bool desktopClass, bool phoneWindow);
bool squareWindowAt(double w, double h, LayoutMode mode, bool small, bool wasSquare, bool desktopClass);
bool landscapeAt(double w, double h, LayoutMode mode, bool small, bool wasLandscape, bool desktopClass);
bool stripAt(double w, double h, bool phoneWindow, bool wasStrip, bool desktopClass);
// No previous snapshot counts as phone mode with every flag false (no hysteresis).
LayoutSnapshot computeSnapshot(double w, double h, const LayoutSnapshot* previous, bool desktopClass);

// Releases a hold once; later calls, and calls after a re-synchronisation, do nothing.
using LayoutRelease = std::function<void()>;

class LayoutEngine {
 public:
  LayoutEngine(double w, double h, bool desktopClass, const Clock& clock, OneShotTimer& settleTimer);

  void onWindowSize(double w, double h);
  LayoutRelease holdLayoutFlip();
  void resyncLayoutFromWindow(double w, double h);

  const LayoutSnapshot& snapshot() const { return published_; }
  bool strip() const { return strip_; }
  bool desktopClass() const { return desktopClass_; }
  LayoutNow layoutNow() const;

  // Listener ids for unsubscribing.
  int subscribeLayout(std::function<void()> listener);
  int subscribeStrip(std::function<void()> listener);
  void unsubscribe(int id);

 private:
  void publish(const LayoutSnapshot& next);
  void notifyLayout();
  void notifyStrip();
  void settle();

  bool desktopClass_;
  const Clock& clock_;
  OneShotTimer& timer_;
  LayoutSnapshot published_;
  bool strip_ = false;
  std::optional<LayoutSnapshot> held_;
  int holds_ = 0;
  std::optional<double> lastEventMs_;
  LayoutFlips flips_;
  std::shared_ptr<int> holdGeneration_ = std::make_shared<int>(0);
  int nextListenerId_ = 1;
  std::map<int, std::function<void()>> layoutListeners_;
  std::map<int, std::function<void()>> stripListeners_;
};

class WindowDimensions;
class WindowDimensionsHandle;

// The store screens bind to. Reads the window size from the window-dimension service and registers
// its raw listener at once, before the coalescer is installed, so it sees every event. The window
// service must outlive the store.
class LayoutStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mode READ mode NOTIFY snapshotChanged)
  Q_PROPERTY(bool isDesktop READ isDesktop NOTIFY snapshotChanged)
  Q_PROPERTY(bool landscape READ landscape NOTIFY snapshotChanged)
  Q_PROPERTY(bool phoneWindow READ phoneWindow NOTIFY snapshotChanged)
  Q_PROPERTY(bool squareWindow READ squareWindow NOTIFY snapshotChanged)
  Q_PROPERTY(bool padCompact READ padCompact CONSTANT)
  Q_PROPERTY(bool padTouch READ padTouch CONSTANT)
  Q_PROPERTY(bool sidebarShown READ sidebarShownNow NOTIFY snapshotChanged)
  Q_PROPERTY(bool strip READ strip NOTIFY stripChanged)

 public:
  LayoutStore(WindowDimensions& window, const Clock& clock, std::unique_ptr<OneShotTimer> settleTimer,
              QObject* parent = nullptr);
  ~LayoutStore() override;

  QString mode() const;
  bool isDesktop() const { return engine_->snapshot().mode == LayoutMode::desktop; }
  bool landscape() const { return engine_->snapshot().landscape; }
  bool phoneWindow() const { return engine_->snapshot().phoneWindow; }
  bool squareWindow() const { return engine_->snapshot().squareWindow; }
  bool padCompact() const { return false; }
  bool padTouch() const { return false; }
  bool sidebarShownNow() const;
  bool strip() const { return engine_->strip(); }

  LayoutEngine& engine() { return *engine_; }
  LayoutNow layoutNow() const { return engine_->layoutNow(); }
  LayoutRelease holdLayoutFlip() { return engine_->holdLayoutFlip(); }
  Q_INVOKABLE void resyncLayoutFromWindow();

 signals:
  void snapshotChanged();
  void stripChanged();

 private:
  WindowDimensions& window_;
  std::unique_ptr<OneShotTimer> timer_;
  std::unique_ptr<LayoutEngine> engine_;
  std::shared_ptr<WindowDimensionsHandle> handle_;
};

}  // namespace tq::foundation
