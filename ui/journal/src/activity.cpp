/*
 * Turns start and stop events of practice sources into one activity, counts the time during which
 * at least one source runs, and builds a recap when that activity closes. The activity functions
 * take the time as a parameter and return a new value; the store owns the current value, saves it
 * and emits the signals. The wiring passes metronome and transport changes to the store and sweeps
 * it on a timer. Its constructor hydrates the store first, so saved state is back before its
 * events arrive. An idle activity is closed as of its last active moment, so the silent gap adds
 * no time.
 */
#include "journal/activity.h"

#include <QString>
#include <QVariantList>
#include <algorithm>
#include <cmath>

#include "db/database.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "telemetry/analytics.h"
#include "webview/key_value_store.h"

namespace tq::journal {
namespace {

const QString kRecapKey = QStringLiteral("tq.sessionRecap");

// Nearest integer, halves upwards.
long long roundHalfUp(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

bool contains(const std::vector<Source>& list, const Source& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A missing, null or non-numeric column gives nullopt, so callers can tell "no value" from 0.
// previousBestBpm relies on this when its MAX finds no rows.
std::optional<long long> intColumn(const tq::Json& row, const char* column) {
  auto it = row.find(column);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return roundHalfUp(it->get<double>());
}

// Not owned here; while it is null, noteEngine drops its events.
SessionRecapStore* gStore = nullptr;
// The one installed wiring. Its constructor sets this and its destructor clears it.
PracticeActivityWiring* gWiring = nullptr;

}  // namespace

TrackFn processTrack() {
  return [](const std::string& event, const tq::Json& properties) { telemetry::track(event, properties); };
}

PracticeActivity emptyActivity(std::int64_t now) {
  PracticeActivity a;
  a.startedAt = now;
  a.lastActiveAt = now;
  return a;
}

// Banked time plus the open burst. With activeMs 60000, a burst begun at 100000 and now 130000,
// the result is 90000. A clock that has moved back behind the burst start adds 0 instead of taking
// time away.
std::int64_t activeMsNow(const MaybeActivity& activity, std::int64_t now) {
  if (!activity) return 0;
  if (!activity->burstStartedAt) return activity->activeMs;
  return activity->activeMs + std::max<std::int64_t>(0, now - *activity->burstStartedAt);
}

// Starts or stops one source. Overlapping sources count once in activeMs but in full for each
// source: click on at 0, rec on at 10000 and both off at 30000 gives activeMs 30000, click 30000
// and rec 20000.
MaybeActivity setSource(const MaybeActivity& activity, const Source& source, bool on, std::int64_t now) {
  if (!activity) {
    // A stop without an activity must not create one; only a start does.
    if (!on) return std::nullopt;
    PracticeActivity a = emptyActivity(now);
    a.running = {source};
    a.burstStartedAt = now;
    return a;
  }
  PracticeActivity a = *activity;
  const bool isOn = contains(a.running, source);
  // A repeated event changes neither the list nor the burst, so a source is listed once. While
  // something runs, it still moves lastActiveAt forward.
  if (isOn == on) {
    if (a.burstStartedAt) a.lastActiveAt = now;
    return a;
  }
  // Bank the elapsed time before the list changes: until then it names exactly the sources that
  // ran during this stretch.
  if (a.burstStartedAt) {
    const std::int64_t length = std::max<std::int64_t>(0, now - *a.burstStartedAt);
    a.activeMs += length;
    for (const Source& s : a.running) a.perSource[s] += length;
  }
  if (on) a.running.push_back(source);
  else a.running.erase(std::find(a.running.begin(), a.running.end(), source));
  // The time up to now is already banked, so a burst that goes on must restart at now or that time
  // would be counted twice. With no source left, the activity is paused.
  a.burstStartedAt = a.running.empty() ? std::nullopt : std::optional<std::int64_t>(now);
  a.lastActiveAt = now;
  return a;
}

// Takes in piece and tempo only while a burst is open; otherwise the activity comes back
// unchanged.
MaybeActivity noteContext(const MaybeActivity& activity, const ActivityContext& ctx) {
  if (!activity || !activity->burstStartedAt) return activity;
  PracticeActivity a = *activity;
  // Id and title are replaced as a pair, so the title never belongs to another piece than the id.
  if (ctx.pieceId && ctx.pieceTitle) {
    a.pieceId = ctx.pieceId;
    a.pieceTitle = ctx.pieceTitle;
  }
  if (ctx.bpm && std::isfinite(*ctx.bpm)) {
    const long long bpm = roundHalfUp(*ctx.bpm);
    // The first tempo stays and the highest one grows: 72, 90, 80 leaves firstBpm 72 and maxBpm
    // 90.
    if (!a.firstBpm) a.firstBpm = bpm;
    a.maxBpm = a.maxBpm ? std::max(*a.maxBpm, bpm) : bpm;
  }
  return a;
}

// An activity with an open burst is never idle, however long ago its last event was. A pause of
// exactly RECAP_IDLE_CLOSE_MS already counts as idle.
bool idleVerdict(const MaybeActivity& activity, std::int64_t now) {
  return activity && !activity->burstStartedAt && now - activity->lastActiveAt >= RECAP_IDLE_CLOSE_MS;
}

// Gives at most two chips: the piece, if it has a title, then the sources with the most time.
// Sources below RECAP_CHIP_MIN_MS are left out.
std::vector<RecapChip> buildChips(const PracticeActivity& a, const RecapLabels& labels) {
  std::vector<RecapChip> chips;
  if (a.pieceTitle)
    chips.push_back({"note", *a.pieceTitle, a.maxBpm ? std::to_string(*a.maxBpm) + " BPM" : std::string()});
  struct Entry {
    Source source;
    std::string icon, label;
    std::int64_t ms;
  };
  std::vector<Entry> entries;
  for (const auto& [source, icon, label] : {std::tuple<Source, std::string, std::string>{"click", "metronome", labels.metronome},
                                            {"transport", "wave", labels.playalong},
                                            {"rec", "rec", labels.rec}}) {
    auto it = a.perSource.find(source);
    const std::int64_t ms = it == a.perSource.end() ? 0 : it->second;
    if (ms >= RECAP_CHIP_MIN_MS) entries.push_back({source, icon, label, ms});
  }
  // The stable sort keeps click, transport, rec in that order when their times are equal.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.ms > y.ms; });
  for (const Entry& e : entries) {
    if (chips.size() >= 2) break;
    std::string value;
    // The tempo range appears only without a piece chip, which would already show the highest
    // tempo. First 72 and highest 80 gives 72 to 80 BPM; without a rise the chip shows minutes,
    // where 750000 ms is 12.5 and rounds to 13.
    if (e.source == "click" && !a.pieceTitle && a.firstBpm && a.maxBpm && *a.maxBpm > *a.firstBpm)
      value = std::to_string(*a.firstBpm) + "\u2192" + std::to_string(*a.maxBpm) + " BPM";
    else
      value = std::to_string(roundHalfUp(static_cast<double>(e.ms) / 60000.0)) + " min";
    chips.push_back({e.icon, e.label, value});
  }
  return chips;
}

// A win needs an earlier best and a strictly higher tempo: 96 against 88 counts, 88 against 88
// does not. A first session has nothing to beat.
std::optional<RecapWin> buildWin(const PracticeActivity& a, std::optional<long long> previousBpm, bool first) {
  if (first || !previousBpm || !a.maxBpm) return std::nullopt;
  if (*a.maxBpm <= *previousBpm) return std::nullopt;
  return RecapWin{"fastest_tempo", *a.maxBpm, *previousBpm, a.pieceTitle.value_or(std::string())};
}

std::optional<SessionRecap> buildRecap(const PracticeActivity& a, std::int64_t closedAt, const RecapOptions& o) {
  const std::int64_t active = activeMsNow(a, closedAt);
  if (!meetsRecapThreshold(active)) return std::nullopt;
  const long long own = roundHalfUp(static_cast<double>(active) / 60000.0);
  SessionRecap r;
  // The day's total is used only if it covers this activity: own 12 with 23 today shows 23, while
  // own 12 with 9 or no total shows 12.
  r.minutes = o.minutesToday && *o.minutesToday >= own ? *o.minutesToday : own;
  // A first session outranks the close reason.
  r.state = o.isFirstSession ? "first" : o.reason == "auto" ? "auto" : "stop";
  r.activeSec = roundHalfUp(static_cast<double>(active) / 1000.0);
  r.chips = buildChips(a, o.labels);
  r.win = buildWin(a, o.previousBpm, o.isFirstSession);
  r.closedAt = closedAt;
  return r;
}

// Empty optionals are written as null, which activityFromJson reads back as empty because null is
// neither a number nor a string.
tq::Json activityToJson(const PracticeActivity& a) {
  auto opt = [](const auto& v) { return v ? tq::Json(*v) : tq::Json(); };
  tq::Json per = tq::Json::object();
  for (const auto& [s, ms] : a.perSource) per[s] = ms;
  return {{"startedAt", a.startedAt},         {"activeMs", a.activeMs},   {"running", a.running},
          {"burstStartedAt", opt(a.burstStartedAt)}, {"lastActiveAt", a.lastActiveAt}, {"perSource", per},
          {"pieceId", opt(a.pieceId)},        {"pieceTitle", opt(a.pieceTitle)},
          {"firstBpm", opt(a.firstBpm)},      {"maxBpm", opt(a.maxBpm)}};
}

// Only a numeric startedAt and an array running are required; the other fields fall back to
// defaults when they are absent or of the wrong type.
std::optional<PracticeActivity> activityFromJson(const tq::Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto started = j.find("startedAt");
  auto running = j.find("running");
  if (started == j.end() || !started->is_number() || running == j.end() || !running->is_array()) return std::nullopt;
  auto num = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
    return static_cast<std::int64_t>(it->get<double>());
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  PracticeActivity a = emptyActivity(*num("startedAt"));
  if (auto v = num("activeMs")) a.activeMs = *v;
  a.burstStartedAt = num("burstStartedAt");
  // Without a last active time the start stands in, so the age check in hydrate still has a moment
  // to measure from.
  a.lastActiveAt = num("lastActiveAt").value_or(a.startedAt);
  if (auto per = j.find("perSource"); per != j.end() && per->is_object())
    for (auto it = per->begin(); it != per->end(); ++it)
      if (it.value().is_number()) a.perSource[it.key()] = static_cast<std::int64_t>(it.value().get<double>());
  a.pieceId = text("pieceId");
  a.pieceTitle = text("pieceTitle");
  if (auto v = num("firstBpm")) a.firstBpm = *v;
  if (auto v = num("maxBpm")) a.maxBpm = *v;
  for (const auto& s : *running)
    if (s.is_string()) a.running.push_back(s.get<std::string>());
  return a;
}

// Sums the sessions started since the beginning of that day; one without a duration adds 0. No
// rows or a database exception gives nullopt, and buildRecap then shows the activity's own
// minutes.
std::optional<long long> minutesToday(db::Database& db, std::int64_t at) {
  try {
    const db::Rows rows = db.getAllSync("SELECT duration_sec FROM sessions WHERE deleted_at IS NULL AND started_at >= ?",
                                        {static_cast<long long>(foundation::startOfDay(at))});
    if (rows.empty()) return std::nullopt;
    double sec = 0;
    for (const auto& row : rows) sec += intColumn(row, "duration_sec").value_or(0);
    // Rounding comes after the sum: two sessions of 40 seconds make 80 seconds, so 1 minute, where
    // rounding each would give 2.
    return roundHalfUp(sec / 60.0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Looks only at sessions started before the given time. close passes the activity's start, so a
// session begun during the activity is not the best it has to beat.
std::optional<long long> previousBestBpm(db::Database& db, const std::optional<std::string>& pieceId, std::int64_t before) {
  if (!pieceId) return std::nullopt;
  try {
    auto row = db.getFirstSync(
        "SELECT MAX(bpm_reached) AS best FROM sessions WHERE piece_id = ? AND deleted_at IS NULL AND started_at < ? "
        "AND bpm_reached IS NOT NULL",
        {*pieceId, static_cast<long long>(before)});
    return row ? intColumn(*row, "best") : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A failed query answers false, so a database error cannot turn a recap into the "first" kind.
bool isFirstSession(db::Database& db, std::int64_t before) {
  try {
    return !db.getFirstSync("SELECT id FROM sessions WHERE deleted_at IS NULL AND started_at < ? LIMIT 1",
                            {static_cast<long long>(before)});
  } catch (const std::exception&) {
    return false;
  }
}

// The store.

SessionRecapStore::SessionRecapStore(SessionRecapDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // close calls track without testing it, so an empty one is replaced here.
  if (!deps_.track) deps_.track = processTrack();
}

std::int64_t SessionRecapStore::now() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

std::int64_t SessionRecapStore::currentActiveMs() const { return activeMsNow(activity_, now()); }

// Without an activity the key is removed, so that a closed activity is not restored by the next
// hydrate.
void SessionRecapStore::persist() {
  if (!deps_.storage) return;
  // A failed write leaves the in-memory state in charge for this run.
  if (activity_) (void)deps_.storage->set(kRecapKey, QString::fromStdString(toJsJson(activityToJson(*activity_))));
  else (void)deps_.storage->remove(kRecapKey);
}

// Compares before the move and signals after the value is stored, so listeners read the new state.
// The write flag lets a caller update memory alone.
void SessionRecapStore::setActivity(MaybeActivity next, bool write) {
  const bool changed = next != activity_;
  activity_ = std::move(next);
  if (write) persist();
  if (changed) Q_EMIT activityChanged();
}

// One clock reading serves both the idle check and the new event. An idle activity is closed
// first, at its last active moment, so that the start opens a fresh activity instead of extending
// the old one.
void SessionRecapStore::engine(const Source& source, bool on) {
  const std::int64_t t = now();
  if (on && idleVerdict(activity_, t)) close("auto", activity_->lastActiveAt);
  setActivity(setSource(activity_, source, on, t), true);
}

// Changes memory only, as tempo can change often; the next engine event writes the whole activity,
// including this.
void SessionRecapStore::context(const ActivityContext& ctx) {
  MaybeActivity next = noteContext(activity_, ctx);
  if (next != activity_) setActivity(std::move(next), false);
}

// Works on a copy and clears the activity before it tracks or signals, so a nested call finds
// nothing to close. Time in an open burst counts up to closedAt.
void SessionRecapStore::close(const std::string& reason, std::optional<std::int64_t> at) {
  if (!activity_) return;
  const PracticeActivity closing = *activity_;
  const std::int64_t closedAt = at.value_or(now());
  const std::int64_t active = activeMsNow(closing, closedAt);
  setActivity(std::nullopt, true);
  // Reported for short activities too; the threshold below decides only on the recap.
  deps_.track("session_completed", {{"active_sec", roundHalfUp(static_cast<double>(active) / 1000.0)},
                                    {"close_reason", reason},
                                    {"above_threshold", meetsRecapThreshold(active)},
                                    {"sources", closing.running.size() + closing.perSource.size()}});
  if (!meetsRecapThreshold(active)) return;
  RecapOptions options;
  options.reason = reason;
  options.labels = labels_;
  // Without a database the options keep their defaults and the recap rests on the activity alone.
  // Otherwise the history queries stop at the activity's start, while the day's minutes belong to
  // the closing time.
  if (deps_.database) {
    options.isFirstSession = isFirstSession(*deps_.database, closing.startedAt);
    options.previousBpm = previousBestBpm(*deps_.database, closing.pieceId, closing.startedAt);
    options.minutesToday = minutesToday(*deps_.database, closedAt);
  }
  if (auto recap = buildRecap(closing, closedAt, options)) {
    pending_ = std::move(recap);
    Q_EMIT pendingChanged();
  }
}

void SessionRecapStore::sweep() {
  if (activity_ && idleVerdict(activity_, now())) close("auto", activity_->lastActiveAt);
}

void SessionRecapStore::dismiss() {
  if (!pending_) return;
  pending_.reset();
  Q_EMIT pendingChanged();
}

// Restores a saved activity in a paused state. Every path ends in finish, so hydratedChanged is
// emitted once even when nothing was saved or the text was unusable.
void SessionRecapStore::hydrate() {
  auto finish = [this] {
    if (!hydrated_) {
      hydrated_ = true;
      Q_EMIT hydratedChanged();
    }
  };
  const std::optional<QString> stored = deps_.storage ? deps_.storage->get(kRecapKey) : std::nullopt;
  if (!stored) return finish();
  // The last argument turns a parse error into a discarded value instead of an exception;
  // activityFromJson refuses it because it is not an object.
  const tq::Json json = tq::Json::parse(stored->toStdString(), nullptr, false);
  std::optional<PracticeActivity> restored = activityFromJson(json);
  if (!restored) {
    (void)deps_.storage->remove(kRecapKey);
    return finish();
  }
  PracticeActivity a = *restored;
  // A burst that was open when saved is credited up to the last known active moment, not up to
  // now: activeMs 30000 with a burst from 100000 to 160000 gives 90000.
  const bool hadBurstAndLast = json.contains("burstStartedAt") && json["burstStartedAt"].is_number() &&
                               json.contains("lastActiveAt") && json["lastActiveAt"].is_number();
  if (hadBurstAndLast) a.activeMs += std::max<std::int64_t>(0, a.lastActiveAt - *a.burstStartedAt);
  // Sources do not carry over; each must report a start again before time counts.
  a.running.clear();
  a.burstStartedAt.reset();
  // Too old an activity is dropped without a recap or a tracked event. A younger one that is
  // merely idle goes through sweep below and can still give a recap.
  if (now() - a.lastActiveAt > RECAP_STALE_MS) {
    (void)deps_.storage->remove(kRecapKey);
    setActivity(std::nullopt, false);
    return finish();
  }
  // The write waits until after the sweep: persist then saves the paused activity, or removes the
  // key if the sweep has closed it.
  setActivity(a, false);
  sweep();
  persist();
  finish();
}

// Gives an empty map without a pending recap, and leaves "win" an invalid QVariant when there is
// no win.
QVariantMap SessionRecapStore::pendingMap() const {
  if (!pending_) return {};
  QVariantList chips;
  for (const RecapChip& c : pending_->chips)
    chips << QVariantMap{{"icon", QString::fromStdString(c.icon)},
                         {"label", QString::fromStdString(c.label)},
                         {"value", QString::fromStdString(c.value)}};
  QVariant win;
  if (pending_->win)
    win = QVariantMap{{"kind", QString::fromStdString(pending_->win->kind)},
                      {"bpm", pending_->win->bpm},
                      {"previousBpm", pending_->win->previousBpm},
                      {"pieceTitle", QString::fromStdString(pending_->win->pieceTitle)}};
  return {{"state", QString::fromStdString(pending_->state)}, {"minutes", pending_->minutes},
          {"activeSec", pending_->activeSec},                 {"chips", chips},
          {"win", win},                                       {"closedAt", static_cast<qint64>(pending_->closedAt)}};
}

// Replaces the pending recap with fixed values and leaves the activity, storage and tracking
// alone. Any state other than "first" gets the second sample.
void SessionRecapStore::showSample(const std::string& state) {
  SessionRecap r;
  r.state = state;
  r.closedAt = now();
  if (state == "first") {
    r.minutes = 12;
    r.activeSec = 720;
    r.chips = {{"metronome", labels_.metronome, "72\u219280 BPM"}};
  } else {
    r.minutes = 23;
    r.activeSec = 1380;
    r.chips = {{"note", "Autumn Leaves", "96 BPM"}, {"metronome", labels_.metronome, "12 min"}};
    r.win = RecapWin{"fastest_tempo", 96, 88, "Autumn Leaves"};
  }
  pending_ = std::move(r);
  Q_EMIT pendingChanged();
}

SessionRecapStore* sessionRecap() { return gStore; }
void setSessionRecap(SessionRecapStore* store) { gStore = store; }

void noteEngine(const Source& source, bool on) {
  if (gStore) gStore->engine(source, on);
}
void noteRecording(bool on) { noteEngine("rec", on); }

// The wiring.

PracticeActivityWiring::PracticeActivityWiring(PracticeActivityDeps deps) : deps_(std::move(deps)) {
  // A second wiring, or one without a store, stays inert: installed_ remains false and its event
  // methods and destructor return at once. So it cannot unregister the first.
  if (gWiring || !deps_.store) return;
  installed_ = true;
  gWiring = this;
  deps_.store->hydrate();
  if (!deps_.makeTimer) deps_.makeTimer = foundation::makeQtTimer;
  sweepTimer_ = deps_.makeTimer();
  armSweep();
}

PracticeActivityWiring::~PracticeActivityWiring() {
  if (!installed_) return;
  // The timer callback holds this, so it must not fire after destruction.
  if (sweepTimer_) sweepTimer_->cancel();
  gWiring = nullptr;
}

// The callback arms the timer again after each sweep, which keeps the sweeps going. The store has
// to outlive this object.
void PracticeActivityWiring::armSweep() {
  sweepTimer_->start(RECAP_SWEEP_MS, [this] {
    deps_.store->sweep();
    armSweep();
  });
}

// Remembers the last id asked for, so tempo changes on one piece do not query again. A missing
// title or failed lookup is remembered too, and a new title shows only after the id has changed.
std::optional<std::string> PracticeActivityWiring::titleOf(const std::optional<std::string>& pieceId) {
  if (pieceId == cachedPieceId_) return cachedTitle_;
  cachedPieceId_ = pieceId;
  cachedTitle_.reset();
  if (pieceId && deps_.repository) {
    try {
      if (auto row = deps_.repository->getPiece(*pieceId); row && (*row)["title"].is_string())
        cachedTitle_ = (*row)["title"].get<std::string>();
    } catch (const std::exception&) {
    }
  }
  return cachedTitle_;
}

// While the metronome runs, each change updates the context, but the engine hears only about a
// change between running and stopped.
void PracticeActivityWiring::metronomeChanged(const MetronomeSnapshot& metronome) {
  if (!installed_) return;
  if (metronome.running) {
    const std::optional<std::string> piece = deps_.activePieceId ? deps_.activePieceId() : std::nullopt;
    deps_.store->context({piece, titleOf(piece), metronome.bpm});
  }
  if (metronome.running != clickRunning_) {
    clickRunning_ = metronome.running;
    deps_.store->engine("click", clickRunning_);
  }
}

void PracticeActivityWiring::transportEvent(bool isPlaying) {
  if (!installed_ || transportPlaying_ == isPlaying) return;
  transportPlaying_ = isPlaying;
  deps_.store->engine("transport", isPlaying);
}

void PracticeActivityWiring::applicationActive() {
  if (installed_) deps_.store->sweep();
}

PracticeActivityWiring* practiceActivity() { return gWiring; }

}  // namespace tq::journal
