// The Scores library screen on a real library over a test database, in the desktop and the phone
// layout: the add card, rows by kind in the order of each sort, search, recent files, the song being
// practised, opening a score, the add sheet, the row menu, the bulk mode with its bar, deleting and
// sharing. With TQ_SCORES_SHOTS=<folder> each state is also saved as a picture.
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <algorithm>
#include <functional>

#include "../../kit/tests/kit_fixture.h"
#include "bandplay/mixer_store.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/local_host_files.h"
#include "charts/ireal_link.h"
#include "charts/ireal_music.h"
#include "charts/chart_file.h"
#include "charts/measures.h"
#include "scores/score_import.h"
#include "scores/score_library.h"
#include "notation/score.h"
#include "recording/saved_take.h"
#include "scoretakes/score_recording.h"
#include "../../scoretakes/tests/stepped_time.h"
#include "support/gp_writer.h"
#include "test_support/fake_navigator.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"
#include "ui_app/desktop_layout.h"
#include "ui_app/notices.h"
#include "ui_app/page.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::kit {
namespace {

// A window size together with the layout the screen is told to use. The flag is handed to the
// screen and not worked out from the size, so the two have to be chosen to fit. The tag, such as
// 1280x800, names the case in failures and in picture files.
struct Layout {
  bool desktop;
  QSize size;
  QString tag() const { return QString("%1x%2").arg(size.width()).arg(size.height()); }
};
// Tests also pick by index: 0 is the desktop and 1 the phone, so the order has to stay.
const Layout kLayouts[] = {{true, {1280, 800}}, {false, {390, 760}}};

// Mounts the screen in a window with the library, alerts, toasts, desktop layout and a recording
// navigator behind it. Tests put scores in through the repository, act through taps and keys, and
// then read the visible items, the recorded navigation, the database and the files. These objects
// live for the whole test while screen() replaces the window, so whatever one layout leaves in
// them is still there for the next.
class ScoresScreenTest : public KitControlsTest {
 protected:
  // The base comes first because the engine it sets up is used below. Page types and the database
  // are in place before a test loads QML, since the screen makes its types and starts its queries
  // while loading.
  void SetUp() override {
    KitControlsTest::SetUp();
    // The screen's viewer body draws charts with the band's style picker, notation and takes.
    ui_app::registerPageTypes();
    bandplay::registerBandPlayTypes();
    db::installScreenDatabase(tdb.database.get());
    ASSERT_TRUE(storage->set(foundation::EXPORT_FOLDER_KEY, exportFolder()).ok());
    scores::ScoreLibraryDeps deps;
    deps.files = &files;
    deps.clock = &tdb.clock;
    deps.repository = tdb.repo.get();
    deps.folders = &folders;
    deps.storage = storage.get();
    // The sort lives in a plain member, so a test can read what was stored without going through
    // the library.
    deps.sort = [this] { return storedSort; };
    deps.setSort = [this](const QString& s) { storedSort = s; };
    library = std::make_unique<scores::ScoreLibrary>(std::move(deps));
    desk = std::make_unique<ui_app::DesktopLayout>(*storage);
    // These names are written into the QML text that screen() builds, so renaming one here means
    // renaming it there. The engine gets pointers and does not own the objects, which is why
    // TearDown ends the engine while they still live.
    engine_->rootContext()->setContextProperty("scoresStore", library.get());
    engine_->rootContext()->setContextProperty("alertsBus", &alerts);
    engine_->rootContext()->setContextProperty("toastsBus", &toasts);
    engine_->rootContext()->setContextProperty("deskLayout", desk.get());
    engine_->rootContext()->setContextProperty("nav", &navigator);
  }
  // Taken down from the outside in: the window with its items, then the engine, and only then the
  // database the items read from. Taking the database away first would leave live queries without
  // one.
  void TearDown() override {
    window_.reset();
    engine_.reset();
    db::installScreenDatabase(nullptr);
    KitControlsTest::TearDown();
  }
  // The screen as the navigator mounts it, with the window's overlay, alert and toast hosts above.
  QQuickItem* screen(const Layout& layout, const QByteArray& screenItem = "ScoresScreen { objectName: \"under-test\"") {
    // The window before it goes first, so a test can call this several times and have one screen
    // at a time.
    window_.reset();
    const QByteArray flag = layout.desktop ? "true" : "false";
    // The screen item's text is passed with its brace left open, because anchors, app and layout
    // are added before it is closed; a caller with another screen has to do the same. The host's
    // properties feed the practice session and the layout, so a test can change them while the
    // screen stands. The z values put alerts above sheets and toasts above both.
    QQuickItem* root = load("import Tarvello.Scores\nimport Tarvello.App\nItem {\n id: host; anchors.fill: parent\n"
                            " property string sessionId: \"\"; property string pieceId: \"\"; property string pieceTitle: \"\"\n"
                            " property alias desktopLayout: fakeLayout.isDesktop\n"
                            " QtObject { id: session; property string sessionId: host.sessionId\n"
                            "   property string pieceId: host.pieceId; property string pieceTitle: host.pieceTitle }\n"
                            " QtObject { id: fakeApp; property QtObject scores: scoresStore; property QtObject alerts: alertsBus\n"
                            "   property QtObject toasts: toastsBus; property QtObject desktopLayout: deskLayout\n"
                            "   property QtObject navigator: nav; property QtObject practiceSession: session }\n"
                            " QtObject { id: fakeLayout; property bool isDesktop: " + flag + "; property bool landscape: " + flag + " }\n"
                            " " + screenItem + "; anchors.fill: parent; app: fakeApp; layout: fakeLayout }\n"
                            " OverlayHost { anchors.fill: parent; layout: fakeLayout; z: 150 }\n"
                            " AlertHost { anchors.fill: parent; alerts: alertsBus; z: 160 }\n"
                            " ToastHost { anchors.fill: parent; toasts: toastsBus; z: 170 }\n}",
                            layout.size);
    // Lets the first bindings, queries and placings run before the caller looks.
    settle();
    return root;
  }
  // Handling one event often posts another, so a single pass would stop halfway. No time is waited
  // for here: whatever hangs on an animation needs qWait or one of the polling checks.
  void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // Does nothing unless the folder is named in the environment, so normal runs do not pay for the
  // wait.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("TQ_SCORES_SHOTS");
    if (dir.isEmpty() || !window_) return;
    QDir().mkpath(dir);
    // Gives sheets, fades and slides time to come to rest, so the picture shows the end state.
    QTest::qWait(400);
    window_->grabWindow().save(dir + "/" + name + ".png");
  }

