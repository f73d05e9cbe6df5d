#pragma once
// The tour's demo rows in the practice tables: the demo song with its sections, two sessions and a
// diary note, and the empty demo plan. Rows carry fixed identifiers (tour/demo_content.h); inserts
// leave a row that already exists as it is. Their removal is the tour's clean-up (tourdemo). Main
// thread.

#include <QString>
#include <cstdint>
#include <functional>

namespace tq::db {
class Database;
}

namespace tq::journal {

using DemoReport = std::function<void(const QString& error, const QString& tag)>;

// The demo song, its "Verse" and "Chorus", a 25-minute session today and one yesterday, and its note,
// all or none. A failure is reported with the tag "demo-seed-blackbird".
void seedBlackbird(db::Database& db, std::int64_t nowMs, const DemoReport& report = {});
// The demo plan, deleted outright and inserted again empty, first in the list. A failure is reported
// with the tag "demo-seed-plan".
void seedTourPlan(db::Database& db, std::int64_t nowMs, const DemoReport& report = {});

}  // namespace tq::journal
