/*
 * Turns each app action into SQL on the local database, covering songs, plans, sessions, tasks,
 * takes, scores, backings and settings. Most writes gather column and value pairs and pass them to
 * insert or update, which add the bookkeeping stamps; patches first go through patchColumns, which
 * maps their keys to real columns. Deleting only sets deleted_at, so readers have to filter on it
 * themselves. While active_ is set, many actions also leave a line in that session's event log
 * through noteSessionEvent. Rows handed out whole are rekeyed by keyedRow.
 */
#include "db/repository.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "db/schema.h"
#include "db/study_levels.h"
#include "db/task_rollover.h"
#include "js_round.h"

namespace tq::db {
namespace {

// Seven days in milliseconds (7 × 24 × 3600 × 1000), the default length of a task.
constexpr std::int64_t kWeekMs = 604'800'000;
// A piece with this title is not treated as a real song: startPracticeSession refuses it and
// resolveCurrentSong skips it.
constexpr const char* kPracticeTitle = "Practice";

// The trimmed text, or the fallback when that is empty.
QString trimmedOr(const Opt<QString>& text, const QString& fallback) {
  QString t = text ? text->trimmed() : QString();
  return t.isEmpty() ? fallback : t;
}

// Blank input becomes NULL in the database, so an empty composer or description has one stored
// form.
Opt<QString> trimmedOrNull(const Opt<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// Gives nullopt for a missing key, a NULL and a value of another type, so callers need one check
// for all three.
Opt<std::string> text(const Row& row, const char* key) {
  if (row.contains(key) && row[key].is_string()) return row[key].get<std::string>();
  return std::nullopt;
}

// Reads through double, which is exact for whole numbers up to 2^53, far above any millisecond
// timestamp used here. A fraction is cut off.
Opt<std::int64_t> integer(const Row& row, const char* key) {
  if (row.contains(key) && row[key].is_number()) return static_cast<std::int64_t>(row[key].get<double>());
  return std::nullopt;
}

// Longer text keeps 79 characters plus the ellipsis, so a label never exceeds 80.
QString noteLabel(const QString& body) { return body.size() > 80 ? body.left(79) + QString::fromUtf8("…") : body; }

}  // namespace

// Renames columns to the keys callers use. A column the schema lists but doesn't mark as declared
// is left out, while one the schema doesn't know is kept under a camel-case key.
Row keyedRow(const std::string& tableName, const Row& row) {
  const TableDef* t = table(tableName);
  Row out = Row::object();
  for (auto it = row.begin(); it != row.end(); ++it) {
    const ColumnDef* c = t ? t->column(it.key()) : nullptr;
    if (c && !c->declared) continue;
    out[c ? c->key : camelKey(it.key())] = it.value();
  }
  return out;
}

Repository::Repository(Database& db, TrackFn track) : db_(db), track_(std::move(track)) {}

// Does nothing when no callback was given to the constructor.
void Repository::track(const std::string& event, const tq::Json& properties) {
  if (!track_) return;
  try {
    track_(event, properties);
  } catch (...) {
    // Analytics never breaks a write.
  }
}

// Checks a patch completely before its caller writes anything: an unknown key, the id or a value
// that can't be stored throws. The column names come from the schema and not from the patch, which
// matters because insert and update paste names straight into the SQL text and bind only the
// values.
Repository::Cols Repository::patchColumns(const std::string& tableName, const Patch& patch) const {
  const TableDef* t = table(tableName);
  if (!patch.is_object()) throw std::invalid_argument("a patch is an object of column keys");
  Cols cols;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const ColumnDef* c = t ? t->columnByKey(it.key()) : nullptr;
    if (!c || c->name == "id") throw std::invalid_argument(tableName + " has no column key " + it.key());
    auto v = valueFromJson(it.value());
    if (!v) throw std::invalid_argument("cannot store the value of " + it.key());
    cols.emplace_back(c->name, *v);
  }
  return cols;
}

// Returns the new id so callers can refer to the row in an event or a child row.
Id Repository::insert(const std::string& tableName, Cols cols) {
  const Id id = db_.newId();
  insertWithId(tableName, id, std::move(cols));
  return id;
}

void Repository::insertWithId(const std::string& tableName, const Id& id, Cols cols) {
  const std::int64_t now = db_.now();
  cols.insert(cols.begin(), {"id", id});
  // Settings rows don't get the created, version and dirty columns. For other tables callers must
  // not pass these themselves, or the column would appear twice in the statement.
  if (tableName != "settings") {
    cols.emplace_back("created_at", now);
    cols.emplace_back("updated_at", now);
    cols.emplace_back("version", 0);
    cols.emplace_back("is_dirty", 1);
  }
  std::string names, marks;
  Params params;
  // Names, marks and parameters grow in the same pass, which keeps each value at the position of
  // its column.
  for (auto& [name, value] : cols) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(std::move(value));
  }
  db_.runSync("INSERT INTO " + tableName + " (" + names + ") VALUES (" + marks + ")", params);
}

