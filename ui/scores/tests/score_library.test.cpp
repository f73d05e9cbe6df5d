/*
 * Drives a ScoreLibrary against a test database and a file store in a temporary folder, checking
 * both what it answers and what it leaves behind. A test hands it a picked file or a list of row
 * maps, reads the "action" of the outcome map (open, playlist, alert or none), then follows the
 * score id into the scores table and the stored path into the file store. The fixture owns what
 * the library points to, so it has to outlive the library. Slow reading is steered through an
 * injected background function, and sharing is awaited through its finished signal.
 */
#include "scores/score_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>

#include "charts/chart_file.h"
#include "charts/ireal_music.h"
#include "charts/meters.h"
#include "charts/measures.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/local_host_files.h"
#include "scores/score_import.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

#include <QDir>
#include <QSignalSpy>
#include <thread>

namespace tq::scores {
namespace {

// Fixture with one library per test. The library gets raw pointers and lambdas into the other
// members, which is why it is declared last: members die in reverse order, so the library goes
// first, while its files, clock, repository and folders still stand.
class Library : public ::testing::Test {
 protected:
  Library() {
    // The Qt application is asked for before the library is made, because the sharing tests wait
    // on a signal and QSignalSpy needs an event loop to run while it waits.
    test_support::qtApp();
    library = std::make_unique<ScoreLibrary>(deps());
    // The folder is named after the library exists, and the sharing tests still expect their
    // copies there, so the library may not keep an answer from its construction.
    EXPECT_TRUE(storage->set(foundation::EXPORT_FOLDER_KEY, exportFolder()).ok());
  }
  // Gives a fresh set of dependencies on each call, all pointing at the same fixture members. A
  // test can therefore change one entry and build a second library beside the first, as the large
  // playlist test does with the background function.
  ScoreLibraryDeps deps() {
    ScoreLibraryDeps deps;
    deps.files = &files;
    deps.clock = &tdb.clock;
    deps.repository = tdb.repo.get();
    // Read at each call, so a test can put a value into storedSort behind the library's back and
    // see how it is answered.
    deps.sort = [this] { return storedSort; };
    deps.setSort = [this](const QString& s) { storedSort = s; };
    deps.scoreAudio = [this](bool on) { audio.push_back(on); };
    deps.folders = &folders;
    return deps;
  }
  // The folder is a child of the exports folder, not that folder itself, since the key-value file
  // lies there too and would otherwise turn up when the shared copies are listed.
  QString exportFolder() const { return QString::fromStdString((exports.path() / "out").string()); }
  // A score's file written into the store as an import would.
  QVariantMap stored(const QString& title, const QString& fileName, const QByteArray& bytes) {
    // The prefix is the same on each call, so two scores with the same file name would share one
    // path and the later bytes would win. Callers give different names, such as etude.pdf and
    // etude2.pdf. No database record is made: sharing works from the map alone.
    const QString path = QString(SCORES_FOLDER) + "1_" + safeFileName(fileName);
    EXPECT_TRUE(files.writeAsBytes(path, bytes).ok());
    return {{"title", title}, {"fileName", fileName}, {"filePath", path}};
  }
  // Runs a share to its end: the outcome, and the notes shown on the way.
  QVariantMap share(const QVariantList& rows, QStringList* notes = nullptr) {
    // The spy is in place before share is called, so a share that finishes within the call is
    // counted as well as one that finishes later.
    QSignalSpy finished(library.get(), &ScoreLibrary::shareFinished);
    QObject::connect(library.get(), &ScoreLibrary::shareChanged, library.get(), [&] {
      // A change signalled with an empty note is left out, so the list holds just the progress
      // lines.
      if (notes && !library->shareNote().isEmpty()) *notes << library->shareNote();
    });
    library->share(rows);
    // Waiting is skipped when the signal has already come. After two seconds without it the
    // expectation fails and the helper returns an empty map, in which a missing "done" reads as
    // false.
    EXPECT_TRUE(finished.count() == 1 || finished.wait(2000));
    // The lambda holds references to this call's locals, so it has to be cut off before they go.
    // With no receiver given, this removes all listeners of shareChanged on the library, not just
    // this one.
    QObject::disconnect(library.get(), &ScoreLibrary::shareChanged, nullptr, nullptr);
    return finished.isEmpty() ? QVariantMap() : finished.first().first().toMap();
  }
  // Writes a file as a user might pick it: in a folder apart from the app's store, named by a
  // plain host path. The QFile closes as the function returns, so the bytes are on disk before the
  // importer opens it.
  QString outside(const QString& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((picked.path() / name.toStdString()).string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Deleted scores are found too, because nothing filters on deleted_at; the delete test reads its
  // marks through this.
  db::Row score(const QString& id) { return tdb.row("SELECT * FROM scores WHERE id = ?", {id.toStdString()}); }

  // Declaration order is construction order here. The file system needs the root folder, the
  // key-value store and the host need the exports folder, and the folders object dereferences the
  // store, so each has to follow what it uses.
  db::testing::TestDatabase tdb{"scores-library"};
  test_support::TempDir root{"tq-scores-lib"}, picked{"tq-scores-lib-picked"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  test_support::TempDir exports{"tq-scores-lib-exports"};
  std::unique_ptr<webview::KeyValueStore> storage = std::move(webview::KeyValueStore::open(exports.path() / "kv.json").value());
  foundation::LocalHostFiles host{{exports.path()}};
  foundation::AppFolders folders{&host, *storage, files};
  QString storedSort = "manual";
  std::vector<bool> audio;
  std::unique_ptr<ScoreLibrary> library;
};

TEST_F(Library, TurnsImportsIntoRecordsOfTheSongBeingPractisedAndAlertsOtherwise) {
  const db::Id piece = tdb.repo->createPiece({.title = QString("Autumn")});
  const db::Id session = tdb.repo->logSession({.pieceId = piece});
  tdb.repo->setActivePracticeSession(db::ActivePracticeSession{session, piece});
  // An UPDATE that matches no row changes nothing and reports no error, so the default settings
  // row is made first if the test database has none. Without it the song would not be the active
  // one.
  if (!tdb.database->getFirstSync("SELECT id FROM settings WHERE id = 'default'")) tdb.database->runSync("INSERT INTO settings (id) VALUES ('default')");
  tdb.database->runSync("UPDATE settings SET active_piece_id = ? WHERE id = 'default'", {piece});
  const QVariantMap opened = library->importAndHandle(outside("tune.gp5", "gp5 bytes"), "tune.gp5");
  ASSERT_EQ(opened.value("action").toString(), "open");
  const db::Row row = score(opened.value("scoreId").toString());
  EXPECT_EQ(row["kind"], "guitarpro");
  EXPECT_EQ(row["title"], "tune");
  EXPECT_EQ(row["file_name"], "tune.gp5");
  EXPECT_EQ(row["piece_id"], piece);
  // The import is also written into the running practice session, once.
  EXPECT_EQ(tdb.row("SELECT COUNT(*) AS n FROM session_events WHERE type = 'score-added'")["n"], 1);

  // Three imports that end in words: two formats turned away by their names, and a path where no
  // file lies. A name beginning with a slash is used as it stands and not created; the others are
  // written with a single byte, enough to exist.
  struct Case {
    const char* name;
    const char* title;
    const char* message;
  } cases[] = {{"piece.sib", "Scores", kClosedFormatText},
               {"piece.doc", "Scores", kSupportedText},
               {"/nowhere/tune.gp5", "Tarvello", kImportFailedText}};
  for (const Case& c : cases) {
    const QString address = QString(c.name).startsWith('/') ? QString(c.name) : outside(c.name, "x");
    // The part after the last slash becomes the file name, so the missing path is still imported
    // as "tune.gp5", a format that is otherwise accepted.
    const QVariantMap r = library->importAndHandle(address, QString(c.name).section('/', -1));
    EXPECT_EQ(r.value("action").toString(), "alert") << c.name;
    EXPECT_EQ(r.value("title").toString(), c.title) << c.name;
    EXPECT_EQ(r.value("message").toString(), QString::fromUtf8(c.message)) << c.name;
  }
  // A canceled pick is not a failure: the screen gets "none" and has nothing to show.
  EXPECT_EQ(library->handleImport({{"ok", false}, {"reason", "canceled"}}).value("action").toString(), "none");
}

TEST_F(Library, ImportsThePickedSongOfAPlaylistOnce) {
  std::vector<charts::ChartFile> charts;
  for (const char* t : {"One", "Two", "Three"}) {
    charts::ChartFile c;
    c.title = t;
    c.cells = charts::tokenizeIrealMusic("[*AT44C^7 |F7 Z ");
    charts.push_back(c);
  }
  const QVariantMap outcome = library->importAndHandle(outside("set.html", charts::irealHtml(charts, "Gig").toUtf8()), "set.html");
  ASSERT_EQ(outcome.value("action").toString(), "playlist");
  const QVariantMap request = outcome.value("request").toMap();
  EXPECT_EQ(request.value("playlistName").toString(), "Gig");
  EXPECT_EQ(request.value("songs").toList().size(), 3);
  // The songs stay with the library under this number until one is picked. The screen keeps just
  // the number and sends it back with an index.
  const int id = request.value("requestId").toInt();
  EXPECT_TRUE(library->playlistPending(id));

  // Indexes count from 0, so 2 is the third song, "Three". The record takes its title and path
  // from the song but keeps the name of the file it came in.
  const QVariantMap picked = library->pickPlaylistSong(id, 2);
  ASSERT_EQ(picked.value("action").toString(), "open");
  const db::Row row = score(picked.value("scoreId").toString());
  EXPECT_EQ(row["kind"], "ireal");
  EXPECT_EQ(row["title"], "Three");
  EXPECT_EQ(row["file_name"], "set.html");
  EXPECT_EQ(row["file_path"], "opfs://Documents/scores/1700000000000_0_Three.ireal.json");
  EXPECT_EQ(library->pickPlaylistSong(id, 0).value("action").toString(), "alert") << "the request is gone";
  EXPECT_FALSE(library->playlistPending(id));
  // One file for a playlist of three: songs that were not picked leave nothing in the store.
  EXPECT_EQ(files.listDirectory(SCORES_FOLDER).size(), 1);
}

// A file too large to read at once is read on a worker: the picker shows at once with how far the
// reading got, then its songs; a single song opens, and a list over the limit is refused in words.
TEST_F(Library, ALargePlaylistIsReadOffTheMainThreadWhileThePickerShowsHowFarItGot) {
  // Work and answer are held here instead of being run, so the test decides when each happens and
  // on which thread. It is declared before the second library because the background function
  // refers to it.
  std::vector<std::pair<std::function<Json()>, std::function<void(Json)>>> queued;
  ScoreLibraryDeps d = deps();
  d.background = [&](std::function<Json()> work, std::function<void(Json)> answer) { queued.emplace_back(work, answer); };
  ScoreLibrary lib(std::move(d));
  const QString record = "T=C==S=C==1r34LbKcu7C==0=0===";
  auto page = [&](int songs, const QString& name) {
    QString body;
    // One record is repeated, so the number of repeats is the number of songs the reader has to
    // report.
    for (int i = 0; i < songs; ++i) body += record;
    return ("<a href=\"irealb://" + body + name + "\">x</a>").toUtf8();
  };
  // One list within the limit and one a single song past it. The refusal speaks of 100,001 songs,
  // which is the limit plus one, so the limit stands at 100,000.
  const struct {
    const char* file;
    int songs;
    const char* action;
  } cases[] = {
      {"many.html", 12000, "playlist"},
      {"huge.html", charts::MAX_PLAYLIST_SONGS + 1, "alert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Dropping the last case's entries keeps index 0 and the count of one below about this file.
    queued.clear();
    const QVariantMap outcome = lib.importAndHandle(outside(c.file, page(c.songs, "Big")), c.file);
    ASSERT_EQ(outcome.value("action").toString(), "playlist");
    const QVariantMap request = outcome.value("request").toMap();
    EXPECT_TRUE(request.value("reading").toBool());
    const int id = request.value("requestId").toInt();
    auto* songs = qobject_cast<PlaylistSongsModel*>(lib.playlistSongs(id));
    ASSERT_TRUE(songs);
    EXPECT_TRUE(songs->reading());
    EXPECT_EQ(songs->total(), 0);
    ASSERT_EQ(queued.size(), 1u) << "nothing was read on the main thread";
    // Only the work runs on the other thread, and its return value is thrown away. Joining before
    // anything else is read means that the test and the worker do not touch the songs at the same
    // time.
    std::thread worker([&] { (void)queued[0].first(); });
    worker.join();
    // Made after the work and before the answer, so the count shows what the answer alone brings.
    QSignalSpy read(&lib, &ScoreLibrary::playlistRead);
    if (c.songs <= charts::MAX_PLAYLIST_SONGS) {
      EXPECT_EQ(songs->progress(), (QVariantMap{{"read", c.songs}, {"records", c.songs}}));
      EXPECT_TRUE(songs->reading()) << "the answer comes on the main thread";
    }
    // The answer is given a null value and the songs still arrive, so the list travels from the
    // work to the answer by another way than the Json.
    queued[0].second(nullptr);
    ASSERT_EQ(read.count(), 1);
    EXPECT_EQ(read.first().at(0).toInt(), id);
    const QVariantMap end = read.first().at(1).toMap();
    EXPECT_EQ(end.value("action").toString(), c.action);
    if (QString(c.action) == "playlist") {
      EXPECT_FALSE(songs->reading());
      EXPECT_EQ(songs->total(), c.songs);
      EXPECT_EQ(lib.pickPlaylistSong(id, 3).value("action").toString(), "open");
    } else {
      EXPECT_TRUE(end.value("message").toString().startsWith("This file lists 100,001 songs")) << end.value("message").toString().toStdString();
      EXPECT_FALSE(lib.playlistPending(id));
    }
  }
  // Left before the reading ended: its answer is dropped.
  queued.clear();
  const int left = lib.importAndHandle(outside("left.html", page(12000, "Left")), "left.html").value("request").toMap().value("requestId").toInt();
  lib.dropPlaylist(left);
  QSignalSpy read(&lib, &ScoreLibrary::playlistRead);
  // Dropping the playlist does not take its work out of the queue. The work still runs and
  // answers, and the library has to notice by itself that nobody waits for the number.
  ASSERT_EQ(queued.size(), 1u);
  queued[0].second(queued[0].first());
  EXPECT_EQ(read.count(), 0);
}

// A title of blanks becomes "New chart", which also names the file. The chosen style key is stored
// as the chart's own style name, "funk_pocket" as "Slow Rock", and twelve bars asked for are
// twelve measures read back.
TEST_F(Library, WritesANewChartOfTheChosenMeterAndOpensItInTheEditorOnce) {
  const QVariantMap outcome = library->createChart(
      {{"title", "  "}, {"timeSig", "7/8"}, {"grouping", QVariant()}, {"key", "Eb-"}, {"bars", 12}, {"style", "funk_pocket"}});
  ASSERT_EQ(outcome.value("action").toString(), "open");
  const QString id = outcome.value("scoreId").toString();
  const db::Row row = score(id);
  EXPECT_EQ(row["title"], "New chart");
  EXPECT_EQ(row["file_name"], "New chart.ireal.json");
  auto chart = charts::readChartFileText(files.readAsString(QString::fromStdString(row["file_path"].get<std::string>())).value().toStdString());
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->key, "Eb-");
  EXPECT_EQ(chart->style, "Slow Rock");
  EXPECT_EQ(chart->userChart, true);
  const auto measures = charts::cellsToMeasures(chart->cells);
  EXPECT_EQ(measures.size(), 12u);
  EXPECT_EQ(measures.front().timeSig, "7/8");

  // Asking with another id neither succeeds nor uses the request up. The right id gets it one
  // time, so reopening the score later does not start the editor again.
  EXPECT_FALSE(library->consumeEditRequest("another"));
  EXPECT_TRUE(library->consumeEditRequest(id));
  EXPECT_FALSE(library->consumeEditRequest(id)) << "once";

  // A grouping given as the list 3, 2, 2 is kept as the note "G3+2+2" on the first cell. Key and
  // style are left out here, and the chart is made all the same.
  const QVariantMap grouped = library->createChart({{"title", "Odd"}, {"timeSig", "7/8"}, {"grouping", QVariantList{3, 2, 2}}, {"bars", 8}});
  auto odd = charts::readChartFileText(files.readAsString(QString::fromStdString(score(grouped.value("scoreId").toString())["file_path"].get<std::string>())).value().toStdString());
  EXPECT_TRUE(odd->cells.front().annots.contains("G3+2+2"));
}

TEST_F(Library, AnEditedCopyIsTheUsersOwnChartBesideTheOriginalAndOpensInTheEditor) {
  charts::ChartFile imported;
  imported.title = "Blue Tune";
  imported.key = "F";
  imported.cells = charts::tokenizeIrealMusic("[F7 |Bb7 |F7 |C7 Z");
  const QString original = "opfs://Documents/scores/1_0_Blue_Tune.ireal.json";
  ASSERT_TRUE(files.writeAsString(original, QString::fromStdString(charts::chartFileText(imported))).ok());
  const db::Id piece = tdb.repo->createPiece({.title = QString("Blues")});
  // No scores record is made for "s1": the copy is built from the map and the file it names. The
  // song passes from the map to the new record.
  const QVariantMap row{{"id", "s1"}, {"filePath", original}, {"pieceId", QString::fromStdString(piece)}, {"projectId", QVariant()}};

  const QVariantMap outcome = library->editedCopy(row);
  ASSERT_EQ(outcome.value("action").toString(), "open");
  const QString id = outcome.value("scoreId").toString();
  const db::Row record = score(id);
  EXPECT_EQ(record["title"], "Blue Tune (edited)");
  EXPECT_EQ(record["kind"], "ireal");
  EXPECT_EQ(record["file_name"], "Blue Tune (edited).ireal.json");
  EXPECT_EQ(record["piece_id"], piece);
  const QString copyPath = QString::fromStdString(record["file_path"].get<std::string>());
  EXPECT_NE(copyPath, original);
  auto copy = charts::readChartFileText(files.readAsString(copyPath).value().toStdString());
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->title, "Blue Tune (edited)");
  EXPECT_EQ(copy->userChart, true);
  EXPECT_EQ(copy->cells, imported.cells);
  // The original is left as it was.
  EXPECT_EQ(charts::readChartFileText(files.readAsString(original).value().toStdString())->userChart, std::nullopt);
  EXPECT_TRUE(library->consumeEditRequest(id));

  // A chart that cannot be read makes no copy and no record.
  const QVariantMap failed = library->editedCopy({{"filePath", "opfs://Documents/scores/missing.ireal.json"}});
  EXPECT_EQ(failed.value("action").toString(), "alert");
  EXPECT_EQ(failed.value("message").toString(), "Could not import that file.");
}

TEST_F(Library, DeletesTheFileThenTheRecordAndSwapsTheManualOrder) {
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/1_a.pdf", "%PDF").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/journal-note.txt", "keep").ok());
  const db::Id a = tdb.repo->createScore({.kind = "pdf", .title = QString("A"), .fileName = "a.pdf", .filePath = "opfs://Documents/scores/1_a.pdf"});
  // Moves the clock so that the two scores are not made at the same instant; the swap below can
  // prove something only if their orders differ.
  tdb.clock.advance(10);
  const db::Id b = tdb.repo->createScore({.kind = "pdf", .title = QString("B"), .fileName = "b", .filePath = "opfs://Documents/"});
  const long long orderA = score(QString::fromStdString(a))["sort_order"].get<long long>();
  const long long orderB = score(QString::fromStdString(b))["sort_order"].get<long long>();
  // The orders are passed in with the rows, and each row is given the other's value.
  library->swapOrder({{"id", QString::fromStdString(a)}, {"sortOrder", orderA}}, {{"id", QString::fromStdString(b)}, {"sortOrder", orderB}});
  EXPECT_EQ(score(QString::fromStdString(a))["sort_order"], orderB);
  EXPECT_EQ(score(QString::fromStdString(b))["sort_order"], orderA);