  QString exportFolder() const { return QString::fromStdString((exports.path() / "out").string()); }
  // A score whose file lies in the store, a second later than the one before.
  QString score(const QString& title, const std::string& kind, const QString& fileName, db::Opt<db::Id> project = {},
                db::Opt<db::Id> piece = {}) {
    // The clock moves before the score is made. Each score then has its own time, which decides
    // the newest-first order, and its own path: two scores both named gone.pdf do not overwrite
    // each other.
    tdb.clock.advance(1000);
    const QString path = QString(scores::SCORES_FOLDER) + QString::number(tdb.clock.nowMs()) + "_" + scores::safeFileName(fileName);
    // The bytes are plain words whatever the kind says. That is enough for listing, copying and
    // deleting; tests that need an engraved score use guitarProScore.
    EXPECT_TRUE(files.writeAsBytes(path, "bytes of " + title.toUtf8()).ok());
    return QString::fromStdString(tdb.repo->createScore(
        {.kind = kind, .title = title, .fileName = fileName, .filePath = path, .pieceId = piece, .projectId = project}));
  }
  // A Guitar Pro score in the library, its file where the score views read it: the program's own app files.
  QString guitarProScore(const QString& title, const QString& fileName, const notation::Score& song) {
    const auto bytes = notation::testing::guitarProOf(song, 5);
    tdb.clock.advance(1000);
    // No time goes into this path, so two scores with the same file name would share one file. The
    // tests that use it give different names.
    const QString path = QString(scores::SCORES_FOLDER) + fileName;
    // A write that fails yields an empty id, and the callers assert on that before they go on.
    if (!foundation::appFiles()
             .writeAsBytes(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
             .ok())
      return {};
    return QString::fromStdString(
        tdb.repo->createScore({.kind = "guitarpro", .title = title, .fileName = fileName, .filePath = path}));
  }
  // Marks the opening in the repository without showing the score. The clock moves first, so
  // openings made one after another have different times and a definite order.
  void opened(const QString& id) {
    tdb.clock.advance(1000);
    tdb.repo->touchScoreOpened(id.toStdString());
  }
  // Read it before the score is deleted if the path is needed afterwards. The string is turned
  // into a QString within the return statement, while the value it points into is still alive.
  QString filePath(const QString& id) {
    return tdb.row("SELECT file_path FROM scores WHERE id = ?", {id.toStdString()})["file_path"].get<std::string>().c_str();
  }

  // Walks the visible items from the parent down and gathers what has a text property. An
  // invisible item ends its whole branch, so a closed sheet or a hidden page adds nothing, and an
  // absent text means it is not shown.
  static QStringList texts(QQuickItem* root) {
    QStringList out;
    if (!root->isVisible()) return out;
    if (root->property("text").isValid()) out << root->property("text").toString();
    for (QQuickItem* child : root->childItems()) out << texts(child);
    return out;
  }
  // Finds rows by the start of their object name at any depth below the item. The item is used at
  // once, so it must not be null. A row found is still searched further, which matters only if a
  // row were to hold another.
  static void collectRows(QQuickItem* at, QList<QQuickItem*>& out) {
    if (!at->isVisible()) return;
    if (at->objectName().startsWith("row:score-")) out << at;
    for (QQuickItem* child : at->childItems()) collectRows(child, out);
  }
  // The titles of the rows shown in a card, top to bottom.
  QStringList rowsIn(QQuickItem* root, const QString& card) {
    QQuickItem* list = shown(root, card);
    if (!list) return {};
    QList<QQuickItem*> rows;
    collectRows(list, rows);
    // Child order says nothing certain about where a row stands once a list has changed, so the
    // rows are put in order by where they lie in the window.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    // Rows made again for new data stand on one another until their column places them.
    for (int i = 1; i < rows.size(); ++i)
      if (rows[i]->mapToScene({0, 0}).y() == rows[i - 1]->mapToScene({0, 0}).y()) return {"<not placed yet>"};
    // Titles come from the score each row was given, not from the texts drawn in it.
    QStringList out;
    for (QQuickItem* r : rows) out << r->property("score").toMap().value("title").toString();
    return out;
  }
  // Every row shows its record's order as the database holds it (a swap writes two rows).
  bool ordersCaughtUp(QQuickItem* root) {
    // After a swap the list may already show the right titles while one row still carries its old
    // order, and the next move would then send that old number. Waiting for this between two moves
    // avoids it. With no rows it is true at once, so tests check the titles as well.
    QList<QQuickItem*> rows;
    collectRows(shown(root, "view:scores-list"), rows);
    for (QQuickItem* r : rows) {
      const QVariantMap shownScore = r->property("score").toMap();
      const db::Row stored = tdb.row("SELECT sort_order FROM scores WHERE id = ?", {shownScore.value("id").toString().toStdString()});
      if (shownScore.value("sortOrder").toLongLong() != stored.at("sort_order").get<long long>()) return false;
    }
    return true;
  }
  // A missing row gives a readable word instead of an empty text, so a failure tells a row without
  // a description from no row.
  QString metaOf(QQuickItem* root, const QString& id) {
    QQuickItem* row = shown(root, "row:score-" + id);
    return row ? row->property("meta").toString() : QString("<no row>");
  }
  // The keys go to the window, which hands them to the item with the focus, so the field has to
  // have it beforehand.
  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window_.get(), *c);
    settle();
  }
  // Once it is shown inside the window and the list's rows are placed: a phone sheet slides in from
  // below, and the rows of a list that changed are made again.
  void tap(QQuickItem* root, const QString& name) {
    // Gives the item once its centre lies in the window and the rows are placed. An item not found
    // is put at (-1, -1), outside any window, so it fails the same test. When the root is just a
    // card without the scores list, there is no first row and placing does not hold the tap up.
    auto inView = [&] {
      QQuickItem* item = shown(root, name);
      const QPointF centre = item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) : QPointF(-1, -1);
      const bool placed = rowsIn(root, "view:scores-list").value(0) != "<not placed yet>";
      return placed && QRectF(QPointF(0, 0), QSizeF(window_->size())).contains(centre) ? item : nullptr;
    };
    TQ_WAIT_VERIFY(inView(), 2000) << name.toStdString();
    // Looked up again and not kept from the wait, because the rows may have been made anew since
    // and an old pointer could be gone.
    click(inView());
    settle();
  }
  // The alert's buttons by their texts.
  QStringList alertButtons() {
    QStringList out;
    for (const QVariant& b : alerts.buttonsForQml()) out << b.toMap().value("text").toString();
    return out;
  }
  void answer(const QString& label) {
    // The label has to match the whole button, a leading bullet included. The assertion leaves
    // this helper before an index of -1 reaches press, but it ends just the helper: the test goes
    // on with the failure noted.
    const int index = static_cast<int>(alertButtons().indexOf(label));
    ASSERT_GE(index, 0) << label.toStdString() << " among " << alertButtons().join(", ").toStdString() << " of " << alerts.title().toStdString();
    alerts.press(index);
    settle();
  }

  // Each member follows the ones it is built from, and the library comes after the files, storage
  // and folders it points to, so it is destroyed before them.
  db::testing::TestDatabase tdb{"scores-screen"};
  test_support::TempDir root{"tq-scores-screen"}, exports{"tq-scores-screen-exports"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  std::unique_ptr<webview::KeyValueStore> storage = std::move(webview::KeyValueStore::open(exports.path() / "kv.json").value());
  foundation::LocalHostFiles host{{exports.path()}};
  foundation::AppFolders folders{&host, *storage, files};
  QString storedSort = "manual";
  std::unique_ptr<scores::ScoreLibrary> library;
  ui_app::Alerts alerts;
  ui_app::Toasts toasts;
  std::unique_ptr<ui_app::DesktopLayout> desk;
  test_support::FakeNavigator navigator;
};

// Without scores there is neither a list nor a practising card, in both layouts; the list's
// absence is checked by name because an empty card would show no text to look for.
TEST_F(ScoresScreenTest, AnEmptyLibraryShowsTheAddCardAlone) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    const QStringList shownTexts = texts(root);
    for (const char* text : {"Scores", "Add score",
                             "Supported: PDF, images, Guitar Pro, MusicXML and iReal Pro (.html). From Sibelius/Dorico/Finale, export to MusicXML or PDF."})
      EXPECT_TRUE(shownTexts.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(shown(root, "add:add-score"));
    EXPECT_FALSE(shown(root, "view:scores-list"));
    EXPECT_FALSE(shown(root, "view:scores-practicing"));
    shot("empty-" + l.tag());
  }
}

// The description of a row is made from its kind, with the project after a dot if there is one: a
// Guitar Pro score in the project "Band" reads "Guitar Pro · Band".
TEST_F(ScoresScreenTest, ListsLibraryScoresNewestFirstWithTheirKindAndProject) {
  const db::Id band = tdb.repo->createProject({.title = QString("Band")});
  const db::Id piece = tdb.repo->createPiece({.title = QString("Autumn")});
  struct Case {
    const char* title;
    std::string kind;
    const char* fileName;
    bool inProject;
    const char* meta;
  };
  const Case cases[] = {{"Etude", "pdf", "etude.pdf", false, "PDF"},
                        {"Scan", "image", "scan.jpg", false, "Image"},
                        {"Riff", "guitarpro", "riff.gp5", true, "Guitar Pro · Band"},
                        {"Quartet", "musicxml", "quartet.mxl", false, "Notation"},
                        {"Blues", "ireal", "blues.ireal.json", false, "Chord chart"}};
  // Titles are put in front as the scores are made, so the list ends as Blues, Quartet, Riff,
  // Scan, Etude, which is the order the screen has to show.
  QStringList ids, newestFirst;
  for (const Case& c : cases) {
    ids << score(c.title, c.kind, c.fileName, c.inProject ? db::Opt<db::Id>(band) : db::Opt<db::Id>());
    newestFirst.prepend(c.title);
  }
  score("Song sheet", "pdf", "song.pdf", {}, piece);  // a song's score stays out of the library
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), newestFirst, 2000);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(metaOf(root, ids[static_cast<int>(i)]), cases[i].meta) << cases[i].title;
    EXPECT_TRUE(texts(root).contains("All scores"));
    EXPECT_TRUE(texts(root).contains("Recent files"));
    EXPECT_TRUE(texts(root).contains("Sort · Manual"));
    shot("library-" + l.tag());
  }
  // A new import shows at once, first.
  QQuickItem* root = screen(kLayouts[1]);
  // Made while the screen is already standing and without loading it again, so the row can appear
  // only if the screen follows the database.
  score("Newest", "pdf", "newest.pdf");
  TQ_WAIT_EQ(rowsIn(root, "view:scores-list").value(0), QString("Newest"), 2000);
}