// Writes by id alone, without looking at deleted_at, so it also reaches soft-deleted rows, and an
// id that matches no row changes nothing. Stamp::edited moves updated_at and sets is_dirty; any
// other stamp adds no column, so the caller must then pass at least one to keep the SET list from
// being empty.
void Repository::update(const std::string& tableName, const Id& id, Cols cols, Stamp stamp) {
  if (stamp == Stamp::edited) {
    cols.emplace_back("updated_at", db_.now());
    cols.emplace_back("is_dirty", 1);
  }
  std::string sets;
  Params params;
  for (auto& [name, value] : cols) {
    sets += (sets.empty() ? "" : ", ") + name + " = ?";
    params.push_back(std::move(value));
  }
  // The id is bound last because its placeholder follows all those of the SET list.
  params.push_back(id);
  db_.runSync("UPDATE " + tableName + " SET " + sets + " WHERE id = ?", params);
}

void Repository::softDelete(const std::string& tableName, const Id& id) { update(tableName, id, {{"deleted_at", db_.now()}}); }

// Logs an event for the active session and does nothing without one. It skips an event that
// repeats the newest one in type, reference and label, so opening the same score twice in a row
// leaves one line, while opening A, B, A leaves three.
void Repository::noteSessionEvent(const std::string& type, const Opt<std::string>& refTable, const Opt<Id>& refId,
                                  const Opt<QString>& label) {
  if (!active_) return;
  auto last = db_.getFirstSync(
      "SELECT type, ref_id, label FROM session_events WHERE session_id = ? AND deleted_at IS NULL "
      "ORDER BY at DESC, rowid DESC LIMIT 1",
      {active_->sessionId});
  // An absent label compares equal to an empty one, matching how the stored NULL is read below.
  const std::string labelText = label ? label->toStdString() : "";
  if (last && text(*last, "type") == type && text(*last, "ref_id").value_or("") == refId.value_or("") &&
      text(*last, "label").value_or("") == labelText)
    return;
  insert("session_events", {{"session_id", active_->sessionId},
                            {"piece_id", active_->pieceId},
                            {"at", db_.now()},
                            {"type", type},
                            {"ref_table", refTable},
                            {"ref_id", refId},
                            {"label", label}});
}

// Songs

Id Repository::createPiece(const NewPiece& p) {
  // A new song starts at study level 0, with 120 as target tempo and "memorization" as phase
  // unless the caller gives others.
  return insert("pieces", {{"title", trimmedOr(p.title, "Senza titolo")},
                           {"composer", trimmedOrNull(p.composer)},
                           {"target_bpm", p.targetBpm.value_or(120)},
                           {"phase", p.phase && !p.phase->isEmpty() ? *p.phase : QString("memorization")},
                           {"study_level", 0}});
}

// Adds a "phase" event when the phase of the song being practised really changes. The old phase
// has to be read before the update at the end; afterwards it would equal the patch and no event
// would be written.
void Repository::updatePiece(const Id& id, const Patch& patch) {
  Cols cols = patchColumns("pieces", patch);
  if (patch.contains("phase") && active_ && active_->pieceId == id) {
    auto song = db_.getFirstSync("SELECT phase FROM pieces WHERE id = ?", {id});
    if (song && (*song)["phase"] != patch["phase"]) {
      Opt<QString> label;
      if (patch["phase"].is_string()) label = QString::fromStdString(patch["phase"].get<std::string>());
      noteSessionEvent("phase", std::string("pieces"), id, label);
    }
  }
  update("pieces", id, std::move(cols));
}

// Level and phase are written together so they can't drift apart. Going through updatePiece also
// gets the phase change into the session log.
void Repository::setStudyLevel(const Id& id, double level) {
  const int n = clampStudyLevel(level);
  updatePiece(id, Patch{{"studyLevel", n}, {"phase", levelToPhase(n)}});
}

// Removes the song with its sessions, tempo history, notes, sections and scores. Recordings
// survive: they only lose their link to the song and stay available as unassigned takes.
void Repository::softDeletePiece(const Id& id) {
  const std::int64_t now = db_.now();
  softDelete("pieces", id);
  for (const char* t : {"sessions", "bpm_progress", "piece_notes", "piece_sections", "scores"})
    db_.runSync(std::string("UPDATE ") + t + " SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE piece_id = ?",
            {now, now, id});
  db_.runSync("UPDATE recordings SET piece_id = NULL, updated_at = ?, is_dirty = 1 WHERE piece_id = ?", {db_.now(), id});
}

void Repository::archivePiece(const Id& id) { update("pieces", id, {{"archived_at", db_.now()}}); }
void Repository::unarchivePiece(const Id& id) { update("pieces", id, {{"archived_at", nullptr}}); }
// Opening a song is not an edit, so updated_at and is_dirty stay as they are.
void Repository::touchOpened(const Id& id) { update("pieces", id, {{"last_opened_at", db_.now()}}, Stamp::untouched); }

// Adds a row to the tempo history and copies the value to the song as its current tempo. The
// session event is written only when this song is the one being practised and the caller didn't
// ask for silence.
void Repository::logBpm(const Id& pieceId, long long bpm, Opt<std::int64_t> at, bool silentEvent) {
  insert("bpm_progress", {{"piece_id", pieceId}, {"bpm", bpm}, {"date", at.value_or(db_.now())}});
  update("pieces", pieceId, {{"current_bpm", bpm}});
  if (!silentEvent && active_ && active_->pieceId == pieceId)
    noteSessionEvent("bpm", std::nullopt, std::nullopt, QString::number(bpm));
}

