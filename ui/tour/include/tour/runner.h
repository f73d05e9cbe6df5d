#pragma once
// The tour runner: plays the beat script over the live screens. It finds each beat's target, shows
// a spotlight or a callout through the tour store, waits for the user or a signal, moves the camera,
// changes screen under a veil, silences the room between scenes and rebuilds a scene the user has
// wandered away from. Everything runs on the interface's thread as coroutines over injected timers,
// so a run never blocks the event loop and tests drive it on a fake clock.

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "tour/geometry.h"
#include "tour/tour_store.h"

namespace tq {
class Clock;
}

namespace tq::tour {

using BeatAction = std::function<QCoro::Task<>()>;
using BeatTest = std::function<bool()>;

enum class BeatKind { prompt, lines, nav, free };
QString beatKindName(BeatKind kind);

// How long a prompt's scene lingers once done, what runs then, and from when the time counts.
struct AfterSpec {
  std::optional<double> dur;
  BeatAction run;
  std::function<std::optional<double>()> startedAt;  // epoch ms; none: the moment done was seen
};

// One step of the script; the fields of the other kinds stay at their defaults.
struct TourBeat {
  BeatKind kind = BeatKind::free;
  QString id;
  BeatTest precondition;  // false as the beat comes up: the beat is skipped
  BeatAction enter;       // once, before the first attempt, not after a recovery
  bool quiet = false;
  std::optional<double> quietMs;
  // prompt
  QStringList anchor;
  QString cmd, sub;
  QString shape = QStringLiteral("rect");
  BeatTest done;
  bool keepScene = false;
  bool liveAfter = false;
  AfterSpec after;
  // lines
  QList<TourLine> lines;
  // nav
  QString route;
  QVariantMap params;
  QString awaitAnchor;
  std::optional<double> veilMs;
  bool seamless = false;
  // free
  double dur = 0;
  BeatAction run;
};

struct NavRoute {
  QString name;
  QString key;
  QVariantMap params;
  bool operator==(const NavRoute&) const = default;
};
struct NavState {
  QList<NavRoute> routes;
  int index = -1;
  const NavRoute* current() const { return index >= 0 && index < routes.size() ? &routes[index] : nullptr; }
  bool operator==(const NavState&) const = default;
};

// What the tour disturbs, taken before the first beat and put back after the last.
struct RoomSnapshot {
  QVariant metronome;  // the settings record and the groove, as the transport copies them
  bool metronomeRunning = false;
  bool tunerOn = false;
  std::optional<QString> lastBacking;  // the stored record; none when it named the demo backing
  QVariant desktopPanes;               // detail pane and panes by section, demo panes already none
};

// Everything the runner reaches outside the tour's own stores. Unset functions do nothing (tests set
// only what they watch); `startTimer` and `clock` are required.
struct RunnerDeps {
  Clock* clock = nullptr;
  // A one-shot timer on the interface's thread.
  std::function<void(double ms, std::function<void()> fire)> startTimer;

  // Anchors (defaults: the process's anchor registry).
  std::function<std::optional<QRectF>(const QStringList&)> measure;
  std::function<QList<QRectF>(const QStringList&)> measureOthers;
  std::function<bool(const QString& anchor, double windowHeight)> revealAnchor;

  // Layout.
  std::function<bool()> hasPanels;     // tool panels sit beside the metronome
  std::function<bool()> sidebarShown;  // the desktop sidebar is on screen
  std::function<bool()> phoneWindow;

  // Navigation.
  std::function<bool()> navReady;
  std::function<NavState()> navState;
  std::function<void(const QString& route, const QVariantMap& params)> navigate;
  std::function<void(const QString& route, const QVariantMap& params)> push;
  std::function<void(const NavState&)> resetNavigation;
  std::function<void()> popToTop;
  std::function<bool(const QString& route)> isSectionRoute;
  std::function<void(const QString& route)> selectSection;

  // The room.
  std::function<bool()> metronomeRunning;
  std::function<void()> stopMetronome;
  std::function<void()> tempoTrainerOff;  // the trainer's mode "off"
  std::function<QVariant()> snapshotMetronome;
  // Clears the score tempo and meter overrides, then puts the settings record and groove back.
  std::function<void(const QVariant&)> restoreMetronome;
  std::function<bool()> tunerOn;
  std::function<void(bool on)> setTunerOn;  // not counted as the user's own choice
  std::function<void(double target, double ms)> fadeDuckGain;
  std::function<bool()> recordingActive;
  std::function<void()> stopRecording;

  // The key-value record "tq_lastBacking"; writing none removes the key.
  std::function<std::optional<QString>()> readLastBacking;
  std::function<void(const std::optional<QString>&)> writeLastBacking;
  // The snapshot kept outside the process from the first beat until the restore has run, so that a
  // tour cut short by a crash or a kill is put back at the next start.
  std::function<void(const RoomSnapshot&)> keepSnapshot;
  std::function<void()> dropSnapshot;
  // The desktop layout's detail panes: the snapshot, emptying them for the run, putting them back.
  std::function<QVariant()> snapshotPanes;
  std::function<void()> clearPanes;
  std::function<void(const QVariant&)> restorePanes;

  // Demo content.
  std::function<QCoro::Task<>()> cleanupTourContent;
  std::function<QCoro::Task<>(bool load)> seedPocketGroove;

  // Reports.
  std::function<void(const QString& event, const QVariantMap& properties)> track;
  std::function<void(const QString& tag, const QString& error)> reportError;