// The scores are made in the order bravo, Alpha, charlie, and bravo and charlie are then opened.
// This tells the sorts apart: by name Alpha leads, by last opening charlie comes before bravo, and
// Alpha, not opened at all, goes last.
TEST_F(ScoresScreenTest, TheSortChoiceOrdersTheListAndIsStored) {
  const QString b = score("bravo", "pdf", "b.pdf");
  const QString a = score("Alpha", "ireal", "a.ireal.json");
  const QString c = score("charlie", "image", "c.png");
  opened(b);
  opened(c);
  struct Case {
    const char* label;
    const char* value;
    QStringList order;
  };
  // The order of these cases matters. The sort in force has a bullet before its button, so a case
  // that chose it again would look for "Manual" and find "• Manual". Starting from Manual, each
  // case here picks another sort than the one before. Manual and Newest agree because no row has
  // been moved.
  const Case cases[] = {{"Name", "name", {"Alpha", "bravo", "charlie"}},
                        {"Newest", "newest", {"charlie", "Alpha", "bravo"}},
                        {"Format", "format", {"Alpha", "charlie", "bravo"}},  // Chord chart, Image, PDF
                        {"Last opened", "recent", {"charlie", "bravo", "Alpha"}},
                        {"Manual", "manual", {"charlie", "Alpha", "bravo"}}};
  QQuickItem* root = screen(kLayouts[0]);
  ASSERT_TRUE(root);
  QString current = "Manual";
  for (const Case& s : cases) {
    SCOPED_TRACE(s.label);
    tap(root, "chip:scores-sort");
    ASSERT_TRUE(alerts.showing());
    EXPECT_EQ(alerts.title(), "Sort");
    QStringList expected;
    for (const char* label : {"Manual", "Name", "Newest", "Format", "Last opened"})
      expected << (label == current ? "• " : "") + QString(label);
    expected << "Cancel";
    EXPECT_EQ(alertButtons(), expected);
    if (QString(s.label) == "Name") shot("sort-choice-1280x800");
    answer(s.label);
    // The word stored is the short value, not the label on the button, so the labels can change
    // without touching saved settings.
    EXPECT_EQ(storedSort, s.value);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), s.order, 2000);
    EXPECT_TRUE(texts(root).contains("Sort · " + QString(s.label)));
    current = s.label;
  }
}

// Four scores, three of them with "Blue" in the title and one of those filed under a project.
// While searching, a row's description tells where the score lies, the project's name or
// "Library", in place of its kind.
TEST_F(ScoresScreenTest, SearchFindsTitlesAndNamesWhereTheyAre) {
  const db::Id band = tdb.repo->createProject({.title = QString("Band")});
  score("Blue Bossa", "ireal", "bossa.ireal.json");
  const QString inBand = score("Blue in Green", "pdf", "green.pdf", band);
  const QString free = score("Blue Monk", "pdf", "monk.pdf");
  score("Autumn Leaves", "pdf", "leaves.pdf");
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), 4, 2000);
    tap(root, "tap:scores-search");
    ASSERT_TRUE(shown(root, "input:search-scores"));
    EXPECT_FALSE(shown(root, "chip:scores-sort"));
    // The field takes the keys at once.
    type("  BLUE m");
    // Blanks at the front and capitals do not count: "  BLUE m" finds "Blue Monk" alone. Two
    // backspaces take away the "m" and the blank before it, and the remaining "BLUE" finds all
    // three.
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), QStringList{"Blue Monk"}, 2000);
    EXPECT_EQ(metaOf(root, free), "Library");
    QTest::keyClick(window_.get(), Qt::Key_Backspace);
    QTest::keyClick(window_.get(), Qt::Key_Backspace);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), 3, 2000);
    EXPECT_EQ(metaOf(root, inBand), "Band");
    shot("search-" + l.tag());
    // Added to what still stands in the field, so the search becomes "BLUEzz" and finds nothing.
    type("zz");
    TQ_WAIT_VERIFY(texts(root).contains("No matches"), 2000);
    shot("search-none-" + l.tag());
    // Closing the search clears it.
    tap(root, "tap:scores-search");
    EXPECT_FALSE(shown(root, "input:search-scores"));
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), 4, 2000);
    // Opened once more to see that the field itself is empty, and not just that the list came
    // back.
    tap(root, "tap:scores-search");
    EXPECT_EQ(shown(root, "input:search-scores")->property("value").toString(), "");
    EXPECT_FALSE(texts(root).contains("No matches"));
    tap(root, "tap:scores-search");
  }
}

TEST_F(ScoresScreenTest, RecentFilesShowTheFiveLastOpened) {
  QStringList ids;
  for (const char* title : {"One", "Two", "Three", "Four", "Five", "Six", "Seven"}) ids << score(title, "pdf", QString(title) + ".pdf");
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    // Both layouts are looked at before any score is opened, because the openings below stay in
    // the database for the rest of the test.
    tap(root, "seg:recent-files");
    TQ_WAIT_VERIFY(texts(root).contains("No recent files"), 2000);
    EXPECT_TRUE(texts(root).contains("Scores you open show up here for quick access."));
    shot("recent-empty-" + l.tag());
    tap(root, "seg:all-scores");
  }
  // Opens One to Six in turn and leaves Seven alone. The latest five, from the last backwards, are
  // Six, Five, Four, Three and Two: One falls out by the limit and Seven because it was not
  // opened.
  for (int i = 0; i < 6; ++i) opened(ids[i]);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    // Leaving for the recent files ends the bulk mode.
    tap(root, "chip:scores-select");
    ASSERT_TRUE(shown(root, "view:scores-bulk"));
    tap(root, "seg:recent-files");
    EXPECT_FALSE(shown(root, "view:scores-bulk"));
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), (QStringList{"Six", "Five", "Four", "Three", "Two"}), 2000);
    shot("recent-" + l.tag());
  }
}

// Desktop: the score opens in the detail pane in place of the library, until closed. Phone: the
// navigator opens the "Score" route.
TEST_F(ScoresScreenTest, TappingARowOpensTheScore) {
  const QString id = score("Etude", "pdf", "etude.pdf");
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    // The navigator and the desktop layout outlast the window, so what the last layout left in
    // them is cleared before this one is judged.
    navigator.routes.clear();
    desk->clearDetail();
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_VERIFY(shown(root, "row:score-" + id), 2000);
    tap(root, "row:score-" + id);
    // The two layouts use different means, and each branch also checks that the other means stayed
    // unused: no route on the desktop and no detail on the phone.
    if (l.desktop) {
      EXPECT_TRUE(navigator.routes.isEmpty());
      EXPECT_EQ(desk->section(), "Scores");
      EXPECT_EQ(desk->detailInfo().value("route").toString(), "Score");
      EXPECT_EQ(desk->detailInfo().value("params").toMap().value("scoreId").toString(), id);
      TQ_WAIT_VERIFY(!shown(root, "view:score-library"), 2000);
      EXPECT_TRUE(shown(root, "view:score-viewer"));
      shot("open-" + l.tag());
      // Its close clears the detail and brings the library back.
      tap(root, "tap:score-close");
      TQ_WAIT_VERIFY(shown(root, "view:score-library"), 2000);
      EXPECT_TRUE(desk->detailInfo().isEmpty());
      EXPECT_FALSE(shown(root, "view:score-viewer"));
    } else {
      EXPECT_EQ(navigator.routes, QStringList{"Score"});
      EXPECT_EQ(navigator.lastParams, (QVariantMap{{"scoreId", id}}));
      EXPECT_TRUE(desk->detailInfo().isEmpty());
    }
  }
}

// Desktop: a score opened from another screen (a song's "Add score") is shown by the Scores section
// in the route's place, so the screen that opened it stays beneath, and its close goes back there.
TEST_F(ScoresScreenTest, AScoreOpenedFromAnotherScreenClosesBackToIt) {
  const QString id = score("Etude", "pdf", "etude.pdf");
  const Layout& desktop = kLayouts[0];
  ASSERT_TRUE(desktop.desktop);
  // First half: the viewer is mounted by itself, as a route would mount it. On the desktop it
  // passes the score on to the detail pane and replaces its own route with "Scores". The brace is
  // left open for screen() to close.
  ASSERT_TRUE(screen(desktop, "ScoreViewerScreen { params: ({ scoreId: \"" + id.toUtf8() + "\" })"));
  TQ_WAIT_EQ(navigator.replaced, QStringList{"Scores"}, 2000);
  EXPECT_TRUE(navigator.routes.isEmpty()) << "the stack does not grow";
  EXPECT_EQ(desk->detailInfo().value("params").toMap().value("scoreId").toString(), id);

  // The navigator just records what it is asked and mounts nothing, so the test puts up the Scores
  // screen itself, with the parameter that makes its close go back. The detail set in the first
  // half is still there, and the viewer shows from it.
  QQuickItem* root = screen(desktop, "ScoresScreen { params: ({ closeGoesBack: true })");
  ASSERT_TRUE(root);
  TQ_WAIT_VERIFY(shown(root, "view:score-viewer"), 2000);
  tap(root, "tap:score-close");
  EXPECT_EQ(navigator.backs, 1);
  EXPECT_TRUE(desk->detailInfo().isEmpty());

  // Opened in the section itself, the close stays in the section.
  desk->openDetail("Score", {{"scoreId", id}});
  // This time the screen is mounted without the parameter, and closing leaves the count of backs
  // at the 1 it had before.
  root = screen(desktop);
  TQ_WAIT_VERIFY(shown(root, "view:score-viewer"), 2000);
  tap(root, "tap:score-close");
  EXPECT_EQ(navigator.backs, 1);
}