Opt<Row> Repository::getPiece(const Id& id) {
  auto row = db_.getFirstSync("SELECT * FROM pieces WHERE id = ? AND deleted_at IS NULL", {id});
  if (!row) return std::nullopt;
  return keyedRow("pieces", *row);
}

// Notes and sections

Opt<Id> Repository::createPieceNote(const Id& pieceId, const QString& body, const Opt<Id>& sectionId) {
  // Text that is blank after trimming creates no row and returns nullopt.
  const QString trimmed = body.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  Id id = insert("piece_notes", {{"piece_id", pieceId}, {"section_id", sectionId}, {"body", trimmed}});
  // The event belongs to the active session's song, so a note on another song isn't logged. The
  // label is the shortened text, while the row keeps it in full.
  if (active_ && active_->pieceId == pieceId) noteSessionEvent("note", std::string("piece_notes"), id, noteLabel(trimmed));
  return id;
}

void Repository::softDeletePieceNote(const Id& id) { softDelete("piece_notes", id); }

Opt<Id> Repository::createPieceSection(const Id& pieceId, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Places the section after the last live one: orders 0, 1 and 2 give 3. For a song without
  // sections MAX returns a NULL, which makes the first order 0.
  auto top = db_.getFirstSync("SELECT MAX(sort_order) AS m FROM piece_sections WHERE piece_id = ? AND deleted_at IS NULL", {pieceId});
  const long long order = top && (*top)["m"].is_number() ? (*top)["m"].get<long long>() + 1 : 0;
  return insert("piece_sections", {{"piece_id", pieceId}, {"name", trimmed}, {"sort_order", order}, {"study_level", 0}});
}

void Repository::updatePieceSection(const Id& id, const Patch& patch) {
  update("piece_sections", id, patchColumns("piece_sections", patch));
}

void Repository::setPieceSectionLevel(const Id& id, double level) {
  update("piece_sections", id, {{"study_level", clampStudyLevel(level)}});
}

// The preset and its save time change together; passing no preset clears both.
void Repository::setPieceSectionPreset(const Id& id, const Opt<std::string>& presetJson) {
  update("piece_sections", id,
         {{"preset", presetJson}, {"preset_saved_at", presetJson ? Value(db_.now()) : Value()}});
}

// The caller supplies both current orders, as nothing is read here. Outdated values would be
// written as they are.
void Repository::swapPieceSectionOrder(const Id& idA, long long orderA, const Id& idB, long long orderB) {
  update("piece_sections", idA, {{"sort_order", orderB}});
  update("piece_sections", idB, {{"sort_order", orderA}});
}

// Notes of the section are deleted with it, but recordings stay with the song and only lose their
// section.
void Repository::softDeletePieceSection(const Id& id) {
  softDelete("piece_sections", id);
  const std::int64_t now = db_.now();
  db_.runSync("UPDATE piece_notes SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE section_id = ?", {now, now, id});
  db_.runSync("UPDATE recordings SET section_id = NULL, updated_at = ?, is_dirty = 1 WHERE section_id = ?", {db_.now(), id});
}

// Session plans

Id Repository::createSessionPlan(const Opt<QString>& name, const Blocks& blocks) {
  // A new plan takes one less than the lowest order, so it comes first in ascending order without
  // renumbering the others. With 0 as the lowest it gets -1; negative orders are normal here.
  auto low = db_.getFirstSync("SELECT MIN(sort_order) AS m FROM session_plans WHERE deleted_at IS NULL");
  const long long order = low && (*low)["m"].is_number() ? (*low)["m"].get<long long>() - 1 : 0;
  return insert("session_plans", {{"name", trimmedOr(name, "Session plan")},
                                  {"blocks", serializeSessionPlanBlocks(blocks)},
                                  {"sort_order", order}});
}

// An absent argument leaves its column alone, whereas a blank name is replaced by the default
// title.
void Repository::updateSessionPlan(const Id& id, const Opt<QString>& name, const Opt<Blocks>& blocks) {
  Cols cols;
  if (name) cols.emplace_back("name", trimmedOr(name, "Session plan"));
  if (blocks) cols.emplace_back("blocks", serializeSessionPlanBlocks(*blocks));
  update("session_plans", id, std::move(cols));
}

void Repository::markSessionPlanUsed(const Id& id) { update("session_plans", id, {{"last_used_at", db_.now()}}); }
void Repository::softDeleteSessionPlan(const Id& id) { softDelete("session_plans", id); }

// Block text that can't be parsed gives a plan with an empty block list, so nullopt means only
// that the plan is missing or deleted.
Opt<SessionPlan> Repository::getSessionPlan(const Id& id) {
  auto row = db_.getFirstSync("SELECT id, name, blocks FROM session_plans WHERE id = ? AND deleted_at IS NULL", {id});
  if (!row) return std::nullopt;
  return SessionPlan{id, QString::fromStdString(text(*row, "name").value_or("")), parseSessionPlanBlocks(text(*row, "blocks"))};
}

// Projects and the current song

Id Repository::createProject(const NewProject& p) {
  return insert("projects", {{"title", trimmedOr(p.title, "Untitled project")}, {"piece_id", p.pieceId}, {"notes", p.notes}});
}

