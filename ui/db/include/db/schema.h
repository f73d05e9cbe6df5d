#pragma once
// The practice database's tables and columns as data: what the schema step creates and migrates,
// and the column registry through which repository code names columns by their camel-case keys
// (pieceId for piece_id). Column names that reach SQL text come only from here, never from callers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tq::db {

struct ColumnDef {
  std::string name;        // snake case, as in SQL
  std::string key;         // lower camel case, as callers name it
  std::string type;        // TEXT, INTEGER or REAL
  bool primaryKey = false;
  bool notNull = false;
  std::optional<std::string> defaultSql;
  int migration = 0;       // 0: in the CREATE statement; N: appended by migration N
  int ignoredMigration = 0;  // a migration that names this CREATE column again and fails harmlessly
  bool declared = true;    // false for the few columns callers never name
  std::string definition() const;  // "TEXT NOT NULL DEFAULT 'x'"
};

struct TableDef {
  std::string name;
  std::string key;
  bool created = true;  // score_folders is declared but never created
  std::vector<ColumnDef> columns;
  const ColumnDef* column(std::string_view name) const;
  const ColumnDef* columnByKey(std::string_view key) const;
};

struct Migration {
  int number;
  std::string sql;
};

struct IndexDef {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool beforeMigrations;  // part of the CREATE script, else after the migrations
  std::string sql() const;
};

// Every table: the 32 created ones in CREATE order, then score_folders.
const std::vector<TableDef>& tables();
const TableDef* table(std::string_view name);
const TableDef* tableByKey(std::string_view key);
// Names of the tables callers may name (the 33 declared ones), for changes that name no table.
const std::vector<std::string>& declaredTableNames();

const std::vector<Migration>& migrations();  // 91, in order
const std::vector<IndexDef>& indexes();      // 24
std::string schemaSql();                     // the CREATE statements and the first indexes
std::string indexSql();                      // the indexes that follow the migrations

// Whether a migration error is one the schema step expects ("duplicate column", "already exists",
// "no such table").
bool isToleratedMigrationError(std::string_view message);

// The schema step on an open connection: CREATE statements, migrations, indexes, the seeded
// settings row stamped nowMs. Throws DbError on any error it does not tolerate.
void applySchema(sqlite3* db, long long nowMs);

// snake_case to lowerCamelCase.
std::string camelKey(std::string_view snake);

}  // namespace tq::db
