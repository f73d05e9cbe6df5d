#pragma once
// usePracticeSession: the one running manual practice session on a song. It writes its rows through
// the repository, keeps the repository's active-session holder and the settings' active song in
// step, survives a restart under "tq.practiceSession", and closes the activity tracker when a session
// ends outside a plan so that a recap can follow. Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "journal/activity.h"

namespace tq::db {
class Repository;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::journal {

inline constexpr std::int64_t SESSION_STALE_MS = 43'200'000;

struct PracticeSessionState {
  std::optional<std::string> sessionId, pieceId, pieceTitle;
  std::optional<std::int64_t> startedAt, pausedAt;
  std::int64_t pausedMs = 0;
  bool operator==(const PracticeSessionState&) const = default;
};

std::int64_t sessionElapsedMs(const PracticeSessionState& state, std::int64_t now);

struct StartOptions {
  std::optional<std::string> sectionId, planId;
  std::optional<long long> planBlockIndex;
};

struct PracticeSessionDeps {
  db::Repository* repository = nullptr;         // required
  webview::KeyValueStore* storage = nullptr;    // none: nothing persisted
  const Clock* clock = nullptr;                 // none: the process clock
  TrackFn track;                                // none: the process analytics
  // The settings' active song (setActivePiece); none: not followed.
  std::function<void(const std::optional<std::string>&)> setActivePiece;
  std::function<std::optional<std::string>()> activePieceId;
  std::function<void()> noteSessionForActivation;
  SessionRecapStore* recap = nullptr;           // closed with "stop" on an end outside a plan
};

class PracticeSessionStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant sessionId READ sessionIdVariant NOTIFY changed)
  Q_PROPERTY(QVariant pieceId READ pieceIdVariant NOTIFY changed)
  Q_PROPERTY(QString pieceTitle READ pieceTitleText NOTIFY changed)
  Q_PROPERTY(bool paused READ paused NOTIFY changed)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY hydratedChanged)
 public:
  explicit PracticeSessionStore(PracticeSessionDeps deps, QObject* parent = nullptr);

  const PracticeSessionState& state() const { return state_; }
  bool hydrated() const { return hydrated_; }
  bool paused() const { return state_.pausedAt.has_value(); }
  Q_INVOKABLE qint64 elapsedMs() const;

  bool start(const std::string& pieceId, const std::optional<std::string>& title, const StartOptions& options = {});
  Q_INVOKABLE void togglePause();
  void end(std::optional<std::int64_t> at, bool fromPlan = false);
  Q_INVOKABLE void end() { end(std::nullopt, false); }
  void hydrate();

 Q_SIGNALS:
  void changed();
  void hydratedChanged();

 private:
  std::int64_t now() const;
  void persist();
  void clearKey();
  void setState(PracticeSessionState next);
  void markHydrated();
  QVariant sessionIdVariant() const;
  QVariant pieceIdVariant() const;
  QString pieceTitleText() const;

  PracticeSessionDeps deps_;
  PracticeSessionState state_;
  bool hydrated_ = false;
};

}  // namespace tq::journal
