#pragma once
// useSessionPlanRun: the one running session plan. It walks the plan's blocks one after another, each
// with a wall-clock end; a song block runs a practice session on its song and sets the metronome from
// its section, a free block is timed and logged as practice without a song. The end of a block is
// signalled by the chime and by the plan-block notice, which the notification service shows even while
// the program is closed; the end of the run leaves a recap. The run survives a restart under
// "tq.sessionPlanRun". Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "journal/activity.h"

namespace tq::db {
class Repository;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::journal {

class NotificationClient;
class PracticeSessionStore;

inline constexpr std::int64_t PLAN_RUN_STALE_MS = 43'200'000;
inline constexpr const char* PLAN_BLOCK_NOTICE_ID = "tq-plan-block";
inline constexpr const char* PLAN_BLOCK_CATEGORY = "tq-plan-block";
inline constexpr const char* PLAN_NOTICE_TAG = "plan";
inline constexpr const char* ACTION_EXTEND = "tq-plan-extend";
inline constexpr const char* ACTION_NEXT = "tq-plan-next";

struct PlanRunRecap {
  std::string planId;
  std::string planName;
  std::int64_t startedAt = 0;
  int blocksDone = 0;
  int blocksTotal = 0;
  bool operator==(const PlanRunRecap&) const = default;
};

struct PlanRunState {
  std::optional<std::string> planId, planName;
  std::vector<tq::Json> blocks;
  int index = 0;
  std::optional<std::int64_t> blockEndsAt, blockStartedAt, runStartedAt;
  bool done = false;
  std::vector<int> skipped;  // blocks dropped with Skip: never shown or counted as done
  bool operator==(const PlanRunState&) const = default;
};

// What the views show of a run, all read at one instant so the banner and the planner agree:
// the block's whole seconds left, its length with its extensions, the minutes left of the run and
// the run's total (with those extensions), and how far the block has gone (0..1).
struct PlanRunFigures {
  int remainingSec = 0;
  int blockMinutes = 0;
  int minutesLeft = 0;
  int totalMinutes = 0;
  double progress = 0;
  bool operator==(const PlanRunFigures&) const = default;
};
PlanRunFigures planRunFigures(const PlanRunState& state, std::int64_t now);

// Whole seconds to the block's end, rounded to the nearest, never below 0; 0 without an end.
int blockRemainingSec(const PlanRunState& state, std::int64_t now);

// The plan-block notice: what it says and when.
struct PlanBlockNotice {
  std::int64_t at = 0;
  int minutes = 0;
  std::optional<QString> songTitle, nextTitle;
  std::optional<int> nextMinutes;
};
struct NoticeText {
  QString title, body;
};
NoticeText planBlockNoticeText(const PlanBlockNotice& notice);

// Schedules and cancels the one plan-block notice through the notification client; the latest call
// wins over calls still waiting on the client.
class PlanBlockNotices {
 public:
  PlanBlockNotices(NotificationClient* client, const Clock* clock = nullptr);
  ~PlanBlockNotices();
  PlanBlockNotices(const PlanBlockNotices&) = delete;
  PlanBlockNotices& operator=(const PlanBlockNotices&) = delete;

  void schedule(const PlanBlockNotice& notice);
  void cancel();

 private:
  std::int64_t now() const;
  NotificationClient* client_;
  const Clock* clock_;
  std::uint64_t generation_ = 0;
  bool categoryRegistered_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct PlanRunDeps {
  db::Repository* repository = nullptr;       // required
  webview::KeyValueStore* storage = nullptr;  // none: nothing persisted
  const Clock* clock = nullptr;               // none: the process clock
  TrackFn track;                              // none: the process analytics
  PracticeSessionStore* session = nullptr;    // none: song blocks run no session
  SessionRecapStore* recap = nullptr;         // closed with "stop" when a run ends
  PlanBlockNotices* notices = nullptr;        // none: no notice
  std::function<bool()> metronomeRunning;
  std::function<void()> stopMetronome;
  std::function<void(const tq::Json& preset)> applySectionPreset;
  std::function<void(double bpm)> setMetronomeBpm;
  std::function<void(const std::optional<std::string>& sectionId)> setActiveSection;
  std::function<void()> playChime;
};

class PlanRunStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant planId READ planIdVariant NOTIFY changed)
  Q_PROPERTY(QString planName READ planNameText NOTIFY changed)
  Q_PROPERTY(QVariantList blocks READ blocksList NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(QVariant blockEndsAt READ blockEndsAtVariant NOTIFY changed)
  Q_PROPERTY(QVariant blockStartedAt READ blockStartedAtVariant NOTIFY changed)
  Q_PROPERTY(bool done READ done NOTIFY changed)
  Q_PROPERTY(QVariant recap READ recapVariant NOTIFY recapChanged)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY hydratedChanged)
  Q_PROPERTY(QVariantList skipped READ skippedList NOTIFY changed)
  // Refreshed by every change and every `check`, the banner's tick.
  Q_PROPERTY(QVariantMap figures READ figuresMap NOTIFY figuresChanged)
 public:
  explicit PlanRunStore(PlanRunDeps deps, QObject* parent = nullptr);

