/*
 * Fills the app with demo material for a tour and takes it out again. Seeding is handed on to the
 * studio, scores and journal seeders, with what they need drawn from one TourContentDeps. Cleanup
 * waits until seeds in flight have settled, deletes the demo rows by their fixed ids, then clears
 * the demo song, its tabs and the last-backing record, and finally runs the caller's callback.
 * Recordings, scores and backings under other ids that were linked to a demo piece are unlinked
 * and kept.
 */
#include "tourdemo/tour_content.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "assets/app_assets.h"
#include "base/js_json.h"
#include "db/database.h"
#include "journal/tour_demo.h"
#include "scores/demo_scores.h"
#include "stemsplit/library.h"
#include "studio/demo_backing.h"
#include "studio/studio_tabs.h"
#include "tour/demo_content.h"
#include "tour/demo_seeding.h"
#include "webview/key_value_store.h"

namespace tq::tourdemo {
namespace {

void reportTagged(const TourContentDeps& deps, const QString& error, const char* tag) {
  if (deps.report) deps.report(error, QString::fromLatin1(tag));
}

// An injected clock wins over the database's own; with neither, the time is 0.
std::int64_t nowOf(const TourContentDeps& deps) {
  if (deps.now) return deps.now();
  return deps.database ? deps.database->now() : 0;
}

// Errors are caught and reported here, so the library cleanup and the caller's callback still
// follow when a statement throws.
void removeDemoRows(const TourContentDeps& deps) {
  if (!deps.database) return;
  using namespace tour;
  db::Database& db = *deps.database;
  const std::int64_t now = nowOf(deps);
  try {
    db.withTransactionSync([&] {
      // Links are cut before anything is deleted. The update marks the rows dirty with a new time,
      // and it also touches the demo scores and backing, which go further down.
      for (const char* piece : {DEMO_PIECE_BLACKBIRD_ID, DEMO_PIECE_GP_ID, DEMO_PIECE_CHART_ID})
        for (const char* table : {"recordings", "scores", "backings"})
          db.runSync(std::string("UPDATE ") + table + " SET piece_id = NULL, updated_at = ?, is_dirty = 1 WHERE piece_id = ?",
                     {now, piece});
      for (const char* section : {DEMO_SECTION_VERSE_ID, DEMO_SECTION_CHORUS_ID})
        db.runSync("UPDATE recordings SET section_id = NULL, updated_at = ?, is_dirty = 1 WHERE section_id = ?", {now, section});
      // A take made during a demo session is the user's: it stays, no longer in a session.
      const std::string demoSessions = "(SELECT id FROM sessions WHERE piece_id = ? OR plan_id = ?)";
      // The subquery reads the sessions table, so this update and the deletion of events must both
      // run before the sessions themselves are deleted.
      db.runSync("UPDATE recordings SET session_id = NULL, updated_at = ?, is_dirty = 1 WHERE session_id IN " + demoSessions,
                 {now, DEMO_PIECE_BLACKBIRD_ID, DEMO_PLAN_ID});
      db.runSync("DELETE FROM session_events WHERE session_id IN " + demoSessions, {DEMO_PIECE_BLACKBIRD_ID, DEMO_PLAN_ID});
      db.runSync("DELETE FROM sessions WHERE piece_id = ? OR plan_id = ?", {DEMO_PIECE_BLACKBIRD_ID, DEMO_PLAN_ID});
      db.runSync("DELETE FROM piece_notes WHERE piece_id = ?", {DEMO_PIECE_BLACKBIRD_ID});
      for (const char* piece : {DEMO_PIECE_BLACKBIRD_ID, DEMO_PIECE_GP_ID, DEMO_PIECE_CHART_ID})
        db.runSync("DELETE FROM bpm_progress WHERE piece_id = ?", {piece});
      db.runSync("DELETE FROM piece_sections WHERE piece_id = ?", {DEMO_PIECE_BLACKBIRD_ID});
      db.runSync("DELETE FROM pieces WHERE id = ?", {DEMO_PIECE_BLACKBIRD_ID});
      db.runSync("DELETE FROM session_plans WHERE id = ?", {DEMO_PLAN_ID});
      // Deleted by id, not by piece, so a score the user had attached to a demo piece survives
      // with a null piece_id.
      db.runSync("DELETE FROM scores WHERE id IN (?, ?)", {DEMO_SCORE_GP_ID, DEMO_SCORE_CHART_ID});
      db.runSync("DELETE FROM backings WHERE id = ?", {DEMO_BACKING_ID});
      db.runSync("DELETE FROM backing_settings WHERE id = ?", {DEMO_BACKING_ID});
      db.runSync("DELETE FROM pieces WHERE id IN (?, ?)", {DEMO_PIECE_GP_ID, DEMO_PIECE_CHART_ID});
    });
  } catch (const std::exception& e) {
    reportTagged(deps, QString::fromUtf8(e.what()), "demo-cleanup");
  }
}

void removeDemoLibrary(const TourContentDeps& deps) {
  const QString demoBacking = QString::fromLatin1(tour::DEMO_BACKING_ID);
  try {
    if (deps.library) (void)deps.library->forgetSong(QString::fromLatin1(tour::DEMO_STEMSONG_ID));
    if (deps.tabs) {
      // The tabs must be loaded before the search, or a demo tab from an earlier run would be
      // missed.
      if (!deps.tabs->ready()) deps.tabs->hydrate();
      // Keys are gathered first, so closeTab never runs while the loop is still walking the tab
      // list.
      std::vector<QString> demoTabs;
      for (const auto& tab : deps.tabs->tabs())
        if (tab.key == demoBacking || tab.backingId == demoBacking) demoTabs.push_back(tab.key);
      for (const QString& key : demoTabs) (void)deps.tabs->closeTab(key);
    }
    if (deps.storage) {
      const QString lastKey = QStringLiteral("tq_lastBacking");
      if (const auto last = deps.storage->get(lastKey)) {
        // With exceptions off, malformed text parses to a discarded value, which fails is_object
        // and leaves the record alone. A record for another backing stays too.
        const Json record = Json::parse(last->toStdString(), nullptr, false);
        if (record.is_object() && record.value("backingId", Json()) == Json(tour::DEMO_BACKING_ID))
          if (const Status removed = deps.storage->remove(lastKey); !removed.ok())
            reportTagged(deps, QString::fromStdString(removed.reason()), "demo-cleanup-library");
      }
    }
  } catch (const std::exception& e) {
    reportTagged(deps, QString::fromUtf8(e.what()), "demo-cleanup-library");
  }
}

}  // namespace

void cleanupTourContent(const TourContentDeps& deps, std::function<void()> done) {
  // Rows removed while a seed was still writing could come back. The callback holds its own copy
  // of deps, so the struct may go out of scope, but whatever it points to must live until the
  // seeds settle.
  tour::demoSeedsInFlight().whenSettled([deps, done = std::move(done)] {
    removeDemoRows(deps);
    removeDemoLibrary(deps);
    if (done) done();
  });
}

TourContent::TourContent(TourContentDeps deps) : deps_(std::move(deps)) {
  // Only fills a gap: an asset loader given by the caller is kept.
  if (!deps_.asset) deps_.asset = [](const QString& key) { return assets::appAssetByteArray(key); };
}

std::int64_t TourContent::nowMs() const { return nowOf(deps_); }

tour::DemoSeedDeps TourContent::seedDeps() const {
  // Positional, so the order must match the fields of DemoSeedDeps. The time is read anew at each
  // call.
  return {deps_.database, deps_.files, deps_.storage, deps_.asset, deps_.report, nowMs()};
}

bool TourContent::seedPocketGroove(bool force) {
  studio::DemoBackingDeps d;
  // Assigns just the base part of the struct; the library is the one field added on top.
  static_cast<tour::DemoSeedDeps&>(d) = seedDeps();
  d.library = deps_.library;
  return studio::seedPocketGroove(d, force);
}

bool TourContent::seedScores(bool force) { return scores::seedScores(seedDeps(), force); }

void TourContent::seedBlackbird() {
  // The journal seeder takes a reference, so a null database must stop here. Its absence means
  // nothing is seeded and nothing is reported.
  if (deps_.database) journal::seedBlackbird(*deps_.database, nowMs(), deps_.report);
}

void TourContent::seedTourPlan() {
  if (deps_.database) journal::seedTourPlan(*deps_.database, nowMs(), deps_.report);
}

// The qualifier is needed: inside the class the bare name finds this method, not the free
// function. The callback doesn't touch this object, which may be gone by then.
void TourContent::cleanupTourContent(std::function<void()> done) { tourdemo::cleanupTourContent(deps_, std::move(done)); }

}  // namespace tq::tourdemo