// Every layout switch with a score open in the desktop pane tears the pane's engraved systems down and
// lays them out anew: no delegate may be lost while it is being made, and nothing may crash.
TEST_F(ScoresScreenTest, ResizingWithAScoreOpenInThePaneLosesNoSystem) {
  const QString id = guitarProScore("Resize song", "song.gp5", notation::testing::exampleSong(2, 24));
  ASSERT_FALSE(id.isEmpty());
  // A message handler is a plain function pointer, so its lambda can capture nothing and can reach
  // only static data. Being static, the list also has to be emptied, or a repeated run would see
  // the last one's lines.
  static QStringList lost;
  lost.clear();
  // From here until the old handler is put back, the two kinds of message looked for are kept and
  // all others are dropped, so Qt prints nothing meanwhile.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("Cannot create delegate") || text.contains("destroyed during incubation")) lost << text;
  });
  QQuickItem* root = screen(kLayouts[0]);
  ASSERT_TRUE(root);
  desk->openDetail("Score", QVariantMap{{"scoreId", id}});
  // The pane counts as laid out when its list of systems is visible and not empty. Being visible
  // alone would also be true while the systems are still to come.
  auto systemsShown = [&] {
    QQuickItem* systems = shown(root, "view:score-systems");
    return systems && systems->property("count").toInt() > 0;
  };
  TQ_WAIT_VERIFY(systemsShown(), 5000);
  for (int round = 0; round < 4; ++round) {
    // The wait after each size is short on purpose of the check: it lets the new layout start but
    // does not make sure it has ended, so the next size can arrive while systems are being made.
    // The sizes change both width and height and return to the full window in between.
    for (const QSize size : {QSize(900, 800), QSize(1280, 800), QSize(760, 390), QSize(1280, 800)}) {
      window_->resize(size);
      QTest::qWait(30);
    }
    // To the phone's width: the pane closes and the score goes to its own route; then back.
    window_->resize(390, 760);
    // Sets the layout through the host's alias while the same screen stands, so it has to switch
    // over instead of being loaded anew.
    root->setProperty("desktopLayout", false);
    QTest::qWait(30);
    EXPECT_EQ(navigator.lastParams.value("scoreId").toString(), id);
    window_->resize(1280, 800);
    root->setProperty("desktopLayout", true);
    // The switch to the phone closed the pane, so the score has to be opened again before the
    // systems can be waited for.
    desk->openDetail("Score", QVariantMap{{"scoreId", id}});
    TQ_WAIT_VERIFY(systemsShown(), 5000) << round;
  }
  // The old handler is back before the result is judged, so the failure text and later tests are
  // treated as usual.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(lost.isEmpty()) << lost.join("\n").toStdString();
}

// A chart in the desktop pane: its keys work there (before and after a click on it), its add button
// shows, and however long the chart, the painted paper and grid cover only a window around the rows
// in view.
TEST_F(ScoresScreenTest, AChartInThePaneTakesTheKeysAndPaintsOnlyWhatIsInView) {
  QString music = "[*AT44";
  // Two chords take turns for 2000 bars, and the "G7" added at the end makes 2001, the number the
  // store has to report below.
  for (int b = 0; b < 2000; ++b) music += b % 2 ? "C7 |" : "F^7 |";
  charts::ChartFile chart;
  chart.title = "Long chart";
  chart.cells = charts::tokenizeIrealMusic(music + "G7 Z ");
  const QString path = QString(scores::SCORES_FOLDER) + "long.ireal.json";
  // Written to the program's own app files and not to the fixture's, because that is where the
  // chart view reads.
  ASSERT_TRUE(foundation::appFiles().writeAsString(path, QString::fromStdString(charts::chartFileText(chart))).ok());
  tdb.clock.advance(1000);
  const QString id = QString::fromStdString(
      tdb.repo->createScore({.kind = "ireal", .title = "Long chart", .fileName = "long.html", .filePath = path}));
  QQuickItem* root = screen(kLayouts[0]);
  ASSERT_TRUE(root);
  desk->openDetail("Score", QVariantMap{{"scoreId", id}});
  QQuickItem* grid = nullptr;
  TQ_WAIT_VERIFY((grid = shown(root, "view:chart-grid")) && grid->height() > 0, 5000);
  QObject* store = shown(root, "view:ireal-chart")->property("store").value<QObject*>();
  ASSERT_TRUE(store);
  // Checked before anything is measured: with a chart cut short, the limits on the painted height
  // below would hold for the wrong reason.
  ASSERT_EQ(store->property("barCount").toInt(), 2001);
  QQuickItem* scroll = shown(root, "view:chart-scroll");
  QQuickItem* paper = shown(root, "view:chart-paper");
  ASSERT_TRUE(scroll && paper);
  // Makes sure that the chart is far longer than the view. The painted height is then limited to
  // twice the view's, so a grid painted whole, more than 20 views high, could not pass. The 200
  // keeps the limit sensible for a very low view.
  EXPECT_GT(store->property("gridHeight").toDouble(), 20 * scroll->height());
  EXPECT_LE(grid->height(), 2 * std::max(200.0, scroll->height()));
  EXPECT_LE(paper->height(), 2 * std::max(200.0, scroll->height()));
  // Scrolled far down, the window follows.
  scroll->setProperty("contentY", store->property("gridHeight").toDouble() / 2);
  settle();
  // Jumps to the middle and asks that the painted window cover the view: it starts at or above the
  // top edge and reaches the bottom edge, give or take 16 pixels. A window that stayed at the top
  // would leave the view blank.
  EXPECT_LE(grid->y(), scroll->property("contentY").toDouble());
  EXPECT_GE(grid->y() + grid->height(), scroll->property("contentY").toDouble() + scroll->height() - 16);
  shot("chart-long-" + kLayouts[0].tag());
  scroll->setProperty("contentY", 0);
  settle();

  EXPECT_TRUE(shown(root, "tap:chart-add"));
  QQuickItem* area = shown(root, "area:chart-grid");
  // Clicks near the top of the chart, which was scrolled back for this. The click sets the start
  // bar and must leave the keys with the chart.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, area->mapToScene(QPointF(area->width() / 2, 40)).toPoint());
  settle();
  // Which bar lies under the click depends on the layout, so the bar is read and the right arrow
  // is judged against it: one bar further, whatever the first one was.
  const int clicked = store->property("startBar").toInt();
  QTest::keyClick(window_.get(), Qt::Key_Right);
  EXPECT_EQ(store->property("startBar").toInt(), clicked + 1);
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(desk->detailInfo().isEmpty());
}

