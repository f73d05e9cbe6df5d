/*
 * Keeps one practice session running, with its pauses, in three places that must agree: the
 * repository, the in-memory state and a JSON record in the key-value store. Starting, pausing and
 * ending write to the repository first, then replace the state, which emits a change signal, and
 * then save or remove the record. After a restart, hydration rebuilds the state from that record,
 * once the database confirms the session is still open. Elapsed time is not stored but derived
 * from the start stamp and the pauses.
 */
#include "journal/practice_session.h"

#include <algorithm>
#include <cmath>

#include "db/repository.h"
#include "webview/key_value_store.h"

namespace tq::journal {
namespace {

const QString kKey = QStringLiteral("tq.practiceSession");

// An empty string counts as absent, and so does the JSON null that persist writes for an unset
// field, so hydrate has one missing case to handle.
std::optional<std::string> textField(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}
// The finite check must precede the cast, because converting NaN or infinity to an integer is
// undefined behaviour. Fractions are cut toward zero.
std::optional<std::int64_t> stampField(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
  return static_cast<std::int64_t>(it->get<double>());
}

}  // namespace

// While paused, pausedAt stands in for now, which freezes the result. Started at 1000, paused at
// 61000 with 10000 already paused, it gives 50000 however late now is. The floor of 0 covers a
// clock that was set back.
std::int64_t sessionElapsedMs(const PracticeSessionState& s, std::int64_t now) {
  if (!s.startedAt) return 0;
  return std::max<std::int64_t>(0, s.pausedAt.value_or(now) - *s.startedAt - s.pausedMs);
}

PracticeSessionStore::PracticeSessionStore(PracticeSessionDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.track) deps_.track = processTrack();
}

std::int64_t PracticeSessionStore::now() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

qint64 PracticeSessionStore::elapsedMs() const { return sessionElapsedMs(state_, now()); }

void PracticeSessionStore::persist() {
  if (!deps_.storage) return;
  auto opt = [](const auto& v) { return v ? tq::Json(*v) : tq::Json(); };
  const tq::Json record = {{"sessionId", opt(state_.sessionId)}, {"pieceId", opt(state_.pieceId)},
                           {"pieceTitle", state_.pieceTitle.value_or(std::string())},
                           {"startedAt", opt(state_.startedAt)}, {"pausedAt", opt(state_.pausedAt)},
                           {"pausedMs", state_.pausedMs}};
  (void)deps_.storage->set(kKey, QString::fromStdString(toJsJson(record)));
}

void PracticeSessionStore::clearKey() {
  if (deps_.storage) (void)deps_.storage->remove(kKey);
}

// Equal states are dropped without a signal, so listeners hear about real changes only.
void PracticeSessionStore::setState(PracticeSessionState next) {
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT changed();
}

void PracticeSessionStore::markHydrated() {
  if (hydrated_) return;
  hydrated_ = true;
  Q_EMIT hydratedChanged();
}

bool PracticeSessionStore::start(const std::string& pieceId, const std::optional<std::string>& title,
                                 const StartOptions& options) {
  // A session still open is ended before the new one exists, so two never run at once. It stays
  // ended even if the repository then refuses the new one and this returns false.
  if (state_.sessionId) end();
  db::Repository& repo = *deps_.repository;
  const std::optional<db::Id> id = repo.startPracticeSession(pieceId, {options.sectionId, options.planId, options.planBlockIndex});
  if (!id) return false;
  repo.setActivePracticeSession(db::ActivePracticeSession{*id, pieceId});
  if (deps_.setActivePiece) deps_.setActivePiece(pieceId);
  setState({*id, pieceId, title, now(), std::nullopt, 0});
  persist();
  deps_.track("practice_session_started", {{"tool", "manual"}});
  return true;
}

void PracticeSessionStore::togglePause() {
  if (!state_.sessionId || !state_.pieceId || !state_.startedAt) return;
  // One clock reading serves both the state and the logged event, so their times cannot differ.
  // Pausing at 5000 and resuming at 8000 adds 3000 to pausedMs.
  const std::int64_t t = now();
  PracticeSessionState next = state_;
  std::string type;
  if (next.pausedAt) {
    next.pausedMs += t - *next.pausedAt;
    next.pausedAt.reset();
    type = "resume";
  } else {
    next.pausedAt = t;
    type = "pause";
  }
  db::NewSessionEvent event;
  event.sessionId = *next.sessionId;
  event.pieceId = next.pieceId;
  event.at = t;
  event.type = type;
  deps_.repository->logSessionEvent(event);
  setState(std::move(next));
  persist();
}

