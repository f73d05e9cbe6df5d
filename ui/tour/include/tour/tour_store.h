#pragma once
// The guided tour's two stores: `TourStore` (phase, beat, overlay, rectangles, camera, signals,
// pause) and `TourExploration` (wandering, open surfaces, last touch, resume). Neither persists;
// every start begins idle. Main thread only: changes are synchronous and notify at once, so a
// caller that checks the phase and then acts needs no locking.

#include <QJSValue>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "tour/geometry.h"
#include "tour/timing.h"

namespace tq {
class Clock;
}

namespace tq::tour {

enum class Phase { idle, offered, pending, running, aborting, done };
QString phaseName(Phase phase);

// A line card: eyebrow, text, target anchor, and how it ends.
struct TourLine {
  QString eb;
  QString text;
  QString anchor;
  bool hero = false;
  bool centered = false;
  QString actionSheet;                 // ends when the home sheet with this name opens
  std::optional<double> autoAdvanceMs;  // advances by itself instead of waiting for Next
  QString arrowColor;
  bool operator==(const TourLine&) const = default;
};

struct FadeOut {
  double spot;
  double scrim;
};

struct TourState {
  Phase phase = Phase::idle;
  int beatIndex = 0;
  int beatCount = 0;
  QString beatId;  // empty for none
  QString overlay = QStringLiteral("none");  // "none", "prompt" or "lines"
  std::optional<QRectF> holeRect;
  std::optional<QRectF> ringRect;
  QString shape = QStringLiteral("rect");
  QString side = QStringLiteral("above");
  QString cardSide;  // "above", "below" or empty for none
  double dx = 0;
  FadeOut out{FADE_MS, FADE_MS};
  QString cmd;
  QString cmdSub;
  std::optional<TourLine> line;
  int spotSeq = 0;
  int skipSeq = 0;
  bool acked = false;
  bool lineConsumed = false;
  bool nextReady = false;
  bool keepScene = false;
  bool veil = false;
  double veilDurMs = XFADE_MS;
  QString homeVeil = QStringLiteral("off");  // "off", "rising" or "holding"
  int resizeSeq = 0;
  double winW = 0, winH = 0, insetTop = 0;
  QRectF camFrame;
  Camera camera;
  QVariantMap signals_;
  QVariantMap signalsSeen;
  std::optional<bool> tunerRestore;
  bool paused = false;

};

struct PromptOptions {
  QString cmd, sub;
  QString shape = QStringLiteral("rect");
  QString side = QStringLiteral("above");
  double dx = 0;
  bool keepScene = false;
};

class TourExploration;

class TourStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phaseText NOTIFY changed)
  Q_PROPERTY(bool active READ tourActive NOTIFY changed)
  // The demo song the tour seeds, for the views that point the tour at it.
  Q_PROPERTY(QString demoSongId READ demoSongId CONSTANT)
  Q_PROPERTY(bool ownsPresentation READ tourOwnsPresentation NOTIFY changed)
  Q_PROPERTY(double cameraScale READ cameraScale NOTIFY changed)
  Q_PROPERTY(double cameraX READ cameraX NOTIFY changed)
  Q_PROPERTY(double cameraY READ cameraY NOTIFY changed)
  Q_PROPERTY(double cameraDurationMs READ cameraDurationMs NOTIFY changed)
  Q_PROPERTY(bool paused READ paused NOTIFY changed)
 public:
  explicit TourStore(QObject* parent = nullptr);
  // The process's store, used by every screen.
  static TourStore& instance();

  const TourState& state() const { return s_; }
  TourExploration& exploration() const { return *exploration_; }
  QString phaseText() const { return phaseName(s_.phase); }
  double cameraScale() const { return s_.camera.scale; }
  double cameraX() const { return s_.camera.x; }
  double cameraY() const { return s_.camera.y; }
  double cameraDurationMs() const;
  bool paused() const { return s_.paused; }

  // Operations; each is one synchronous state change.
  void offer(std::optional<bool> tunerWasOn, bool veil = false);
  // Settings' "Replay the tour", also over a tour under way: ends it and offers the tour again,
  // keeping the tuner state from before the first offer (the tour itself has the tuner off).
  void replay(bool tunerOnNow);
  void handOverToHome();
  void endHomeVeil();
  void requestStart();
  void begin(int count);
  void setBeat(int index, const QString& id);
  void showPrompt(const QRectF& hole, const PromptOptions& options);
  void showLine(const std::optional<QRectF>& ring, const TourLine& line, const QString& side = {}, double dx = 0);
  void clearLine(const QString& how);
  void clearOverlay(const QString& how = QStringLiteral("fade"));
  void clearSpot();
  void setHole(const std::optional<QRectF>& rect);
  void setRing(const std::optional<QRectF>& rect);
  void setNextReady(int seq);
  bool tapToContinue(std::optional<int> seq = std::nullopt);
  void ackTouch();
  void unack();
  Q_INVOKABLE void setSignal(const QString& name, const QVariant& value);
  void setVeil(bool on, double ms);
  void setCamera(const Camera& camera);
  Q_INVOKABLE void setCamFrame(const QRectF& rect);
  void setWin(double w, double h, std::optional<double> insetTop = std::nullopt);
  void noteResize();
  void setPaused(bool paused);
  void skip();
  void finish();
  void reset();

  // Queries.
  bool tourActive() const { return s_.phase == Phase::running || s_.phase == Phase::aborting; }
  bool atBeat(std::initializer_list<QString> ids) const;
  Q_INVOKABLE bool atBeatId(const QString& id) const { return atBeat({id}); }
  Q_INVOKABLE bool claimTourAction(const QString& kind) const;
  static QString demoSongId();
  bool tourOwnsPresentation() const { return s_.phase != Phase::idle; }
  Q_INVOKABLE void noteTourTouch(double x, double y);
  // Whether the control named by the action identifier is disabled now: an exit while the tour runs.
  Q_INVOKABLE bool exitDisabled(const QString& actionId) const;

  // Moves the camera to the anchor (home for an empty name) and then calls `done`. The runner
  // installs the mover; without one the camera stays where it is and `done` runs at once.
  using CameraFocus = std::function<void(const QString& anchor, std::function<void()> done)>;
  void setCameraFocus(CameraFocus focus) { cameraFocus_ = std::move(focus); }
  void focusCamera(const QString& anchor, std::function<void()> done);
  // The same for QML: `callback` is a function, called with no arguments.
  Q_INVOKABLE void focusCamera(const QString& anchor, const QJSValue& callback);

 Q_SIGNALS:
  void changed();

 private:
  void update(const std::function<void(TourState&)>& change);
  TourState s_;
  TourExploration* exploration_;
  CameraFocus cameraFocus_;
};

// Whether the user has wandered off the tour's path, and what is open on screen meanwhile.
class TourExploration : public QObject {
  Q_OBJECT
 public:
  struct Surface {
    QString name;
    std::function<void()> dismiss;
  };
  explicit TourExploration(Clock& clock, QObject* parent = nullptr);

  bool active() const { return active_; }
  int resumeSeq() const { return resumeSeq_; }
  bool resumePending() const { return resumePending_; }
  int revision() const { return revision_; }
  std::int64_t lastInputAt() const { return lastInputAt_; }
  const QMap<QString, Surface>& surfaces() const { return surfaces_; }
  QStringList surfaceNames() const;

  void enter();
  void resume();
  void touch();
  void mount(const QString& key, Surface surface);
  void unmount(const QString& key);
  void reset();
  // What the runner sets when it has put the scene back after a resume.
  void settle();

 Q_SIGNALS:
  void changed();

 private:
  Clock& clock_;
  bool active_ = false;
  int resumeSeq_ = 0;
  bool resumePending_ = false;
  int revision_ = 0;
  std::int64_t lastInputAt_ = 0;
  QMap<QString, Surface> surfaces_;
};

}  // namespace tq::tour
