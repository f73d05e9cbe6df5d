// The Recordings screen on a real store: the empty state with its record button, the list in the
// phone and desktop layouts (the split view's placeholder until a take is open), the take player
// under an open row with its detailed waveform (ruler, zoom, Fit, scroll bar, loop and trim), and
// the bulk mode's bar with its count.
#include <QQmlContext>
#include <QRegularExpression>
#include <fstream>

#include "../../kit/tests/kit_fixture.h"
#include "recording/stopper_item.h"
#include "recording/take_player.h"
#include "takes_rig.h"
#include "waves/peaks_source.h"
#include "waves/waves.h"

namespace tq::kit {
namespace {

// Runs the recordings QML against a live store and checks it from three sides: which items are
// visible, what the store or the player model holds, and what geometry is drawn. Tests put takes
// into the rig, load QML into a window, find items by objectName, and send real mouse events to
// them. The QML and the test code share one store through the recordingsStore context property, so
// a click in the window can be read back from rig->store and a take added there appears in the
// list. Tests of the detailed waveform call buildPeaks before they open a player. Objects are torn
// down in the reverse order of their use.
class ProjectsScreenTest : public KitControlsTest {
 protected:
  // The base SetUp runs first because the last line needs engine_. The QML types are registered
  // before a test loads text that imports Tarvello.Recording.
  void SetUp() override {
    KitControlsTest::SetUp();
    recording::registerRecordingTypes();
    waves::registerWavesTypes();
    rig = std::make_unique<recording::testing::TakesRig>();
    // The engine gets a plain pointer and does not own the store; the rig does, so the rig has to
    // outlive the engine.
    engine_->rootContext()->setContextProperty("recordingsStore", rig->store.get());
  }
  // The order matters. The peaks builder holds a raw pointer into the rig, so it is cleared first;
  // the window and the engine, whose bindings read the store, go next, and only then the rig that
  // owns it.
  void TearDown() override {
    waves::setPeaksBuilder({});
    window_.reset();
    engine_.reset();
    rig.reset();
    KitControlsTest::TearDown();
  }
  // Loads the screen inside a host item with small fakes for the app and the layout. The fakes
  // keep only the latest toast and alert text, in lastToast and lastAlert, which tests read from
  // the returned root. The flag is pasted into the QML as a literal, so a loaded screen keeps its
  // layout; the other layout needs another load.
  QQuickItem* screen(bool desktop, QSize size) {
    const QByteArray flag = desktop ? "true" : "false";
    return load("import Tarvello.Recording\nItem {\n id: host; anchors.fill: parent\n"
                " property var lastToast: null\n property string lastAlert: \"\"\n"
                " QtObject { id: fakeToasts; function showFromQml(n) { host.lastToast = n } }\n"
                " QtObject { id: fakeAlerts; function alertFromQml(title, text, buttons) { host.lastAlert = text } }\n"
                " QtObject { id: fakeApp; property QtObject recordings: recordingsStore\n"
                "   property QtObject toasts: fakeToasts; property QtObject alerts: fakeAlerts }\n"
                " QtObject { id: fakeLayout; property bool isDesktop: " + flag + " }\n"
                " ProjectsScreen { objectName: \"under-test\"; anchors.fill: parent; app: fakeApp; layout: fakeLayout }\n"
                " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                size);
  }
  // Collects text depth first in child order and skips hidden branches whole, so a text in the
  // result was visible, and an index in the list can stand for the order of rows.
  static QStringList texts(QQuickItem* root) {
    QStringList out;
    // isValid separates items that have a text property from those without one; a visible item
    // with an empty text still adds an empty string.
    if (root->isVisible() && root->property("text").isValid()) out << root->property("text").toString();
    for (QQuickItem* child : root->childItems())
      if (child->isVisible()) out << texts(child);
    return out;
  }
  // The engine's peaks of the fixture's files, as the interface gives them at start.
  void buildPeaks() {
    // Captures the renderer's raw pointer, not the rig, so the builder may be called only while
    // this rig lives; TearDown replaces it with an empty one. A file without peaks gives nullopt.
    waves::setPeaksBuilder([renders = rig->renders.get()](const std::string& uri) -> std::optional<Json> {
      auto peaks = renders->buildWaveformPeaks(uri);
      return peaks ? std::optional<Json>(peaks->toJson()) : std::nullopt;
    });
  }
  // A take of `seconds` of a quiet sine.
  QString longTake(const QString& name, const QString& file, double seconds) {
    // One channel at 48000 samples a second: a 10 s take is 480000 floats.
    audio::Channels c(1, std::vector<float>(static_cast<std::size_t>(seconds * 48000)));
    for (std::size_t i = 0; i < c[0].size(); ++i) c[0][i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * i / 48000.0));
    const auto bytes = audio::encodeWavBytes(c, 48000);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a QString.
    EXPECT_TRUE(rig->files.writeAsBytes(file, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))).ok());
    return rig->take(name, file, std::nullopt, false);
  }
  // Returns the first visible match, depth first, and gives up on a branch as soon as its item is
  // hidden. The label must match exactly, so "Export" on the card is not confused with "Export…"
  // in the take's menu.
  static QQuickItem* shownButton(QQuickItem* root, const QString& label) {
    if (!root->isVisible()) return nullptr;
    if (root->objectName().startsWith("btn:") && root->property("label").toString() == label) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = shownButton(child, label)) return hit;
    return nullptr;
  }
  // A missing button fails the test, but ASSERT leaves only this helper: the caller carries on
  // with its next line.
  void tapButton(QQuickItem* root, const QString& label) {
    QQuickItem* button = shownButton(root, label);
    ASSERT_TRUE(button) << label.toStdString();
    click(button);
  }
  // Both ends are turned into scene points before the press, so an item that moves under the
  // pointer does not bend the path. The eight steps end exactly on the target: a drag of 80 px
  // moves at 10, 20 and so on to 80, then releases there.
  void drag(QQuickItem* item, QPointF from, QPointF to) {
    const QPoint a = item->mapToScene(from).toPoint(), b = item->mapToScene(to).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, a);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(window_.get(), a + (b - a) * i / 8);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, b);
  }
  // Opens the take's player and waits until it shows the detailed waveform; null when it did not open.
  recording::TakePlayerModel* openDetailed(QQuickItem* root, const QString& id) {
    // The click opens the player synchronously enough for the lookup on the next line, while the
    // waveform comes later and has to be pumped for. The outcome of that wait is not returned, so
    // callers that depend on the waveform check its visibility themselves.
    click(find(root, "row:take-" + id));
    QQuickItem* player = find(root, "view:take-player");
    auto* model = player ? qobject_cast<recording::TakePlayerModel*>(player->property("model").value<QObject*>()) : nullptr;
    if (model)
      rig->pumpUntil([&] { return model->status() == recording::TakeStatus::ready && search(root, "view:take-wave")->isVisible(); });
    return model;
  }
  // Owns the store, files, database and folders the tests reach into; made anew in SetUp, so takes
  // do not carry over between tests.
  std::unique_ptr<recording::testing::TakesRig> rig;
};