// The new-chart dialog's grouping of an odd meter reaches the chart, and each open choice shows its
// chosen chip.
TEST_F(ScoresScreenTest, TheNewChartDialogKeepsTheGroupingChosenAndShowsTheChosenChips) {
  QQuickItem* root = screen(kLayouts[0]);
  ASSERT_TRUE(root);
  tap(root, "add:add-score");
  tap(root, "tap:new-chord-chart");
  TQ_WAIT_VERIFY(shown(root, "tap:new-chart-create"), 2000);
  tap(root, "tap:new-chart-meter");
  QTest::qWait(400);  // the sheet grows with the choice opened
  // Finds a chip by the beginning of its label, looking through the visible items from the window
  // down and stopping at the first. Asking for a selected property leaves out other items with the
  // same label. It gives null when nothing fits, and the search is made anew each time, because
  // chips come and go as a choice opens and closes.
  auto chip = [&](const QString& label) {
    QQuickItem* c = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      if (c || !at->isVisible()) return;
      if (at->property("label").toString().startsWith(label) && at->property("selected").isValid()) c = at;
      for (QQuickItem* child : at->childItems()) walk(child);
    };
    walk(window_->contentItem());
    return c;
  };
  ASSERT_TRUE(chip("4/4"));
  EXPECT_TRUE(chip("4/4")->property("selected").toBool());
  click(chip("7/8"));
  settle();
  // The grouping choice is checked after 7/8 is picked, since it is this meter that can be counted
  // in more than one way.
  ASSERT_TRUE(shown(root, "tap:new-chart-grouping"));
  tap(root, "tap:new-chart-grouping");
  QTest::qWait(400);
  // The meter's first grouping stands until another is chosen.
  ASSERT_TRUE(chip("2 + 2 + 3") && chip("3 + 2 + 2"));
  EXPECT_TRUE(chip("2 + 2 + 3")->property("selected").toBool());
  EXPECT_FALSE(chip("3 + 2 + 2")->property("selected").toBool());
  click(chip("3 + 2 + 2"));
  settle();
  // The choice is opened once more to see that the new grouping is the one marked, and that the
  // mark has left the first.
  tap(root, "tap:new-chart-grouping");
  QTest::qWait(400);
  EXPECT_TRUE(chip("3 + 2 + 2")->property("selected").toBool());
  EXPECT_FALSE(chip("2 + 2 + 3")->property("selected").toBool());
  shot("new-chart-grouping-" + kLayouts[0].tag());
  tdb.clock.advance(1000);
  tap(root, "tap:new-chart-create");
  // The dialog does not hand its result to the test, so the record is found as the latest one
  // added and the chart is read back from its file.
  const db::Row made = tdb.row("SELECT file_path FROM scores ORDER BY added_at DESC LIMIT 1");
  auto text = files.readAsString(QString::fromStdString(made.at("file_path").get<std::string>()));
  ASSERT_TRUE(text.ok());
  auto written = charts::readChartFileText(text->toStdString());
  ASSERT_TRUE(written.ok());
  const auto measures = charts::cellsToMeasures(written->cells);
  ASSERT_FALSE(measures.empty());
  EXPECT_EQ(measures.front().timeSig, "7/8");
  // The grouping has gone the whole way: from the chip to the written cells, and from there
  // through the reader into the first measure as 3, 2, 2.
  EXPECT_EQ(measures.front().grouping, (charts::Grouping{3, 2, 2}));
  desk->clearDetail();
}

TEST_F(ScoresScreenTest, TheSongBeingPractisedShowsItsScoresAndOpensItsOnlyOneOnce) {
  const db::Id autumn = tdb.repo->createPiece({.title = QString("Autumn")});
  const db::Id blues = tdb.repo->createPiece({.title = QString("Blues")});
  score("Library etude", "pdf", "etude.pdf");
  const QString lead = score("Autumn lead", "pdf", "lead.pdf", {}, autumn);
  const QString chart = score("Autumn chart", "ireal", "chart.ireal.json", {}, autumn);
  const QString only = score("Blues head", "musicxml", "head.musicxml", {}, blues);
  // The chart is the newer of the two Autumn scores, yet the lead is expected first, as the one
  // that was opened.
  opened(lead);
  struct Case {
    const char* session;
    std::string piece;
    const char* title;
    QStringList rows;
    QStringList opened;
  };
  // A song with two scores leaves the choice to the user, so nothing opens by itself. A song with
  // a single score has it opened. Of the last field, the test uses just whether it is empty.
  const Case cases[] = {{"s1", autumn, "Autumn", {"Autumn lead", "Autumn chart"}, {}},
                        {"s2", blues, "Blues", {"Blues head"}, {"Score"}}};
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE((l.tag() + " " + c.title).toStdString());
      navigator.routes.clear();
      desk->clearDetail();
      QQuickItem* root = screen(l);
      ASSERT_TRUE(root);
      // The tag makes the session a new one for each layout, such as "s21280x800" for the second.
      // The single score opens once per session, so the same id on the phone could find its chance
      // already spent on the desktop.
      root->setProperty("sessionId", QString(c.session) + l.tag());
      root->setProperty("pieceTitle", c.title);
      // Set last, so that the session and the title are already in place when the song's scores
      // are looked up.
      root->setProperty("pieceId", QString::fromStdString(c.piece));
      auto openedId = [&] {
        return l.desktop ? desk->detailInfo().value("params").toMap().value("scoreId").toString()
                         : navigator.lastParams.value("scoreId").toString();
      };
      // The song is taken away and given back, which reads its scores a second time within the
      // same session. The empty routes and detail checked further down then show that the score
      // was not opened again.
      if (!c.opened.isEmpty()) {
        TQ_WAIT_EQ(openedId(), only, 2000);
        // Once per session: closed, and the song's scores read again, it stays closed.
        desk->clearDetail();
        navigator.routes.clear();
        root->setProperty("pieceId", QString());
        settle();
        root->setProperty("pieceId", QString::fromStdString(c.piece));
      }
      TQ_WAIT_EQ(rowsIn(root, "view:scores-practicing"), c.rows, 2000);
      EXPECT_TRUE(texts(root).contains("Practicing · " + QString(c.title)));
      // The practised song's scores stay in their own card: the library list beside it shows just
      // the score without a song.
      EXPECT_EQ(rowsIn(root, "view:scores-list"), QStringList{"Library etude"});
      EXPECT_TRUE(navigator.routes.isEmpty());
      EXPECT_TRUE(desk->detailInfo().isEmpty());
      if (c.rows.size() == 2) {
        EXPECT_EQ(metaOf(root, lead), "PDF");
        EXPECT_EQ(metaOf(root, chart), "Chord chart");
        shot("practicing-" + l.tag());
      }
    }
  }
}

TEST_F(ScoresScreenTest, TheAddSheetOffersAFileANewChartAndCancel) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    tap(root, "add:add-score");
    ASSERT_TRUE(shown(root, "tap:add-score-file"));
    // Reads all the visible text, the screen under the sheet included; the buttons themselves are
    // looked up by name.
    const QStringList sheet = texts(root);
    for (const char* text : {"Choose a file…", "New chord chart", "Cancel"}) EXPECT_TRUE(sheet.contains(QString::fromUtf8(text))) << text;
    // No photo library or camera on this system.
    EXPECT_FALSE(shown(root, "tap:add-score-photos"));
    EXPECT_FALSE(shown(root, "tap:add-score-camera"));
    shot("add-sheet-" + l.tag());
    tap(root, "tap:add-score-cancel");
    TQ_WAIT_VERIFY(!shown(root, "tap:add-score-file"), 2000);

    // "Choose a file…" closes the sheet. (The file picker it opens next shows nothing offscreen: no
    // dialog of the platform's or of Qt's own is there to show.)
    tap(root, "add:add-score");
    tap(root, "tap:add-score-file");
    TQ_WAIT_VERIFY(!shown(root, "tap:add-score-file"), 2000);
    // Gives the picker's opening its time before the next tap, so that it does not run into the
    // sheet being opened again.
    QTest::qWait(300);

    tap(root, "add:add-score");
    tap(root, "tap:new-chord-chart");
    TQ_WAIT_VERIFY(!shown(root, "tap:add-score-file"), 2000);
    TQ_WAIT_VERIFY(shown(root, "tap:new-chart-create"), 2000);
    EXPECT_TRUE(texts(root).contains("Create & edit"));
    shot("new-chart-" + l.tag());
    // "Create & edit" writes the chart and opens it in its editor.
    tdb.clock.advance(1000);
    tap(root, "tap:new-chart-create");
    // The phone's round finds the desktop's chart in the table already. The clock was moved before
    // the button was pressed, so the latest record is the one just made.
    const db::Row made = tdb.row("SELECT id, kind, title FROM scores ORDER BY added_at DESC LIMIT 1");
    EXPECT_EQ(made.at("kind"), "ireal");
    EXPECT_EQ(made.at("title"), "New chart");
    const QString id = QString::fromStdString(made.at("id").get<std::string>());
    // Creating leaves a request to open this score in its editor. Asking for it here proves that
    // it is there and also uses it up.
    EXPECT_TRUE(library->consumeEditRequest(id));
    if (l.desktop) EXPECT_EQ(desk->detailInfo().value("params").toMap().value("scoreId").toString(), id);
    else EXPECT_EQ(navigator.lastParams.value("scoreId").toString(), id);
    desk->clearDetail();
  }
}

