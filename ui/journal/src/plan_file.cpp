/*
 * Turns a session plan into a portable JSON file and back into blocks that a local database can
 * use. On the way out, planExportFrom supplies lookups, buildPlanFile swaps local song and section
 * ids for their names, and exportSessionPlan writes the text to a path chosen in a dialog. On the
 * way in, parsePlanFile checks and normalises the text, planFileToBlocks turns names back into
 * ids, and importPlanFile stores the result under a free name. Reading and importing are separate
 * steps, so a caller can look at the parsed file before anything reaches the database.
 */
#include "journal/plan_file.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

#include "base/json_depth.h"
#include "db/database.h"
#include "foundation/host_files.h"
#include "db/plan_blocks.h"
#include "db/repository.h"

namespace tq::journal {
namespace {

// A value that is not text is absent; else trimmed, empty is absent, longer cut to `max` units.
std::optional<QString> clean(const tq::Json* value, int max) {
  if (!value || !value->is_string()) return std::nullopt;
  const QString t = QString::fromStdString(value->get<std::string>()).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t.left(max);
}

std::optional<QString> clean(const tq::Json& object, const char* key, int max) {
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  return clean(&object[key], max);
}

// Wraps the text in a JSON value so that lookup results pass through the same trimming, empty and
// length rules as file fields.
std::optional<QString> clean(const std::optional<QString>& text, int max) {
  if (!text) return std::nullopt;
  const tq::Json j = text->toStdString();
  return clean(&j, max);
}

bool finiteNumber(const tq::Json& object, const char* key) {
  return object.contains(key) && object[key].is_number() && std::isfinite(object[key].get<double>());
}

tq::Json textOrNull(const std::optional<QString>& t) { return t ? tq::Json(t->toStdString()) : tq::Json(nullptr); }

PlanFileRead failed(PlanFileError reason, std::optional<double> version = std::nullopt) {
  PlanFileRead r;
  r.reason = reason;
  r.foundVersion = version;
  return r;
}

QString folded(const QString& s) { return s.trimmed().toLower(); }

// decodeURIComponent: nothing when a "%" escape is malformed or the bytes are not UTF-8.
std::optional<QString> uriDecoded(const QString& text) {
  const QByteArray in = text.toUtf8();
  QByteArray out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both hex digits must lie inside the input: in "a%41" the escape at index 1 needs index 3,
    // which exists, while "a%4" is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    bool ok = false;
    const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  // The bytes are decoded together once all escapes are resolved, because one character may span
  // several of them: "%C3%A9" is two bytes but one letter.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString result = decode(out);
  if (decode.hasError()) return std::nullopt;
  return result;
}

}  // namespace

QString planFileErrorName(PlanFileError error) {
  switch (error) {
    case PlanFileError::canceled: return QStringLiteral("canceled");
    case PlanFileError::unreadable: return QStringLiteral("unreadable");
    case PlanFileError::notPlan: return QStringLiteral("notPlan");
    case PlanFileError::malformed: return QStringLiteral("malformed");
    case PlanFileError::newerVersion: return QStringLiteral("newerVersion");
  }
  return {};
}

// Builds the file object from a plan. Blocks past PLAN_MAX_BLOCKS are dropped here, whereas
// parsePlanFile refuses a file that holds too many. Block keys other than the ids and minutes are
// copied as stored.
PlanFile buildPlanFile(const PlanExport& plan) {
  tq::Json blocks = tq::Json::array();
  for (std::size_t i = 0; i < plan.blocks.size() && i < static_cast<std::size_t>(db::PLAN_MAX_BLOCKS); ++i) {
    const tq::Json& stored = plan.blocks[i];
    // A stored block that is not an object still takes its place in the list, as an empty block
    // with clamped zero minutes, so the later blocks keep their positions.
    tq::Json b = stored.is_object() ? stored : tq::Json::object();
    const double minutes = b.contains("minutes") && b["minutes"].is_number() ? b["minutes"].get<double>() : 0;
    // Ids mean something only in the database they came from, so they are removed and the names
    // written below stand in for them.
    b.erase("pieceId");
    b.erase("sectionId");
    b.erase("minutes");
    b["minutes"] = db::clampBlockMinutes(minutes);
    std::optional<QString> song;
    // The lookup may be unset or find nothing; the block is then written without a song, and its
    // own label and minutes stay.
    if (stored.is_object() && stored.contains("pieceId") && stored["pieceId"].is_string() && plan.songTitle)
      song = clean(plan.songTitle(stored["pieceId"].get<std::string>()), db::BLOCK_LABEL_MAX);
    // A section is written only beneath a song, since the import looks a section up inside its
    // song and could not place one alone.
    if (song) {
      b["song"] = song->toStdString();
      if (stored.contains("sectionId") && stored["sectionId"].is_string() && plan.sectionName)
        if (auto section = clean(plan.sectionName(stored["sectionId"].get<std::string>()), db::BLOCK_LABEL_MAX))
          b["section"] = section->toStdString();
    }
    blocks.push_back(std::move(b));
  }
  PlanFile file = tq::Json::object();
  file["format"] = PLAN_FILE_FORMAT;
  file["schemaVersion"] = PLAN_FILE_SCHEMA_VERSION;
  file["exportedAt"] = plan.exportedAt;
  if (!plan.app.isEmpty()) file["app"] = plan.app.toStdString();
  const tq::Json name = plan.name.toStdString();
  file["plan"] = {{"name", clean(&name, PLAN_NAME_MAX).value_or(QStringLiteral("Session plan")).toStdString()},
                  {"blocks", std::move(blocks)}};
  return file;
}

std::string serializePlanFile(const PlanFile& file) { return toJsJson(file, 2); }

// Checks the text from the outside in and stops at the first failure. Up to the format mark a
// failure means notPlan; after it the file is known to claim to be a plan, so a bad field means
// malformed. On success the returned file has a trimmed name, clamped minutes and a numeric
// exportedAt.
PlanFileRead parsePlanFile(std::string_view text) {
  // JSON.parse takes no byte-order mark; the host hands the text over with it.
  if (text.starts_with("\xEF\xBB\xBF")) return failed(PlanFileError::notPlan);
  // No value is built from text nested deeper than any plan: copying it would recurse once per level.
  if (jsonNestsDeeperThan(text)) return failed(PlanFileError::notPlan);
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line must
  // test before any key is read.
  PlanFile file = tq::Json::parse(text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) return failed(PlanFileError::notPlan);
  if (!file.contains("format") || file["format"] != PLAN_FILE_FORMAT) return failed(PlanFileError::notPlan);
  if (!finiteNumber(file, "schemaVersion")) return failed(PlanFileError::malformed);
  const double version = file["schemaVersion"].get<double>();
  // Tested before the plan's own fields, so a newer file with a different layout is reported as
  // newer, along with its version, and not as malformed.
  if (version > PLAN_FILE_SCHEMA_VERSION) return failed(PlanFileError::newerVersion, version);
  if (!file.contains("plan") || !file["plan"].is_object()) return failed(PlanFileError::malformed);
  tq::Json& plan = file["plan"];
  const auto name = clean(plan, "name", PLAN_NAME_MAX);
  if (!name) return failed(PlanFileError::malformed);
  if (!plan.contains("blocks") || !plan["blocks"].is_array() || plan["blocks"].size() > std::size_t(db::PLAN_MAX_BLOCKS))
    return failed(PlanFileError::malformed);
  // One bad block rejects the whole file, so no partly read plan is returned. Minutes out of range
  // are clamped in place instead of rejected, and keys not looked at here are kept.
  for (tq::Json& block : plan["blocks"]) {
    if (!block.is_object() || !finiteNumber(block, "minutes")) return failed(PlanFileError::malformed);
    block["minutes"] = db::clampBlockMinutes(block["minutes"].get<double>());
  }
  // The export time is not needed to rebuild the plan, so a missing or non-numeric one becomes 0
  // instead of failing the read.
  if (!finiteNumber(file, "exportedAt")) file["exportedAt"] = 0;
  plan["name"] = name->toStdString();
  PlanFileRead r;
  r.ok = true;
  r.file = std::move(file);
  return r;
}

PlanFileRead parsePlanText(std::string_view text, const QString& fileName) {
  PlanFileRead r = parsePlanFile(text);
  if (r.ok) r.fileName = fileName;
  return r;
}

// Maps file blocks to stored blocks through the two lookups and touches no database itself.
// Nothing found is not an error: the block is kept without the link and the song is reported in
// missingSongs.
PlanMapping planFileToBlocks(const PlanFile& file, const SongIdLookup& songId, const SectionIdLookup& sectionId) {
  PlanMapping out;
  if (!file.is_object() || !file.contains("plan") || !file["plan"].is_object() || !file["plan"].contains("blocks"))
    return out;
  const tq::Json& plan = file["plan"];
  out.name = clean(plan, "name", PLAN_NAME_MAX).value_or(QString());
  for (const tq::Json& fileBlock : plan["blocks"]) {
    tq::Json b = fileBlock;
    // Read from the file's block and not from the copy, from which both keys are erased so that
    // names do not end up in the stored block.
    const auto songName = clean(fileBlock, "song", db::BLOCK_LABEL_MAX);
    const auto sectionName = clean(fileBlock, "section", db::BLOCK_LABEL_MAX);
    b.erase("song");
    b.erase("section");
    // The section lookup needs the song's id, so a section is dropped whenever its song was not
    // matched.
    std::optional<std::string> piece = songName && songId ? songId(*songName) : std::nullopt;
    std::optional<std::string> section =
        piece && sectionName && sectionId ? sectionId(*piece, *sectionName) : std::nullopt;
    b["pieceId"] = piece ? tq::Json(*piece) : tq::Json(nullptr);
    b["minutes"] = db::clampBlockMinutes(b.contains("minutes") && b["minutes"].is_number() ? b["minutes"].get<double>() : 0);
    b["sectionId"] = section ? tq::Json(*section) : tq::Json(nullptr);
    auto label = clean(fileBlock, "label", db::BLOCK_LABEL_MAX);
    // An unmatched song survives as the block's label unless the file gave one. For two blocks
    // naming an unknown "Blue", both are labelled "Blue" and missingSongs holds it once; the
    // comparison is exact, so "blue" would be listed separately.
    if (songName && !piece) {
      if (!label) label = songName;
      if (!out.missingSongs.contains(*songName)) out.missingSongs << *songName;
    } else if (piece) {
      // Counts blocks, not distinct songs: one song matched in three blocks adds 3.
      ++out.matchedSongs;
    }
    b["note"] = textOrNull(clean(fileBlock, "note", db::BLOCK_NOTE_MAX));
    b["label"] = textOrNull(label);
    if (b.contains("kind") && !b["kind"].is_string()) b.erase("kind");
    out.blocks.push_back(std::move(b));
  }
  return out;
}

// Makes a file name from a plan name. For "..Scales/Blues  slow" the slash becomes a space, the
// two dots go and the double space shrinks, giving "Scales Blues slow" before the extension.
QString planFileName(const QString& planName) {
  QString name = planName.trimmed();
  for (QChar& c : name)
    if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = u' ';
  // Leading dots are removed so the file is not hidden on Unix-like systems; a name made of dots
  // alone becomes empty and takes the default below.
  qsizetype dots = 0;
  while (dots < name.size() && name[dots] == u'.') ++dots;
  name.remove(0, dots);
  static const QRegularExpression runs(QStringLiteral("\\s+"));
  name = name.replace(runs, QStringLiteral(" ")).trimmed().left(60);
  if (name.isEmpty()) name = QStringLiteral("Session plan");
  return name + u'.' + QString::fromLatin1(PLAN_FILE_EXTENSION);
}

// Names are compared trimmed and without regard to case. With "Warm up" taken the result is "Warm
// up (imported)", and if that is taken too, "Warm up (imported) 2", then 3. The loop ends because
// the list of taken names is finite.
QString uniquePlanName(const QString& name, const QStringList& existing) {
  QStringList taken;
  for (const QString& e : existing) taken << folded(e);
  if (!taken.contains(folded(name))) return name;
  const QString imported = name + QStringLiteral(" (imported)");
  if (!taken.contains(folded(imported))) return imported;
  for (int n = 2;; ++n) {
    const QString candidate = imported + u' ' + QString::number(n);
    if (!taken.contains(folded(candidate))) return candidate;
  }
}

// Anything from the first "?" on is ignored, so a URI with a query is still recognised, and case
// does not matter.
bool isPlanFileName(const QString& pathOrName) {
  const qsizetype query = pathOrName.indexOf(u'?');
  return (query < 0 ? pathOrName : pathOrName.left(query)).toLower().endsWith(QStringLiteral(".tqplan"));
}

QString planFileNameFromPath(const QString& path, const QString& fallback) {
  const qsizetype query = path.indexOf(u'?');
  const QString head = query < 0 ? path : path.left(query);
  // Both separators count, so "C:\plans\a.tqplan" and "/plans/a.tqplan" both give "a.tqplan".
  const qsizetype cut = std::max(head.lastIndexOf(u'/'), head.lastIndexOf(u'\\'));
  const QString segment = head.mid(cut + 1);
  // Decoding comes after the cut, so an encoded "%2F" cannot act as a separator. A segment with a
  // broken escape, such as "50%.tqplan", is used as it stands.
  const QString name = uriDecoded(segment).value_or(segment);
  return name.isEmpty() ? fallback : name;
}

namespace {

// The row whose `nameKey` equals `name` trimmed and lower-cased, the lowest `orderKey` first (missing
// counts as 0).
std::optional<std::string> firstNamed(const db::Rows& rows, const char* nameKey, const char* orderKey, const QString& name) {
  const QString want = folded(name);
  std::optional<std::string> best;
  double bestOrder = 0;
  for (const auto& row : rows) {
    if (!row[nameKey].is_string() || folded(QString::fromStdString(row[nameKey].get<std::string>())) != want) continue;
    const double order = row[orderKey].is_number() ? row[orderKey].get<double>() : 0;
    // The strict comparison keeps the earlier row when two share the same order value.
    if (!best || order < bestOrder) {
      best = row["id"].get<std::string>();
      bestOrder = order;
    }
  }
  return best;
}

}  // namespace

// Deleted songs are left out, so an import does not link a block to one. Among songs of the same
// name the one created first wins.
std::optional<std::string> findSongByName(db::Database& db, const QString& name) {
  return firstNamed(db.getAllSync("SELECT id, title, created_at FROM pieces WHERE deleted_at IS NULL"), "title",
                    "created_at", name);
}

// The search stays inside one song, because names such as "Intro" can occur in many.
std::optional<std::string> findSectionByName(db::Database& db, const std::string& pieceId, const QString& name) {
  return firstNamed(
      db.getAllSync("SELECT id, name, sort_order FROM piece_sections WHERE piece_id = ? AND deleted_at IS NULL", {pieceId}),
      "name", "sort_order", name);
}

QStringList existingPlanNames(db::Database& db) {
  QStringList names;
  for (const auto& row : db.getAllSync("SELECT name FROM session_plans WHERE deleted_at IS NULL"))
    if (row["name"].is_string()) names << QString::fromStdString(row["name"].get<std::string>());
  return names;
}

// The unique name has to be settled before the plan is created; afterwards the plan's own name
// would be among the taken ones. The returned mapping carries the final name and new id besides
// the match results.
PlanMapping importPlanFile(db::Repository& repository, const PlanFile& file) {
  db::Database& db = repository.database();
  PlanMapping m = planFileToBlocks(
      file, [&db](const QString& song) { return findSongByName(db, song); },
      [&db](const std::string& piece, const QString& section) { return findSectionByName(db, piece, section); });
  m.name = uniquePlanName(m.name, existingPlanNames(db));
  m.planId = repository.createSessionPlan(m.name, m.blocks);
  return m;
}

namespace {

foundation::DialogFilter planFilter() { return {QStringLiteral("Tarvello session plan"), {QString::fromLatin1(PLAN_FILE_EXTENSION)}}; }

// The statement must have one placeholder, for the id. No row, or a column that is not text, gives
// nothing.
std::optional<QString> textAt(db::Database& db, const char* sql, const std::string& id, const char* column) {
  const auto rows = db.getAllSync(sql, {id});
  if (rows.empty() || !rows.front()[column].is_string()) return std::nullopt;
  return QString::fromStdString(rows.front()[column].get<std::string>());
}

PlanFileRead unreadable() {
  PlanFileRead r;
  r.reason = PlanFileError::unreadable;
  return r;
}

}  // namespace

// The two lookups hold a reference to the database, so the returned value must not be used after
// the database is gone. Their queries do not filter on deleted_at, so a block whose song was
// deleted still exports its title.
PlanExport planExportFrom(db::Database& db, const QString& name, std::vector<tq::Json> blocks, std::int64_t nowMs,
                          const QString& app) {
  PlanExport plan;
  plan.name = name;
  plan.blocks = std::move(blocks);
  plan.exportedAt = nowMs;
  plan.app = app;
  plan.songTitle = [&db](const std::string& id) { return textAt(db, "SELECT title FROM pieces WHERE id = ?", id, "title"); };
  plan.sectionName = [&db](const std::string& id) {
    return textAt(db, "SELECT name FROM piece_sections WHERE id = ?", id, "name");
  };
  return plan;
}

// Each path calls `done` once, either before returning or from the dialog's callback. An empty
// plan gives the reason "empty", and a dismissed dialog counts as ok with `shared` left unset.
void exportSessionPlan(foundation::HostFileServices* host, const PlanExport& plan,
                       std::function<void(PlanShareResult)> done) {
  PlanShareResult r;
  if (plan.blocks.empty()) {
    r.reason = QStringLiteral("empty");
    done(r);
    return;
  }
  r.fileName = planFileName(plan.name);
  std::string text;
  try {
    // The file is built before the dialog opens, so a failure shows up before the user is asked
    // for a path.
    text = serializePlanFile(buildPlanFile(plan));
  } catch (const std::exception& e) {
    r.reason = QStringLiteral("failed");
    r.message = QString::fromUtf8(e.what());
    done(r);
    return;
  }
  // There is no download to fall back on outside a browser.
  auto refused = [](PlanShareResult out, std::function<void(PlanShareResult)>& reply) {
    out.reason = QStringLiteral("failed");
    out.message = QStringLiteral("download refused");
    reply(out);
  };
  if (!host) {
    refused(r, done);
    return;
  }
  foundation::DialogOptions options;
  options.title = QStringLiteral("Share session plan");
  options.defaultPath = r.fileName;
  options.filters.push_back(planFilter());
  // The callback holds a plain pointer to the host, so the host must live until the dialog
  // answers. `text` and `done` are moved in and must not be used below this call.
  host->saveDialog(options, [host, r, text = std::move(text), done = std::move(done), refused](
                                Result<std::optional<QString>> chosen) mutable {
    if (!chosen.ok()) return refused(r, done);
    if (!*chosen) {
      r.ok = true;
      done(r);
      return;
    }
    const Status written = host->writeTextFile(**chosen, QString::fromStdString(text));
    if (!written.ok()) {
      r.reason = QStringLiteral("failed");
      r.message = QString::fromStdString(written.reason());
      done(r);
      return;
    }
    r.ok = true;
    r.shared = true;
    done(r);
  });
}

PlanFileRead readPlanFile(foundation::HostFileServices& host, const QString& path, const QString& fallback) {
  auto text = host.readTextFile(path);
  if (!text.ok()) return unreadable();
  return parsePlanText(text->toStdString(), planFileNameFromPath(path, fallback));
}

// Without a host there is nothing to ask, and the caller gets the same `canceled` result as for a
// dismissed dialog. When several files come back, only the first is read.
void pickPlanFile(foundation::HostFileServices* host, std::function<void(PlanFileRead)> done) {
  PlanFileRead canceled;
  canceled.reason = PlanFileError::canceled;
  if (!host) {
    done(canceled);
    return;
  }
  foundation::DialogOptions options;
  options.title = QStringLiteral("Choose a session plan");
  options.filters.push_back(planFilter());
  host->openDialog(options, [host, canceled, done = std::move(done)](std::optional<QStringList> chosen) {
    if (!chosen || chosen->isEmpty() || chosen->front().isEmpty()) return done(canceled);
    done(readPlanFile(*host, chosen->front()));
  });
}

}  // namespace tq::journal