TEST_F(ProjectsScreenTest, ShowsTheEmptyStateUntilATakeIsThere) {
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  EXPECT_TRUE(find(root, "view:recordings-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("No recordings yet. Press ● to record."));
  rig->take("Etude", "opfs://Documents/recordings/a.wav");
  // Gives queued updates a turn before the list is read again.
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:recordings-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("Etude"));
}

TEST_F(ProjectsScreenTest, OpensThePlayerUnderItsRowAndLeavesItForTheBulkMode) {
  const QString a = rig->take("first", "opfs://Documents/recordings/a.wav");
  const QString b = rig->take("second", "opfs://Documents/recordings/b.wav");
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  QStringList shown = texts(root);
  EXPECT_LT(shown.indexOf("second"), shown.indexOf("first"));  // newest first
  click(find(root, "row:take-" + b));
  EXPECT_EQ(rig->store->openTakeId(), b);
  EXPECT_TRUE(find(root, "view:take-player"));
  // Entering the bulk mode closes the open take, so the player and the selection are not active
  // together.
  click(find(root, "chip:select"));
  EXPECT_TRUE(rig->store->bulkActive());
  EXPECT_TRUE(rig->store->openTakeId().isEmpty());
  // The same kind of click that opened a take above now selects one, hence the count of 1.
  click(find(root, "row:take-" + a));
  EXPECT_TRUE(find(root, "view:bulk-bar")->isVisible());
  EXPECT_EQ(find(root, "view:bulk-count")->property("text").toString(), "1 selected");
}

// The bulk bar docks over the end of a list: shown while the list's end is in view it moves the list
// up, as far as the room kept for it allows, so no row stays behind it; a list whose end lies below
// the fold stays where it is.
TEST_F(ProjectsScreenTest, TheBulkBarMovesAListWhoseEndIsInViewClearOfItself) {
  // Eight rows of 52 px end at 416 px, inside the 500 px window; twenty end at 1040 px, below it.
  // With a bar of height h, the top of the bar is at 488 - h, so the short list must scroll by at
  // least h - 72. Its content height of 432 + h allows h - 68, which is just enough.
  for (const int rows : {8, 20}) {
    SCOPED_TRACE(rows);
    QQuickItem* root = load("import Tarvello.Recording\nItem {\n anchors.fill: parent\n"
                            " Flickable { id: flick; objectName: \"list\"; anchors.fill: parent; clip: true\n"
                            "   contentHeight: column.height + 16 + (bar.visible ? bar.height : 0)\n"
                            "   Column { id: column; width: parent.width\n"
                            "     Repeater { model: " + QByteArray::number(rows) + "; Rectangle { objectName: \"row\" + index; width: 390; height: 52 } } } }\n"
                            " BulkActionBar { id: bar; objectName: \"bar\"; visible: false; list: flick; listEnd: column.y + column.height\n"
                            "   anchors.bottom: parent.bottom; anchors.bottomMargin: 12; x: 12; width: parent.width - 24\n"
                            "   total: 8; countText: \"0 selected\"; actions: [{ key: \"delete\", label: \"Delete\" }] }\n}",
                            {390, 500});
    ASSERT_TRUE(root);
    QQuickItem* list = find(root, "list");
    QQuickItem* bar = find(root, "bar");
    // The bar is loaded hidden and shown afterwards, because the list is to move at the moment the
    // bar appears.
    bar->setProperty("visible", true);
    QCoreApplication::processEvents();
    // A second round, so that work queued during the first is also done before positions are read.
    QCoreApplication::processEvents();
    QQuickItem* last = find(root, "row" + QString::number(rows - 1));
    // Compared in scene coordinates, since the rows move with the list's content and the bar does
    // not.
    const double barTop = bar->mapToScene(QPointF(0, 0)).y();
    if (rows == 8) {
      EXPECT_GT(list->property("contentY").toDouble(), 0);
      EXPECT_LE(last->mapToScene(QPointF(0, last->height())).y(), barTop);
    } else {
      EXPECT_EQ(list->property("contentY").toDouble(), 0);
    }
    // The old item and its window go before the next round loads its own.
    delete root;
    window_.reset();
  }
}

TEST_F(ProjectsScreenTest, TheDesktopLayoutShowsTheOpenTakeBesideTheList) {
  const QString a = rig->take("first", "opfs://Documents/recordings/a.wav");
  QQuickItem* root = screen(true, {1280, 800});
  ASSERT_TRUE(root);
  EXPECT_TRUE(find(root, "view:select-a-take"));
  EXPECT_TRUE(texts(root).contains("Pick a recording from the list to play or trim it here."));
  click(find(root, "row:take-" + a));
  EXPECT_EQ(rig->store->openTakeId(), a);
  QQuickItem* master = find(root, "view:split-master");
  ASSERT_TRUE(master);
  EXPECT_EQ(master->width(), 512);  // 40 % of the row
  EXPECT_TRUE(find(root, "view:take-player"));
  // Tapping the open row keeps it open beside the list.
  click(find(root, "row:take-" + a));
  EXPECT_EQ(rig->store->openTakeId(), a);
}

// The open take is marked in the list beside its player; the Move card says when there is no song
// to move a take to, instead of offering only "None".
TEST_F(ProjectsScreenTest, TheOpenTakeIsMarkedAndTheMoveCardSaysWhenThereAreNoSongs) {
  // Two takes, so the mark on the open row can be checked against a row that must not show it.
  const QString a = rig->take("first", "opfs://Documents/recordings/a.wav");
  const QString b = rig->take("second", "opfs://Documents/recordings/b.wav");
  QQuickItem* root = screen(true, {1280, 800});
  ASSERT_TRUE(root);
  click(find(root, "row:take-" + a));
  ASSERT_EQ(rig->store->openTakeId(), a);
  // Looked up inside the row, because each row has a mark of the same name and a search from the
  // root could find the other one.
  QQuickItem* mark = find(find(root, "row:take-" + a), "view:take-row-open");
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_FALSE(find(find(root, "row:take-" + b), "view:take-row-open")->isVisible());

  // The menu belongs to the take that is not open. Nothing here adds a song, so the Move card has
  // only its notice to show.
  click(find(root, "tap:take-more-" + b));
  tapButton(root, "Move");
  QQuickItem* none = shown(root, "label:take-move-no-songs");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->property("text").toString(), "No songs in the Journal yet.");
}