// A playlist of thousands of songs: the picker's list makes rows only for the songs in view, its
// search narrows them, and a tap imports that one song.
TEST_F(ScoresScreenTest, ThePlaylistPickerMakesOnlyTheRowsInView) {
  std::vector<charts::ChartFile> charts(3000);
  // One song among 3000 has a title of its own and lies far down the list, so it can be tapped
  // only after the search has brought it up.
  for (size_t i = 0; i < charts.size(); ++i) {
    charts[i].title = i == 1234 ? QString("Blue Bossa") : QString("Song %1").arg(i);
    charts[i].composer = "Someone";
    charts[i].cells = charts::tokenizeIrealMusic("[*AT44C^7 |F7 Z ");
  }
  const QString page = QString::fromStdString((exports.path() / "book.html").string());
  {
    // The inner scope closes the file, so the whole page is on disk before the screen reads it.
    QFile out(page);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(charts::irealHtml(charts, "Book").toUtf8());
  }
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    // Calls the screen's own import with a path, which takes the place of a file dialog. The
    // object name comes from the default screen text in screen().
    QMetaObject::invokeMethod(search(root, "under-test"), "importPicked", Q_ARG(QVariant, page));
    settle();
    QQuickItem* list = nullptr;
    TQ_WAIT_VERIFY((list = shown(root, "view:playlist-songs")), 2000);
    // Counts the rows that really exist, as children of the list's content with a title. The
    // list's own count is the number of songs and says nothing about how many rows were made: 3000
    // songs against fewer than 60 rows.
    auto rows = [&] {
      int n = 0;
      for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (child->property("title").isValid()) ++n;
      return n;
    };
    EXPECT_EQ(list->property("count").toInt(), 3000);
    EXPECT_GT(rows(), 0);
    EXPECT_LT(rows(), 60);
    EXPECT_TRUE(texts(root).contains("This file is a playlist — tap the song to import.  (3000)"));
    shot("playlist-picker-" + l.tag());
    // The search is set on the model directly, so this checks the narrowing and not the field. One
    // song is left, and its row comes into view for the tap.
    QObject* songs = list->property("model").value<QObject*>();
    ASSERT_TRUE(songs);
    songs->setProperty("search", "bossa");
    settle();
    EXPECT_EQ(list->property("count").toInt(), 1);
    tdb.clock.advance(1000);
    tap(root, "row:song-blue-bossa");
    const db::Row made = tdb.row("SELECT kind, title FROM scores ORDER BY added_at DESC LIMIT 1");
    EXPECT_EQ(made.at("title"), "Blue Bossa");
    TQ_WAIT_VERIFY(!shown(root, "view:playlist-songs"), 2000);
    desk->clearDetail();
  }
}

// Follows the count through each way of choosing: two rows tapped give 2, tapping one of them
// again gives 1, select all gives 3 and deselect all gives 0.
TEST_F(ScoresScreenTest, TheBulkModeCountsTheSelectedRows) {
  QStringList ids;
  for (const char* title : {"One", "Two", "Three"}) ids << score(title, "pdf", QString(title) + ".pdf");
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    navigator.routes.clear();
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), 3, 2000);
    EXPECT_FALSE(shown(root, "view:scores-bulk"));
    tap(root, "chip:scores-select");
    ASSERT_TRUE(shown(root, "view:scores-bulk"));
    EXPECT_EQ(shown(root, "view:bulk-count")->property("text").toString(), "0 selected");
    EXPECT_FALSE(shown(root, "tap:score-more-" + ids[0])) << "no row menu while selecting";
    tap(root, "row:score-" + ids[0]);
    tap(root, "row:score-" + ids[2]);
    EXPECT_TRUE(navigator.routes.isEmpty()) << "a tap selects instead of opening";
    EXPECT_EQ(shown(root, "view:bulk-count")->property("text").toString(), "2 selected");
    shot("select-" + l.tag());
    tap(root, "row:score-" + ids[0]);
    EXPECT_EQ(shown(root, "view:bulk-count")->property("text").toString(), "1 selected");
    tap(root, "chip:select-all");
    EXPECT_EQ(shown(root, "view:bulk-count")->property("text").toString(), "3 selected");
    EXPECT_TRUE(texts(root).contains("Deselect all"));
    tap(root, "chip:deselect-all");
    EXPECT_EQ(shown(root, "view:bulk-count")->property("text").toString(), "0 selected");
    // With nothing selected the buttons have to stay in sight but be disabled, so both are asked
    // for; a button that is missing would fail here too.
    for (const char* action : {"btn:share", "btn:project", "btn:delete"})
      EXPECT_TRUE(shown(root, action) && shown(root, action)->property("disabled").toBool()) << action << " with nothing selected";
    tap(root, "chip:done");
    EXPECT_FALSE(shown(root, "view:scores-bulk"));
    // Typing a search leaves the bulk mode.
    tap(root, "chip:scores-select");
    tap(root, "tap:scores-search");
    // A letter is needed: opening the search field is not what is waited on here, but the end of
    // the bulk mode once something is typed.
    type("o");
    TQ_WAIT_VERIFY(!shown(root, "view:scores-bulk"), 2000);
    tap(root, "tap:scores-search");
  }
}

TEST_F(ScoresScreenTest, DeletingAsksFirstThenRemovesTheFileAndTheRow) {
  struct Case {
    const char* how;
    int count;
    const char* title;
  };
  // The wording depends on the way and on the number: the menu speaks of the score, while the bulk
  // bar counts and has to say "1 score" but "2 scores".
  const Case cases[] = {{"menu", 1, "Delete score?"}, {"bulk", 1, "Delete 1 score?"}, {"bulk", 2, "Delete 2 scores?"}};
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE((l.tag() + " " + c.how + " " + QString::number(c.count)).toStdString());
      // Made before the others and therefore the oldest, so "Gone 0" stands at the top in the menu
      // case, which decides the moves its menu offers.
      const QString keep = score("Keep", "pdf", "keep.pdf");
      QStringList doomed;
      for (int i = 0; i < c.count; ++i) doomed << score("Gone " + QString::number(i), "pdf", "gone.pdf");
      QQuickItem* root = screen(l);
      ASSERT_TRUE(root);
      TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), c.count + 1, 2000);
      // Brings up the question by the way under test. It runs twice in each case, first to be
      // canceled and then to be confirmed, so it must leave and find the screen in the same state.
      auto ask = [&] {
        if (QString(c.how) == "menu") {
          tap(root, "tap:score-more-" + doomed[0]);
          ASSERT_TRUE(alerts.showing());
          EXPECT_EQ(alerts.title(), "Gone 0");
          // The newest row stands first: it moves down only.
          EXPECT_EQ(alertButtons(), (QStringList{"Rename score", "Add to project…", "Move down", "Delete", "Cancel"}));
          answer("Delete");
        } else {
          tap(root, "chip:scores-select");
          for (const QString& id : doomed) tap(root, "row:score-" + id);
          tap(root, "btn:delete");
        }
      };
      ask();
      QQuickItem* card = shown(root, "view:confirm-card");
      ASSERT_TRUE(card);
      EXPECT_TRUE(texts(card).contains(c.title)) << texts(card).join(" | ").toStdString();
      EXPECT_TRUE(texts(card).contains("This permanently removes the file from this device. This cannot be undone."));
      if (c.count == 2) shot("delete-confirm-" + l.tag());
      tap(card, "tap:cancel");
      EXPECT_FALSE(shown(root, "view:confirm-card"));
      EXPECT_EQ(rowsIn(root, "view:scores-list").size(), c.count + 1);
      // Canceling leaves the bulk mode and its selection as they were. Without ending it here, the
      // second run would not find the button that starts it, and its taps would take the selection
      // back.
      if (QString(c.how) == "bulk") tap(root, "chip:done");

      ask();
      // Taken before the confirming tap, to have the path to look for when the file is gone.
      const QString gonePath = filePath(doomed[0]);
      tap(shown(root, "view:confirm-card"), "tap:delete");
      TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), QStringList{"Keep"}, 2000);
      EXPECT_FALSE(shown(root, "view:scores-bulk"));
      EXPECT_FALSE(files.getInfo(gonePath).exists);
      EXPECT_TRUE(files.getInfo(filePath(keep)).exists);
      // The record stays in the table with its time of deletion; it is the list that leaves it
      // out.
      for (const QString& id : doomed)
        EXPECT_FALSE(tdb.row("SELECT deleted_at FROM scores WHERE id = ?", {id.toStdString()})["deleted_at"].is_null());
      // Clears the table for good, marked rows included, so the next case starts from nothing and
      // its count of rows is right.
      tdb.database->runSync("DELETE FROM scores", {});
    }
  }
}

