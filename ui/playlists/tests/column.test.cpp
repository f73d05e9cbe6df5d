// The column's model over a real database: the current playlist falls back to the first and is
// marked opened, rows number through both sections with their badges and the summary, the drop
// target lives only while a playlist is shown and splits media from other files, Alt+Up/Down stay
// within the playing track's section, and links resolve in the playlist only while the column is open.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "playlists/playlist_column.h"
#include "rows_read.h"
#include "test_support/qt_app.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::playlists;

namespace {

// Members are destroyed in reverse order, so the model goes before the store, repository and
// database it points to. The store has no storage, so nothing a test sets is saved.
struct ColumnRig {
  db::testing::TestDatabase db{"playlists-column", 1'700'000'000'000, std::string("id")};
  std::filesystem::path root = db.dir / "data";
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  PlaylistRepository playlists{*db.repo};
  PlaylistStore store{nullptr, true};
  QString playing;
  std::vector<DroppedFile> external;
  std::unique_ptr<PlaylistColumnModel> model;

  ColumnRig() {
    test_support::qtApp();
    std::filesystem::create_directories(root);
    store.hydrate();
  }
  // Kept apart from the constructor so a test can fill the database and the store first, and see
  // what the model does as it is created.
  void make() {
    PlaylistColumnDeps d;
    d.playlists = &playlists;
    d.store = &store;
    d.import.playlists = &playlists;
    d.import.fs = &fs;
    d.import.import.files = &files;
    d.import.clock = &db.clock;
    // Reads the rig's field on every call, so a test changes the playing track by assigning it.
    d.activeBackingId = [this] { return playing; };
    d.studioHasTrack = [this] { return !playing.isEmpty(); };
    d.openExternal = [this](const std::vector<DroppedFile>& f) { external.insert(external.end(), f.begin(), f.end()); };
    model = std::make_unique<PlaylistColumnModel>(d);
  }
  // Adds the database row only; no file is created at the path.
  Id backing(const QString& name, double sec) {
    db::NewBacking b;
    b.name = name;
    b.fileName = name + ".mp3";
    b.filePath = "opfs://Documents/backings/" + name + ".mp3";
    b.durationSec = sec;
    return db.repo->createBacking(b);
  }
  Id pdf(const QString& title) {
    db::NewScore s;
    s.kind = "pdf";
    s.title = title;
    s.fileName = title + ".pdf";
    s.filePath = "opfs://Documents/scores/" + title + ".pdf";
    s.pageCount = 40;
    return db.repo->createScore(s);
  }
  // A playlist "Set" holding one backing `name`: the backing's id.
  Id oneTrack(const QString& name) {
    const Id p = playlists.createPlaylist("Set");
    const Id a = backing(name, 1);
    playlists.addPlaylistItems(p, {a});
    return a;
  }
  // A playlist "Set" of `n` one-second backings "T0", "T1" …: its id and the backings' ids.
  std::pair<Id, std::vector<Id>> tracks(int n) {
    const Id p = playlists.createPlaylist("Set");
    std::vector<Id> ids;
    for (int i = 0; i < n; ++i) ids.push_back(backing(QString("T%1").arg(i), 1));
    playlists.addPlaylistItems(p, ids);
    return {p, ids};
  }
  // Everything is compared as text, so numbers read "1" and booleans "true".
  QStringList column(const QVariantList& rows, const char* key) {
    QStringList out;
    for (const QVariant& r : rows) out << r.toMap().value(key).toString();
    return out;
  }
  // Runs the events waiting in the queue. Tests call it between changing the store or the database
  // and reading the model.
  void settle() { QCoreApplication::processEvents(); }
};

}  // namespace