void Repository::updateProject(const Id& id, const Patch& patch) { update("projects", id, patchColumns("projects", patch)); }

// Takes, scores and backings outlive their project and only lose the link to it.
void Repository::softDeleteProject(const Id& id) {
  softDelete("projects", id);
  for (const char* t : {"recordings", "scores", "backings"})
    db_.runSync(std::string("UPDATE ") + t + " SET project_id = NULL, updated_at = ?, is_dirty = 1 WHERE project_id = ?",
            {db_.now(), id});
}

void Repository::assignRecordingToProject(const Id& id, const Opt<Id>& projectId) {
  update("recordings", id, {{"project_id", projectId}});
}

// Takes the project of the newest recording within the last windowMs milliseconds. If that project
// has been deleted the answer is nullopt; older recordings are not tried.
Opt<Id> Repository::resolveCurrentProject(std::int64_t windowMs) {
  const std::int64_t now = db_.now();
  auto take = db_.getFirstSync(
      "SELECT project_id FROM recordings WHERE deleted_at IS NULL AND recorded_at BETWEEN ? AND ? "
      "AND project_id IS NOT NULL ORDER BY recorded_at DESC LIMIT 1",
      {now - windowMs, now});
  if (!take) return std::nullopt;
  Id projectId = (*take)["project_id"];
  if (!db_.getFirstSync("SELECT id FROM projects WHERE id = ? AND deleted_at IS NULL", {projectId})) return std::nullopt;
  return projectId;
}

// Reads the song from the active_piece_id of the single settings row. The join yields no row when
// that is NULL or points to a deleted song.
Opt<Id> Repository::resolveCurrentSong() {
  auto row = db_.getFirstSync(
      "SELECT p.id FROM settings s JOIN pieces p ON p.id = s.active_piece_id "
      "WHERE s.id = 'default' AND p.deleted_at IS NULL AND p.title <> ?",
      {kPracticeTitle});
  if (!row) return std::nullopt;
  return (*row)["id"].get<std::string>();
}

// Practice sessions

Id Repository::logSession(const NewSession& s) {
  // A session stored with a NULL duration counts as still running; endPracticeSession and
  // finalizeStaleSession rely on that.
  return insert("sessions", {{"piece_id", s.pieceId},
                             {"started_at", s.startedAt.value_or(db_.now())},
                             {"duration_sec", s.durationSec},
                             {"bpm_reached", s.bpmReached},
                             {"phase_at_session", s.phaseAtSession},
                             {"notes", s.notes},
                             {"section_id", s.sectionId},
                             {"plan_id", s.planId},
                             {"plan_block_index", s.planBlockIndex}});
}

// Stores a plan exercise that has no song as an already finished session, with its label in the
// notes. A non-finite or negative duration is saved as 0.
Id Repository::logPlanExerciseSession(const PlanExercise& e) {
  NewSession s;
  s.durationSec = static_cast<long long>(std::max(0.0, jsRound(std::isfinite(e.durationSec) ? e.durationSec : 0)));
  s.notes = e.label;
  s.startedAt = e.startedAt;
  s.planId = e.planId;
  s.planBlockIndex = e.planBlockIndex;
  return logSession(s);
}

// Creates an open session with its "start" event, and returns nullopt for a missing or deleted
// song. The phase is copied into the session so that later changes to the song don't alter its
// history.
Opt<Id> Repository::startPracticeSession(const Id& pieceId, const SessionOptions& o) {
  auto song = db_.getFirstSync("SELECT title, phase FROM pieces WHERE id = ? AND deleted_at IS NULL", {pieceId});
  if (!song || (*song)["title"] == kPracticeTitle) return std::nullopt;
  NewSession s;
  s.pieceId = pieceId;
  s.phaseAtSession = QString::fromStdString(text(*song, "phase").value_or(""));
  s.sectionId = o.sectionId;
  s.planId = o.planId;
  s.planBlockIndex = o.planBlockIndex;
  Id id = logSession(s);
  // Inserted directly because noteSessionEvent writes only to the session in active_, which this
  // method doesn't set.
  insert("session_events", {{"session_id", id}, {"piece_id", pieceId}, {"at", db_.now()}, {"type", "start"}});
  return id;
}

// Closes a session once: if it already has a duration, the call returns before adding a second
// "end" event. Paused time is taken off and the rest rounded, never below 0. Start 0, end 125400
// and 5400 paused give 120 seconds.
void Repository::endPracticeSession(const Id& id, Opt<std::int64_t> at, std::int64_t pausedMs) {
  auto s = db_.getFirstSync("SELECT piece_id, started_at, duration_sec FROM sessions WHERE id = ?", {id});
  if (!s || !(*s)["duration_sec"].is_null()) return;
  const std::int64_t end = at.value_or(db_.now());
  const std::int64_t started = integer(*s, "started_at").value_or(end);
  insert("session_events", {{"session_id", id}, {"piece_id", text(*s, "piece_id")}, {"at", end}, {"type", "end"}});
  linkRecordingsToSession(id, started, end);
  const double sec = std::max(0.0, jsRound(static_cast<double>(end - started - pausedMs) / 1000.0));
  // The duration comes last because it marks the session as closed. If an earlier step throws, it
  // is still NULL and a later call can finish the job.
  update("sessions", id, {{"duration_sec", static_cast<long long>(sec)}});
}