TEST_F(ProjectsScreenTest, TheExportCardShowsItsPhasesWhileItRunsAndThenWhereTheFileWent) {
  // The slash and the colon are there on purpose: the name field shows them unchanged, while the
  // file written at the end is a-b-c.mp3.
  const QString id = longTake("a/b:c", "opfs://Documents/recordings/e.wav", 2);
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  click(find(root, "tap:take-more-" + id));
  tapButton(root, "Export…");
  QQuickItem* name = shown(root, "input:export-name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->property("value").toString(), "a/b:c");

  // Phases are noted at each store signal, because a short one could come and go between two looks
  // from outside. Repeats in a row are dropped: reading, reading, writing leaves two entries.
  QStringList phases;
  QObject::connect(rig->store.get(), &recording::RecordingsStore::exportChanged, [&] {
    if (QQuickItem* phase = shown(root, "view:export-phase")) {
      const QString text = phase->property("text").toString();
      if (phases.isEmpty() || phases.last() != text) phases << text;
    }
  });
  tapButton(root, "Export");
  // Checked before any events are pumped: the tap itself starts the export and shows the first
  // phase, and the rest of the work comes later.
  ASSERT_TRUE(rig->store->exporting());
  EXPECT_EQ(shown(root, "view:export-phase")->property("text").toString(), "Reading the audio…");
  EXPECT_FALSE(shown(root, "input:export-name")) << "the card shows the phase, not the form";
  // While it runs the card cannot be closed.
  QQuickItem* close = shown(root, "tap:sheet-close");
  ASSERT_TRUE(close);
  click(close);
  EXPECT_TRUE(shown(root, "view:export-phase"));
  rig->pumpUntil([&] { return !rig->store->exporting(); });
  ASSERT_FALSE(rig->store->exporting());
  EXPECT_FALSE(shown(root, "view:export-phase")) << "the card closes when the export ends";
  ASSERT_FALSE(phases.isEmpty());
  EXPECT_EQ(phases.first(), "Reading the audio…");
  EXPECT_TRUE(phases.contains("Writing the file…")) << phases.join(", ").toStdString();

  const QVariantMap toast = root->property("lastToast").toMap();
  EXPECT_EQ(toast.value("title").toString(), "Export complete");
  const QString saved = toast.value("detail").toString();
  EXPECT_EQ(saved, QString::fromStdString((rig->db.dir / "exports" / "a-b-c.mp3").string()));
  EXPECT_TRUE(std::filesystem::is_regular_file(saved.toStdString()));
  EXPECT_EQ(toast.value("action").toMap().value("label").toString(), "Reveal in file manager");
  // The alert is kept for failures, so a successful export must leave it empty.
  EXPECT_TRUE(root->property("lastAlert").toString().isEmpty());
}

// The two failures are reported differently: a file that cannot be written gives a toast, audio
// that cannot be rendered gives an alert.
TEST_F(ProjectsScreenTest, AnExportThatCannotBeWrittenOrRenderedSaysSo) {
  // The export folder is a file: nothing can be written into it.
  const auto blocked = rig->db.dir / "blocked";
  { std::ofstream(blocked) << "x"; }
  // Using a plain file as the folder makes the write fail for every user, whereas removed
  // permissions would not stop root.
  rig->folders->setExportFolder(QString::fromStdString(blocked.string()));
  const QString id = longTake("take", "opfs://Documents/recordings/f.wav", 1);
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  click(find(root, "tap:take-more-" + id));
  tapButton(root, "Export…");
  tapButton(root, "Export");
  rig->pumpUntil([&] { return !rig->store->exporting(); });
  QVariantMap toast = root->property("lastToast").toMap();
  EXPECT_EQ(toast.value("title").toString(), "Export failed.");
  EXPECT_EQ(toast.value("detail").toString(), "Couldn't write to the export folder. You can change it in Settings.");
  // There is no file to reveal, so the toast carries no action.
  EXPECT_FALSE(toast.contains("action"));

  // A take whose file is gone renders nothing: an alert, and no notice of success.
  root->setProperty("lastToast", QVariant());
  // Only the file goes; the take stays in the list and can still be exported. The export folder is
  // still blocked too, yet the missing audio is what gets reported.
  std::filesystem::remove(rig->root / "Documents" / "recordings" / "f.wav");
  click(find(root, "tap:take-more-" + id));
  tapButton(root, "Export…");
  tapButton(root, "Export");
  rig->pumpUntil([&] { return !rig->store->exporting(); });
  EXPECT_FALSE(root->property("lastAlert").toString().isEmpty());
  // The cleared property may read back as invalid or as null, so either counts as no toast; only a
  // valid, non-null value fails.
  EXPECT_FALSE(root->property("lastToast").isValid() && !root->property("lastToast").isNull());
  EXPECT_FALSE(shown(root, "view:export-phase"));
}

TEST_F(ProjectsScreenTest, TheTakePlayerShowsTheDetailedWaveformWithItsRulerZoomAndScrollBar) {
  buildPeaks();
  const QString id = longTake("long", "opfs://Documents/recordings/long.wav", 10);
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  recording::TakePlayerModel* model = openDetailed(root, id);
  ASSERT_TRUE(model);
  ASSERT_TRUE(search(root, "view:take-wave")->isVisible());
  EXPECT_FALSE(find(root, "view:take-wave-placeholder")->isVisible());
  EXPECT_TRUE(find(root, "view:time-ruler")->isVisible());
  EXPECT_EQ(find(root, "view:take-wave")->height(), 84);
  EXPECT_EQ(find(root, "drag:take-wave-scroll")->height(), 14);
  EXPECT_NEAR(model->viewEnd() - model->viewStart(), 10, 1e-6);
  EXPECT_TRUE(find(root, "tap:take-zoom-out")->property("disabled").toBool()) << "the whole take is shown";

  // Zoom in halves the window round the playhead, down to half a second; Fit shows it all again.
  click(find(root, "tap:take-zoom-in"));
  // The playhead is at 0 and the window cannot begin before the take, so half of 10 s is 0 to 5 s.
  EXPECT_NEAR(model->viewEnd() - model->viewStart(), 5, 1e-6);
  EXPECT_NEAR(model->viewStart(), 0, 1e-6);
  // From 5 s the clicks give 2.5, 1.25 and 0.625 s, then stop at the 0.5 s limit; the fifth finds
  // the button disabled and changes nothing.
  for (int i = 0; i < 5; ++i) click(find(root, "tap:take-zoom-in"));
  EXPECT_NEAR(model->viewEnd() - model->viewStart(), 0.5, 1e-6);
  EXPECT_TRUE(find(root, "tap:take-zoom-in")->property("disabled").toBool());
  click(find(root, "chip:take-fit"));
  EXPECT_NEAR(model->viewEnd() - model->viewStart(), 10, 1e-6);

  // The scroll bar: the thumb of a 5 s window dragged by a quarter of the bar moves it 2.5 s.
  click(find(root, "tap:take-zoom-in"));
  QQuickItem* bar = find(root, "drag:take-wave-scroll");
  QQuickItem* thumb = find(root, "view:wave-scroll-thumb");
  EXPECT_NEAR(thumb->width(), bar->width() / 2, 1);
  // The press lands on the middle of the thumb; 7 is half the bar's height of 14. Pointer
  // positions are whole pixels, and one pixel of the bar is a few hundredths of a second, hence
  // the tolerance below.
  drag(bar, {thumb->x() + thumb->width() / 2, 7}, {thumb->x() + thumb->width() / 2 + bar->width() / 4, 7});
  EXPECT_NEAR(model->viewStart(), 2.5, 0.05);
  EXPECT_NEAR(model->viewEnd() - model->viewStart(), 5, 1e-6);

  // A drag on the waveform sets the loop selection, drawn as the active loop.
  click(find(root, "chip:take-fit"));
  QQuickItem* wave = find(root, "view:take-wave");
  // With the whole 10 s in view, 0.2 and 0.6 of the width are 2 s and 6 s. Without the Fit before
  // it, the window from 2.5 to 7.5 s would put the start at 3.5 s.
  drag(wave, {wave->width() * 0.2, 40}, {wave->width() * 0.6, 40});
  ASSERT_TRUE(model->loop().has_value());
  EXPECT_NEAR(model->loop()->start, 2, 0.1);
  EXPECT_NEAR(model->loop()->end, 6, 0.1);
  QQuickItem* loop = search(wave, "view:studio-waveform-loop");
  ASSERT_TRUE(loop);
  EXPECT_NEAR(loop->x(), wave->width() * 0.2, 2);
  // A tap outside it clears it and seeks there.
  const QPoint outside = wave->mapToScene(QPointF(wave->width() * 0.9, 40)).toPoint();
  // At 0.9 of the width the click falls on 9 s, outside the loop of 2 to 6 s.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, outside);
  EXPECT_FALSE(model->loop().has_value());
  EXPECT_NEAR(model->positionSec(), 9, 0.1);
}

// The trim panel opens under the player while the list (or the detail pane) holds still: its
// buttons must come into view, or the take cannot be trimmed in a short window.
TEST_F(ProjectsScreenTest, TheTrimPanelsButtonsComeIntoViewWhenItOpens) {
  struct Case {
    bool desktop;
    QSize size;
  };
  // Both windows are only 600 px high, so the panel has to be brought into view in the phone list
  // as well as in the desktop detail pane.
  for (const Case c : {Case{false, {390, 600}}, Case{true, {1280, 600}}}) {
    SCOPED_TRACE(c.desktop ? "desktop" : "phone");
    buildPeaks();
    const QString id = longTake("long", "opfs://Documents/recordings/trim-view.wav", 10);
    QQuickItem* root = screen(c.desktop, c.size);
    ASSERT_TRUE(root);
    recording::TakePlayerModel* model = openDetailed(root, id);
    ASSERT_TRUE(model);
    click(find(root, "btn:take-trim"));
    ASSERT_TRUE(model->trimOpen());
    // Several rounds, so the opened panel can be laid out and scrolled to before its buttons are
    // measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    for (const char* name : {"btn:trim-apply", "btn:trim-cancel"}) {
      QQuickItem* button = shown(root, name);
      ASSERT_TRUE(button) << name;
      // The whole button is measured, not its centre, so one cut off at the window's edge fails.
      const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
      EXPECT_GE(at.top(), 0) << name;
      EXPECT_LE(at.bottom(), c.size.height()) << name << " lies below the window";
    }
    click(shown(root, "btn:trim-cancel"));
    EXPECT_FALSE(model->trimOpen());
    delete root;
    window_.reset();
    // Each round adds a take under the same path, so the row is deleted first. The SQL goes past
    // the store, which therefore has to refresh to drop the take from its list.
    rig->db.database->runSync("DELETE FROM recordings", {});
    rig->store->refresh();
  }
}

