/*
 * Runs a session plan block by block against the clock, and keeps the run in storage so that it
 * survives a restart. PlanRunStore holds the state: startPlan, advance and skip close the current
 * block, which ends or logs its practice, and beginBlock then starts a session and the
 * end-of-block notice. A caller has to keep calling check(), which marks a block done once its end
 * has passed; moving on is a separate call. PlanBlockNotices keeps at most one notice under a
 * fixed id, and PlanBlockActions turns presses on its buttons into callbacks.
 */
#include "journal/plan_run.h"

#include <algorithm>
#include <cmath>

#include "db/live_query.h"
#include "db/plan_blocks.h"
#include "db/repository.h"
#include "db/section_preset.h"
#include "journal/notification_client.h"
#include "journal/plan_editor.h"
#include "journal/practice_session.h"
#include "webview/key_value_store.h"

namespace tq::journal {
namespace {

const QString kPlanRunKey = QStringLiteral("tq.sessionPlanRun");
constexpr std::int64_t kMinuteMs = 60'000;

// Empty text counts as absent, so a record with an empty planId is treated as having none.
std::optional<std::string> planText(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<std::int64_t> planStamp(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  // The finite test must come before the cast, since converting an infinite or NaN double to an
  // integer is undefined.
  if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
  return static_cast<std::int64_t>(it->get<double>());
}
std::optional<double> planNumber(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
  return it->get<double>();
}
int clampedMinutesOf(const tq::Json& block) { return db::clampBlockMinutes(planNumber(block, "minutes").value_or(0)); }
std::optional<std::string> songOf(const tq::Json& block) { return planText(block, "pieceId"); }

tq::Json optJson(const std::optional<std::int64_t>& v) { return v ? tq::Json(*v) : tq::Json(); }

}  // namespace

// Rounds half up to whole seconds: 1,500 ms left shows 2 and 1,499 ms shows 1. Past the end the
// result stays 0 instead of going negative.
int blockRemainingSec(const PlanRunState& state, std::int64_t now) {
  if (!state.blockEndsAt) return 0;
  return std::max(0, static_cast<int>(std::floor(static_cast<double>(*state.blockEndsAt - now) / 1000.0 + 0.5)));
}

// Derives the displayed figures from the state and a time alone, so the same input gives the same
// result. Without a plan the defaults are returned.
PlanRunFigures planRunFigures(const PlanRunState& state, std::int64_t now) {
  PlanRunFigures f;
  if (!state.planId) return f;
  const int count = static_cast<int>(state.blocks.size());
  const int planned = state.index >= 0 && state.index < count ? clampedMinutesOf(state.blocks[state.index]) : 0;
  f.remainingSec = blockRemainingSec(state, now);
  f.blockMinutes = planned;
  if (state.blockStartedAt && state.blockEndsAt) {
    // At least 1 ms, so the progress division below cannot divide by zero when start and end
    // coincide.
    const std::int64_t span = std::max<std::int64_t>(1, *state.blockEndsAt - *state.blockStartedAt);
    f.blockMinutes = static_cast<int>(std::lround(static_cast<double>(span) / kMinuteMs));
    f.progress = std::clamp(static_cast<double>(now - *state.blockStartedAt) / static_cast<double>(span), 0.0, 1.0);
  } else {
    f.progress = state.done ? 1 : 0;
  }
  // Swaps the block's planned length for its actual one. With a plan total of 30, a planned 10 and
  // a span stretched to 15 minutes, this gives 30 - 10 + 15 = 35.
  f.totalMinutes = db::planTotalMinutes(state.blocks) - planned + f.blockMinutes;
  f.minutesLeft = runMinutesLeft(f.remainingSec, state.blocks, state.index);
  return f;
}

NoticeText planBlockNoticeText(const PlanBlockNotice& n) {
  const QString song = n.songTitle.value_or(QStringLiteral("free practice"));
  NoticeText out;
  out.title = QStringLiteral("Block done \u2014 %1 min on %2").arg(n.minutes).arg(song);
  if (n.nextTitle || n.nextMinutes)
    out.body = QStringLiteral("Next: %1 \u00b7 %2 min")
                   .arg(n.nextTitle.value_or(QStringLiteral("free practice")))
                   .arg(n.nextMinutes ? QString::number(*n.nextMinutes) : QStringLiteral("null"));
  else
    out.body = QStringLiteral("Session complete.");
  return out;
}

// The notice

PlanBlockNotices::PlanBlockNotices(NotificationClient* client, const Clock* clock) : client_(client), clock_(clock) {}
// Pending client callbacks hold their own share of this flag, so they can still read it after the
// object is gone and then do nothing.
PlanBlockNotices::~PlanBlockNotices() { *alive_ = false; }

std::int64_t PlanBlockNotices::now() const { return (clock_ ? *clock_ : processClock()).nowMs(); }

// Replaces the pending notice through a chain of callbacks: cancel the old one, ask for
// permission, register the buttons if needed, then schedule. Each call takes a new generation, so
// a chain overtaken by a later schedule() or cancel() stops at its next step instead of posting an
// outdated notice.
void PlanBlockNotices::schedule(const PlanBlockNotice& notice) {
  if (!client_ || !client_->notificationsSupported()) return;
  const std::uint64_t generation = ++generation_;
  auto alive = alive_;
  // The flag is tested first, because reading generation_ after destruction would touch freed
  // memory.
  auto current = [this, alive, generation] { return *alive && generation == generation_; };
  client_->cancelScheduledNotificationAsync(PLAN_BLOCK_NOTICE_ID, [this, current, notice](tq::Result<tq::Json>) {
    // The old notice is cancelled even when the new one's time has already passed; in that case
    // nothing is scheduled in its place.
    if (!current() || notice.at <= now()) return;
    client_->getPermissionsAsync([this, current, notice](tq::Result<tq::Json> permission) {
      if (!current() || !permission || !permission->is_object() || permission->value("granted", false) != true) return;
      // The buttons are registered once per object, and not before permission has been granted.
      if (!categoryRegistered_) {
        client_->setNotificationCategoryAsync(PLAN_BLOCK_CATEGORY,
                                              tq::Json::array({{{"identifier", ACTION_EXTEND}, {"buttonTitle", "+5 min"}},
                                                               {{"identifier", ACTION_NEXT}, {"buttonTitle", "Start"}}}));
        categoryRegistered_ = true;
      }
      const NoticeText text = planBlockNoticeText(notice);
      // `tag` and `at` come back with the user's response: PlanBlockActions uses the tag to
      // recognise its own notices and the time to tell which block end a press belongs to.
      const tq::Json request = {{"identifier", PLAN_BLOCK_NOTICE_ID},
                                {"content",
                                 {{"title", text.title.toStdString()},
                                  {"body", text.body.toStdString()},
                                  {"data", {{"tag", PLAN_NOTICE_TAG}, {"at", notice.at}}},
                                  {"sound", true},
                                  {"categoryIdentifier", PLAN_BLOCK_CATEGORY}}},
                                {"trigger", {{"type", "date"}, {"date", notice.at}}}};
      client_->scheduleNotificationAsync(request, [](tq::Result<tq::Json>) {});
    });
  });
}

void PlanBlockNotices::cancel() {
  // Raised even without a usable client, so a chain still waiting for an answer cannot schedule
  // after the cancel.
  ++generation_;
  if (client_ && client_->notificationsSupported())
    client_->cancelScheduledNotificationAsync(PLAN_BLOCK_NOTICE_ID, [](tq::Result<tq::Json>) {});
}

// The run

PlanRunStore::PlanRunStore(PlanRunDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.track) deps_.track = processTrack();
}

std::int64_t PlanRunStore::now() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

// Gives nothing for a missing or deleted song. beginBlock relies on this to avoid starting a
// session for a song that is gone.
std::optional<QString> PlanRunStore::pieceTitle(const std::optional<std::string>& pieceId) const {
  if (!pieceId || !deps_.repository) return std::nullopt;
  const auto row = deps_.repository->database().getFirstSync("SELECT title FROM pieces WHERE id = ? AND deleted_at IS NULL",
                                                             {*pieceId});
  if (!row || !(*row)["title"].is_string()) return std::nullopt;
  return QString::fromStdString((*row)["title"].get<std::string>());
}

QVariant PlanRunStore::pieceTitleOf(const QVariant& pieceId) const {
  const QString id = pieceId.toString();
  const auto title = id.isEmpty() ? std::nullopt : pieceTitle(id.toStdString());
  return title ? QVariant(*title) : QVariant();
}

QString PlanRunStore::headline(int i) const {
  if (i < 0 || i >= static_cast<int>(state_.blocks.size())) return {};
  const tq::Json& block = state_.blocks[i];
  return db::blockHeadline(block, pieceTitle(songOf(block)).value_or(QString()));
}

// Returns the stored minutes rounded but not clamped, unlike the length the timer uses; an index
// out of range gives 0.
int PlanRunStore::blockMinutes(int i) const {
  if (i < 0 || i >= static_cast<int>(state_.blocks.size())) return 0;
  return static_cast<int>(std::lround(planNumber(state_.blocks[i], "minutes").value_or(0)));
}

int PlanRunStore::remainingSec() const { return blockRemainingSec(state_, now()); }

// Signals only on a real change, so frequent calls from check() stay quiet while the rounded
// seconds and the other figures are the same.
void PlanRunStore::refreshFigures() {
  PlanRunFigures f = planRunFigures(state_, now());
  if (f == figures_) return;
  figures_ = f;
  Q_EMIT figuresChanged();
}

// The single place where the run state is replaced. The figures are updated before changed() is
// emitted, so a listener sees figures that fit the new state. An equal state emits nothing.
void PlanRunStore::setState(PlanRunState next) {
  if (next == state_) return;
  state_ = std::move(next);
  refreshFigures();
  Q_EMIT changed();
}

void PlanRunStore::setRecap(std::optional<PlanRunRecap> recap) {
  if (recap == recap_) return;
  recap_ = std::move(recap);
  Q_EMIT recapChanged();
}

// Writes the whole run, or removes the record when no run is active. `armedAt` is the time of
// saving, which hydrate() uses to judge the record's age. Callers save after their state changes,
// since this reads state_ as it is now.
void PlanRunStore::persist() {
  if (!deps_.storage) return;
  if (!active()) return clearKey();
  const tq::Json record = {{"planId", *state_.planId},
                           {"planName", state_.planName.value_or(std::string())},
                           {"blocks", state_.blocks},
                           {"index", state_.index},
                           {"blockEndsAt", optJson(state_.blockEndsAt)},
                           {"blockStartedAt", optJson(state_.blockStartedAt)},
                           {"runStartedAt", optJson(state_.runStartedAt)},
                           {"done", state_.done},
                           {"skipped", state_.skipped},
                           {"armedAt", now()}};
  (void)deps_.storage->set(kPlanRunKey, QString::fromStdString(toJsJson(record)));
}

void PlanRunStore::clearKey() {
  if (deps_.storage) (void)deps_.storage->remove(kPlanRunKey);
}

void PlanRunStore::markHydrated() {
  if (hydrated_) return;
  hydrated_ = true;
  Q_EMIT hydratedChanged();
}

// Applies a block's section before marking it active. A readable preset takes precedence;
// otherwise a tempo is worked out from the section's and song's values. A block without a section,
// or with a deleted one, clears the active section. The repository must be set, which beginBlock
// ensures by calling this only after a title was found through it.
void PlanRunStore::activateSection(const tq::Json& block) {
  auto setActive = [this](const std::optional<std::string>& id) {
    if (deps_.setActiveSection) deps_.setActiveSection(id);
  };
  const auto sectionId = db::blockSectionId(block);
  if (!sectionId) return setActive(std::nullopt);
  db::Database& db = deps_.repository->database();
  const auto row = db.getFirstSync(
      "SELECT piece_id, bpm_current, bpm_target, preset FROM piece_sections WHERE id = ? AND deleted_at IS NULL",
      {sectionId->toStdString()});
  if (!row) return setActive(std::nullopt);
  if (const auto preset = db::parseSectionPreset(planText(*row, "preset"))) {
    if (deps_.applySectionPreset) deps_.applySectionPreset(*preset);
  } else if (const auto pieceId = planText(*row, "piece_id")) {
    const auto song = db.getFirstSync("SELECT current_bpm, target_bpm FROM pieces WHERE id = ?", {*pieceId});
    auto num = [](const tq::Json& r, const char* key) { return r.contains(key) && r[key].is_number() ? r[key] : tq::Json(); };
    if (song) {
      const tq::Json sectionKeys{{"bpmCurrent", num(*row, "bpm_current")}, {"bpmTarget", num(*row, "bpm_target")}};
      const tq::Json songKeys{{"currentBpm", num(*song, "current_bpm")}, {"targetBpm", num(*song, "target_bpm")}};
      if (const auto bpm = db::effectiveSectionBpm(sectionKeys, songKeys).current; bpm && deps_.setMetronomeBpm)
        deps_.setMetronomeBpm(static_cast<double>(*bpm));
    }
  }
  setActive(sectionId->toStdString());
}

// Reads the end time and index from state_, so it must run after the setState() that changed them.
// On the last block the next fields stay empty, and the notice text then says the session is
// complete.
void PlanRunStore::scheduleNotice(int minutes, const std::optional<QString>& songTitle) {
  if (!deps_.notices || !state_.blockEndsAt) return;
  PlanBlockNotice notice;
  notice.at = *state_.blockEndsAt;
  notice.minutes = minutes;
  notice.songTitle = songTitle;
  const int next = state_.index + 1;
  if (next < static_cast<int>(state_.blocks.size())) {
    notice.nextTitle = headline(next);
    notice.nextMinutes = clampedMinutesOf(state_.blocks[next]);
  }
  deps_.notices->schedule(notice);
}

// Starts block `i` from the current time without closing the previous one; callers use
// closeBlock() first. An index out of range is ignored.
void PlanRunStore::beginBlock(int i) {
  if (i < 0 || i >= static_cast<int>(state_.blocks.size())) return;
  // Copied and not referenced, because setState() below replaces the list it comes from.
  const tq::Json block = state_.blocks[i];
  const auto pieceId = songOf(block);
  const auto title = pieceTitle(pieceId);
  const auto sectionId = db::blockSectionId(block);
  const std::int64_t t = now();
  // A block whose song no longer exists has an id but no title. It is then timed like free
  // practice instead of starting a session.
  if (pieceId && title && deps_.session) {
    StartOptions options;
    if (sectionId) options.sectionId = sectionId->toStdString();
    options.planId = state_.planId;
    options.planBlockIndex = i;
    deps_.session->start(*pieceId, title->toStdString(), options);
    activateSection(block);
  } else if (deps_.session && deps_.session->state().sessionId) {
    // fromPlan: the activity goes on into this block.
    deps_.session->end(std::nullopt, true);
  }
  const int minutes = clampedMinutesOf(block);
  PlanRunState next = state_;
  next.index = i;
  next.blockStartedAt = t;
  // Times are in milliseconds: a 10-minute block ends at t + 600,000.
  next.blockEndsAt = t + minutes * kMinuteMs;
  next.done = false;
  setState(std::move(next));
  scheduleNotice(minutes, db::blockHeadline(block, title.value_or(QString())));
}

// Ends the timed part of the current block and stores or drops what was practised. blockStartedAt
// works as the guard: once it is cleared a second call does nothing, so advance() can close the
// last block and then call stop(), which closes again, without counting the time twice.
void PlanRunStore::closeBlock(bool keep) {
  if (!active() || !state_.blockStartedAt) return;
  const std::int64_t startedAt = *state_.blockStartedAt;
  PlanRunState next = state_;
  next.blockStartedAt.reset();
  // Cleared before the session is ended, so that a call back into this method during the steps
  // below returns at once.
  setState(std::move(next));
  const std::int64_t t = now();
  // Time after the block's end, the done state included, is never counted.
  const std::int64_t end = state_.blockEndsAt ? std::min(t, *state_.blockEndsAt) : t;
  if (deps_.session && deps_.session->state().sessionId) {
    // The id is copied first, because it is still needed after end() to discard the session.
    const std::string sessionId = *deps_.session->state().sessionId;
    deps_.session->end(end, true);
    if (!keep) deps_.repository->discardSession(sessionId);
    return;
  }
  if (!keep) return;
  // Without a session the block was free practice, and its time is logged as a plan exercise. A
  // block left before any counted time has passed leaves no entry.
  const long long spent = db::blockSpentSec(startedAt, end);
  if (spent <= 0) return;
  // An index beyond the list gives an empty block, so the label can still be worked out without
  // reading out of bounds.
  const tq::Json block = state_.index < static_cast<int>(state_.blocks.size()) ? state_.blocks[state_.index] : tq::Json::object();
  db::PlanExercise exercise;
  exercise.label = db::blockLabel(block);
  exercise.durationSec = static_cast<double>(spent);
  exercise.planId = state_.planId;
  exercise.planBlockIndex = state_.index;
  exercise.startedAt = startedAt;
  deps_.repository->logPlanExerciseSession(exercise);
}

// Returns false, leaving any current run alone, when the plan is missing or has no blocks.
bool PlanRunStore::startPlan(const QString& planId) {
  if (!deps_.repository || planId.isEmpty()) return false;
  const auto plan = deps_.repository->getSessionPlan(planId.toStdString());
  if (!plan || plan->blocks.empty()) return false;
  // A run still going is ended as by hand, so the time practised in its block is kept; no recap.
  if (active()) closeBlock(true);
  deps_.repository->markSessionPlanUsed(plan->id);
  PlanRunState next;
  next.planId = plan->id;
  next.planName = plan->name.toStdString();
  next.blocks = plan->blocks;
  next.runStartedAt = now();
  // The new plan must be in place before beginBlock(0), which takes the block list and plan id
  // from state_.
  setState(std::move(next));
  setRecap(std::nullopt);
  beginBlock(0);
  // Saved after beginBlock(), so the record already holds the first block's start and end.
  persist();
  deps_.track("practice_session_started", {{"tool", "plan"}});
  return true;
}

void PlanRunStore::extend() {
  if (!active()) return;
  const std::int64_t t = now();
  PlanRunState next = state_;
  // Counts from the later of now and the planned end. With 2 minutes left the extension is added
  // to those 2; with a block that ended 4 minutes ago it starts from now, so the full extension is
  // still ahead.
  next.blockEndsAt = std::max(t, state_.blockEndsAt.value_or(t)) + db::BLOCK_EXTEND_MINUTES * kMinuteMs;
  // Clearing the flag lets check() sound the chime again at the new end.
  next.done = false;
  setState(std::move(next));
  const bool hasBlock = state_.index >= 0 && state_.index < static_cast<int>(state_.blocks.size());
  std::optional<QString> songTitle;
  int minutes = db::BLOCK_EXTEND_MINUTES;
  if (hasBlock) {
    const tq::Json& block = state_.blocks[state_.index];
    minutes += clampedMinutesOf(block);
    songTitle = headline(state_.index);
  }
  scheduleNotice(minutes, songTitle);
  persist();
}

// Keeps the current block's practice and moves on. After the last block the run stops with a
// recap, and stop() removes the stored record, so persist() is not needed there.
void PlanRunStore::advance() {
  if (!active()) return;
  closeBlock(true);
  if (state_.index + 1 >= static_cast<int>(state_.blocks.size())) return stop(true);
  beginBlock(state_.index + 1);
  persist();
}

// Like advance(), but the block's practice is discarded and its index is noted once for the recap.
// Skipping the last block also ends the run with a recap.
void PlanRunStore::skip() {
  if (!active()) return;
  closeBlock(false);
  PlanRunState next = state_;
  if (std::find(next.skipped.begin(), next.skipped.end(), next.index) == next.skipped.end()) next.skipped.push_back(next.index);
  setState(std::move(next));
  if (state_.index + 1 >= static_cast<int>(state_.blocks.size())) return stop(true);
  beginBlock(state_.index + 1);
  persist();
}

// Ends the run from any state; when none is active it still cancels the notice and clears the
// stored record and recap.
void PlanRunStore::stop(bool withRecap) {
  const bool wasActive = active();
  closeBlock(true);
  if (deps_.notices) deps_.notices->cancel();
  std::optional<PlanRunRecap> recap;
  if (wasActive && withRecap) {
    // Worked out before the state is reset below. Stopped in the third of four blocks with the
    // second skipped: reached is 3, one is dropped, so 2 of 4 are done. The block in progress
    // counts as done.
    const int total = static_cast<int>(state_.blocks.size());
    const int reached = std::min(state_.index + 1, total);
    const auto dropped = std::count_if(state_.skipped.begin(), state_.skipped.end(), [&](int i) { return i < reached; });
    recap = PlanRunRecap{*state_.planId, state_.planName.value_or(std::string()), state_.runStartedAt.value_or(now()),
                         reached - static_cast<int>(dropped), total};
  }
  // The run is reset before the recap is set, so a recapChanged() listener already finds no active
  // run.
  setState({});
  setRecap(std::move(recap));
  clearKey();
  if (deps_.recap) deps_.recap->close("stop");
}

// Meant to be called repeatedly. The done flag makes the chime sound once per end, and the block
// then waits for extend(), advance(), skip() or stop() to be called.
void PlanRunStore::check() {
  refreshFigures();
  if (!active() || state_.done || !state_.blockEndsAt || now() < *state_.blockEndsAt) return;
  // The metronome is stopped before the chime plays.
  if (deps_.metronomeRunning && deps_.stopMetronome && deps_.metronomeRunning()) deps_.stopMetronome();
  if (deps_.playChime) deps_.playChime();
  PlanRunState next = state_;
  next.done = true;
  setState(std::move(next));
  persist();
}

// Restores a saved run and marks the store hydrated on every path, also when there is no storage
// or the record is unusable. It restores state only: no practice session is started and no notice
// is scheduled here.
void PlanRunStore::hydrate() {
  const std::optional<QString> stored = deps_.storage ? deps_.storage->get(kPlanRunKey) : std::nullopt;
  if (!stored) return markHydrated();
  const tq::Json j = tq::Json::parse(stored->toStdString(), nullptr, false);
  const bool shaped = j.is_object() && planText(j, "planId") && j.contains("blocks") && j["blocks"].is_array() &&
                      !j["blocks"].empty();
  // A record without a usable `armedAt` skips the age check and is restored whatever its age.
  const auto armedAt = shaped ? planStamp(j, "armedAt") : std::nullopt;
  if (!shaped || (armedAt && now() - *armedAt > PLAN_RUN_STALE_MS)) {
    clearKey();
    return markHydrated();
  }
  PlanRunState next;
  next.planId = planText(j, "planId");
  next.planName = j.contains("planName") && j["planName"].is_string() ? j["planName"].get<std::string>() : std::string();
  next.blocks.assign(j["blocks"].begin(), j["blocks"].end());
  const double index = planNumber(j, "index").value_or(0);
  // Keeps the index inside the list: with 3 blocks, 2.7 becomes 2, 9 becomes 2 and -1 becomes 0.
  // The list was checked above to be non-empty, so the upper bound is at least 0.
  next.index = static_cast<int>(std::clamp(std::floor(index), 0.0, static_cast<double>(next.blocks.size() - 1)));
  next.blockEndsAt = planStamp(j, "blockEndsAt");
  next.blockStartedAt = planStamp(j, "blockStartedAt");
  next.runStartedAt = planStamp(j, "runStartedAt");
  // Without a run start the block's start stands in, so the recap has an earlier time than the
  // moment of stopping to show.
  if (!next.runStartedAt) next.runStartedAt = next.blockStartedAt;
  next.done = j.contains("done") && j["done"] == tq::Json(true);
  if (j.contains("skipped") && j["skipped"].is_array())
    for (const auto& i : j["skipped"])
      if (i.is_number_integer() && i.get<int>() >= 0 && i.get<int>() < static_cast<int>(next.blocks.size()))
        next.skipped.push_back(i.get<int>());
  setState(std::move(next));
  // A block that ended while the program was closed is done at once, with the chime.
  check();
  markHydrated();
}

void PlanRunStore::clearRecap() { setRecap(std::nullopt); }

QVariant PlanRunStore::planIdVariant() const {
  return state_.planId ? QVariant(QString::fromStdString(*state_.planId)) : QVariant();
}
QString PlanRunStore::planNameText() const { return QString::fromStdString(state_.planName.value_or(std::string())); }
QVariantList PlanRunStore::blocksList() const {
  QVariantList out;
  for (const tq::Json& b : state_.blocks) out.append(db::toVariant(b));
  return out;
}
// Passed on as a double, which holds millisecond timestamps exactly; an empty variant means no end
// is set.
QVariant PlanRunStore::blockEndsAtVariant() const {
  return state_.blockEndsAt ? QVariant(static_cast<double>(*state_.blockEndsAt)) : QVariant();
}
QVariant PlanRunStore::blockStartedAtVariant() const {
  return state_.blockStartedAt ? QVariant(static_cast<double>(*state_.blockStartedAt)) : QVariant();
}
QVariantList PlanRunStore::skippedList() const {
  QVariantList out;
  for (int i : state_.skipped) out.append(i);
  return out;
}
QVariantMap PlanRunStore::figuresMap() const {
  return {{"remainingSec", figures_.remainingSec}, {"blockMinutes", figures_.blockMinutes},
          {"minutesLeft", figures_.minutesLeft}, {"totalMinutes", figures_.totalMinutes}, {"progress", figures_.progress}};
}
// An empty variant means there is no recap to show.
QVariant PlanRunStore::recapVariant() const {
  if (!recap_) return {};
  return QVariantMap{{"planId", QString::fromStdString(recap_->planId)},
                     {"planName", QString::fromStdString(recap_->planName)},
                     {"startedAt", static_cast<double>(recap_->startedAt)},
                     {"blocksDone", recap_->blocksDone},
                     {"blocksTotal", recap_->blocksTotal}};
}

// The notice's buttons

PlanBlockActions::PlanBlockActions(PlanBlockActionDeps deps) : deps_(std::move(deps)) {}
// Responses and actions still waiting share this flag and check it before touching the object.
PlanBlockActions::~PlanBlockActions() { *alive_ = false; }

// Without notification support the result is a function that does nothing, so the caller can call
// it without a check.
std::function<void()> PlanBlockActions::init() {
  if (!deps_.client || !deps_.client->notificationsSupported()) return [] {};
  return onNotificationResponses(*deps_.client, alive_, [this](const tq::Json& r) { handleResponse(r); });
}

// Handles a press on a plan notice; responses with another tag are left alone. The tour check
// comes before the key is recorded, so a response ignored during the tour is not marked as seen,
// while one that gets past it is handled once even if delivered again.
void PlanBlockActions::handleResponse(const tq::Json& response) {
  const ResponseFields fields = responseFields(response);
  if (fields.data.value("tag", tq::Json()) != tq::Json(PLAN_NOTICE_TAG)) return;
  if (tourOwns()) return;
  if (!seen_.insert(fields.key()).second) return;
  const auto at = planStamp(fields.data, "at");
  const std::string actionId = fields.action;
  // `ready` may run this later, so it carries copies of the response's values and repeats the
  // alive and tour checks, as either may have changed meanwhile.
  auto act = [this, alive = alive_, at, actionId] {
    if (!*alive || tourOwns()) return;
    // Compares the notice's end time with the run, so a press on an old notice does not extend or
    // advance a later block.
    if (deps_.isCurrent && !deps_.isCurrent(at)) return;
    if (actionId == ACTION_EXTEND) {
      if (deps_.onExtend) deps_.onExtend();
    } else if (actionId == ACTION_NEXT) {
      if (deps_.onAdvance) deps_.onAdvance();
    } else if (deps_.openPlanner) {
      deps_.openPlanner();
    }
  };
  if (deps_.ready) deps_.ready(std::move(act));
  else act();
}

}  // namespace tq::journal