// The stored id names no playlist, so the model has to choose one and write its choice back to the
// store.
TEST(PlaylistColumn, ShowsTheFirstPlaylistWhenTheStoredOneIsGoneAndMarksItOpened) {
  ColumnRig rig;
  const Id first = rig.playlists.createPlaylist("First");
  rig.playlists.createPlaylist("Second");
  rig.store.setActive(QString("deleted-one"));
  // Moves the clock on after creation, so the time checked below can only come from the opening:
  // 60,000 past the rig's start.
  rig.db.clock.advance(60'000);
  rig.make();
  EXPECT_EQ(rig.model->playlistId().toStdString(), first);
  EXPECT_EQ(rig.store.activePlaylistIdText().toStdString(), first);
  EXPECT_EQ(rig.db.row("SELECT last_opened_at FROM playlists WHERE id = ?", {first})["last_opened_at"], 1'700'000'060'000);
  EXPECT_EQ(rig.column(rig.model->playlistsList(), "title"), (QStringList{"First", "Second"}));
}

// Covers the three badge cases at once: a page in the playlist's book, a track without a link, and
// a track with a PDF of its own.
TEST(PlaylistColumn, RowsNumberThroughBothSectionsWithTheirBadgesAndSummary) {
  ColumnRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  const Id a = rig.backing("Alpha", 61), b = rig.backing("Beta", 62.4), c = rig.backing("Gamma", 61.6);
  rig.playlists.addPlaylistItems(p, {a, b});
  rig.playlists.addPlaylistItems(p, {c}, kOriginalSection);
  rig.playlists.setPlaylistBook(p, Id("book"));
  // Gamma is at index 2 because originals are listed after the main section, although its position
  // starts afresh in its own section.
  const auto items = rig.playlists.listPlaylistItems(p);
  ASSERT_TRUE(rig.playlists.setPlaylistItemPage(items[0].item["id"], 3));
  LinkPatch own;
  // No page is given, so the badge below falls back to p.1; the star marks a PDF that is not the
  // playlist's book, and the scoreId supplies the tab.
  own.pdfScoreId = std::optional<Id>("own");
  own.scoreId = std::optional<Id>("tab");
  rig.playlists.setPlaylistItemLink(items[2].item["id"], own);
  rig.playing = QString::fromStdString(b);
  rig.make();
  EXPECT_EQ(rig.column(rig.model->mainRows(), "number"), (QStringList{"1", "2"}));
  EXPECT_EQ(rig.column(rig.model->originalRows(), "number"), (QStringList{"3"}));
  EXPECT_EQ(rig.column(rig.model->mainRows(), "badge"), (QStringList{"p.3", ""}));
  EXPECT_EQ(rig.column(rig.model->originalRows(), "badge"), (QStringList{"PDF* p.1"}));
  EXPECT_EQ(rig.column(rig.model->originalRows(), "hasTab"), (QStringList{"true"}));
  EXPECT_EQ(rig.column(rig.model->mainRows(), "playing"), (QStringList{"false", "true"}));
  // 61 + 62.4 + 61.6 is 185 seconds, shown as 3:05.
  EXPECT_EQ(rig.model->summary(), "2 backings + original \u00b7 3:05");
}

// The target is process-wide, so the test checks both that it appears on opening and that it is
// gone after closing.
TEST(PlaylistColumn, TheDropTargetLivesWhileAPlaylistIsShownAndSplitsMediaFromOtherFiles) {
  ColumnRig rig;
  rig.playlists.createPlaylist("Set");
  rig.make();
  EXPECT_FALSE(playlistDropTarget());  // the column is closed
  rig.store.setColumnOpen(true);
  rig.settle();
  ASSERT_TRUE(playlistDropTarget());
  // The song has to exist on disk because the drop imports it, while the PDF is only handed on and
  // its path is never created.
  const auto song = rig.db.dir / "song.mp3";
  QFile f(QString::fromStdString(song.string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(500, 'm'));
  f.close();
  // One drop carries both kinds: the PDF must reach openExternal and nothing else may, while the
  // song becomes a row.
  playlistDropTarget()({{"/tmp/book.pdf", "book.pdf"}, {QString::fromStdString(song.string()), "song.mp3"}});
  ASSERT_EQ(rig.external.size(), 1u);
  EXPECT_EQ(rig.external[0].name, "book.pdf");
  rig.settle();
  EXPECT_EQ(rig.column(rig.model->mainRows(), "title"), (QStringList{"song"}));
  rig.store.setColumnOpen(false);
  rig.settle();
  EXPECT_FALSE(playlistDropTarget());
}

// Both ends of the main section and a section with a single track are tried, and each refused move
// must return false.
TEST(PlaylistColumn, AltUpAndDownMoveThePlayingTrackOnlyWithinItsSection) {
  ColumnRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  const Id a = rig.backing("A", 1), b = rig.backing("B", 1), o = rig.backing("O", 1);
  rig.playlists.addPlaylistItems(p, {a, b});
  rig.playlists.addPlaylistItems(p, {o}, kOriginalSection);
  rig.playing = QString::fromStdString(b);
  rig.make();
  EXPECT_FALSE(rig.model->movePlaying(1));  // the last main track never goes into the originals
  EXPECT_TRUE(rig.model->movePlaying(-1));
  rig.settle();
  EXPECT_EQ(rig.column(rig.model->mainRows(), "title"), (QStringList{"B", "A"}));
  // B now leads the section, so another step up has nowhere to go.
  EXPECT_FALSE(rig.model->movePlaying(-1));
  rig.playing = QString::fromStdString(o);
  // The only original cannot step up into the main section either.
  EXPECT_FALSE(rig.model->movePlaying(-1));
}

// Gives the backing and the item different tabs, so the id that comes back shows which of the two
// was used.
TEST(PlaylistColumn, TheActiveLinkIsThePlaylistsOnlyWhileTheColumnIsOpen) {
  ColumnRig rig;
  const Id a = rig.oneTrack("A");
  LinkPatch own;
  own.scoreId = std::optional<Id>("backing-tab");
  // Writes to the backing alone; going through setPlaylistItemLink would have given both rows the
  // same tab.
  rig.playlists.setBackingLink(a, own);
  // The item's own TAB, written to the item only, as another playlist could have left it.
  rig.db.database->runSync("UPDATE playlist_items SET score_id = 'item-tab' WHERE backing_id = ?", {a});
  rig.playing = QString::fromStdString(a);
  rig.make();
  EXPECT_EQ(rig.model->activeLink().value("link").toMap().value("scoreId"), "backing-tab");
  // A link taken from the backing carries no item id, which tells it apart from one found through
  // the playlist.
  EXPECT_TRUE(rig.model->activeLink().value("itemId").isNull());
  rig.store.setColumnOpen(true);
  rig.settle();
  EXPECT_EQ(rig.model->activeLink().value("link").toMap().value("scoreId"), "item-tab");
  EXPECT_EQ(rig.model->activeLink().value("backingName"), "A");
}

// The cases run in order on one item, so each starts from the row the previous one left: "7" must
// link the book again after "0" removed it.
TEST(PlaylistColumn, TypedBookPagesKeepDigitsAndAnEmptyFieldRemovesTheBookLink) {
  ColumnRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  const Id a = rig.backing("A", 1);
  rig.playlists.addPlaylistItems(p, {a});
  rig.playlists.setPlaylistBook(p, Id("book"));
  rig.make();
  const QString item = rig.model->mainRows()[0].toMap().value("itemId").toString();
  // Reads the table afresh at each call, so the checks see what was stored rather than what the
  // model shows.
  auto page = [&] { return rig.db.row("SELECT pdf_score_id, pdf_page FROM playlist_items WHERE id = ?", {item.toStdString()}); };
  // Other characters are dropped, so "p4x" is 4. At most four digits count, so "123456" is 1234. A
  // page of zero removes the link just as an empty field does.
  const std::vector<std::pair<QString, db::Row>> typed{
      {"0012", {{"pdf_score_id", "book"}, {"pdf_page", 12}}},
      {"p4x", {{"pdf_score_id", "book"}, {"pdf_page", 4}}},
      {"123456", {{"pdf_score_id", "book"}, {"pdf_page", 1234}}},
      {"0", {{"pdf_score_id", nullptr}, {"pdf_page", nullptr}}},
      {"7", {{"pdf_score_id", "book"}, {"pdf_page", 7}}},
      {"", {{"pdf_score_id", nullptr}, {"pdf_page", nullptr}}},
  };
  for (const auto& [text, want] : typed) {
    rig.model->saveBookPage(item, text);
    EXPECT_EQ(page(), want) << text.toStdString();
  }
  // An own PDF's page changes only with a number.
  rig.model->setRowPdf(item, "own", 2);
  // Here an empty field changes nothing, the opposite of the book field above, where it removes
  // the link.
  rig.model->saveOwnPage(item, "");
  EXPECT_EQ(page(), (db::Row{{"pdf_score_id", "own"}, {"pdf_page", 2}}));
  rig.model->saveOwnPage(item, "05");
  EXPECT_EQ(page(), (db::Row{{"pdf_score_id", "own"}, {"pdf_page", 5}}));
}

// Follows one track through three places a page can go: the focused row while editing, the playing
// track's item, and the backing once the column is closed.
TEST(PlaylistColumn, TheLinkBarStoresTheSteppedPageOnTheFocusedRowOrTheTracksLink) {
  ColumnRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  const Id a = rig.backing("A", 1), b = rig.backing("B", 1), c = rig.backing("Song", 1);
  rig.playlists.addPlaylistItems(p, {a, b, c});
  const Id book = rig.pdf("Real Book");
  const QString bookId = QString::fromStdString(book);
  // The playlist had no book before, so no track is relinked; Song has no link until the bar
  // stores one.
  rig.playlists.setPlaylistBook(p, book);
  rig.store.setColumnOpen(true);
  rig.playing = QString::fromStdString(c);
  rig.make();
  const QString third = rig.model->mainRows()[2].toMap().value("itemId").toString();
  // Editing track 3's page with the book stepped to page 14.
  rig.store.setEditPages(true);
  // Focus picks the row the bar speaks of; without it the bar would have no track number to offer.
  rig.store.setFocusItem(third);
  // The page shown in the panel is the one the bar proposes.
  rig.store.showPdfPage(bookId, 14);
  rig.settle();
  QVariantMap bar = rig.model->linkBar(bookId);
  EXPECT_EQ(bar.value("mode"), "book");
  EXPECT_EQ(bar.value("useLabel"), "Use p.14 for track 3");
  rig.model->useLinkBarPage(bookId);
  auto link = [&](const char* table, const Id& id) {
    return rig.db.row(std::string("SELECT pdf_score_id, pdf_page FROM ") + table + " WHERE id = ?", {id});
  };
  // The item and its backing both hold page 14, as setPlaylistItemLink writes the two together.
  EXPECT_EQ(link("playlist_items", third.toStdString()), (db::Row{{"pdf_score_id", book}, {"pdf_page", 14}}));
  EXPECT_EQ(link("backings", c), (db::Row{{"pdf_score_id", book}, {"pdf_page", 14}}));

  // Out of page editing the playing track's own link: page 15 of the open book goes on its item.
  rig.settle();
  // Leaving page editing also drops the focus, so the bar turns from the focused row to the
  // playing track.
  rig.store.setEditPages(false);
  // The stored page is 14, and the button appears because 15 differs from it.
  rig.store.showPdfPage(bookId, 15);
  rig.settle();
  bar = rig.model->linkBar(bookId);
  EXPECT_EQ(bar.value("mode"), "linked");
  EXPECT_EQ(bar.value("text"), "Linked to Song");
  EXPECT_EQ(bar.value("useLabel"), "Use p.15 for this track");
  rig.model->useLinkBarPage(bookId);
  rig.settle();
  EXPECT_EQ(link("playlist_items", third.toStdString()), (db::Row{{"pdf_score_id", book}, {"pdf_page", 15}}));
  EXPECT_EQ(rig.model->linkBar(bookId).value("useLabel"), "") << "the page is the track's now";

  // With the column closed the backing's own link takes the page, and no item changes.
  rig.store.setColumnOpen(false);
  rig.store.showPdfPage(bookId, 9);
  rig.settle();
  rig.model->useLinkBarPage(bookId);
  EXPECT_EQ(link("backings", c), (db::Row{{"pdf_score_id", book}, {"pdf_page", 9}}));
  // The item still has page 15 from the step before, which shows the closed column wrote past it.
  EXPECT_EQ(link("playlist_items", third.toStdString()), (db::Row{{"pdf_score_id", book}, {"pdf_page", 15}}));
}

// The link holds a tab and a PDF, so the test can see which is shown first, that a choice sticks,
// and what remains when the tab is taken away.
TEST(PlaylistColumn, TheLinkBarsSwitchKeepsTheChoiceAndShowsItAndOpenItShowsTheLinkedPdf) {
  ColumnRig rig;
  const Id a = rig.oneTrack("A");
  LinkPatch both;
  both.scoreId = std::optional<Id>("tab");
  both.pdfScoreId = std::optional<Id>("pdf");
  both.pdfPage = std::optional<long long>(12);
  rig.playlists.setBackingLink(a, both);
  QStringList shown;
  rig.playing = QString::fromStdString(a);
  {
    // Built by hand instead of through make(), to record the scores the model puts in the panel.
    // The list must exist first, because the constructor already shows one.
    PlaylistColumnDeps deps;
    deps.playlists = &rig.playlists;
    deps.store = &rig.store;
    deps.activeBackingId = [&] { return rig.playing; };
    deps.setPanelScore = [&](const QString& id) { shown << id; };
    rig.model = std::make_unique<PlaylistColumnModel>(deps);
  }
  EXPECT_EQ(shown, (QStringList{"pdf"})) << "the score follows the PDF first";
  // The panel opens at the link's page, not at the first.
  EXPECT_EQ(rig.store.panelPdf()->page, 12);
  rig.model->chooseLinkView("tab");
  EXPECT_EQ(rig.store.scoreViewOf(QString::fromStdString(a)), "tab");
  EXPECT_EQ(shown.last(), "tab");
  const QVariantMap bar = rig.model->linkBar("tab");
  EXPECT_TRUE(bar.value("tabPdfSwitch").toBool());
  EXPECT_TRUE(bar.value("tabOpen").toBool());
  EXPECT_EQ(bar.value("linkPage"), 12);
  // Another score open and only a PDF linked: "Open it" shows the PDF at its page.
  LinkPatch noTab;
  noTab.scoreId = std::optional<Id>();
  // Clears the tab and leaves the PDF at page 12, since a patch changes only the fields it sets.
  rig.playlists.setBackingLink(a, noTab);
  rig.settle();
  EXPECT_TRUE(rig.model->linkBar("other").value("openIt").toBool());
  // Moves the panel off the linked page, so page 12 below can only come from openLinked.
  rig.store.showPdfPage("pdf", 2);
  rig.model->openLinked();
  EXPECT_EQ(shown.last(), "pdf");
  EXPECT_EQ(rig.store.panelPdf()->page, 12);
}

namespace {

// The id serves as the title too, so a failed comparison is easy to read.
QVariantMap listedRow(const QString& id, int number) { return {{"itemId", id}, {"number", number}, {"title", id}}; }

// Numbers start at 1 and follow the list order, which is what the test expects of the model after
// an update.
std::vector<QVariantMap> listedRows(const QStringList& ids) {
  std::vector<QVariantMap> out;
  for (int i = 0; i < ids.size(); ++i) out.push_back(listedRow(ids[i], i + 1));
  return out;
}

// Reads the ids through the public model interface, as a view would; the item id sits at
// Qt::UserRole.
QStringList idsOf(const PlaylistRowsModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.data(m.index(i), Qt::UserRole).toString();
  return out;
}

}  // namespace

// Any new list is reached through removes, moves and inserts a checked view can follow; one row
// moved far either way is one move and its new numbers, never a reset.
TEST(PlaylistRows, ReachEveryNewListAndTellAMoveAsAMove) {
  test_support::qtApp();
  QStringList many;
  for (int i = 0; i < 60; ++i) many << QString("r%1").arg(i);
  QStringList lastFirst = many, firstLast = many, swapped = many, shuffled = many;
  lastFirst.move(59, 0);
  firstLast.move(0, 59);
  swapped.swapItemsAt(10, 11);
  // Fixed arithmetic instead of a random source, so each run gets the same order and a failure can
  // be repeated.
  for (int i = 0; i < shuffled.size(); ++i) shuffled.swapItemsAt(i, (i * 37 + 11) % shuffled.size());
  // Each case leads from one list to another with the number of row moves it may take. Swapping
  // two neighbours counts as one move, not two.
  const struct {
    const char* name;
    QStringList from, to;
    int moves;  // -1: not counted
  } cases[] = {
      {"last to first", many, lastFirst, 1},
      {"first to last", many, firstLast, 1},
      {"one place down", many, swapped, 1},
      {"shuffled", many, shuffled, -1},
      {"inserts and removes between", {"a", "b", "c", "d"}, {"x", "b", "y", "z", "d", "w"}, 0},
      {"emptied", {"a", "b"}, {}, 0},
      {"filled", {}, {"a", "b"}, 0},
      {"added at the end", {"a", "b", "c"}, {"a", "b", "c", "d", "e"}, 0},
      {"cut from the middle", {"a", "b", "c", "d"}, {"a", "d"}, 0},
      {"one moved, the ends kept", {"a", "b", "c", "d", "e"}, {"a", "d", "b", "c", "e"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaylistRowsModel m;
    // Watches the model's signals against its contents and ends the run on the first mismatch,
    // which catches a wrong row range that the final list alone would hide.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first fill comes before the spies exist, so the counts cover only the change under test.
    m.setRows(listedRows(c.from));
    QSignalSpy moved(&m, &QAbstractItemModel::rowsMoved), reset(&m, &QAbstractItemModel::modelReset),
        inserted(&m, &QAbstractItemModel::rowsInserted), removed(&m, &QAbstractItemModel::rowsRemoved);
    m.setRows(listedRows(c.to));
    EXPECT_EQ(idsOf(m), c.to);
    // Rows that merely shifted must carry new numbers too, not just the one that moved.
    for (int i = 0; i < m.rowCount(); ++i) EXPECT_EQ(m.get(i).value("number").toInt(), i + 1);
    EXPECT_EQ(reset.count(), 0);
    if (c.moves >= 0) EXPECT_EQ(moved.count(), c.moves);
    // A move told as a remove and an insert would reach the same list, so their absence is checked
    // separately.
    if (c.moves > 0) EXPECT_EQ(inserted.count() + removed.count(), 0);
  }
}

// Checks the move from the view's side: which signals the row model sends when the playing track
// goes down one place.
TEST(PlaylistColumn, AMoveInALongPlaylistMovesOneRowAndChangesOnlyTheNumbersThatChanged) {
  ColumnRig rig;
  const auto [p, backings] = rig.tracks(200);
  rig.playing = QString::fromStdString(backings[5]);
  rig.make();
  auto* rows = qobject_cast<PlaylistRowsModel*>(rig.model->mainModel());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->count(), 200);
  QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved), reset(rows, &QAbstractItemModel::modelReset),
      inserted(rows, &QAbstractItemModel::rowsInserted), removed(rows, &QAbstractItemModel::rowsRemoved),
      changed(rows, &QAbstractItemModel::dataChanged);
  int changedRows = 0;
  // Adds up the rows in each changed range, so one range over many rows costs as much as many
  // single ones.
  QObject::connect(rows, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) { changedRows += b.row() - a.row() + 1; });

  ASSERT_TRUE(rig.model->movePlaying(1));  // Alt+Down
  rig.settle();
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(reset.count() + inserted.count() + removed.count(), 0);
  // Rows 5 and 6 change numbers; renumbering the whole list would count far more.
  EXPECT_EQ(changedRows, 2) << "the two rows that traded numbers";
  EXPECT_EQ(rows->get(6).value("title").toString(), "T5");
  // Row index 6 carries number 7, since numbers start at 1.
  EXPECT_EQ(rows->get(6).value("number").toInt(), 7);
}

// Alt+Down in a playlist of 5,000 reads back the two rows that traded places, not the playlist.
TEST(PlaylistColumn, AMoveAmongFiveThousandRowsReadsAndWritesOnlyTheRowsItMoves) {
  ColumnRig rig;
  // Items added in one call are numbered in even gaps, so movePlaylistItem can take its short path
  // and touch two positions.
  const auto [p, backings] = rig.tracks(5000);
  rig.playing = QString::fromStdString(backings[2500]);
  rig.make();
  // Clears pending work before counting begins, so the reads measured below belong to the move.
  rig.settle();
  auto* rows = qobject_cast<PlaylistRowsModel*>(rig.model->mainModel());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->count(), 5000);
  sqlite3* handle = rig.db.database->handle();
  // The counter runs for the whole life of the connection, so only the difference across the move
  // is meaningful.
  const int changesBefore = sqlite3_total_changes(handle);
  {
    // Counts rows read while it is in scope; the block keeps the later checks out of the count.
    playlists::testing::RowsRead read(handle);
    ASSERT_TRUE(rig.model->movePlaying(1));  // Alt+Down
    rig.settle();
    EXPECT_LE(read.rows, 20) << "rows read for one move";
    EXPECT_LE(read.backingRows, 3) << "backings read for one move";
  }
  // Exactly two writes, one for each row that traded places, and none to the playlist or other
  // rows.
  EXPECT_EQ(sqlite3_total_changes(handle) - changesBefore, 2);
  EXPECT_EQ(rows->get(2501).value("title").toString(), "T2500");
  EXPECT_EQ(rows->get(2501).value("number").toInt(), 2502);
  // The section index starts at 0 while the number starts at 1, hence 2501 beside 2502.
  EXPECT_EQ(rows->get(2501).value("sectionIndex").toInt(), 2501);
  EXPECT_TRUE(rows->get(2501).value("playing").toBool());
  EXPECT_EQ(rows->get(2500).value("title").toString(), "T2501");
  EXPECT_EQ(rows->get(2500).value("number").toInt(), 2501);
}