  library->deleteScores({QVariantMap{{"id", QString::fromStdString(a)}, {"filePath", "opfs://Documents/scores/1_a.pdf"}},
                         QVariantMap{{"id", QString::fromStdString(b)}, {"filePath", "opfs://Documents/"}}});
  EXPECT_FALSE(files.getInfo("opfs://Documents/scores/1_a.pdf").exists);
  EXPECT_TRUE(files.getInfo("opfs://Documents/journal-note.txt").exists) << "a row naming the documents folder removes nothing";
  // Deleting marks the records and leaves them in the table, so they can still be read here.
  EXPECT_FALSE(score(QString::fromStdString(a))["deleted_at"].is_null());
  EXPECT_FALSE(score(QString::fromStdString(b))["deleted_at"].is_null());
}

// Holders are counted as objects, not as calls: first, first and second make two. The audio
// callback fires when the count leaves zero and when it returns there, so the whole test yields
// one true and one false, and releasing twice adds nothing.
TEST_F(Library, KeepsScoreAudioOnWhileAnyScoreScreenHoldsIt) {
  QObject first, second;
  library->hold(&first);
  library->hold(&first);
  library->hold(&second);
  EXPECT_EQ(library->holdCount(), 2);
  library->release(&first);
  EXPECT_EQ(audio, std::vector<bool>{true}) << "the second screen keeps it";
  {
    QObject gone;
    library->hold(&gone);
  }
  EXPECT_EQ(library->holdCount(), 1) << "a screen that went away no longer counts";
  library->release(&second);
  library->release(&second);
  EXPECT_EQ(audio, (std::vector<bool>{true, false}));
  EXPECT_EQ(library->holdCount(), 0);
}

TEST_F(Library, StoresOnlyKnownSorts) {
  library->setSort("format");
  EXPECT_EQ(library->sort(), "format");
  // Written past setSort, as a setting with an unknown word would be. Reading it falls back to
  // "manual" instead of passing it on.
  storedSort = "whatever";
  EXPECT_EQ(library->sort(), "manual");
}

// Sharing copies each chosen score's file into the export folder under its title, numbering names
// that repeat, tells how far it got, and says which files were missing.
TEST_F(Library, SharesTheChosenScoresIntoTheExportFolderUnderTheirTitles) {
  // Two equal titles, a title with a colon, and a score whose bytes stand in its path as a data
  // address. The ending of each copy comes from the file name, and the colon, which not all file
  // systems allow, turns into a dash.
  const QVariantList rows{stored("Étude", "etude.pdf", "%PDF one"), stored("Étude", "etude2.pdf", "%PDF two"),
                          stored("Lead: sheet", "lead.png", "png"),
                          QVariantMap{{"title", "Inline"}, {"fileName", "inline.jpg"}, {"filePath", "data:image/jpeg;base64,anBn"}}};
  QStringList notes;
  const QVariantMap done = share(rows, &notes);
  EXPECT_TRUE(done.value("done").toBool());
  EXPECT_FALSE(done.contains("alert"));
  const QVariantMap toast = done.value("toast").toMap();
  EXPECT_EQ(toast.value("title").toString(), "Scores copied");
  EXPECT_EQ(toast.value("detail").toString(), "4 files in " + exportFolder());
  EXPECT_EQ(toast.value("path").toString(), exportFolder() + "/Étude.pdf");
  EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList{"Inline.jpg", "Lead- sheet.png", "Étude (2).pdf", "Étude.pdf"}));
  QFile second(exportFolder() + "/Étude (2).pdf");
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), "%PDF two");
  EXPECT_EQ(notes, (QStringList{"Preparing 1 of 4…", "Preparing 2 of 4…", "Preparing 3 of 4…", "Preparing 4 of 4…"}));
  EXPECT_FALSE(library->sharing());

  // A file gone from the device is skipped and said so; nothing found keeps the selection.
  const QVariantMap gone{{"title", "Gone"}, {"fileName", "gone.pdf"}, {"filePath", QString(SCORES_FOLDER) + "gone.pdf"}};
  // The first row is shared a second time. A name repeated within one share gets "(2)", while one
  // that meets a copy from an earlier share gets a plain "2".
  QVariantMap partly = share({rows[0], gone});
  EXPECT_TRUE(partly.value("done").toBool());
  EXPECT_EQ(partly.value("alert").toMap().value("message").toString(), "1 file was skipped — it is no longer on this device.");
  EXPECT_TRUE(QFile::exists(exportFolder() + "/Étude 2.pdf"));  // never over an earlier copy
  // A path that does not lead into the store counts as missing, like the file that is gone. With
  // no file left to copy, "done" is false, so the caller can keep the selection.
  const QVariantMap none = share({gone, QVariantMap{{"title", "Away"}, {"filePath", "/etc/passwd"}}});
  EXPECT_FALSE(none.value("done").toBool());
  EXPECT_EQ(none.value("alert").toMap().value("title").toString(), "Tarvello");
  EXPECT_EQ(none.value("alert").toMap().value("message").toString(), "Nothing could be shared — those files are missing.");
  EXPECT_FALSE(none.contains("toast"));
}

}  // namespace
}  // namespace tq::scores
