#pragma once
// The tour's demo rows in the practice tables: the demo song with its sections, two sessions and a
// diary note, the empty demo plan, and the removal of every demo row again. Rows carry fixed
// identifiers (tour/demo_content.h); inserts leave a row that already exists as it is. Main thread.

#include <cstdint>

namespace tq::db {
class Database;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::journal {

// The demo song, its "Verse" and "Chorus", a 25-minute session today and one yesterday, and its note.
void seedBlackbird(db::Database& db, std::int64_t nowMs);
// The demo plan, deleted outright and inserted again empty, first in the list.
void seedTourPlan(db::Database& db, std::int64_t nowMs);
// Removes the demo songs, scores, backing and plan with their sessions, sections and notes; the
// user's own takes, scores and backings that were linked to a demo song or section are kept and
// let go of it. Changes nothing when there is no demo content.
void cleanupTourRows(db::Database& db, std::int64_t nowMs);
// The demo's entry in the studio's list of split songs (the list written back only when it held
// one) and the last-opened backing when it names the demo's. The studio's open tabs are its own.
void cleanupTourLibrary(webview::KeyValueStore& store);

}  // namespace tq::journal