// Closes a session that was left open, using its last sign of life as the end instead of the
// present time. Started at 0, with the last event at 60000 and the last take at 90000, it ends at
// 90000; with neither, it ends where it started.
void Repository::finalizeStaleSession(const Id& id, std::int64_t pausedMs) {
  auto s = db_.getFirstSync(
      "SELECT started_at, duration_sec, (SELECT MAX(at) FROM session_events WHERE session_id = s.id) AS last_event, "
      "(SELECT MAX(recorded_at) FROM recordings WHERE session_id = s.id) AS last_take FROM sessions s WHERE id = ?",
      {id});
  if (!s || !(*s)["duration_sec"].is_null()) return;
  const std::int64_t started = integer(*s, "started_at").value_or(0);
  std::int64_t end = started;
  if (auto e = integer(*s, "last_event")) end = std::max(end, *e);
  if (auto t = integer(*s, "last_take")) end = std::max(end, *t);
  // Pauses may have gone on after the last activity, so they are limited to the span being
  // counted.
  endPracticeSession(id, end, std::min(pausedMs, std::max<std::int64_t>(0, end - started)));
}

// Adds one metronome run to a session given by id, active or not. The label packs seconds and
// tempo with a bar between them, so whoever reads it has to split it there.
void Repository::foldMetronomeRun(const Id& sessionId, double sec, long long bpm) {
  auto s = db_.getFirstSync("SELECT piece_id, bpm_reached FROM sessions WHERE id = ?", {sessionId});
  if (!s) return;
  insert("session_events", {{"session_id", sessionId},
                            {"piece_id", text(*s, "piece_id")},
                            {"at", db_.now()},
                            {"type", "metronome"},
                            {"label", QString::fromStdString(tq::jsNumber(sec)) + "|" + QString::number(bpm)}});
  // Keeps the highest tempo of the session; a slower run leaves it alone.
  if (bpm > integer(*s, "bpm_reached").value_or(0)) update("sessions", sessionId, {{"bpm_reached", bpm}});
}

// Claims the recordings made between the two times, both ends included. Those that already belong
// to a session are left there.
void Repository::linkRecordingsToSession(const Id& sessionId, std::int64_t from, std::int64_t to) {
  db_.runSync(
      "UPDATE recordings SET session_id = ?, updated_at = ?, is_dirty = 1 "
      "WHERE session_id IS NULL AND recorded_at BETWEEN ? AND ?",
      {sessionId, db_.now(), from, to});
}

// Writes to the session named by the caller, without the need for an active one and without the
// duplicate check of noteSessionEvent.
Id Repository::logSessionEvent(const NewSessionEvent& e) {
  return insert("session_events", {{"session_id", e.sessionId},
                                   {"piece_id", e.pieceId},
                                   {"at", e.at.value_or(db_.now())},
                                   {"type", e.type},
                                   {"ref_table", e.refTable},
                                   {"ref_id", e.refId},
                                   {"label", e.label}});
}

void Repository::discardSession(const Id& id) { softDelete("sessions", id); }
void Repository::updateSessionNotes(const Id& id, const Opt<QString>& notes) { update("sessions", id, {{"notes", notes}}); }

// Homework tasks

Id Repository::createTask(const NewTask& t) {
  // The end defaults to one week after the start, also when the caller chose the start, so a lone
  // future start still gets a full week.
  const std::int64_t start = t.rangeStart.value_or(db_.now());
  return insert("tasks", {{"piece_id", t.pieceId},
                          {"title", trimmedOr(t.title, "Homework")},
                          {"description", trimmedOrNull(t.description)},
                          {"range_start", start},
                          {"range_end", t.rangeEnd.value_or(start + kWeekMs)},
                          {"done", 0},
                          {"target_bpm", t.targetBpm},
                          {"student_id", t.studentId},
                          {"lesson_event_id", t.lessonEventId},
                          {"review_of_id", t.reviewOfId},
                          {"from_teacher", t.fromTeacher}});
}

void Repository::updateTask(const Id& id, const Patch& patch) { update("tasks", id, patchColumns("tasks", patch)); }
void Repository::softDeleteTask(const Id& id) { softDelete("tasks", id); }

// Takes the state before the toggle and writes the opposite. Reopening clears done_at, so an open
// task carries no completion time.
void Repository::toggleTask(const Id& id, bool wasDone) {
  if (wasDone) update("tasks", id, {{"done", 0}, {"done_at", nullptr}});
  else update("tasks", id, {{"done", 1}, {"done_at", db_.now()}});
}

