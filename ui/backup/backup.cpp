/*
 * Turns the database's tables into a JSON backup, writes it out, reads such files back and merges
 * them into a database. An export runs collectBackup(), serializeBackup() and then the callbacks
 * of a BackupTarget. A restore runs pickBackupFile() or pickedFromStream(), where
 * parseBackupStream() feeds RowSax and leaves the kept rows packed as MessagePack, and then
 * applyRows(), which unpacks and writes them one at a time. Whatever cannot be used is counted in
 * Discards along the way, and the counts from parsing and applying are merged at the end.
 */
#include "backup/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json_depth.h"
#include "db/plan_blocks.h"
#include "internal/number_guard.h"

namespace tq::backup {
namespace {

namespace fs = std::filesystem;
// These columns are not copied from a file's row. applyRows() sets them itself and uses the file's
// version only to work out the next one.
const std::vector<std::string> kBookkeeping = {"version", "is_dirty", "last_synced_at", "updated_at"};

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A table this database does not have gives an empty list, which the callers take as the sign that
// it is missing.
std::vector<std::string> localColumns(db::Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (const db::Row& r : db.getAllSync("SELECT name FROM pragma_table_info(?)", {table})) names.push_back(r["name"]);
  return names;
}

void addUnknownTable(Discards& d, const std::string& name) {
  if (!contains(d.unknownTables, name)) d.unknownTables.push_back(name);
}

double versionOf(const tq::Json& v) { return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0; }

// What a file's value becomes in a column; nothing when it cannot be stored (also a number that was
// beyond the range of a double).
std::optional<db::Value> storable(const tq::Json& v) {
  if (v.is_string() && v.get_ref<const std::string&>() == kInfiniteNumber) return std::nullopt;
  return db::valueFromJson(v);
}

// A version one above both: an integer while it is one, else the number as it stands (1e300 + 1).
db::Value nextVersion(double local, double file) {
  const double next = std::max(local, file) + 1;
  // The bounds lie inside the range of long long, about 9.22e18, because casting a double beyond
  // it is undefined. Local 3 and file 7 give the integer 8; local 3.5 and file 1 give 4.5, which
  // stays a double.
  if (next >= -9.2e18 && next <= 9.2e18 && std::floor(next) == next) return static_cast<long long>(next);
  return next;
}

// Values are bound, but table, where and the column names go into the SQL as text, so they must
// come from constants or from the database's own columns. cols must not be empty, or the SET
// clause would be invalid.
void runSet(db::Database& db, const std::string& table, const std::vector<std::pair<std::string, db::Value>>& cols,
            const std::string& where, const db::Value& key) {
  std::string sets;
  db::Params params;
  for (const auto& [name, value] : cols) {
    sets += (sets.empty() ? "\"" : ", \"") + name + "\" = ?";
    params.push_back(value);
  }
  // The key is bound last because its placeholder stands after those of the SET list.
  params.push_back(key);
  db.runSync("UPDATE " + table + " SET " + sets + " WHERE " + where, params);
}

}  // namespace

BackupFile collectBackup(db::Database& db, std::int64_t exportedAt, const std::string& appVersion) {
  tq::Json tables = tq::Json::object();
  for (const std::string& t : BACKUP_TABLES) {
    // A table missing here is left out of the backup, while an empty one is written as an empty
    // list.
    if (localColumns(db, t).empty()) continue;
    tq::Json rows = tq::Json::array();
    for (db::Row& r : db.getAllSync("SELECT * FROM " + t + " ORDER BY rowid")) rows.push_back(std::move(r));
    tables[t] = std::move(rows);
  }
  // The settings go under deviceLocal and not among the tables, because a restore merges chosen
  // columns of them instead of whole rows.
  std::optional<db::Row> settings = db.getFirstSync("SELECT * FROM settings WHERE id = 'default'");
  BackupFile b = tq::Json::object();
  b["format"] = BACKUP_FORMAT;
  b["schemaVersion"] = BACKUP_SCHEMA_VERSION;
  b["exportedAt"] = exportedAt;
  b["appVersion"] = appVersion;
  b["deviceLocal"] = tq::Json{{"note", kDeviceLocalNote}, {"settings", settings ? *settings : tq::Json(nullptr)}};
  b["tables"] = std::move(tables);
  return b;
}

std::string serializeBackup(const BackupFile& backup) { return tq::toJsJson(backup, 2); }

Counts countBackup(const tq::Json& tables) {
  Counts c;
  if (!tables.is_object()) return c;
  // A missing table, or one that is not a list, counts as 0.
  auto size = [&](const char* name) -> long long {
    return tables.contains(name) && tables[name].is_array() ? static_cast<long long>(tables[name].size()) : 0;
  };
  c.pieces = size("pieces");
  if (tables.contains("pieces") && tables["pieces"].is_array())
    for (const tq::Json& row : tables["pieces"])
      if (row.is_object() && row.value("title", tq::Json()) == tq::Json("Practice") && row.value("deleted_at", tq::Json()).is_null())
        ++c.catchAll;
  c.sessions = size("sessions");
  c.notes = size("piece_notes");
  c.tasks = size("tasks");
  // The total runs over all the backup tables, so it includes the rows counted by name above.
  for (const std::string& t : BACKUP_TABLES) c.total += size(t.c_str());
  return c;
}

tq::Json rowValues(const tq::Json& row) {
  if (!row.is_binary()) return row;
  // Bad bytes give a discarded value instead of an exception; that is not an object, so
  // applyRows() counts the row as malformed.
  return tq::Json::from_msgpack(row.get_binary(), true, false);
}

namespace {

// Builds, while the text streams in, only what a restore can use: the rows of the restored tables
// that have a non-empty text id. Other rows are counted and dropped as they end, so a large file is
// never held whole, neither as text nor as values. Our own handler, because the library's filtering
// parser scans a whole list after each object in it, which makes a large table quadratic. Nesting
// deeper than kMaxJsonNesting ends the read: converting, copying or dropping such a value would recurse
// once per level.
class RowSax {
 public:
  using J = tq::Json;
  explicit RowSax(Discards& discards) : discards_(discards) {}

