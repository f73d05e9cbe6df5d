#pragma once
// The shareable session-plan file (".tqplan"): a small JSON document that names songs and sections by
// their titles, so that it opens in another user's journal. Here are its constants, the builder and
// serialiser for export, the parser that checks a file before anything is written, the mapping back
// to blocks through name lookups, the file names, and the import that creates the plan. Text limits
// count UTF-16 units, as the stored blocks do. Main thread for the database functions; the rest is pure.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/js_json.h"

namespace tq::db {
class Database;
class Repository;
}
namespace tq::foundation {
class HostFileServices;
}

namespace tq::journal {

inline constexpr const char* PLAN_FILE_FORMAT = "tq-plan";
inline constexpr int PLAN_FILE_SCHEMA_VERSION = 1;
inline constexpr const char* PLAN_FILE_EXTENSION = "tqplan";
inline constexpr const char* PLAN_FILE_MIME = "application/vnd.tarvello.plan+json";
inline constexpr const char* PLAN_FILE_UTI = "com.vantrelle.selmarin.plan";
inline constexpr int PLAN_NAME_MAX = 80;

// The file's object as read or written: {format, schemaVersion, exportedAt, app?, plan{name, blocks}}.
using PlanFile = tq::Json;

enum class PlanFileError { canceled, unreadable, notPlan, malformed, newerVersion };
// "canceled", "unreadable", "notPlan", "malformed", "newerVersion".
QString planFileErrorName(PlanFileError error);

struct PlanFileRead {
  bool ok = false;
  PlanFile file;
  QString fileName;
  PlanFileError reason = PlanFileError::notPlan;
  std::optional<double> foundVersion;  // only for newerVersion
};

using SongTitleLookup = std::function<std::optional<QString>(const std::string& pieceId)>;
using SectionNameLookup = std::function<std::optional<QString>(const std::string& sectionId)>;

struct PlanExport {
  QString name;
  std::vector<tq::Json> blocks;  // stored blocks
  SongTitleLookup songTitle;
  SectionNameLookup sectionName;
  std::int64_t exportedAt = 0;
  QString app;  // the version text; left out when empty
};

PlanFile buildPlanFile(const PlanExport& plan);
// Two-space indentation, no trailing line break.
std::string serializePlanFile(const PlanFile& file);
PlanFileRead parsePlanFile(std::string_view text);
PlanFileRead parsePlanText(std::string_view text, const QString& fileName);

using SongIdLookup = std::function<std::optional<std::string>(const QString& songName)>;
using SectionIdLookup = std::function<std::optional<std::string>(const std::string& pieceId, const QString& sectionName)>;

struct PlanMapping {
  QString name;
  std::vector<tq::Json> blocks;
  QStringList missingSongs;  // once each, in order of first appearance
  int matchedSongs = 0;      // per block
  std::string planId;        // set by importPlanFile
};
PlanMapping planFileToBlocks(const PlanFile& file, const SongIdLookup& songId, const SectionIdLookup& sectionId);

// A file name for a plan: unsafe characters become spaces, at most 60 characters, then ".tqplan".
QString planFileName(const QString& planName);
// The name, or the name with " (imported)", then " (imported) 2", 3, ... until none of `existing`
// has it (compared trimmed and lower-cased).
QString uniquePlanName(const QString& name, const QStringList& existing);
// Ends ".tqplan" in any case, ignoring everything from the first "?".
bool isPlanFileName(const QString& pathOrName);
// The last segment of a path or URL, URL-decoded where that decodes, else `fallback` when empty.
QString planFileNameFromPath(const QString& path, const QString& fallback = QStringLiteral("plan.tqplan"));

// The songs and sections of the journal looked up by name, case-insensitively after trimming.
std::optional<std::string> findSongByName(db::Database& db, const QString& name);
std::optional<std::string> findSectionByName(db::Database& db, const std::string& pieceId, const QString& name);
QStringList existingPlanNames(db::Database& db);
// Maps the blocks, makes the name unique and creates the plan; answers the mapping with its id.
PlanMapping importPlanFile(db::Repository& repository, const PlanFile& file);

// Sharing a plan through the host's dialogs. Every outcome is a value, never a thrown error.
struct PlanShareResult {
  bool ok = false;
  bool shared = false;  // false when the user cancelled the save dialog
  QString fileName;
  QString reason;   // "empty" or "failed"
  QString message;  // for "failed"
};
// The export of a stored plan, its titles read from the database whether or not the rows are deleted.
PlanExport planExportFrom(db::Database& db, const QString& name, std::vector<tq::Json> blocks, std::int64_t nowMs,
                          const QString& app);
void exportSessionPlan(foundation::HostFileServices* host, const PlanExport& plan,
                       std::function<void(PlanShareResult)> done);
// The host's open dialog, then `readPlanFile` on the chosen path; "canceled" when nothing was chosen.
void pickPlanFile(foundation::HostFileServices* host, std::function<void(PlanFileRead)> done);
PlanFileRead readPlanFile(foundation::HostFileServices& host, const QString& path,
                          const QString& fallback = QStringLiteral("plan.tqplan"));

}  // namespace tq::journal