// Hands the tasks to planTaskRollover and applies its two lists: some are archived, others carried
// on. Without newEnd the carried tasks keep their old end date.
void Repository::applyTaskRollover(const Opt<Id>& studentId, Opt<std::int64_t> newEnd) {
  auto qtext = [](const Opt<Id>& id) -> std::optional<QString> {
    if (!id) return std::nullopt;
    return QString::fromStdString(*id);
  };
  std::vector<RolloverTask> tasks;
  // Loads archived and deleted tasks too and passes both marks along, leaving the choice to the
  // planner.
  for (const Row& r : db_.getAllSync("SELECT id, done, student_id, archived_at, deleted_at FROM tasks"))
    tasks.push_back({QString::fromStdString(r["id"].get<std::string>()), integer(r, "done").value_or(0) == 1 ? 1.0 : 0.0,
                     qtext(text(r, "student_id")), integer(r, "archived_at"), integer(r, "deleted_at")});
  const RolloverPlan plan = planTaskRollover(tasks, qtext(studentId));
  const std::int64_t now = db_.now();
  for (const QString& id : plan.archiveIds) update("tasks", id.toStdString(), {{"archived_at", now}});
  if (newEnd)
    for (const QString& id : plan.carryIds) update("tasks", id.toStdString(), {{"range_end", *newEnd}});
}

// Takes

Id Repository::logRecording(const NewRecording& r) {
  const std::string origin = r.origin.value_or("rec");
  // An explicit answer wins. Otherwise a take counts as played to a click if it came from a score
  // or has a tempo above 0, so a "rec" take with tempo 0 has none.
  const bool withClick = r.withClick ? *r.withClick : (origin == "score" || r.bpm > 0);
  Id id = insert("recordings", {{"piece_id", r.pieceId},
                                {"section_id", r.sectionId},
                                {"session_id", r.sessionId},
                                {"take_name", r.takeName},
                                {"recorded_at", db_.now()},
                                {"bpm", r.bpm},
                                {"duration_sec", r.durationSec},
                                {"latency_offset_ms", r.latencyOffsetMs.value_or(0)},
                                {"file_path", r.filePath},
                                {"backing_track_id", r.backingTrackId},
                                {"project_id", r.projectId},
                                {"take_offset_sec", r.takeOffsetSec},
                                {"origin", origin},
                                {"with_click", withClick},
                                {"accompaniment", r.accompaniment},
                                {"score_id", r.scoreId},
                                {"score_uri", r.scoreUri},
                                {"source_type", r.sourceType},
                                {"start_measure", r.startMeasure},
                                {"count_in_bars", r.countInBars},
                                {"take_start_sec", r.takeStartSec},
                                {"take_kind", r.takeKind}});
  // Each take has a new id, so two takes with the same name both get their event.
  noteSessionEvent("recording", std::string("recordings"), id, r.takeName);
  return id;
}

// Falls back to "rec" for a missing or empty origin, the same default logRecording stores.
std::string Repository::recordingOrigin(const Row& row) {
  for (const char* key : {"origin"})
    if (row.contains(key) && row[key].is_string() && !row[key].get<std::string>().empty()) return row[key];
  return "rec";
}

Rows Repository::listTakesForBacking(const Id& backingId) {
  Rows out;
  for (const Row& r : db_.getAllSync("SELECT * FROM recordings WHERE backing_track_id = ? AND deleted_at IS NULL "
                              "ORDER BY recorded_at DESC",
                              {backingId}))
    out.push_back(keyedRow("recordings", r));
  return out;
}

// Counts soft-deleted takes as well, so the number can exceed the length of listTakesForBacking.
// COUNT yields a row even without matches, which is why value() finds one.
long long Repository::countTakesForBacking(const Id& backingId) {
  return db_.getFirstSync("SELECT COUNT(*) AS n FROM recordings WHERE backing_track_id = ?", {backingId}).value()["n"].get<long long>();
}

// The id takes precedence and the URI is used only without one. With neither, the list is empty
// and no query runs.
Rows Repository::listScoreTakes(const Opt<Id>& scoreId, const Opt<QString>& scoreUri) {
  Rows raw;
  if (scoreId)
    raw = db_.getAllSync("SELECT * FROM recordings WHERE deleted_at IS NULL AND origin = 'score' AND score_id = ? "
                  "ORDER BY recorded_at DESC",
                  {*scoreId});
  else if (scoreUri)
    raw = db_.getAllSync("SELECT * FROM recordings WHERE deleted_at IS NULL AND origin = 'score' AND score_uri = ? "
                  "ORDER BY recorded_at DESC",
                  {*scoreUri});
  Rows out;
  for (const Row& r : raw) out.push_back(keyedRow("recordings", r));
  return out;
}

// A key may name an imported backing or a recording that serves as one, so both tables are
// searched, backings first. The last two fields of the result tell which it was: the key sits in
// the first for a backing and in the second for a recording.
Opt<BackingRef> Repository::findBackingByKey(const Id& key) {
  if (key.empty()) return std::nullopt;
  if (auto b = db_.getFirstSync("SELECT file_path, name FROM backings WHERE id = ? AND deleted_at IS NULL", {key}))
    return BackingRef{QString::fromStdString((*b)["file_path"]), QString::fromStdString((*b)["name"]), key, std::nullopt};
  if (auto t = db_.getFirstSync("SELECT file_path, take_name FROM recordings WHERE id = ? AND deleted_at IS NULL", {key}))
    return BackingRef{QString::fromStdString((*t)["file_path"]), QString::fromStdString((*t)["take_name"]), std::nullopt, key};
  return std::nullopt;
}

void Repository::softDeleteRecording(const Id& id) {
  softDelete("recordings", id);
  // Settings rows share the id of the recording or backing they belong to, so the same id removes
  // both. Without such a row this changes nothing.
  softDelete("backing_settings", id);
}