void PracticeSessionStore::end(std::optional<std::int64_t> at, bool fromPlan) {
  if (state_.sessionId) {
    const std::int64_t t = now();
    // A pause still open at the end is added here: with 2000 paused earlier, a pause since 10000
    // and an end at 15000, the total is 7000.
    const std::int64_t pause = state_.pausedMs + (state_.pausedAt ? t - *state_.pausedAt : 0);
    deps_.repository->endPracticeSession(*state_.sessionId, at.value_or(t), pause);
    const double sec = std::floor(static_cast<double>(sessionElapsedMs(state_, t)) / 1000.0 + 0.5);
    deps_.track("practice_session_completed", {{"duration_sec", static_cast<long long>(sec)}, {"tool", "manual"}});
    if (deps_.noteSessionForActivation) deps_.noteSessionForActivation();
    if (!fromPlan && deps_.recap) deps_.recap->close("stop");
  }
  // The cleanup from here on also runs when no session was open, which clears leftover active
  // markers and the stored record.
  deps_.repository->setActivePracticeSession(std::nullopt);
  if (deps_.setActivePiece) deps_.setActivePiece(std::nullopt);
  setState({});
  clearKey();
}

void PracticeSessionStore::hydrate() {
  db::Repository& repo = *deps_.repository;
  const std::optional<QString> stored = deps_.storage ? deps_.storage->get(kKey) : std::nullopt;
  if (!stored) return markHydrated();
  try {
    // With exceptions switched off, bad JSON yields a discarded value that is not an object. Both
    // ids then stay empty and the record is cleared below.
    const tq::Json j = tq::Json::parse(stored->toStdString(), nullptr, false);
    const auto sessionId = j.is_object() ? textField(j, "sessionId") : std::nullopt;
    const auto pieceId = j.is_object() ? textField(j, "pieceId") : std::nullopt;
    std::optional<std::int64_t> startedAt = j.is_object() ? stampField(j, "startedAt") : std::nullopt;
    if (startedAt && *startedAt <= 0) startedAt.reset();
    const std::int64_t pausedMs = j.is_object() ? std::max<std::int64_t>(0, stampField(j, "pausedMs").value_or(0)) : 0;
    if (!sessionId || !pieceId) {
      clearKey();
      return markHydrated();
    }
    auto row = repo.database().getFirstSync("SELECT duration_sec FROM sessions WHERE id = ? AND deleted_at IS NULL",
                                            {*sessionId});
    auto piece = repo.getPiece(*pieceId);
    // A null duration_sec marks a row that is still open. A session that has ended or been
    // deleted, or whose piece is gone, must not come back to life, so its record is dropped.
    if (!row || !(*row)["duration_sec"].is_null() || !piece) {
      clearKey();
      return markHydrated();
    }
    // A record without its start stamp cannot be timed from now: the row closes at its last sign
    // of life, as a stale one does.
    if (!startedAt || now() - *startedAt > SESSION_STALE_MS) {
      repo.finalizeStaleSession(*sessionId, pausedMs);
      if (deps_.setActivePiece) deps_.setActivePiece(std::nullopt);
      clearKey();
      return markHydrated();
    }
    repo.setActivePracticeSession(db::ActivePracticeSession{*sessionId, *pieceId});
    // The piece is announced only if it differs from the active one, or if there is no way to ask
    // which is active.
    if (deps_.setActivePiece && (!deps_.activePieceId || deps_.activePieceId() != pieceId)) deps_.setActivePiece(pieceId);
    std::optional<std::string> title;
    if ((*piece)["title"].is_string()) title = (*piece)["title"].get<std::string>();
    // Restoring pausedAt keeps a session that was paused at shutdown frozen at the same elapsed
    // time. The title comes from the piece row, so a rename since then shows.
    setState({*sessionId, *pieceId, title, *startedAt, stampField(j, "pausedAt"), pausedMs});
  } catch (const std::exception&) {
    clearKey();
  }
  markHydrated();
}

QVariant PracticeSessionStore::sessionIdVariant() const {
  return state_.sessionId ? QVariant(QString::fromStdString(*state_.sessionId)) : QVariant();
}
QVariant PracticeSessionStore::pieceIdVariant() const {
  return state_.pieceId ? QVariant(QString::fromStdString(*state_.pieceId)) : QVariant();
}
QString PracticeSessionStore::pieceTitleText() const {
  return QString::fromStdString(state_.pieceTitle.value_or(std::string()));
}

}  // namespace tq::journal
