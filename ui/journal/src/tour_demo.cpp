#include "journal/tour_demo.h"

#include <exception>
#include <string>

#include "base/js_json.h"
#include "db/database.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

constexpr std::int64_t kDemoDayMs = 86'400'000;

std::string demoSessionNotes(int bpm) {
  return std::string(tour::DEMO_BLACKBIRD_NAME) + " \u00b7 " + std::to_string(bpm) + " BPM";
}

// A failed seed is reported and never stops the tour.
template <class Write>
void reportedSeed(const DemoReport& report, const char* tag, Write write) {
  try {
    write();
  } catch (const std::exception& e) {
    if (report) report(QString::fromUtf8(e.what()), QString::fromLatin1(tag));
  }
}

}  // namespace

void seedBlackbird(db::Database& db, std::int64_t nowMs, const DemoReport& report) {
  using namespace tour;
  reportedSeed(report, "demo-seed-blackbird", [&] { db.withTransactionSync([&] {
    db.runSync("INSERT INTO pieces (id, title, composer, target_bpm, current_bpm, study_level, created_at, updated_at, "
               "is_dirty, version) VALUES (?, ?, ?, 96, 84, 6, ?, ?, 0, 0) ON CONFLICT DO NOTHING",
               {DEMO_PIECE_BLACKBIRD_ID, DEMO_BLACKBIRD_NAME, DEMO_BLACKBIRD_ARTIST, nowMs, nowMs});
    const char* section =
        "INSERT INTO piece_sections (id, piece_id, name, sort_order, study_level, created_at, updated_at, is_dirty, "
        "version) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING";
    db.runSync(section, {DEMO_SECTION_VERSE_ID, DEMO_PIECE_BLACKBIRD_ID, "Verse", 0, 7, nowMs, nowMs});
    db.runSync(section, {DEMO_SECTION_CHORUS_ID, DEMO_PIECE_BLACKBIRD_ID, "Chorus", 1, 5, nowMs, nowMs});
    const char* session =
        "INSERT INTO sessions (id, piece_id, started_at, duration_sec, bpm_reached, notes, created_at, updated_at, "
        "is_dirty, version) VALUES (?, ?, ?, 1500, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING";
    db.runSync(session, {DEMO_SESSION_TODAY_ID, DEMO_PIECE_BLACKBIRD_ID, nowMs, 84, demoSessionNotes(84), nowMs, nowMs});
    db.runSync(session, {DEMO_SESSION_YESTERDAY_ID, DEMO_PIECE_BLACKBIRD_ID, nowMs - kDemoDayMs, 82,
                         demoSessionNotes(82), nowMs, nowMs});
    db.runSync("INSERT INTO piece_notes (id, piece_id, body, created_at, updated_at, is_dirty, version) "
               "VALUES (?, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING",
               {DEMO_NOTE_ID, DEMO_PIECE_BLACKBIRD_ID, BLACKBIRD_DIARY, nowMs, nowMs});
  }); });
}

void seedTourPlan(db::Database& db, std::int64_t nowMs, const DemoReport& report) {
  reportedSeed(report, "demo-seed-plan", [&] { db.withTransactionSync([&] {
    db.runSync("DELETE FROM session_plans WHERE id = ?", {tour::DEMO_PLAN_ID});
    db.runSync("INSERT INTO session_plans (id, name, blocks, sort_order, created_at, updated_at, is_dirty, version) "
               "VALUES (?, ?, '[]', -1000, ?, ?, 0, 0)",
               {tour::DEMO_PLAN_ID, tour::DEMO_PLAN_NAME, nowMs, nowMs});
  }); });
}

}  // namespace tq::journal
