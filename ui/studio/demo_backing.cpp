/*
 * Puts the demo song in place twice over: as a row in `backings` with its audio file, and as a
 * song in the stem library with one file per stem. Each part is checked before it is written, so
 * running it again repairs what is missing and leaves the rest. A row the user deleted stays
 * deleted unless `force` is set. Helpers throw on failure, and seedPocketGroove() catches, reports
 * and returns false.
 */
#include "studio/demo_backing.h"

#include <exception>
#include <string>

#include "db/database.h"
#include "foundation/app_files.h"
#include "stemsplit/library.h"
#include "tour/demo_content.h"
#include "tour/demo_seeding.h"
#include "webview/key_value_store.h"

namespace tq::studio {
namespace {

// Not derived from std::exception, so it needs the catch clause of its own in seedPocketGroove().
struct DemoSeedFailed {
  QString reason;
};

QString backingsFolder() { return QString::fromLatin1(foundation::documentDirectory) + QStringLiteral("backings/"); }

void copyEmbedded(const DemoBackingDeps& deps, const QString& key, const QString& folder, const QString& to) {
  const std::optional<QByteArray> bytes = deps.asset ? deps.asset(key) : std::nullopt;
  // Empty bytes count as missing, so an empty file is never written in the demo's name.
  if (!bytes || bytes->isEmpty()) throw DemoSeedFailed{QStringLiteral("the demo file %1 is not in the program").arg(key)};
  (void)deps.files->makeDirectory(folder);
  if (const Status written = deps.files->writeAsBytes(to, *bytes); !written.ok())
    throw DemoSeedFailed{QString::fromStdString(written.reason())};
}

// A zero-length file is not usable, so a remnant of that kind is copied again.
bool usableFile(const foundation::AppFiles& files, const QString& uri) {
  const foundation::FileInfo info = files.getInfo(uri);
  return info.exists && !info.isDirectory && info.size > 0;
}

}  // namespace

const QStringList& demoStemNames() {
  static const QStringList names{QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"),
                                 QStringLiteral("vocals")};
  return names;
}

QString demoStemAsset(const QString& stem) { return QStringLiteral("/assets/demo/pocket-groove-%1.mp3").arg(stem); }

bool seedPocketGroove(const DemoBackingDeps& deps, bool force) {
  if (!deps.database || !deps.files || !deps.storage || !deps.library) return false;
  using namespace tour;
  // Lives until the function ends, so the early returns and the catch clauses are covered as well.
  const DemoSeedHold held(demoSeedsInFlight());
  auto report = [&](const QString& error) {
    if (deps.report) deps.report(error, QStringLiteral("demo-seed-pocket"));
  };
  try {
    db::Database& db = *deps.database;
    const std::int64_t now = deps.nowMs;
    auto demoRow = [&] { return db.getFirstSync("SELECT file_path, deleted_at FROM backings WHERE id = ?", {DEMO_BACKING_ID}); };
    std::optional<db::Row> row = demoRow();
    bool seed = decideDemoSeed(*deps.storage, K_DEMO_POCKET, row.has_value());
    const bool deleted = row && !(*row)["deleted_at"].is_null();
    // With `force`, a missing row is inserted and a deleted one is revived by the update below.
    // Without it, a missing or deleted row ends the run here unless a seed was decided. A live row
    // always goes on to the repairs.
    const bool revive = force && (!row || deleted);
    if (!seed && !revive && (!row || deleted)) return false;
    if (revive && !row) seed = true;

    const QString backingPath = backingsFolder() + QLatin1String(DEMO_BACKING_FILE_NAME);
    if (seed) {
      // The file comes before the row: if this throws, no row is left pointing at a file that was
      // never written.
      copyEmbedded(deps, QString::fromLatin1(DEMO_BACKING_ASSET), backingsFolder(), backingPath);
      db.runSync("INSERT INTO backings (id, name, file_name, file_path, duration_sec, added_at, created_at, updated_at, "
                 "is_dirty, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING",
                 {DEMO_BACKING_ID, DEMO_BACKING_NAME, DEMO_BACKING_FILE_NAME, backingPath.toStdString(),
                  DEMO_BACKING_DURATION_SEC, now, now, now});
    } else if (revive) {
      db.runSync("UPDATE backings SET deleted_at = NULL, updated_at = ?, is_dirty = 0 WHERE id = ?", {now, DEMO_BACKING_ID});
    }

    // Read again because the insert or update may have changed it. The insert does nothing on a
    // conflict, so a deleted row can still be deleted here, and that ends the run.
    row = demoRow();
    if (!row || !(*row)["deleted_at"].is_null()) return false;
    if ((*row)["file_path"].is_string()) {
      const QString stored = QString::fromStdString((*row)["file_path"].get<std::string>());
      // Only a file of the documents folder is the demo's own; anything else is copied afresh.
      const std::optional<QString> rooted = foundation::storedAppFile(stored);
      if (rooted && usableFile(*deps.files, *rooted)) {
        // The file is fine but the stored path is in another form, so only the row is brought to
        // the rooted one.
        if (*rooted != stored)
          db.runSync("UPDATE backings SET file_path = ?, updated_at = ? WHERE id = ?", {rooted->toStdString(), now, DEMO_BACKING_ID});
      } else {
        // Keeps the old file name: "/old/place/groove.mp3" gives "groove.mp3". An empty name, "."
        // or ".." would point at a folder, so the default name is used.
        QString name = stored.section(QLatin1Char('/'), -1);
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) name = QLatin1String(DEMO_BACKING_FILE_NAME);
        const QString again = backingsFolder() + name;
        copyEmbedded(deps, QString::fromLatin1(DEMO_BACKING_ASSET), backingsFolder(), again);
        db.runSync("UPDATE backings SET file_path = ?, updated_at = ? WHERE id = ?", {again.toStdString(), now, DEMO_BACKING_ID});
      }
    }

    stemsplit::StemSong song;
    song.id = QString::fromLatin1(DEMO_STEMSONG_ID);
    song.name = QString::fromLatin1(DEMO_BACKING_NAME);
    song.stems = demoStemNames();
    song.durationSec = DEMO_BACKING_DURATION_SEC;
    song.createdAt = now;
    song.sourceKey = QString::fromLatin1(DEMO_BACKING_ID);
    // Only stems without a usable file are copied. The song joins the library after the loop, so a
    // copy that throws adds no entry with missing stems.
    for (const QString& stem : demoStemNames()) {
      const QString path = stemsplit::stemPath(song, stem);
      if (!usableFile(*deps.files, path)) copyEmbedded(deps, demoStemAsset(stem), stemsplit::songStemDir(song.id), path);
    }
    (void)deps.library->appendSongIfAbsent(std::move(song));
    // Means the demo is in place, also when nothing had to be written.
    return true;
  } catch (const DemoSeedFailed& failed) {
    report(failed.reason);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
  }
  return false;
}

}  // namespace tq::studio