// The row menu: rename through a prompt, a project by its choice, and with the manual sort the moves
// a row's place allows, which swap it with its neighbour.
TEST_F(ScoresScreenTest, TheRowMenuRenamesFilesUnderAProjectAndMovesTheRow) {
  tdb.repo->createProject({.title = QString("Recital")});
  tdb.clock.advance(1000);
  tdb.repo->createProject({.title = QString("Band")});  // the most recently updated comes first
  // Made from C to A, so that the newest-first order reads A, B, C and each letter tells its
  // place.
  const QString c = score("C", "pdf", "c.pdf");
  const QString b = score("B", "pdf", "b.pdf");
  const QString a = score("A", "pdf", "a.pdf");
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), (QStringList{"A", "B", "C"}), 2000);
    // The buttons expected for a row in each place: the first cannot go up, the last cannot go
    // down, and the middle one can do both.
    struct Moves {
      QString id;
      QStringList buttons;
    };
    for (const Moves& m : {Moves{a, {"Rename score", "Add to project…", "Move down", "Delete", "Cancel"}},
                           Moves{b, {"Rename score", "Add to project…", "Move up", "Move down", "Delete", "Cancel"}},
                           Moves{c, {"Rename score", "Add to project…", "Move up", "Delete", "Cancel"}}}) {
      tap(root, "tap:score-more-" + m.id);
      EXPECT_EQ(alertButtons(), m.buttons);
      if (m.id == b) shot("row-menu-" + l.tag());
      answer("Cancel");
    }
    tap(root, "tap:score-more-" + b);
    answer("Move up");
    // Waited for before the order of titles and before the next move, because the next swap uses
    // the orders the rows hold at that moment.
    TQ_WAIT_VERIFY(ordersCaughtUp(root), 2000);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), (QStringList{"B", "A", "C"}), 2000);
    tap(root, "tap:score-more-" + b);
    answer("Move down");
    TQ_WAIT_VERIFY(ordersCaughtUp(root), 2000);
    // Back to A, B, C: the second move undoes the first, which the rest of this round and the
    // phone's round count on.
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list"), (QStringList{"A", "B", "C"}), 2000);

    tap(root, "tap:score-more-" + a);
    answer("Add to project…");
    EXPECT_EQ(alerts.title(), "Add to project…");
    EXPECT_EQ(alertButtons(), (QStringList{"None", "Band", "Recital", "Cancel"}));
    answer("Recital");
    TQ_WAIT_EQ(metaOf(root, a), QString("PDF · Recital"), 2000);
    tap(root, "tap:score-more-" + a);
    answer("Add to project…");
    // "None" takes the project away again, and the description goes back to the kind alone.
    answer("None");
    TQ_WAIT_EQ(metaOf(root, a), QString("PDF"), 2000);

    tap(root, "tap:score-more-" + a);
    answer("Rename score");
    QQuickItem* field = shown(root, "input:prompt");
    ASSERT_TRUE(field);
    EXPECT_TRUE(texts(root).contains("Rename score"));
    EXPECT_EQ(field->property("text").toString(), "A");
    shot("rename-" + l.tag());
    // The blanks around the name are cut off, so the row reads "Aria". The field is filled
    // directly, which replaces the old title instead of adding to it.
    field->setProperty("text", "  Aria  ");
    tap(root, "tap:ok");
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").value(0), QString("Aria"), 2000);
    // A blank answer keeps the title.
    tap(root, "tap:score-more-" + a);
    answer("Rename score");
    shown(root, "input:prompt")->setProperty("text", "   ");
    tap(root, "tap:ok");
    // Read at once, without a wait: the name is the same before and after, so there is no change
    // to wait for.
    EXPECT_EQ(rowsIn(root, "view:scores-list").value(0), "Aria");
    // Puts the old title back through the repository, since the next layout looks for A, B, C
    // again.
    tdb.repo->renameScore(a.toStdString(), "A");

    // The bulk "Project…" files every selected score and ends the bulk mode.
    tap(root, "chip:scores-select");
    tap(root, "row:score-" + a);
    tap(root, "row:score-" + c);
    tap(root, "btn:project");
    EXPECT_EQ(alerts.title(), "Add to project…");
    answer("Band");
    TQ_WAIT_EQ(metaOf(root, c), QString("PDF · Band"), 2000);
    EXPECT_EQ(metaOf(root, a), "PDF · Band");
    EXPECT_EQ(metaOf(root, b), "PDF");
    EXPECT_FALSE(shown(root, "view:scores-bulk"));
    // An empty project takes both scores out of "Band", so the descriptions start without a
    // project in the next round.
    library->assignProject({a, c}, "");

    // Another sort offers no moves.
    library->setSort("name");
    tap(root, "tap:score-more-" + b);
    EXPECT_EQ(alertButtons(), (QStringList{"Rename score", "Add to project…", "Delete", "Cancel"}));
    answer("Cancel");
    // The sort is kept in the fixture and not in the screen, so it has to be set back or the
    // phone's round would find no moves in its menus.
    library->setSort("manual");
  }
}

TEST_F(ScoresScreenTest, SharingCopiesTheSelectedScoresAndSaysWhere) {
  const QString a = score("Etude", "pdf", "etude.pdf");
  const QString b = score("Scan", "image", "scan.png");
  const QString gone = score("Gone", "pdf", "gone.pdf");
  // Removes the file and leaves the record, so the score is still listed but has nothing to share.
  ASSERT_TRUE(files.deleteAsync(filePath(gone)).ok());
  int n = 0;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    // A toast left from the layout before would satisfy the wait for this one's.
    toasts.dismissToast();
    QQuickItem* root = screen(l);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(rowsIn(root, "view:scores-list").size(), 3, 2000);
    tap(root, "chip:scores-select");
    tap(root, "row:score-" + a);
    tap(root, "row:score-" + b);
    tap(root, "btn:share");
    TQ_WAIT_VERIFY(toasts.showing(), 3000);
    EXPECT_EQ(toasts.title(), "Scores copied");
    EXPECT_EQ(toasts.detail(), "2 files in " + exportFolder());
    EXPECT_EQ(toasts.actionLabel(), "Reveal in file manager");
    EXPECT_FALSE(alerts.showing());
    EXPECT_FALSE(shown(root, "view:scores-bulk")) << "the bulk mode ends on success";
    // Both layouts share into the same folder and earlier copies are kept, so the files add up: 2
    // after the desktop and 4 after the phone.
    n += 2;
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files).size(), n);
    QQuickItem* title = shown(root, "label:toast-title");
    ASSERT_TRUE(title);
    // The toast fades in, so its title is measured once it is fully there. One line means that the
    // title fits beside the action, on the narrow phone as well.
    TQ_WAIT_VERIFY(shown(root, "view:toast")->opacity() == 1, 2000);
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    shot("share-toast-" + l.tag());
    // Sent away before the failing share, so that the missing toast below says something about
    // that share.
    toasts.dismissToast();

    // Only a missing file: nothing is shared, the selection stays.
    tap(root, "chip:scores-select");
    tap(root, "row:score-" + gone);
    tap(root, "btn:share");
    TQ_WAIT_VERIFY(alerts.showing(), 3000);
    EXPECT_EQ(alerts.title(), "Tarvello");
    EXPECT_EQ(alerts.message(), "Nothing could be shared — those files are missing.");
    EXPECT_FALSE(toasts.showing());
    EXPECT_TRUE(shown(root, "view:scores-bulk"));
    shot("share-missing-" + l.tag());
    answer("OK");
  }
}