  // The beat list, built when a run starts.
  std::function<QList<TourBeat>()> beats;
};

// Where a card goes beside its target: the side and the sideways shift from the target's centre.
struct CardPlacement {
  CardSide side = CardSide::above;
  double dx = 0;
  bool operator==(const CardPlacement&) const = default;
};
// The cheapest side and shift for a card of `card` size `gap` away from `target`, avoiding the
// window's edges and the other anchors on screen.
CardPlacement chooseCardPlacement(const QRectF& target, QSizeF card, double gap, QList<QRectF> others,
                                  CardSide preferred, double winW, double winH, double insetTop);
// The target grown by `margin` and kept inside the window (no clamping when its size is unknown).
QRectF growAndClamp(const QRectF& rect, double margin, double winW, double winH, double insetTop);
// Any of x, y, width or height differs by 3 points or more.
bool movedBy3(const QRectF& a, const QRectF& b);
// The stored last backing, or none when it names the demo backing or is not a record.
std::optional<QString> keptLastBacking(const std::optional<QString>& stored);

class TourRunner : public QObject {
  Q_OBJECT
 public:
  TourRunner(TourStore& store, RunnerDeps deps, QObject* parent = nullptr);
  ~TourRunner() override;

  // Runs the whole tour; resolves once the room is restored. A second call while one runs returns at once.
  QCoro::Task<> runTour();
  void stopTour();
  QCoro::Task<> focusCamera(QString anchor = {});
  // Queues `quiet` after any silencing under way and answers when it has run.
  QCoro::Task<> silenceRoom(double ms = AUDIO_FADE_MS);
  QCoro::Task<> quiet(double ms = AUDIO_FADE_MS);
  // A plain wait on the runner's timers, for the script's own waits.
  QCoro::Task<> sleepFor(double ms);
  // Re-checks whether the user has wandered; the app calls it on every navigation change.
  void checkWander();

  bool running() const { return running_; }
  double paceMark() const { return pace_; }
  const RoomSnapshot& snapshot() const { return snapshot_; }

  // Starts a run when the store enters "pending" (the overlay's start request).
  void followStore();

  enum class Flow { go, abort, interrupt };

 private:
  struct BeatState {
    bool doneLatch = false;
    bool afterRan = false;
    bool entered = false;
    int linesShown = 0;
    int lineOnScreen = -1;
    QSet<int> explored;
  };
  struct Found {
    Flow flow = Flow::go;
    std::optional<QRectF> rect;
  };
  struct Sleep {
    TourRunner* runner;
    double ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
  };
  struct SilenceTurn {
    TourRunner* runner;
    bool await_ready() const noexcept { return !runner->silenceBusy_; }
    void await_suspend(std::coroutine_handle<> h) const { runner->silenceWaiters_.push_back(h); }
    void await_resume() const noexcept { runner->silenceBusy_ = true; }
  };

  double now() const;
  // Anything but a running tour stops the waits: a skip, the end of the run, or a replay's reset.
  bool aborting() const { return store_.state().phase != Phase::running; }
  bool roomPlaying() const;
  bool paused() const { return store_.state().paused; }
  Sleep sleep(double ms) { return Sleep{this, ms}; }
  void track(const QString& event, const QVariantMap& properties = {});
  std::optional<QRectF> measure(const QStringList& anchor) const;
  bool tooLarge(const QStringList& anchor, const QRectF& rect) const;
  bool usable(const QStringList& anchor, const std::optional<QRectF>& rect) const;
  NavState navState() const;
  QString currentRouteName() const;

  QCoro::Task<Flow> pausable(double ms);
  QCoro::Task<Flow> waitUntilPace(double offset = 0);
  QCoro::Task<Found> stableWait(const QStringList& anchor, double waitMs);
  QCoro::Task<Found> findAnchor(const QStringList& anchor, double waitMs = ANCHOR_WAIT_MS);
  QCoro::Task<Flow> focus(const QStringList& anchor);
  bool explorationCheck();
  void clearOverlay(const QString& how);
  CardPlacement placement(const QRectF& target, QSizeF card, double gap, const QStringList& anchor, CardSide preferred);
  void scheduleQuiet(double at, double ms);
  void startSilence(double ms);
  void releaseSilence();
  bool doneNow(const TourBeat& beat, BeatState& st);
  QCoro::Task<> runAfterOnce(const TourBeat& beat, BeatState& st);
  Flow missingTarget(const TourBeat& beat);
  QCoro::Task<> endDonePrompt(const TourBeat& beat, BeatState& st);

  QCoro::Task<Flow> runGuarded(const TourBeat& beat, BeatState& st);
  QCoro::Task<Flow> runBeat(const TourBeat& beat, BeatState& st);
  QCoro::Task<Flow> runFree(const TourBeat& beat);
  QCoro::Task<Flow> runPrompt(const TourBeat& beat, BeatState& st);
  QCoro::Task<Flow> followPrompt(const TourBeat& beat, BeatState& st);
  QCoro::Task<Flow> runLines(const TourBeat& beat, BeatState& st);
  QCoro::Task<Flow> runNav(const TourBeat& beat);
  void navigateTo(const QString& route, const QVariantMap& params);
  QCoro::Task<Flow> recover(const TourBeat& beat);
  QCoro::Task<> restore(bool complete);
  void takeSnapshot();
  void clearIntents();

  TourStore& store_;
  RunnerDeps deps_;
  bool running_ = false;
  double pace_ = 0;
  RoomSnapshot snapshot_;
  QList<TourBeat> beats_;
  QList<BeatState> states_;

  // The wander guard of the beat under way.
  const TourBeat* guarded_ = nullptr;
  BeatState* guardedState_ = nullptr;
  bool armed_ = false;
  bool checking_ = false;
  bool wandered_ = false;
  bool missing_ = false;
  NavState startNav_;
  QMap<QString, QString> startSurfaces_;
  QString destination_;
  QVariantMap lastSignals_;

  bool silenceBusy_ = false;
  std::deque<std::coroutine_handle<>> silenceWaiters_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::tour