void Repository::softDeleteRecordings(const std::vector<Id>& ids) {
  if (ids.empty()) return;
  // One transaction covers all batches, so a failure halfway leaves none of the recordings
  // deleted.
  db_.withTransactionSync([&] {
    const std::int64_t t = db_.now();
    // Batches of 200 keep each statement at 202 bound values at most. 450 ids run as 200, 200 and
    // 50.
    for (std::size_t start = 0; start < ids.size(); start += 200) {
      const std::size_t end = std::min(ids.size(), start + 200);
      std::string marks;
      // The two times come first because their placeholders precede the id list. Both tables use
      // the same statement shape, so one parameter list serves them both.
      Params params{t, t};
      for (std::size_t i = start; i < end; ++i) {
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(ids[i]);
      }
      for (const char* table : {"recordings", "backing_settings"})
        db_.runSync(std::string("UPDATE ") + table + " SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE id IN (" +
                    marks + ")",
                params);
    }
  });
}

void Repository::renameRecording(const Id& id, const QString& takeName) { update("recordings", id, {{"take_name", takeName}}); }
void Repository::assignRecording(const Id& id, const Opt<Id>& pieceId) { update("recordings", id, {{"piece_id", pieceId}}); }
void Repository::updateRecordingNotes(const Id& id, const Opt<QString>& notes) { update("recordings", id, {{"notes", notes}}); }
void Repository::updateRecordingFile(const Id& id, const QString& filePath, double durationSec) {
  update("recordings", id, {{"file_path", filePath}, {"duration_sec", durationSec}});
}

// Scores

Id Repository::createScore(const NewScore& s) {
  const std::int64_t now = db_.now();
  // Scores added within one millisecond, or after the clock moved back, still get rising orders:
  // with now and the last order both 1000, the next is 1001. The memory lasts only as long as this
  // Repository.
  lastScoreOrder_ = std::max(now, lastScoreOrder_ + 1);
  const QString title = trimmedOr(s.title, s.fileName);
  Id id = insert("scores", {{"piece_id", s.pieceId},
                            {"kind", s.kind},
                            {"title", title},
                            {"file_name", s.fileName},
                            {"file_path", s.filePath},
                            {"page_count", s.pageCount},
                            {"source_uri", s.sourceUri},
                            {"added_at", now},
                            {"sort_order", lastScoreOrder_},
                            {"project_id", s.projectId}});
  noteSessionEvent("score-added", std::string("scores"), id, title.trimmed().isEmpty() ? s.fileName : title);
  return id;
}

void Repository::renameScore(const Id& id, const QString& title) { update("scores", id, {{"title", trimmedOr(title, "Score")}}); }
void Repository::setScoreOrder(const Id& id, long long sortOrder) { update("scores", id, {{"sort_order", sortOrder}}); }
void Repository::updateScoreNotes(const Id& id, const Opt<QString>& notes) { update("scores", id, {{"notes", notes}}); }
void Repository::assignScoreToProject(const Id& id, const Opt<Id>& projectId) { update("scores", id, {{"project_id", projectId}}); }
void Repository::softDeleteScore(const Id& id) { softDelete("scores", id); }

// Records the opening without marking the score as edited. The title is looked up only when there
// is a session to log it in.
void Repository::touchScoreOpened(const Id& id) {
  update("scores", id, {{"last_opened_at", db_.now()}}, Stamp::untouched);
  if (!active_) return;
  auto s = db_.getFirstSync("SELECT title FROM scores WHERE id = ?", {id});
  if (s) noteSessionEvent("score-opened", std::string("scores"), id, QString::fromStdString(text(*s, "title").value_or("")));
}

// An empty id is answered without a query, and a deleted score counts as missing.
bool Repository::scoreExists(const Id& id) {
  return !id.empty() && db_.getFirstSync("SELECT id FROM scores WHERE id = ? AND deleted_at IS NULL", {id}).has_value();
}

// Backing tracks

Id Repository::createBacking(const NewBacking& b) {
  const QString name = trimmedOr(b.name, b.fileName);
  Id id = insert("backings", {{"project_id", b.projectId},
                              {"piece_id", b.pieceId},
                              {"name", name},
                              {"file_name", b.fileName},
                              {"file_path", b.filePath},
                              {"source_uri", b.sourceUri},
                              {"duration_sec", b.durationSec},
                              {"added_at", db_.now()},
                              {"content_hash", b.contentHash}});
  noteSessionEvent("backing-added", std::string("backings"), id, name.isEmpty() ? b.fileName : name);
  const int dot = b.fileName.lastIndexOf('.');
  // "Take.WAV" gives "wav", while a name without a dot is taken whole.
  const QString ext = (dot >= 0 ? b.fileName.mid(dot + 1) : b.fileName).toLower();
  static const QRegularExpression shortExt("^[a-z0-9]{1,5}$");
  // An ending that isn't one to five letters or digits is reported as "other". This comes after
  // the row and event are written, and track swallows exceptions, so analytics can't undo an
  // import.
  track("backing_imported", tq::Json{{"format", shortExt.match(ext).hasMatch() ? ext.toStdString() : "other"},
                                     {"source", b.source.value_or("file")}});
  return id;
}