TEST_F(ProjectsScreenTest, TheDetailedWaveformShowsAStoredTrimAsAnInactiveRegion) {
  buildPeaks();
  const QString path = "opfs://Documents/recordings/trimmed.wav";
  const QString id = longTake("trimmed", path, 8);
  // The trim is stored before the screen loads, so the player finds it when it opens the take.
  rig->edits->write(id, path, {{"trim", {{"start", 2}, {"end", 4}}}});
  QQuickItem* root = screen(true, {1280, 800});
  ASSERT_TRUE(root);
  recording::TakePlayerModel* model = openDetailed(root, id);
  ASSERT_TRUE(model);
  QQuickItem* wave = find(root, "view:take-wave");
  ASSERT_TRUE(wave->isVisible());
  const QVariantMap shown = wave->property("loop").toMap();
  EXPECT_DOUBLE_EQ(shown.value("startSec").toDouble(), 2);
  EXPECT_DOUBLE_EQ(shown.value("endSec").toDouble(), 4);
  // No loop has been drawn yet: the waveform shows the trim through its loop property, with
  // enabled false to mark it as inactive.
  EXPECT_FALSE(shown.value("enabled").toBool());
  QQuickItem* region = search(wave, "view:studio-waveform-loop");
  ASSERT_TRUE(region);
  // 2 s of 8 s is a quarter of the width, and the trim's length of 2 s is another quarter.
  EXPECT_NEAR(region->x(), wave->width() / 4, 2);
  EXPECT_NEAR(region->width(), wave->width() / 4, 2);
  // A loop drawn past the trim is kept inside it.
  drag(wave, {wave->width() * 0.1, 40}, {wave->width() * 0.45, 40});
  ASSERT_TRUE(model->loop().has_value());
  // The drag runs from 0.8 s to 3.6 s. Its start is raised to the trim's 2 s and so is exact,
  // while the end lies inside the trim and keeps the rounding of the pointer's position.
  EXPECT_NEAR(model->loop()->start, 2, 1e-6);
  EXPECT_NEAR(model->loop()->end, 3.6, 0.1);
  // The drawn loop now takes the trim's place in the same property, this time as active.
  EXPECT_TRUE(wave->property("loop").toMap().value("enabled").toBool());
}

}  // namespace
}  // namespace tq::kit
