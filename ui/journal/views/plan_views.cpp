/*
 * Serves the session plan screens in QML: two models read plans and finished sessions, a rules
 * object answers questions about blocks, and an actions object writes, imports and exports. Blocks
 * arrive as QVariant, become tq::Json through planJsonOf, and go back through db::toVariant, so
 * the db and journal functions work on one form. Each model hands over a spec, which is a list of
 * queries plus one function that folds their rows into a single JSON record. Import and export
 * finish in callbacks and share one busy flag, so neither starts while the other is open.
 */
#include "journal/plan_views.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QQmlEngine>
#include <cmath>
#include <map>

#include "base/clock.h"
#include "db/live_query.h"
#include "db/plan_blocks.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "journal/plan_editor.h"
#include "journal/plan_file.h"
#include "settings/settings_store.h"

namespace tq::journal {
namespace {

// A value from QML (a list, a record, or a script value holding one) as JSON.
tq::Json planJsonOf(const QVariant& v) {
  // The exact type test matters: canConvert alone would also accept types that can merely be
  // turned into a QJSValue, and only a real one needs unwrapping.
  QVariant plain = v.canConvert<QJSValue>() && v.metaType() == QMetaType::fromType<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
  const QJsonValue json = QJsonValue::fromVariant(plain);
  // Qt's JSON and tq::Json are separate types, so the value travels between them as compact text.
  // A number, string, bool or null takes neither branch and comes back as a null tq::Json, which
  // planBlocksOf and blockFromSheet test for.
  QByteArray text;
  if (json.isObject()) text = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
  else if (json.isArray()) text = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
  else return tq::Json();
  // The last argument turns exceptions off: text that fails to parse gives a discarded value,
  // which is neither array nor object and so is caught by the same tests.
  return tq::Json::parse(text.toStdString(), nullptr, false);
}

// Anything that is not a list gives no blocks, so a missing value from QML counts as an empty plan
// and not as an error.
std::vector<tq::Json> planBlocksOf(const QVariant& v) {
  const tq::Json j = planJsonOf(v);
  return j.is_array() ? std::vector<tq::Json>(j.begin(), j.end()) : std::vector<tq::Json>{};
}

QVariantList planVariantList(const std::vector<tq::Json>& blocks) {
  QVariantList out;
  for (const tq::Json& b : blocks) out.append(db::toVariant(b));
  return out;
}

// Reads a text column that may be NULL. The presence check has to come first, because operator[]
// on a const value must not be given an absent key. NULL gives nullopt, while an empty string is
// returned as it is, so callers that care must test for it.
std::optional<std::string> planRowText(const tq::Json& row, const char* key) {
  if (!row.contains(key) || !row[key].is_string()) return std::nullopt;
  return row[key].get<std::string>();
}

}  // namespace

// Builds the record behind the planner: plans with their totals and summary, the songs to choose
// from, and the sections both by id and grouped by song. All three queries skip soft-deleted rows.
std::optional<db::ModelSpec> SessionPlannerModel::spec() const {
  auto plans = db::ModelSource{{"session_plans"}, [](db::Database& d) {
                                 // "last_used_at IS NULL" is 0 for a used plan and 1 for an unused
                                 // one, so plans that were never used come last. Used plans run
                                 // from newest to oldest, and sort_order settles ties, including
                                 // those among the unused plans.
                                 return d.getAllSync(
                                     "SELECT id, name, blocks, last_used_at AS lastUsedAt FROM session_plans WHERE deleted_at IS "
                                     "NULL ORDER BY last_used_at IS NULL, last_used_at DESC, sort_order ASC");
                               }};
  auto songs = db::ModelSource{{"pieces"}, [](db::Database& d) {
                                 // Rows titled exactly 'Practice' are left out of the choices. A
                                 // NULL title is left out as well, since comparing NULL with <> is
                                 // not true in SQL.
                                 return d.getAllSync(
                                     "SELECT id, title, composer, current_bpm AS currentBpm, target_bpm AS targetBpm FROM pieces "
                                     "WHERE deleted_at IS NULL AND title <> 'Practice' ORDER BY updated_at DESC");
                               }};
  auto sections = db::ModelSource{{"piece_sections"}, [](db::Database& d) {
                                    return d.getAllSync(
                                        "SELECT id, piece_id AS pieceId, name FROM piece_sections WHERE deleted_at IS NULL "
                                        "ORDER BY sort_order, created_at");
                                  }};
  // The rows arrive by position: rows[0] is plans, rows[1] songs and rows[2] sections. Reordering
  // the source list means changing these indexes too.
  return db::ModelSpec{{plans, songs, sections}, [](const std::vector<const db::Rows*>& rows) {
                         // Read once per build, so that every plan's summary is measured against
                         // the same instant.
                         const std::int64_t now = processClock().nowMs();
                         tq::Json planList = tq::Json::array();
                         for (const auto& r : *rows[0]) {
                           const db::Blocks blocks = db::parseSessionPlanBlocks(planRowText(r, "blocks"));
                           std::optional<std::int64_t> lastUsed;
                           // The number is read as a double first, so an integer and a
                           // floating-point column value both work; a NULL leaves lastUsed unset.
                           if (r["lastUsedAt"].is_number()) lastUsed = static_cast<std::int64_t>(r["lastUsedAt"].get<double>());
                           planList.push_back({{"id", r["id"]},
                                               {"name", r["name"]},
                                               {"blocks", blocks},
                                               {"count", blocks.size()},
                                               {"minutes", db::planTotalMinutes(blocks)},
                                               {"lastUsedAt", r["lastUsedAt"]},
                                               {"summary", planSummary(blocks, lastUsed, now).toStdString()}});
                         }
                         tq::Json songList = tq::Json::array();
                         for (const auto& r : *rows[1]) songList.push_back(r);
                         // One pass fills two lookups. Sections s1 and s2 of song p1 give
                         // sectionNames {s1: ..., s2: ...} and sectionsOf {p1: [s1, s2]}, with
                         // each song's list keeping the order of the query.
                         tq::Json names = tq::Json::object();
                         tq::Json of = tq::Json::object();
                         for (const auto& r : *rows[2]) {
                           const std::string id = r["id"].get<std::string>();
                           names[id] = r["name"];
                           // A section without a song is filed under the empty key, so its name
                           // can still be found by id.
                           const std::string piece = r["pieceId"].is_string() ? r["pieceId"].get<std::string>() : std::string();
                           if (!of.contains(piece)) of[piece] = tq::Json::array();
                           of[piece].push_back({{"id", id}, {"name", r["name"]}});
                         }
                         return tq::Json{{"plans", planList}, {"songs", songList}, {"sectionNames", names}, {"sectionsOf", of}};
                       }};
}

// An unchanged id returns early, which avoids needless notifications. The field is stored before
// the signal and argumentsChanged(), so whatever reacts to them reads the new value.
void PlanRecapModel::setPlanId(const QString& id) {
  if (id == planId_) return;
  planId_ = id;
  Q_EMIT argsChanged();
  argumentsChanged();
}

void PlanRecapModel::setStartedAt(double ms) {
  if (ms == startedAt_) return;
  startedAt_ = ms;
  Q_EMIT argsChanged();
  argumentsChanged();
}

// Lists what was played from one plan since a start time, along with the total length and the
// first song that can take a note. With no plan id there is nothing to ask for, so no spec is
// returned.
std::optional<db::ModelSpec> PlanRecapModel::spec() const {
  if (planId_.isEmpty()) return std::nullopt;
  const std::string id = planId_.toStdString();
  const auto from = static_cast<std::int64_t>(startedAt_);
  // id and from are captured by value because the query can run after spec() has returned. The
  // start bound is inclusive, and rowid keeps sessions with equal start times in a fixed order.
  auto sessions = db::ModelSource{{"sessions"}, [id, from](db::Database& d) {
                                    return d.getAllSync(
                                        "SELECT id, piece_id AS pieceId, section_id AS sectionId, duration_sec AS durationSec, "
                                        "bpm_reached AS bpmReached, notes FROM sessions WHERE plan_id = ? AND deleted_at IS NULL "
                                        "AND started_at >= ? ORDER BY started_at, rowid",
                                        {id, from});
                                  }};
  // Deleted songs are missing here, so a session that points at one finds no title below and is
  // listed as free practice.
  auto songs = db::ModelSource{{"pieces"}, [](db::Database& d) {
                                 return d.getAllSync("SELECT id, title FROM pieces WHERE deleted_at IS NULL");
                               }};
  auto sections = db::ModelSource{{"piece_sections"}, [](db::Database& d) {
                                    return d.getAllSync("SELECT id, name FROM piece_sections WHERE deleted_at IS NULL");
                                  }};
  return db::ModelSpec{{sessions, songs, sections}, [](const std::vector<const db::Rows*>& rows) {
                         std::map<std::string, std::string> titles, names;
                         for (const auto& r : *rows[1]) titles[r["id"].get<std::string>()] = r["title"].is_string() ? r["title"].get<std::string>() : "";
                         for (const auto& r : *rows[2]) names[r["id"].get<std::string>()] = r["name"].is_string() ? r["name"].get<std::string>() : "";
                         tq::Json list = tq::Json::array();
                         // Stays null until a session with a known song turns up, so firstSong is
                         // null when the whole run was free practice.
                         tq::Json first;
                         double total = 0;
                         for (const auto& r : *rows[0]) {
                           // A session without a duration counts as 0 seconds and is still listed.
                           // Sessions of 600 and 300 seconds give a totalSec of 900.
                           const double sec = r["durationSec"].is_number() ? r["durationSec"].get<double>() : 0;
                           total += sec;
                           const auto piece = planRowText(r, "pieceId");
                           const auto song = piece ? titles.find(*piece) : titles.end();
                           const auto section = planRowText(r, "sectionId");
                           const auto sectionName = section ? names.find(*section) : names.end();
                           // True both for a session without a song and for one whose song was not
                           // found, since either way the lookup ends at titles.end().
                           const bool free = song == titles.end();
                           const QString span = foundation::fmtSpan(sec);
                           std::string title;
                           QString line = span;
                           if (!free) {
                             title = song->second;
                             // A missing section and a deleted one read the same, as "Whole song";
                             // only the name lookup decides.
                             line = (sectionName != names.end() ? QString::fromStdString(sectionName->second) : QStringLiteral("Whole song")) +
                                    QStringLiteral(" \u00b7 ") + span;
                             // Rows come in order of start time, so the first match is the
                             // earliest song session. Its section id is passed on only if the
                             // section still exists, which keeps a later note from being tied to a
                             // deleted one.
                             if (first.is_null())
                               first = {{"pieceId", *piece},
                                        {"sectionId", sectionName != names.end() ? tq::Json(*section) : tq::Json()}};
                           } else {
                             const auto notes = planRowText(r, "notes");
                             // Free practice takes its title from the session's notes; NULL and
                             // empty notes both fall back to the fixed text.
                             title = notes && !notes->empty() ? *notes : "Free practice";
                           }
                           list.push_back({{"id", r["id"]}, {"title", title}, {"free", free}, {"line", line.toStdString()},
                                           {"bpm", r["bpmReached"]}});
                         }
                         return tq::Json{{"sessions", list}, {"totalSec", total}, {"firstSong", first}};
                       }};
}

// Rules

QString PlanRules::kindLabel(const QString& kind) const { return journal::kindLabel(kind); }
// The journal:: prefix is needed in these forwarding methods: without it the name would resolve to
// the member itself and call it again without end.
QString PlanRules::kindIcon(const QString& kind) const { return journal::kindIcon(kind); }
QString PlanRules::blockKind(const QVariant& block) const { return db::blockKind(planJsonOf(block)); }

QVariantMap PlanRules::present(const QVariant& block, const QVariant& songTitle, const QVariant& sectionName) const {
  // Null and undefined from QML become "not given". An empty string is passed on as a real value,
  // so the two cases stay distinct for presentBlock.
  auto opt = [](const QVariant& v) { return v.isNull() || !v.isValid() ? std::nullopt : std::optional<QString>(v.toString()); };
  const BlockPresentation p = presentBlock(planJsonOf(block), opt(songTitle), opt(sectionName));
  return {{"title", p.title}, {"subtitle", p.subtitle}, {"icon", p.icon}};
}

QString PlanRules::nameAfterKind(const QString& name, const QString& kind) const { return journal::nameAfterKind(name, kind); }

// Turns the edit sheet's fields into a block, starting from the original when there is one. Empty
// song and section ids stay unset, and minutes that are missing or not numeric read as 0.
QVariant PlanRules::blockFromSheet(const QVariant& original, const QVariantMap& f) const {
  BlockSheetFields fields;
  fields.kind = f.value("kind").toString();
  fields.name = f.value("name").toString();
  if (const QString p = f.value("pieceId").toString(); !p.isEmpty()) fields.pieceId = p.toStdString();
  if (const QString s = f.value("sectionId").toString(); !s.isEmpty()) fields.sectionId = s.toStdString();
  fields.minutes = f.value("minutes").toDouble();
  fields.note = f.value("note").toString();
  // A new block has no original, and one that is not a record cannot be built on; both start from
  // an empty object.
  tq::Json base = original.isValid() && !original.isNull() ? planJsonOf(original)
                                                            : tq::Json::object();
  return db::toVariant(journal::blockFromSheet(base.is_object() ? base : tq::Json::object(), fields));
}

int PlanRules::clampMinutes(double minutes) const { return db::clampBlockMinutes(minutes); }
int PlanRules::totalMinutes(const QVariantList& blocks) const { return db::planTotalMinutes(planBlocksOf(blocks)); }
int PlanRules::runMinutesLeft(int remainingSec, const QVariantList& blocks, int index) const {
  return journal::runMinutesLeft(remainingSec, planBlocksOf(blocks), index);
}
QVariantList PlanRules::moveBlock(const QVariantList& blocks, int from, int to) const {
  return planVariantList(db::moveBlock(planBlocksOf(blocks), from, to));
}
// One step of a drag. heights runs parallel to blocks, one entry per block. The result carries
// blocks, heights, index and base again, in the form they came in, so the caller can feed them
// into the next step.
QVariantMap PlanRules::dragReorder(const QVariantList& blocks, const QVariantList& heights, int index, double base,
                                   double y) const {
  std::vector<double> h;
  for (const QVariant& v : heights) h.push_back(v.toDouble());
  const db::DragState s = db::dragReorder(planBlocksOf(blocks), h, index, base, y, 58);
  QVariantList outHeights;
  for (double v : s.heights) outHeights.append(v);
  return {{"blocks", planVariantList(s.blocks)}, {"heights", outHeights}, {"index", s.index}, {"base", s.base}, {"offset", s.offset}};
}
QString PlanRules::fmtSpan(double seconds) const { return foundation::fmtSpan(seconds); }
QString PlanRules::fmtDuration(double seconds) const { return foundation::fmtDuration(seconds); }
QString PlanRules::fmtReminderTime(int hour, int minute) const { return foundation::fmtReminderTime(hour, minute); }

// Maps the reason codes sent with failed() to text. A code not listed here gets the last line, so
// a new reason needs an entry both here and in importFailureBody, or its title and body will not
// match.
QString PlanRules::importFailureTitle(const QString& reason) const {
  if (reason == "unreadable") return QStringLiteral("Could not read that file");
  if (reason == "malformed") return QStringLiteral("That plan file is damaged");
  if (reason == "newerVersion") return QStringLiteral("Made with a newer version");
  if (reason == "empty") return QStringLiteral("Nothing to share yet");
  if (reason == "failed") return QStringLiteral("Could not share the plan");
  return QStringLiteral("Not a session plan");
}
QString PlanRules::importFailureBody(const QString& reason) const {
  if (reason == "unreadable") return QStringLiteral("If it lives in a cloud folder, download it first, then try again.");
  if (reason == "malformed") return QStringLiteral("Nothing was changed. Ask for the file again.");
  if (reason == "newerVersion")
    return QStringLiteral("This plan was written by a newer version of Tarvello. Update the app and open it again.");
  if (reason == "empty") return QStringLiteral("Add a block first \u2014 an empty plan makes an empty file.");
  if (reason == "failed") return QStringLiteral("The file could not be written.");
  return QStringLiteral("Tarvello session plans are .tqplan files.");
}

// Writes

PlannerActions::PlannerActions(db::Repository* repository, settings::SettingsStore* settings,
                               foundation::HostFileServices* host, QObject* parent)
    : QObject(parent), repository_(repository), settings_(settings), host_(host) {}

// The name is trimmed before it is cut, so leading spaces do not use up the length limit. A blank
// name is ignored.
void PlannerActions::addBlockType(const QString& name) {
  if (settings_ && !name.trimmed().isEmpty()) (void)settings_->addPlanBlockKind(name.trimmed().left(db::BLOCK_LABEL_MAX));
}
void PlannerActions::removeBlockType(const QString& name) {
  if (settings_) (void)settings_->removePlanBlockKind(name);
}

// Signals only on a real change. importPlan and exportPlan both refuse to start while the flag is
// set, so each of their callbacks has to clear it.
void PlannerActions::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

// Returns the id of the new plan, or an empty string without a repository. A blank name is
// replaced by a default one.
QString PlannerActions::createPlan(const QString& name) {
  if (!repository_) return {};
  const QString trimmed = name.trimmed();
  return QString::fromStdString(repository_->createSessionPlan(trimmed.isEmpty() ? QStringLiteral("Session plan") : trimmed));
}

// An empty list can mean an empty plan, an unknown id or no repository; planExists tells these
// apart.
QVariantList PlannerActions::planBlocks(const QString& planId) const {
  if (!repository_ || planId.isEmpty()) return {};
  const auto plan = repository_->getSessionPlan(planId.toStdString());
  return plan ? planVariantList(plan->blocks) : QVariantList{};
}

QString PlannerActions::planName(const QString& planId) const {
  if (!repository_ || planId.isEmpty()) return {};
  const auto plan = repository_->getSessionPlan(planId.toStdString());
  return plan ? plan->name : QString();
}

bool PlannerActions::planExists(const QString& planId) const {
  return repository_ && !planId.isEmpty() && repository_->getSessionPlan(planId.toStdString()).has_value();
}

// Replaces the plan's whole block list, so the caller has to pass every block and not just the
// edited one.
void PlannerActions::saveBlocks(const QString& planId, const QVariantList& blocks) {
  if (!repository_ || planId.isEmpty()) return;
  repository_->updateSessionPlan(planId.toStdString(), std::nullopt, planBlocksOf(blocks));
}

void PlannerActions::deletePlan(const QString& planId) {
  if (repository_ && !planId.isEmpty()) repository_->softDeleteSessionPlan(planId.toStdString());
}

// Opens the file picker and returns at once; the outcome arrives later as imported() or failed().
// A cancelled pick sends neither.
void PlannerActions::importPlan() {
  if (busy_ || !repository_) return;
  setBusy(true);
  // This object may be destroyed while the picker is open. The QPointer then turns null and the
  // callback leaves without touching it.
  QPointer<PlannerActions> self(this);
  pickPlanFile(host_, [self](PlanFileRead read) {
    if (!self) return;
    // Cleared before any result is signalled, so a handler can start another import or export
    // straight away.
    self->setBusy(false);
    if (!read.ok) {
      if (read.reason != PlanFileError::canceled) Q_EMIT self->failed(planFileErrorName(read.reason), {});
      return;
    }
    try {
      const PlanMapping mapping = importPlanFile(*self->repository_, read.file);
      Q_EMIT self->imported(QString::fromStdString(mapping.planId), mapping.missingSongs);
    } catch (const std::exception&) {
      // An exception while the plan is being stored is reported under the same code as a damaged
      // file.
      Q_EMIT self->failed(QStringLiteral("malformed"), {});
    }
  });
}

void PlannerActions::exportPlan(const QString& name, const QVariantList& blocks) {
  if (busy_ || !repository_) return;
  setBusy(true);
  QPointer<PlannerActions> self(this);
  // The export is built before the share step starts, so edits made while that is open do not
  // reach the file.
  const PlanExport plan = planExportFrom(repository_->database(), name.isEmpty() ? QStringLiteral("Session plan") : name,
                                         planBlocksOf(blocks), processClock().nowMs(), {});
  exportSessionPlan(host_, plan, [self](PlanShareResult result) {
    if (!self) return;
    self->setBusy(false);
    // A result that is not ok but has no reason is passed over in silence; only a named reason is
    // reported.
    if (!result.ok && !result.reason.isEmpty()) Q_EMIT self->failed(result.reason, result.message);
  });
}

bool PlannerActions::saveRecapNote(const QString& pieceId, const QString& sectionId, const QString& text) {
  // Trimmed twice: cutting at the limit can leave a space at the new end. With a limit of 5, "good
  // job" would be cut to "good " and then trimmed to "good".
  const QString note = text.trimmed().left(db::BLOCK_NOTE_MAX).trimmed();
  // False means nothing was saved. A note needs a song, while the section is optional.
  if (!repository_ || note.isEmpty() || pieceId.isEmpty()) return false;
  repository_->createPieceNote(pieceId.toStdString(), note,
                               sectionId.isEmpty() ? std::nullopt : std::optional<std::string>(sectionId.toStdString()));
  return true;
}

// The static flag makes repeated calls harmless, but it is a plain bool, so calls must not overlap
// on different threads.
void registerPlanTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* uri = "Tarvello.Journal";
  qmlRegisterType<SessionPlannerModel>(uri, 1, 0, "SessionPlannerModel");
  qmlRegisterType<PlanRecapModel>(uri, 1, 0, "PlanRecapModel");
  // The QML engine takes ownership of the object returned here, so nothing else may delete it.
  qmlRegisterSingletonType<PlanRules>(uri, 1, 0, "PlanRules", [](QQmlEngine*, QJSEngine*) -> QObject* { return new PlanRules; });
  // QML may name this type but not create it; the text is the message shown to anyone who tries.
  qmlRegisterUncreatableType<PlannerActions>(uri, 1, 0, "PlannerActions", QStringLiteral("app.planner"));
}

}  // namespace tq::journal