void Repository::renameBacking(const Id& id, const QString& name) { update("backings", id, {{"name", trimmedOr(name, "Backing")}}); }
void Repository::assignBackingToProject(const Id& id, const Opt<Id>& projectId) { update("backings", id, {{"project_id", projectId}}); }
void Repository::updateBackingDuration(const Id& id, const Opt<double>& durationSec) {
  update("backings", id, {{"duration_sec", durationSec}});
}

void Repository::updateBackingFile(const Id& id, const QString& fileName, const QString& filePath) {
  update("backings", id, {{"file_name", fileName.toStdString()}, {"file_path", filePath.toStdString()}});
}

void Repository::softDeleteBacking(const Id& id) {
  softDelete("backings", id);
  softDelete("backing_settings", id);
}

// Like touchScoreOpened, leaves the edit stamps alone and logs the name only during a session.
void Repository::touchBackingOpened(const Id& id) {
  update("backings", id, {{"last_opened_at", db_.now()}}, Stamp::untouched);
  if (!active_) return;
  auto b = db_.getFirstSync("SELECT name FROM backings WHERE id = ?", {id});
  if (b) noteSessionEvent("backing-opened", std::string("backings"), id, QString::fromStdString(text(*b, "name").value_or("")));
}

// Grooves and click samples

Id Repository::createGroove(const NewGroove& g) {
  // Without a given metre the groove is 4/4 with four steps per beat. The creation time serves as
  // order, so ascending order lists older grooves first.
  return insert("grooves", {{"name", trimmedOr(g.name, "Custom")},
                            {"pattern", tq::toJsJson(g.pattern)},
                            {"steps_per_beat", g.stepsPerBeat.value_or(4)},
                            {"beats_per_bar", g.beatsPerBar.value_or(4)},
                            {"denominator", g.denominator.value_or(4)},
                            {"sort_order", db_.now()}});
}

void Repository::updateGroovePattern(const Id& id, const tq::Json& pattern) {
  update("grooves", id, {{"pattern", tq::toJsJson(pattern)}});
}
void Repository::renameGroove(const Id& id, const QString& name) { update("grooves", id, {{"name", trimmedOr(name, "Custom")}}); }
void Repository::updateGrooveImage(const Id& id, const Opt<QString>& imagePath) { update("grooves", id, {{"image_path", imagePath}}); }
void Repository::softDeleteGroove(const Id& id) { softDelete("grooves", id); }

Id Repository::createClickSample(const NewClickSample& c) {
  return insert("click_samples", {{"name", trimmedOr(c.name, "Custom click")},
                                  {"file_name", c.fileName},
                                  {"file_path", c.filePath},
                                  {"added_at", db_.now()}});
}
void Repository::renameClickSample(const Id& id, const QString& name) {
  update("click_samples", id, {{"name", trimmedOr(name, "Custom click")}});
}
void Repository::softDeleteClickSample(const Id& id) { softDelete("click_samples", id); }

// Settings and player state

Opt<Row> Repository::getSettings() {
  auto row = db_.getFirstSync("SELECT * FROM settings WHERE id = 'default'");
  if (!row) return std::nullopt;
  return keyedRow("settings", *row);
}

// Builds its own statement because update would set is_dirty, a column insertWithId doesn't fill
// for settings. The row 'default' must already exist: if it doesn't, nothing is written and no
// error is raised.
void Repository::updateSettings(const Patch& patch) {
  Cols cols = patchColumns("settings", patch);
  const std::int64_t now = db_.now();
  cols.emplace_back("updated_at", now);
  // A change to any of these keys also moves shared_updated_at, apart from the general updated_at.
  // The loop stops at the first match so that the column is added only once.
  for (const char* shared : {"weeklyGoalMinutes", "weeklyGoalDays", "nextLessonAt", "lessonRepeatDays", "planBlockKinds"})
    if (patch.contains(shared)) {
      cols.emplace_back("shared_updated_at", now);
      break;
    }
  std::string sets;
  Params params;
  for (auto& [name, value] : cols) {
    sets += (sets.empty() ? "" : ", ") + name + " = ?";
    params.push_back(std::move(value));
  }
  db_.runSync("UPDATE settings SET " + sets + " WHERE id = 'default'", params);
}

Opt<Row> Repository::getBackingSettings(const Id& id) {
  auto row = db_.getFirstSync("SELECT * FROM backing_settings WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return keyedRow("backing_settings", *row);
}

// Writes the patch to the row with this id, creating it if needed. Columns absent from the patch
// keep their value on an update.
void Repository::upsertBackingSettings(const Id& id, const Patch& patch) {
  Cols cols = patchColumns("backing_settings", patch);
  // The id decides recording_id, whatever the patch says. The patch's own entry has to go first,
  // or the column would be listed twice.
  std::erase_if(cols, [](const auto& c) { return c.first == "recording_id"; });
  cols.emplace_back("recording_id", id);
  // The lookup ignores deleted_at, so a soft-deleted row is updated and no second row is inserted
  // under the same id.
  if (db_.getFirstSync("SELECT id FROM backing_settings WHERE id = ?", {id})) {
    update("backing_settings", id, std::move(cols));
    return;
  }
  insertWithId("backing_settings", id, std::move(cols));
}

}  // namespace tq::db
