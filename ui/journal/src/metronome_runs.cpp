#include "journal/metronome_runs.h"

#include <cmath>

#include "db/repository.h"
#include "journal/practice_session.h"

namespace tq::journal {
namespace {

MetronomeRunLog* gRunLog = nullptr;

db::Id practicePiece(db::Repository& repo) {
  auto row = repo.database().getFirstSync("SELECT id FROM pieces WHERE title = 'Practice' AND deleted_at IS NULL LIMIT 1");
  if (row) return (*row)["id"].get<std::string>();
  return repo.createPiece({QStringLiteral("Practice"), {}, {}, {}});
}

}  // namespace

MetronomeRunLog::MetronomeRunLog(MetronomeRunDeps deps) : deps_(std::move(deps)) {
  if (!deps_.track) deps_.track = processTrack();
  if (deps_.session) {
    sessionId_ = deps_.session->state().sessionId;
    sessionWatch_ = QObject::connect(deps_.session, &PracticeSessionStore::changed, [this] { sessionChanged(); });
  }
}

MetronomeRunLog::~MetronomeRunLog() { QObject::disconnect(sessionWatch_); }

std::int64_t MetronomeRunLog::now() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

// A session that ends under a running metronome had the run on its song (a session makes its song the
// active one): the run's time is in the session already, so it is folded there with its tempo, and
// what follows is a run of its own.
void MetronomeRunLog::sessionChanged() {
  const std::optional<std::string> ended = sessionId_;
  sessionId_ = deps_.session->state().sessionId;
  if (!ended || sessionId_ == ended || !startedAt_) return;
  const std::int64_t t = now();
  const long long seconds = (t - *startedAt_) / 1000;
  startedAt_ = t;
  if (seconds < METRONOME_RUN_MIN_SEC) return;
  try {
    deps_.repository->foldMetronomeRun(*ended, static_cast<double>(seconds), maxBpm_);
  } catch (const std::exception&) {
    // As a run that cannot be logged: lost, and the metronome goes on.
  }
}

void MetronomeRunLog::changed(const MetronomeSnapshot& m) {
  const std::int64_t now = this->now();
  const long long bpm = std::isfinite(m.bpm) ? std::llround(m.bpm) : 0;
  if (m.running) {
    if (!startedAt_) {
      startedAt_ = now;
      maxBpm_ = bpm;
      deps_.track("practice_session_started", {{"tool", "metronome"}});
    } else {
      maxBpm_ = std::max(maxBpm_, bpm);
    }
    return;
  }
  if (!startedAt_) return;
  const long long seconds = (now - *startedAt_) / 1000;
  startedAt_.reset();
  if (seconds >= METRONOME_RUN_MIN_SEC) logRun(seconds, maxBpm_);
}

void MetronomeRunLog::logRun(long long seconds, long long bpm) {
  deps_.track("practice_session_completed", {{"duration_sec", seconds}, {"tool", "metronome"}});
  if (deps_.noteSessionForActivation) deps_.noteSessionForActivation();
  db::Repository& repo = *deps_.repository;
  try {
    const std::optional<db::Id> song = repo.resolveCurrentSong();
    if (deps_.session && deps_.session->state().sessionId && deps_.session->state().pieceId == song) {
      repo.foldMetronomeRun(*deps_.session->state().sessionId, static_cast<double>(seconds), bpm);
      return;
    }
    const std::int64_t now = repo.database().now();
    db::NewSession s;
    s.pieceId = song ? *song : practicePiece(repo);
    s.durationSec = seconds;
    s.bpmReached = bpm;
    s.startedAt = now - seconds * 1000;
    const db::Id id = repo.logSession(s);
    repo.linkRecordingsToSession(id, now - seconds * 1000, now);
  } catch (const std::exception&) {
    // A run that cannot be written is lost; the metronome goes on.
  }
}

void noteMetronome(const MetronomeSnapshot& metronome) {
  if (auto* wiring = practiceActivity()) wiring->metronomeChanged(metronome);
  if (gRunLog) gRunLog->changed(metronome);
}

void setMetronomeRunLog(MetronomeRunLog* log) { gRunLog = log; }

}  // namespace tq::journal