// The card after a take over a score: shown, named, filed under a song, closed and discarded, with two
// score bodies holding one each, and never a binding going round in circles on the way.
TEST_F(ScoresScreenTest, TheTakeSavedCardFollowsItsTakeWithoutABindingLoop) {
  // Static for the same reason as in the resizing test: the handler can capture nothing. It is
  // emptied at the start because it outlives the test.
  static QStringList warnings;
  warnings.clear();
  // Qt reports a binding loop as a warning and carries on, so nothing would fail by itself. All
  // warnings are kept here and filtered at the end.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings << text;
  });
  recording::SavedTakeStore& saved = recording::savedTakeStore();
  // The store belongs to the program and not to this fixture, so a take left by another test could
  // still be in it.
  saved.clear();
  engine_->rootContext()->setContextProperty("savedTakeStore", &saved);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.tag().toStdString());
    const QByteArray flag = l.desktop ? "true" : "false";
    // Two cards share one store, as two score views would. The fake takes keep the names and songs
    // they are given in lists on the host, where the test can read them. They join to a new list
    // instead of adding to the old one, because QML notices a change when the property gets a new
    // value.
    QQuickItem* root = load("import Tarvello.ScoreTakes\nimport Tarvello.App\nItem {\n id: host; anchors.fill: parent\n"
                            " property var renamed: []; property var filed: []\n"
                            " QtObject { id: fakeLayout; property bool isDesktop: " + flag + "; property bool landscape: " + flag + " }\n"
                            " QtObject { id: fakeTakes\n"
                            "   function songs() { return [{ id: \"p1\", title: \"Steady\" }, { id: \"p0\", title: \"Practice\" }] }\n"
                            "   function rename(id, name) { host.renamed = host.renamed.concat([name]) }\n"
                            "   function discard(id, uri) {}\n"
                            "   function pickSong(id, piece) { host.filed = host.filed.concat([piece]) }\n"
                            "   function createSong(id, title) { return \"p2\" } }\n"
                            " QtObject { id: fakeApp; property QtObject savedTake: savedTakeStore; property QtObject takes: fakeTakes\n"
                            "   property QtObject navigator: nav }\n"
                            " ScoreTakeSavedCard { app: fakeApp }\n"
                            " ScoreTakeSavedCard { app: fakeApp }\n"
                            " OverlayHost { anchors.fill: parent; layout: fakeLayout; z: 150 }\n}",
                            l.size);
    ASSERT_TRUE(root);
    recording::SavedTake take;
    take.id = "t1";
    take.uri = "opfs://Documents/recordings/t1.wav";
    take.name = "Mar 5, 2026, 09:07";
    take.durationSec = 12;
    saved.announce(take);
    settle();
    QQuickItem* name = nullptr;
    TQ_WAIT_VERIFY((name = shown(window_->contentItem(), "input:take-name-score")), 2000);
    // Lets the card finish coming in, so that the click meets the field where it will stay.
    QTest::qWait(300);
    click(name);
    // The click may put the cursor anywhere in the name. End moves it behind the last character,
    // so that " A" is added there.
    QTest::keyClick(window_.get(), Qt::Key_End);
    type(" A");
    // The store has the new name while the field is still being edited, so the other card follows
    // it as well.
    EXPECT_EQ(saved.take()->name, "Mar 5, 2026, 09:07 A");
    tap(window_->contentItem(), "chip:steady");
    EXPECT_EQ(saved.take()->pieceId.value_or(""), "p1");
    tap(window_->contentItem(), "btn:done");
    EXPECT_FALSE(saved.take().has_value());
    // The list holds one name although two cards are mounted: finishing in one of them renames the
    // take once, not once for each card.
    EXPECT_EQ(root->property("renamed").toStringList(), QStringList{"Mar 5, 2026, 09:07 A"});
    // A second take, announced while nothing shows, is discarded from its card.
    take.id = "t2";
    saved.announce(take);
    settle();
    // The name is changed from the store's side this time, so the cards have to take it over, and
    // the take then goes while they may still be appearing.
    saved.setName("Evening run");
    saved.clear();
    settle();
    EXPECT_FALSE(saved.take().has_value());
    // The cards are destroyed before the window and while the store they are bound to still
    // exists. A deleted item leaves its parent, so the window does not delete it a second time.
    delete root;
    window_.reset();
  }
  // Put back before the result is judged, since a failure there has to be reported in the usual
  // way.
  qInstallMessageHandler(previous);
  const QStringList loops = warnings.filter("Binding loop");
  EXPECT_TRUE(loops.isEmpty()) << loops.join("\n").toStdString();
}

// The record button over a score stands where it stood through a whole take (count-in, recording,
// saving and the take's chip after it), so a second press lands on it, in the desktop pane and in a
// window of its own.
TEST_F(ScoresScreenTest, TheRecordButtonStaysInPlaceThroughATake) {
  // Time for the recorder moves only when the test says so, which lets it stop in each state of
  // the take and measure there.
  scoretakes::testing::SteppedTime time;
  // Holds the recorder's answer to a stop. Until the test calls it, the take has no file and the
  // button stays in its saving state.
  std::function<void(std::optional<recording::TakeCapture>)> pendingStop;
  std::optional<double> startedAt;
  scoretakes::ScoreRecordingDeps d;
  d.repository = tdb.repo.get();
  // The take stays "saving" until the test lets its file come.
  d.recorderPort = [&](const Json&) {
    return scoretakes::testing::steppedRecorder(
        time,
        [&](std::function<void(bool)> done) {
          // The start is noted so that the length of the take can be worked out later, and the
          // recorder reports at once that it is running.
          startedAt = time.sec();
          done(true);
        },
        [&](std::function<void(std::optional<recording::TakeCapture>)> done) { pendingStop = std::move(done); });
  };
  d.audioNow = [&] { return time.sec(); };
  d.services.makeTimer = [&] { return time.make(); };
  d.services.log = [](const QString&) {};
  int countIn = 1;
  d.countInSetting = [&] { return countIn; };
  d.setCountInSetting = [&](int n) { countIn = n; };
  d.fmtDateTime = [](std::int64_t) { return QStringLiteral("Mar 5, 2026, 09:07"); };
  d.nowMs = [] { return std::int64_t{1'772'700'000'000}; };
  // Installed for the whole program, with lambdas that refer to this function's locals. They are
  // replaced by empty ones at the end of the test, before those locals go.
  scoretakes::installScoreRecordingDeps(std::move(d));

  const QString id = guitarProScore("Take song", "take_song.gp5", notation::testing::exampleSong(2, 16));
  ASSERT_FALSE(id.isEmpty());
  struct Case {
    Layout layout;
    bool pane;
  };
  // The desktop shows the score in the pane of the Scores screen; the two phone sizes, upright and
  // lying, show the viewer as a screen of its own.
  for (const Case& c : {Case{kLayouts[0], true}, Case{{false, {390, 760}}, false}, Case{{false, {760, 390}}, false}}) {
    SCOPED_TRACE(c.layout.tag().toStdString());
    QQuickItem* root = nullptr;
    if (c.pane) {
      root = screen(c.layout);
      desk->openDetail("Score", QVariantMap{{"scoreId", id}});
    } else {
      root = screen(c.layout, "ScoreViewerScreen { params: ({ scoreId: \"" + id.toUtf8() + "\" })");
    }
    ASSERT_TRUE(root);
    QQuickItem* button = nullptr;
    TQ_WAIT_VERIFY((button = shown(root, "tap:score-record")), 5000);
    auto recState = [&] { return button->property("state").toString(); };
    auto place = [&] { return button->mapToScene(QPointF(0, 0)); };
    // The systems are waited for because the page is still moving while they are laid out; a place
    // measured earlier would not be the button's resting place.
    TQ_WAIT_VERIFY(shown(root, "view:score-systems") && shown(root, "view:score-systems")->property("count").toInt() > 0, 5000);
    settle();
    // The place that the button is held to in each later state.
    const QPointF idle = place();
    // It follows the transport with no room kept for anything hidden between them.
    QQuickItem* stop = shown(root, "tap:score-stop");
    ASSERT_TRUE(stop);
    // Measures the gap from the right edge of the stop button to the left edge of the record
    // button. Under 24 pixels there is no room for a hidden item between them, so the button
    // cannot be staying in place thanks to an empty space.
    EXPECT_LT(idle.x() - stop->mapToScene(QPointF(stop->width(), 0)).x(), 24);
    QMap<QString, QPointF> seen;
    click(button);
    settle();
    // Places are kept under the state the button itself reports, so a state that is skipped leaves
    // no entry and shows up in the check of the keys.
    seen[recState()] = place();
    time.advance(3000);  // past the one-bar count-in at 120
    // A bar of four beats at 120 lasts two seconds, so the three seconds above are past it. The
    // change of state may also need real time in the event loop, which these rounds give, ten at
    // most, ending as soon as the count-in is over.
    for (int i = 0; i < 10 && recState() == "countIn"; ++i) { QTest::qWait(100); time.advance(100); }
    settle();
    seen[recState()] = place();
    time.advance(1500);
    settle();
    click(button);  // the second press, where the first one was
    settle();
    // The recorder has been asked to stop but has not answered, so this is the saving state.
    seen[recState()] = place();
    ASSERT_TRUE(pendingStop) << "the second press stopped the take";
    recording::TakeCapture capture;
    capture.uri = QStringLiteral("opfs://Documents/recordings/take-1.webm");
    capture.startPath = QStringLiteral("recordings/take-1.wav");
    capture.durationSec = time.sec() - startedAt.value_or(0);
    // Takes the answer out and leaves the holder empty before calling it. The next window's check
    // that the second press stopped the take can then not be met by this one's leftover.
    std::exchange(pendingStop, nullptr)(capture);
    settle();
    QTest::qWait(50);
    seen["after"] = place();
    // The map gives its keys in alphabetical order, not in the order of the take, which is why
    // "after" comes first. All four have to be there, or one of the states was not seen.
    EXPECT_EQ(QStringList(seen.keys()), (QStringList{"after", "countIn", "recording", "saving"}));
    // The places are compared as exact points, so even a small shift in one state fails, and the
    // message names the state and both points.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
      EXPECT_EQ(it.value(), idle) << it.key().toStdString() << " at " << it.value().x() << "," << it.value().y() << " against "
                                  << idle.x() << "," << idle.y();
    // The detail would otherwise stay in the desktop layout after its window has gone.
    if (c.pane) desk->clearDetail();
    window_.reset();
  }
  // Takes out the functions that refer to this test's locals, so that nothing can call them once
  // the test has returned.
  scoretakes::installScoreRecordingDeps({});
}

}  // namespace
}  // namespace tq::kit