// Whatever mix of the column's own writes and writes made elsewhere, in one turn or apart, the
// column ends showing what the database holds.
TEST(PlaylistColumn, TheColumnShowsTheStoredOrderAfterMovesMadeElsewhereAndItsOwn) {
  ColumnRig rig;
  const auto [p, backings] = rig.tracks(40);
  const Id o = rig.backing("Orig", 1);
  // An original is included so the comparison also covers the border between the sections.
  rig.playlists.addPlaylistItems(p, {o}, kOriginalSection);
  rig.make();
  rig.settle();
  // Asks the model at the moment of the call, so a step works with the rows as they stand after
  // the previous step.
  auto itemAt = [&](int i) { return rig.model->mainRows()[i].toMap().value("itemId").toString(); };
  auto stored = [&] {
    QStringList out;
    for (const ListedItem& r : rig.playlists.listPlaylistItems(p))
      out << QString::fromStdString(r.item["id"].get<std::string>());
    return out;
  };
  // Joins main and original rows in that order, the order in which listPlaylistItems returns them,
  // so the two lists compare directly.
  auto shown = [&] {
    QStringList out;
    for (const QVariantList& section : {rig.model->mainRows(), rig.model->originalRows()})
      for (const QVariant& r : section) out << r.toMap().value("itemId").toString();
    return out;
  };
  // The steps build on each other: each begins with the list the last one left, and a row missed
  // in one would show up in those after it.
  const struct {
    const char* name;
    std::function<void()> writes;
  } steps[] = {
      {"elsewhere", [&] { rig.playlists.movePlaylistItem(itemAt(0).toStdString(), 30); }},
      {"elsewhere, then the column's in the same turn",
       [&] {
         rig.playlists.movePlaylistItem(itemAt(39).toStdString(), 0);
         rig.model->moveRow(itemAt(5), 20);
       }},
      {"the column's, then elsewhere in the same turn",
       [&] {
         rig.model->moveRow(itemAt(1), 2);
         // Raw SQL goes past the repository, and the position need not fit the even numbering, so
         // the column has to cope with both.
         rig.db.database->runSync("UPDATE playlist_items SET label = 'Renamed', position = 500 WHERE id = ?", {itemAt(12).toStdString()});
       }},
      {"the column's alone", [&] { rig.model->moveRow(itemAt(7), 3); }},
      {"a backing renamed elsewhere",
       [&] {
         // Touches only the backing's row, so the column must notice a change that leaves
         // playlist_items as it was.
         rig.db.database->runSync(
             "UPDATE backings SET name = 'Elsewhere' WHERE id = (SELECT backing_id FROM playlist_items WHERE id = ?)",
             {itemAt(9).toStdString()});
       }},
      {"the column's section change", [&] { rig.model->setRowSection(itemAt(2), kOriginalSection); }},
      {"the column's rename and removal",
       [&] {
         rig.model->renameRow(itemAt(4), "Four");
         rig.model->removeRow(itemAt(6));
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.writes();
    // Events run once per step, after its writes, so a step with two writes puts both in the same
    // turn.
    rig.settle();
    EXPECT_EQ(shown(), stored());
    // Main rows must count 1, 2, 3 and so on without a gap after each step, whatever was moved or
    // removed.
    QStringList numbers, wanted;
    for (const QVariant& r : rig.model->mainRows()) numbers << r.toMap().value("number").toString();
    for (int i = 0; i < numbers.size(); ++i) wanted << QString::number(i + 1);
    EXPECT_EQ(numbers, wanted);
  }
  // Matching ids would not reveal a stale title, so the three names written along the way are
  // looked up at the end.
  const QStringList titles = rig.column(rig.model->mainRows(), "title");
  EXPECT_TRUE(titles.contains("Renamed"));
  EXPECT_TRUE(titles.contains("Four"));
  EXPECT_TRUE(titles.contains("Elsewhere"));
}