  J& result() { return root_; }

  bool null() { return value(J(nullptr)); }
  bool boolean(bool v) { return value(J(v)); }
  bool number_integer(J::number_integer_t v) { return value(J(v)); }
  bool number_unsigned(J::number_unsigned_t v) { return value(J(v)); }
  bool number_float(J::number_float_t v, const J::string_t&) { return value(J(v)); }
  bool string(J::string_t& v) { return value(J(std::move(v))); }
  bool binary(J::binary_t& v) { return value(J::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    // Inside a dropped element only the depth is kept: each start adds one and each end takes one
    // away, so skip_ is back at 0 when the element itself closes.
    if (skipping()) return ++skip_, true;
    // In {"tables":{"pieces":[{"id":"a"}]}} the root, the tables object and the list are open when
    // the row starts, so the stack holds three and atRow() is true.
    if (atRow() && !known()) return dropRow(true);
    J* made = place(J::object());
    // The new object is not on the stack yet, so a size of 1 means that its parent is the root.
    if (stack_.size() == 1 && key_ == "tables") tables_ = made;
    stack_.push_back(made);
    return true;
  }
  bool key(J::string_t& k) {
    if (skipping()) return true;
    // One key for all levels is enough, because a value is placed straight after its key, before
    // nested keys can overwrite it.
    key_ = k;
    // The table's name is kept apart, since the keys inside its rows replace key_ while known()
    // still needs it.
    if (stack_.size() == 2 && stack_.back() == tables_) table_ = k;
    return true;
  }
  bool end_object() {
    --depth_;
    if (skipping()) return --skip_, true;
    // Its place may move once the top-level object grows again.
    if (stack_.back() == tables_) tables_ = nullptr;
    stack_.pop_back();
    // With the object popped, being at a row's place again means that the object just closed was
    // itself a row.
    if (atRow()) {
      J& list = *stack_.back();
      J& row = list.back();
      // The id is checked when the row ends, because it may be any of its members.
      if (row.contains("id") && row["id"].is_string() && !row["id"].get_ref<const std::string&>().empty()) {
        // Held compact until written: as values a row takes about four times its text.
        row = J::binary(J::to_msgpack(row));
      } else {
        list.erase(list.size() - 1);
        ++discards_.malformedRows;
      }
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    if (skipping()) return ++skip_, true;
    if (atRow()) return dropRow(true);
    stack_.push_back(place(J::array()));
    return true;
  }
  bool end_array() {
    --depth_;
    if (skipping()) return --skip_, true;
    stack_.pop_back();
    return true;
  }
  // Returning false makes sax_parse() fail, which parseBackupStream() reports as notJson.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Levels inside dropped elements count too. A value nested exactly kMaxJsonNesting deep still
  // passes; one level more stops the parse.
  bool enter() { return ++depth_ <= kMaxJsonNesting; }
  bool skipping() const { return skip_ > 0; }
  bool known() const { return contains(BACKUP_TABLES, table_); }
  // The next value is an element of one of the tables' lists.
  bool atRow() const { return stack_.size() == 3 && stack_[1] == tables_ && stack_.back()->is_array(); }
  bool dropRow(bool structured) {
    // A bad element of a known table is malformed; everything in an unknown table is counted
    // apart, whatever its shape.
    if (known()) ++discards_.malformedRows;
    else ++discards_.unknownTableRows;
    // A number, string or null has no end event, so skipping is started only for objects and
    // arrays.
    if (structured) skip_ = 1;
    return true;
  }
  bool value(J v) {
    if (skipping()) return true;
    if (atRow()) return dropRow(false);
    place(std::move(v));
    return true;
  }
  J* place(J v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // A key that occurs twice keeps its last value.
    J& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  Discards& discards_;
  J root_;
  // Pointers to the open containers, outermost first. They stay valid because a container gets new
  // members only while it is the innermost one open, when no pointer on the stack leads to
  // something inside it.
  std::vector<J*> stack_;
  J* tables_ = nullptr;  // the top-level "tables" object
  J::string_t key_, table_;
  int skip_ = 0;  // depth inside a dropped element
  std::size_t depth_ = 0;
};

bool finiteNumber(const tq::Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

}  // namespace

ParseResult parseBackupStream(std::istream& source, const std::function<void(std::uint64_t)>& progress) {
  ParseResult out;
  NumberGuard guard(source, progress, kMaxBackupBytes);
  std::istream text(&guard);
  Discards counted;
  RowSax rows(counted);
  const bool parsed = tq::Json::sax_parse(text, &rows);
  tq::Json& json = rows.result();
  // Asked before the parse result, because text cut off at the limit is broken JSON as well and
  // would be reported as notJson.
  if (guard.overLimit()) {
    out.reason = "tooLarge";
    return out;
  }
  if (!parsed) {
    out.reason = "notJson";
    return out;
  }
  if (!json.is_object() || !json.contains("format") || json["format"] != BACKUP_FORMAT) {
    out.reason = "notBackup";
    return out;
  }
  const tq::Json version = json.contains("schemaVersion") ? json["schemaVersion"] : tq::Json();
  if (!finiteNumber(version) || version.get<double>() < 1) {
    out.reason = "corrupt";
    return out;
  }
  // Compared before the tables are looked at, so a newer file with another layout is reported as
  // newer and not as corrupt.
  if (version.get<double>() > BACKUP_SCHEMA_VERSION) {
    out.reason = "newerVersion";
    out.foundVersion = version.get<double>();
    return out;
  }
  if (!json.contains("tables") || !json["tables"].is_object()) {
    out.reason = "corrupt";
    return out;
  }
  tq::Json& tables = json["tables"];
  tq::Json kept = tq::Json::object();
  for (const std::string& t : BACKUP_TABLES) {
    // A null table counts as absent; any other value that is not a list makes the whole file
    // corrupt.
    if (!tables.contains(t) || tables[t].is_null()) continue;
    if (!tables[t].is_array()) {
      out.reason = "corrupt";
      return out;
    }
    kept[t] = std::move(tables[t]);
  }
  out.discards = counted;
  out.discards.unknownTables.clear();
  // RowSax counts unknown rows but keeps no names. Taken from the keys here, the names also
  // include unknown tables that have no rows.
  for (auto it = tables.begin(); it != tables.end(); ++it)
    if (!contains(BACKUP_TABLES, it.key())) addUnknownTable(out.discards, it.key());
  tq::Json settings = nullptr;
  if (json.contains("deviceLocal") && json["deviceLocal"].is_object() && json["deviceLocal"].contains("settings") &&
      json["deviceLocal"]["settings"].is_object())
    settings = std::move(json["deviceLocal"]["settings"]);
  const tq::Json exported = json.contains("exportedAt") ? json["exportedAt"] : tq::Json();
  // The result is built anew from the expected members, so anything else at the top level of the
  // file is not carried along.
  BackupFile b = tq::Json::object();
  b["format"] = BACKUP_FORMAT;
  b["schemaVersion"] = version;
  b["exportedAt"] = finiteNumber(exported) ? exported : tq::Json(0);
  b["appVersion"] = json.contains("appVersion") && json["appVersion"].is_string() ? json["appVersion"] : tq::Json(nullptr);
  b["deviceLocal"] = tq::Json{{"note", kDeviceLocalNote}, {"settings", std::move(settings)}};
  // Counted here because the next line moves the tables away.
  out.counts = countBackup(kept);
  b["tables"] = std::move(kept);
  out.ok = true;
  out.backup = std::move(b);
  return out;
}

ParseResult parseBackup(const std::string& text) {
  std::istringstream in(text);
  return parseBackupStream(in, {});
}

namespace {

// `release`, when given, is `backup` itself: each row is let go once written.
ApplyResult applyRows(db::Database& db, const BackupFile& backup, std::int64_t now,
                      const std::function<void(double)>& progress, BackupFile* release) {
  ApplyResult result;
  // The tables and the settings are written within one transaction, so the look-ups below already
  // see the rows written before them.
  db.withTransactionSync([&] {
    static const tq::Json kNoTables = tq::Json::object();
    // Both sides references: a conditional with a temporary would copy the whole file's rows.
    const tq::Json& tables = backup.contains("tables") ? backup["tables"] : kNoTables;
    std::size_t total = 0, done = 0;
    for (const std::string& t : BACKUP_TABLES)
      if (tables.contains(t) && tables[t].is_array()) total += tables[t].size();
    auto advance = [&](std::size_t rows) {
      done += rows;
      if (progress && total > 0) progress(static_cast<double>(done) / static_cast<double>(total));
    };
    for (const std::string& t : BACKUP_TABLES) {
      if (!tables.contains(t) || !tables[t].is_array() || tables[t].empty()) continue;
      const tq::Json& rows = tables[t];
      const std::vector<std::string> local = localColumns(db, t);
      if (local.empty()) {
        result.discards.unknownTableRows += static_cast<long long>(rows.size());
        addUnknownTable(result.discards, t);
        // Skipped rows count as done as well, or the progress would stop short of 1.
        advance(rows.size());
        continue;
      }
      TableApplied applied;
      // The same list as rows, reached through the non-const pointer so that its elements can be
      // emptied.
      tq::Json* written = release ? &(*release)["tables"][t] : nullptr;
      for (std::size_t index = 0; index < rows.size(); ++index) {
        tq::Json values;
        const tq::Json& row = rows[index].is_binary() ? (values = rowValues(rows[index])) : rows[index];
        // The row is let go once written, whichever way this turn ends.
        struct LetGo {
          tq::Json* row;
          ~LetGo() {
            // This waits for the end of the turn because an unpacked row is a reference to this
            // very element. The element is set to null and not erased, which would shift the rows
            // still to come.
            if (row) *row = nullptr;
          }
        } letGo{written ? &(*written)[index] : nullptr};
        advance(1);
        if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) {
          ++result.discards.malformedRows;
          continue;
        }
        const std::string id = row["id"];
        std::vector<std::pair<std::string, db::Value>> cols;
        for (auto it = row.begin(); it != row.end(); ++it) {
          const std::string& name = it.key();
          if (name == "id" || contains(kBookkeeping, name)) continue;
          if (!contains(local, name)) {
            // An unknown column costs only its value; the rest of the row is still written.
            ++result.discards.ignoredValues;
            continue;
          }
          auto value = storable(it.value());
          if (!value) {
            ++result.discards.ignoredValues;
            continue;
          }
          cols.emplace_back(name, std::move(*value));
        }
        auto twin = db.getFirstSync("SELECT version FROM " + t + " WHERE id = ?", {id});
        const double localVersion = twin ? versionOf((*twin)["version"]) : 0;
        const double fileVersion = row.contains("version") ? versionOf(row["version"]) : 0;
        cols.emplace_back("updated_at", now);
        // The restored row ends up above both versions: local 4 and file 9 give 10, and a new row
        // without a version in the file gets 1.
        cols.emplace_back("version", nextVersion(localVersion, fileVersion));
        cols.emplace_back("is_dirty", 1);
        cols.emplace_back("last_synced_at", nullptr);
        if (twin) {
          // Columns that the file's row does not mention keep their local values.
          runSet(db, t, cols, "id = ?", id);
          ++applied.updated;
        } else {
          // id is put first by hand, since the loop above left it out of cols; columns not named
          // here get the table's defaults.
          std::string names = "id", marks = "?";
          db::Params params{id};
          for (auto& [name, value] : cols) {
            names += ", \"" + name + "\"";
            marks += ", ?";
            params.push_back(value);
          }
          db.runSync("INSERT INTO " + t + " (" + names + ") VALUES (" + marks + ")", params);
          ++applied.inserted;
        }
      }
      result.inserted += applied.inserted;
      result.updated += applied.updated;
      result.perTable.emplace_back(t, applied);
    }

    static const tq::Json kNoSettings;
    const tq::Json& copy = backup.contains("deviceLocal") && backup["deviceLocal"].is_object() &&
                                   backup["deviceLocal"].contains("settings")
                               ? backup["deviceLocal"]["settings"]
                               : kNoSettings;
    auto localSettings = db.getFirstSync("SELECT * FROM settings WHERE id = 'default'");
    // Settings are merged into an existing row only; none is created here.
    if (!copy.is_object() || !localSettings) return;
    const std::vector<std::string> local = localColumns(db, "settings");
    std::vector<std::pair<std::string, db::Value>> cols;
    for (const std::string& column : SETTINGS_BACKUP_COLUMNS) {
      // A column must be in the file, in this database and on the list of those that a restore may
      // change.
      if (!copy.contains(column) || !contains(local, column)) continue;
      const tq::Json& raw = copy[column];
      auto value = storable(raw);
      if (!value) continue;
      if (column == "active_piece_id") {
        if (raw.is_null()) {
          cols.emplace_back(column, nullptr);
        } else {
          // The pieces were written above, so one that came with this backup already counts as
          // alive. A reference to a deleted or missing piece becomes null and is counted.
          const bool alive = raw.is_string() &&
                             db.getFirstSync("SELECT id FROM pieces WHERE id = ? AND deleted_at IS NULL", {*value}).has_value();
          if (!alive) ++result.discards.deadReferences;
          cols.emplace_back(column, alive ? *value : db::Value());
        }
      } else if (column == "journal_song_sort") {
        if (raw != "recent" && raw != "az") {
          ++result.discards.ignoredValues;
          continue;
        }
        cols.emplace_back(column, *value);
      } else if (column == "plan_block_kinds") {
        // Parsed without exceptions, so broken text gives a discarded value and is counted as
        // ignored below.
        tq::Json list = raw.is_string() ? tq::Json::parse(raw.get<std::string>(), nullptr, false) : tq::Json();
        if (list.is_discarded() || !list.is_array()) {
          ++result.discards.ignoredValues;
          continue;
        }
        QStringList fileKinds = db::parseCustomBlockKinds(QString::fromStdString(raw.get<std::string>()));
        // An empty list in the file leaves the local kinds as they are.
        if (fileKinds.isEmpty()) continue;
        const tq::Json& mine = (*localSettings)["plan_block_kinds"];
        QStringList merged = db::parseCustomBlockKinds(
            mine.is_string() ? std::optional<QString>(QString::fromStdString(mine.get<std::string>())) : std::nullopt);
        // The restore adds to the local kinds and does not replace them; the local ones come
        // first.
        merged += fileKinds;
        cols.emplace_back(column, db::serializeCustomBlockKinds(merged));
      } else {
        // A null in the file does not clear a local setting.
        if (raw.is_null()) continue;
        cols.emplace_back(column, *value);
      }
    }
    // With nothing to change, the time stamps stay as they were and settingsApplied stays false.
    if (cols.empty()) return;
    cols.emplace_back("shared_updated_at", now);
    cols.emplace_back("updated_at", now);
    runSet(db, "settings", cols, "id = ?", "default");
    result.settingsApplied = true;
  });
  return result;
}

}  // namespace

ApplyResult applyBackup(db::Database& db, const BackupFile& backup, std::int64_t now,
                        const std::function<void(double)>& progress) {
  return applyRows(db, backup, now, progress, nullptr);
}

// The backup is both read and emptied: its rows are null afterwards, so it cannot be applied a
// second time.
ApplyResult applyBackupReleasing(db::Database& db, BackupFile& backup, std::int64_t now,
                                 const std::function<void(double)>& progress) {
  return applyRows(db, backup, now, progress, &backup);
}

Counts restoredCounts(const ApplyResult& result) {
  Counts c;
  for (const auto& [table, applied] : result.perTable) {
    // Inserted and updated rows both count as restored.
    const long long n = applied.inserted + applied.updated;
    if (table == "pieces") c.pieces += n;
    if (table == "sessions") c.sessions += n;
    if (table == "piece_notes") c.notes += n;
    if (table == "tasks") c.tasks += n;
    c.total += n;
  }
  return c;
}

Discards emptyDiscards() { return {}; }

Discards mergeDiscards(const Discards& a, const Discards& b) {
  Discards d = a;
  d.malformedRows += b.malformedRows;
  d.unknownTableRows += b.unknownTableRows;
  d.ignoredValues += b.ignoredValues;
  d.deadReferences += b.deadReferences;
  // A table named on both sides is listed once, while the numbers above are added up.
  for (const std::string& t : b.unknownTables) addUnknownTable(d, t);
  return d;
}

long long skippedRows(const Discards& d) { return d.malformedRows + d.unknownTableRows; }
// An unknown table without rows does not count, since nothing in it was lost.
bool anyDiscards(const Discards& d) { return skippedRows(d) > 0 || d.ignoredValues > 0 || d.deadReferences > 0; }

// The name goes down to the minute, so two exports within one minute get the same name, and
// uniquePathIn has to tell them apart.
QString backupFileName(const QDateTime& local) {
  return QString(kBackupFilePrefix) + local.toString("yyyy-MM-dd-HHmm") + ".json";
}

RestoreResult restoreBackup(db::Database& db, const BackupFile& backup, const Discards& parsing, std::int64_t now,
                            const std::function<void()>& rehydrate) {
  RestoreResult out;
  try {
    out.result = applyBackup(db, backup, now);
  } catch (const std::exception& e) {
    out.message = e.what();
    return out;
  }
  // Runs only after the backup was applied; when that throws, the function has already returned
  // with the error's message.
  if (rehydrate) rehydrate();
  out.ok = true;
  out.counts = restoredCounts(out.result);
  out.discards = mergeDiscards(parsing, out.result.discards);
  return out;
}

BackupTarget localFolderTarget(const QString& folder) {
  BackupTarget t;
  t.folder = [folder]() -> std::optional<QString> { return folder; };
  t.ensureFolder = [](const QString& f) -> tq::Status {
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(f.toStdString(), ec);
    if (ec) return tq::fail(ec.message());
    return {};
  };
  t.uniquePathIn = [](const QString& f, const QString& fileName) {
    const QFileInfo info(fileName);
    // The number goes before the last suffix: if "a.b.json" is taken, the stem is "a.b" and the
    // next name tried is "a.b 2.json".
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    QString candidate = f + "/" + fileName;
    for (int n = 2; fs::exists(candidate.toStdString()); ++n) candidate = f + "/" + stem + " " + QString::number(n) + suffix;
    return candidate;
  };
  t.writeTextFile = [](const QString& path, const std::string& text) -> tq::Status {
    const std::string target = path.toStdString();
    // The text goes to a temporary file beside the target and is renamed over it, so the target's
    // name does not show a half-written file. Being in the same folder keeps both on one file
    // system, which rename() needs.
    const std::string temp = target + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return tq::fail(std::string("cannot write ") + target + ": " + std::strerror(errno));
    // A short write counts as a failure, and fsync() comes before the rename so that the data is
    // on its way to the disk before the name points to it.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Kept now because close() may change errno.
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      return tq::fail(std::string("cannot write ") + target + ": " + std::strerror(ok ? errno : err));
    }
    return {};
  };
  return t;
}

ExportResult exportBackup(db::Database& db, const BackupTarget& target, const std::string& appVersion,
                          const QDateTime& localNow) {
  ExportResult out;
  out.fileName = backupFileName(localNow);
  std::string text;
  try {
    BackupFile b = collectBackup(db, localNow.toMSecsSinceEpoch(), appVersion);
    text = serializeBackup(b);
    out.counts = countBackup(b["tables"]);
  } catch (const std::exception& e) {
    out.reason = "failed";
    out.message = e.what();
    return out;
  }
  std::optional<QString> folder = target.folder ? target.folder() : std::nullopt;
  if (folder && target.writeTextFile) {
    if (target.ensureFolder) {
      // A failure on the folder path ends the export; the download below is used only when there
      // is no folder or no writer.
      if (auto s = target.ensureFolder(*folder); !s) {
        out.reason = "failed";
        out.message = s.reason();
        return out;
      }
    }
    const QString path = target.uniquePathIn ? target.uniquePathIn(*folder, out.fileName) : *folder + "/" + out.fileName;
    if (auto s = target.writeTextFile(path, text); !s) {
      out.reason = "failed";
      out.message = s.reason();
      return out;
    }
    if (target.rememberLastFile) target.rememberLastFile(path);
    if (target.reveal) target.reveal(path);
    out.ok = true;
    out.shared = true;
    // Read back from the path, because uniquePathIn may have chosen another name than the one
    // asked for.
    out.fileName = QFileInfo(path).fileName();
    out.path = path;
    return out;
  }
  if (target.download && target.download(out.fileName, text)) {
    out.ok = true;
    out.shared = true;
    return out;
  }
  out.reason = "failed";
  out.message = "download refused";
  return out;
}

PickResult pickBackupFile(const std::function<std::optional<QString>()>& chooseFile,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  PickResult out;
  std::optional<QString> path = chooseFile ? chooseFile() : std::nullopt;
  if (!path || path->isEmpty()) {
    out.reason = "canceled";
    return out;
  }
  const int slash = std::max(path->lastIndexOf('/'), path->lastIndexOf('\\'));
  out.fileName = path->mid(slash + 1);
  if (out.fileName.isEmpty()) out.fileName = "backup.json";
  std::error_code ec;
  const fs::path file = path->toStdString();
  const auto size = fs::file_size(file, ec);
  // Refused before a byte is read; the parser applies the same limit again to what it really
  // reads.
  if (ec || !fs::is_regular_file(file, ec) || size > kMaxBackupBytes) {
    out.reason = "unreadable";
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    out.reason = "unreadable";
    return out;
  }
  // The parse runs to its end within this call, so the callback may refer to size and progress by
  // reference.
  return pickedFromStream(out.fileName, in, [&](std::uint64_t read) {
    if (progress) progress(read, size);
  });
}

PickResult pickedFromStream(const QString& fileName, std::istream& text,
                            const std::function<void(std::uint64_t)>& progress) {
  PickResult out;
  out.fileName = fileName;
  ParseResult parsed = parseBackupStream(text, progress);
  // Checked first, because a failed read cuts the text short and would otherwise be reported as
  // broken JSON.
  if (text.bad()) {
    out.reason = "unreadable";
    return out;
  }
  if (!parsed.ok) {
    // A file that grew past the cap while it was read is refused as one that was over it at the start.
    out.reason = parsed.reason == "tooLarge" ? "unreadable" : parsed.reason;
    out.foundVersion = parsed.foundVersion;
    return out;
  }
  out.ok = true;
  out.backup = std::move(parsed.backup);
  out.counts = parsed.counts;
  out.discards = parsed.discards;
  return out;
}

PickResult pickedFromText(const QString& fileName, const std::string& text) {
  std::istringstream in(text);
  return pickedFromStream(fileName, in, {});
}

}  // namespace tq::backup