  const PlanRunState& state() const { return state_; }
  const std::optional<PlanRunRecap>& recap() const { return recap_; }
  bool active() const { return state_.planId.has_value(); }
  bool hydrated() const { return hydrated_; }
  int index() const { return state_.index; }
  bool done() const { return state_.done; }
  const PlanRunFigures& figures() const { return figures_; }

  Q_INVOKABLE bool startPlan(const QString& planId);
  Q_INVOKABLE void extend();
  Q_INVOKABLE void advance();
  Q_INVOKABLE void skip();
  void stop(bool withRecap);
  Q_INVOKABLE void stop() { stop(true); }
  Q_INVOKABLE void stopWithoutRecap() { stop(false); }
  Q_INVOKABLE void check();
  Q_INVOKABLE void hydrate();
  Q_INVOKABLE void clearRecap();

  Q_INVOKABLE int remainingSec() const;
  // The title of a song that exists and is not deleted.
  std::optional<QString> pieceTitle(const std::optional<std::string>& pieceId) const;
  Q_INVOKABLE QVariant pieceTitleOf(const QVariant& pieceId) const;
  // The headline of block `i` of the run ("" when there is none).
  Q_INVOKABLE QString headline(int i) const;
  Q_INVOKABLE int blockMinutes(int i) const;

 Q_SIGNALS:
  void changed();
  void recapChanged();
  void hydratedChanged();
  void figuresChanged();

 private:
  std::int64_t now() const;
  void beginBlock(int i);
  void closeBlock(bool keep);
  void activateSection(const tq::Json& block);
  void scheduleNotice(int minutes, const std::optional<QString>& songTitle);
  void setState(PlanRunState next);
  void setRecap(std::optional<PlanRunRecap> recap);
  void persist();
  void clearKey();
  void markHydrated();
  QVariant planIdVariant() const;
  QString planNameText() const;
  QVariantList blocksList() const;
  QVariant blockEndsAtVariant() const;
  QVariant blockStartedAtVariant() const;
  QVariant recapVariant() const;
  QVariantList skippedList() const;
  QVariantMap figuresMap() const;
  void refreshFigures();

  PlanRunDeps deps_;
  PlanRunState state_;
  PlanRunFigures figures_;
  std::optional<PlanRunRecap> recap_;
  bool hydrated_ = false;
};

// What a notice's buttons and body do once the run is restored.
struct PlanBlockActionDeps {
  NotificationClient* client = nullptr;  // none or unsupported: nothing is handled
  // Calls its argument once the run store is restored (at once when it is).
  std::function<void(std::function<void()>)> ready;
  // Whether a notice for that block end belongs to the current block.
  std::function<bool(std::optional<std::int64_t> at)> isCurrent;
  std::function<void()> onExtend, onAdvance;
  std::function<bool()> tourOwnsPresentation;
  // Opens the planner once the navigation is ready (it may wait for it).
  std::function<void()> openPlanner;
};

class PlanBlockActions {
 public:
  explicit PlanBlockActions(PlanBlockActionDeps deps);
  ~PlanBlockActions();
  PlanBlockActions(const PlanBlockActions&) = delete;
  PlanBlockActions& operator=(const PlanBlockActions&) = delete;

  // initPlanBlockActions: the last kept response now, every later one as it comes, until the
  // returned function is called.
  std::function<void()> init();
  void handleResponse(const tq::Json& response);

 private:
  bool tourOwns() const { return deps_.tourOwnsPresentation && deps_.tourOwnsPresentation(); }
  PlanBlockActionDeps deps_;
  std::set<std::string> seen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::journal
