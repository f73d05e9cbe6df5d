#include "journal/tour_demo.h"

#include <string>

#include "base/js_json.h"
#include "db/database.h"
#include "webview/key_value_store.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

constexpr std::int64_t kDemoDayMs = 86'400'000;

std::string demoSessionNotes(int bpm) {
  return std::string(tour::DEMO_BLACKBIRD_NAME) + " \u00b7 " + std::to_string(bpm) + " BPM";
}

}  // namespace

void seedBlackbird(db::Database& db, std::int64_t nowMs) {
  using namespace tour;
  db.withTransactionSync([&] {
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
  });
}

void seedTourPlan(db::Database& db, std::int64_t nowMs) {
  db.withTransactionSync([&] {
    db.runSync("DELETE FROM session_plans WHERE id = ?", {tour::DEMO_PLAN_ID});
    db.runSync("INSERT INTO session_plans (id, name, blocks, sort_order, created_at, updated_at, is_dirty, version) "
               "VALUES (?, ?, '[]', -1000, ?, ?, 0, 0)",
               {tour::DEMO_PLAN_ID, tour::DEMO_PLAN_NAME, nowMs, nowMs});
  });
}

void cleanupTourRows(db::Database& db, std::int64_t nowMs) {
  using namespace tour;
  db.withTransactionSync([&] {
    for (const char* piece : {DEMO_PIECE_BLACKBIRD_ID, DEMO_PIECE_GP_ID, DEMO_PIECE_CHART_ID})
      for (const char* table : {"recordings", "scores", "backings"})
        db.runSync(std::string("UPDATE ") + table + " SET piece_id = NULL, updated_at = ?, is_dirty = 1 WHERE piece_id = ?",
                   {nowMs, piece});
    for (const char* section : {DEMO_SECTION_VERSE_ID, DEMO_SECTION_CHORUS_ID})
      db.runSync("UPDATE recordings SET section_id = NULL, updated_at = ?, is_dirty = 1 WHERE section_id = ?",
                 {nowMs, section});
    db.runSync("DELETE FROM sessions WHERE piece_id = ? OR plan_id = ?", {DEMO_PIECE_BLACKBIRD_ID, DEMO_PLAN_ID});
    db.runSync("DELETE FROM piece_notes WHERE piece_id = ?", {DEMO_PIECE_BLACKBIRD_ID});
    db.runSync("DELETE FROM piece_sections WHERE piece_id = ?", {DEMO_PIECE_BLACKBIRD_ID});
    db.runSync("DELETE FROM session_plans WHERE id = ?", {DEMO_PLAN_ID});
    db.runSync("DELETE FROM scores WHERE id IN (?, ?)", {DEMO_SCORE_GP_ID, DEMO_SCORE_CHART_ID});
    db.runSync("DELETE FROM backings WHERE id = ?", {DEMO_BACKING_ID});
    db.runSync("DELETE FROM backing_settings WHERE id = ?", {DEMO_BACKING_ID});
    db.runSync("DELETE FROM pieces WHERE id IN (?, ?, ?)", {DEMO_PIECE_BLACKBIRD_ID, DEMO_PIECE_GP_ID, DEMO_PIECE_CHART_ID});
  });
}

void cleanupTourLibrary(webview::KeyValueStore& store) {
  if (const auto songs = store.get(QStringLiteral("tq_stem_songs"))) {
    tq::Json list = tq::Json::parse(songs->toStdString(), nullptr, false);
    if (list.is_array()) {
      tq::Json kept = tq::Json::array();
      for (const auto& song : list)
        if (!(song.is_object() && song.value("id", tq::Json()) == tq::Json(tour::DEMO_STEMSONG_ID))) kept.push_back(song);
      if (kept.size() != list.size()) (void)store.set(QStringLiteral("tq_stem_songs"), QString::fromStdString(toJsJson(kept)));
    }
  }
  if (const auto last = store.get(QStringLiteral("tq_lastBacking"))) {
    const tq::Json record = tq::Json::parse(last->toStdString(), nullptr, false);
    if (record.is_object() && record.value("backingId", tq::Json()) == tq::Json(tour::DEMO_BACKING_ID))
      (void)store.remove(QStringLiteral("tq_lastBacking"));
  }
}

}  // namespace tq::journal
