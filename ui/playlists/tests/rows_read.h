// Counts the rows the engine answers while it lives, and those of statements naming the backings.
#pragma once

#include <sqlite3.h>

#include <cstring>

namespace tq::playlists::testing {

struct RowsRead {
  sqlite3* db;
  int rows = 0, backingRows = 0;
  explicit RowsRead(sqlite3* handle) : db(handle) { sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &RowsRead::row, this); }
  ~RowsRead() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
  RowsRead(const RowsRead&) = delete;
  RowsRead& operator=(const RowsRead&) = delete;
  static int row(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<RowsRead*>(self);
    ++me->rows;
    if (std::strstr(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)), "backings")) ++me->backingRows;
    return 0;
  }
};

}  // namespace tq::playlists::testing
