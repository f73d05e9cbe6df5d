/*
 * Runs the export stores and the page fit against real files in a temporary folder. Rig builds the
 * file layers and the export folder, RowsSource stands in for a printable view, and
 * FakeScoreRender for the notation view's audio render. The PDF tests open the preview, let it
 * build and save the result; the audio test goes from the score's render through a fake mix to the
 * saved file. The page fit tests check the geometry alone, then a real engraving whose layout must
 * come back unchanged.
 */
#include "scoreprint/export_stores.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/local_host_files.h"
#include "engraving/quick.h"
#include "scoreprint/page_fit.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

using namespace tq::scoreprint;
namespace fs = std::filesystem;

namespace {

// Prints a few rows, or nothing, or throws.
class RowsSource final : public PrintSource {
 public:
  enum class Mode { rows, nothing, throws };
  Mode mode = Mode::rows;
  // Counts each call, also one that throws or prints nothing, so a test can tell that a build
  // never ran.
  int builds = 0;
  std::optional<PrintDocument> printDocument(const Paper& paper) override {
    ++builds;
    if (mode == Mode::throws) throw std::runtime_error("layout broke");
    if (mode == Mode::nothing) return std::nullopt;
    SheetBuilder sheet(QStringLiteral("Rows"), paper);
    sheet.head(QStringLiteral("Rows"), {});
    // Nine rows of 90 with gaps of 10 make 890 points, more than an A4 sheet's 842, so the
    // document needs a second page.
    for (int i = 0; i < 9; ++i) sheet.block(PrintBlock::Kind::row, 90, [](QPainter& p) { p.drawRect(QRectF(0, 0, 50, 50)); });
    return sheet.finish();
  }
};

// What the notation view's store offers the export: renderAudio and its two signals.
class FakeScoreRender final : public QObject {
  Q_OBJECT
 public:
  // Set before the export starts, as renderAudio sends it straight back.
  QVariantMap answer;
  int calls = 0;
 public Q_SLOTS:
  // Both signals go out inside the call, so the store must be connected before it calls this.
  void renderAudio() {
    ++calls;
    Q_EMIT renderProgress(0.5);
    Q_EMIT renderFinished(answer);
  }
 Q_SIGNALS:
  void renderProgress(double fraction);
  void renderFinished(const QVariantMap& result);
};

// Members are built in this order and each uses ones above it: the private folder exists before
// the file system opens on it, and folders comes after the host, storage and files it refers to.
struct Rig {
  tq::test_support::TempDir dir;
  bool made = fs::create_directories(dir.path() / "private");
  tq::webview::PrivateFileSystem fs{dir.path() / "private"};
  tq::foundation::AppFiles files{&fs};
  std::unique_ptr<tq::webview::KeyValueStore> storage = std::move(tq::webview::KeyValueStore::open(dir.path() / "kv.json").value());
  tq::foundation::LocalHostFiles host{{dir.path()}};
  tq::foundation::AppFolders folders{&host, *storage, files};
  fs::path exports = dir.path() / "exports";
  Rig() {
    tq::test_support::qtApp();
    // The export folder is read from this stored key, which points saving at the temporary folder.
    EXPECT_TRUE(storage->set(tq::foundation::EXPORT_FOLDER_KEY, QString::fromStdString(exports.string())).ok());
    installExportFolders(&folders);
  }
  // The installed pointer is shared by the whole program, so it is cleared before folders is
  // destroyed.
  ~Rig() { installExportFolders(nullptr); }
};

}  // namespace

TEST(PdfPreview, BuildsOnOpeningAndOnEachPaperAndSavesIntoTheExportFolder) {
  Rig rig;
  RowsSource source;
  PdfPreviewStore preview;
  preview.setFiles(&rig.files);
  preview.setSourceObject(&source);
  preview.setProperty("title", QStringLiteral("A/B: Blues"));
  preview.setActive(true);
  EXPECT_TRUE(preview.working()) << "lays out on the next turn";
  // Opening only queues the build; the event loop has to turn once for it to run.
  QCoreApplication::processEvents();
  ASSERT_FALSE(preview.working());
  EXPECT_EQ(preview.pageCount(), 2);
  // The slash and the colon each become a dash and the space is encoded in the uri. The saved
  // file's path below has a plain space.
  EXPECT_EQ(preview.pdfUri(), "opfs://Caches/exports/A-B-%20Blues.pdf");
  EXPECT_TRUE(rig.files.getInfo(preview.pdfUri()).exists);

  const QVariantMap saved = preview.savePdf(preview.pdfUri(), preview.pdfName());
  ASSERT_TRUE(saved.value("ok").toBool()) << saved.value("message").toString().toStdString();
  const QString path = saved.value("path").toString();
  EXPECT_EQ(path, QString::fromStdString((rig.exports / "A-B- Blues.pdf").string()));
  EXPECT_TRUE(fs::exists(path.toStdString()));
  EXPECT_EQ(saved.value("detail").toString(), "Saved to " + path);
  EXPECT_EQ(saved.value("actionLabel").toString(), "Reveal in file manager");

  // Closing voids the build and puts the paper back.
  preview.setPaper("letter");
  // Changing the paper queues a second build, which the close below must cancel.
  EXPECT_TRUE(preview.working());
  preview.setActive(false);
  // Gives the cancelled build its chance to run; without this turn the count of 1 would prove
  // nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(preview.paper(), "a4");
  EXPECT_EQ(preview.pdfUri(), "");
  EXPECT_EQ(source.builds, 1) << "the build voided by closing never ran";
}

// An exception from the source must not escape the build: it ends in the same message as an empty
// score. Failures while writing get other messages, and each one leaves no uri behind.
TEST(PdfPreview, SaysWhenThereIsNothingToPrintOrThePdfFails) {
  Rig rig;
  RowsSource source;
  PdfPreviewStore preview;
  preview.setFiles(&rig.files);
  preview.setSourceObject(&source);
  const struct { RowsSource::Mode mode; const char* message; } cases[] = {
      {RowsSource::Mode::nothing, "There is nothing to print in this score yet."},
      {RowsSource::Mode::throws, "There is nothing to print in this score yet."},
  };
  for (const auto& c : cases) {
    source.mode = c.mode;
    preview.setActive(true);
    // Builds within the call, so no event loop turn is needed.
    preview.buildNow();
    EXPECT_EQ(preview.message(), c.message);
    EXPECT_EQ(preview.pdfUri(), "");
    // Closed after each case, so the next one opens afresh.
    preview.setActive(false);
  }
  // The caches folder cannot be written.
  source.mode = RowsSource::Mode::rows;
  // A plain file takes the folder's name, so the folder cannot be made and the write under it
  // fails.
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Caches/exports", "a file in the way").ok());
  preview.setActive(true);
  preview.buildNow();
  EXPECT_EQ(preview.message(), "The PDF could not be produced.");
  EXPECT_EQ(preview.pageCount(), 0);
  EXPECT_FALSE(preview.savePdf("", "x").value("ok").toBool());
  // A full disk is said as one, the system's words left out.
  preview.setActive(false);
  preview.setPdfWriter([](const QString& uri, const QByteArray&) -> tq::Status {
    // Uses the system's own text for a full disk, which the store has to recognise inside a longer
    // message.
    return tq::fail("cannot write " + uri.toStdString() + ".tmp: " + std::strerror(ENOSPC));
  });
  preview.setActive(true);
  preview.buildNow();
  EXPECT_EQ(preview.message(), "The PDF could not be saved because the disk is full.");
  EXPECT_EQ(preview.pdfUri(), "");
  EXPECT_EQ(preview.pageCount(), 0);
}

// A file ending is dropped from the title, a blank title becomes "score", and takes add their
// number in brackets.
TEST(SheetExport, SuggestsNamesAndWordsItsFailures) {
  const struct { const char* title; int takes; const char* name; } names[] = {
      {"Blues in F.gp5", 0, "Blues in F"}, {"Blues in F.gp5", 2, "Blues in F (+2)"}, {"", 0, "score"}, {"  ", 1, "score (+1)"},
      {"Take Five", 0, "Take Five"}};
  for (const auto& n : names) EXPECT_EQ(suggestSheetExportName(n.title, n.takes), n.name) << n.title;
  EXPECT_EQ(scoreRenderMessage("too-long"), "This score is too long to render.");
  EXPECT_EQ(scoreRenderMessage("SoundFont not ready"), "The sounds are still loading — try again in a moment.");
  // A code without wording of its own falls back to the general message.
  EXPECT_EQ(scoreRenderMessage("busy"), "Export failed.");
  EXPECT_EQ(sheetAudioMessage(SheetAudioError::noBanks, ""), "The band’s sounds could not be loaded.");
  EXPECT_EQ(sheetAudioMessage(SheetAudioError::noAudio, ""), "There is nothing to render — everything is muted.");
  // A detail that came with the failure is shown in place of the general message.
  EXPECT_EQ(sheetAudioMessage(SheetAudioError::renderFailed, "disk full"), "disk full");
  EXPECT_EQ(sheetAudioMessage(SheetAudioError::renderFailed, ""), "Export failed.");
}

TEST(SheetExport, RendersTheScoreMixesItAndSavesTheFileIntoTheExportFolder) {
  Rig rig;
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Caches/renders/score.wav", "RIFF-score").ok());
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Caches/renders/mix.mp3", "ID3-mix").ok());
  FakeScoreRender view;
  view.answer = {{"uri", "opfs://Caches/renders/score.wav"}, {"durationSec", 8.0}};
  std::optional<tq::audio::ArrangementRenderRequest> asked;
  SheetExportStore store;
  store.setFiles(&rig.files);
  store.setFolders(&rig.folders);
  SheetAudioDeps deps;
  deps.banksFound = [] { return true; };
  // Answers at once and keeps a copy of the request, so its times can be checked after the export.
  deps.render = [&](const tq::audio::ArrangementRenderRequest& r, tq::audio::RenderDone done) {
    asked = r;
    done(tq::audio::RenderResult{"opfs://Caches/renders/mix.mp3", 10});
  };
  store.setAudio(deps);
  store.reset("Blues in F.gp5", 1);
  EXPECT_EQ(store.name(), "Blues in F (+1)");
  EXPECT_EQ(store.property("format").toString(), "mp3");
  QSignalSpy finished(&store, &SheetExportStore::finished);
  const QVariantList takes{QVariantMap{{"uri", "opfs://Documents/recordings/take-1.m4a"}, {"gain", 1.0},
                                       {"takeStartSec", 1.2}, {"originSec", 0.0}, {"durationSec", 6.0}}};
  store.exportAudio(&view, 1, 4, 1, 120, takes, 1);
  // Both fakes answer within the call, so the export has already finished here without an event
  // loop.
  ASSERT_EQ(finished.size(), 1);
  const QVariantMap outcome = finished.front().front().toMap();
  ASSERT_TRUE(outcome.value("ok").toBool()) << outcome.value("message").toString().toStdString();
  EXPECT_EQ(outcome.value("takeCount").toInt(), 1);
  EXPECT_EQ(outcome.value("path").toString(), QString::fromStdString((rig.exports / "Blues in F (+1).mp3").string()));
  EXPECT_TRUE(fs::exists(rig.exports / "Blues in F (+1).mp3"));
  ASSERT_TRUE(asked.has_value());
  // One bar of four beats at 120 is a 2 s count-in, so the score starts at 2.0. The take begins
  // 1.2 s ahead of its music and starts at 2.0 - 1.2 = 0.8.
  EXPECT_EQ(asked->takeAtSec, (std::vector<double>{2.0, 0.8}));
  // The steps on the way are gone.
  EXPECT_FALSE(rig.files.getInfo("opfs://Caches/renders/score.wav").exists);
  EXPECT_FALSE(rig.files.getInfo("opfs://Caches/renders/mix.mp3").exists);
  EXPECT_FALSE(store.busy());

  // The same store is used again: an error from the view ends the export with its wording, and the
  // spy now holds two results.
  view.answer = {{"error", "too-long"}};
  store.reset("Blues in F.gp5", 0);
  store.exportAudio(&view, 0, 4, 1, 120, {}, 1);
  ASSERT_EQ(finished.size(), 2);
  EXPECT_EQ(finished.back().front().toMap().value("message").toString(), "This score is too long to render.");
}

TEST(PageFit, ScalesTheA4PageToTheViewport) {
  const struct { double w, h, zoom; int pageW, pageH, side, top; double content; } cases[] = {
      {1280, 800, 1, 557, 788, 34, 39, 487},   // height bound: (800 - 12) / 1122.67
      {2000, 2000, 1, 793, 1123, 48, 56, 695}, // never above 1
      {390, 760, 1, 378, 535, 23, 27, 330},    // width bound
      {390, 760, 2, 756, 1070, 46, 53, 662},
      {10, 10, 1, 63, 90, 4, 4, 53},           // at least 0.08
  };
  for (const auto& c : cases) {
    // The tighter side sets the scale after 12 is taken off: a 390 wide view gives a page 378
    // wide, and zoom 2 doubles that to 756.
    const PageGeometry g = pageGeometry(c.w, c.h, c.zoom);
    EXPECT_EQ(g.pageWidth, c.pageW) << c.w << "x" << c.h;
    EXPECT_EQ(g.pageHeight, c.pageH) << c.w << "x" << c.h;
    EXPECT_EQ(g.sideMargin, c.side) << c.w << "x" << c.h;
    EXPECT_EQ(g.topMargin, c.top) << c.w << "x" << c.h;
    // The page less both side margins and 2 more: 557 - 68 - 2 = 487.
    EXPECT_EQ(g.contentWidth, c.content) << c.w << "x" << c.h;
  }
}

TEST(PageFit, LaysTheShownScoreOnThePageAndGivesItsLayoutBack) {
  tq::test_support::qtApp();
  tq::engraving::ScoreEngraving e;
  e.setSource(QStringLiteral(SCOREPRINT_FIXTURES "/print-8.gp5"));
  ASSERT_EQ(e.status(), "ok");
  e.setWidth(1100);
  // This and the width of 1100 are the reader's own layout, which leaving the page mode must bring
  // back.
  e.setBarsPerRow(4);
  ScorePageFit fit;
  fit.setEngravingObject(&e);
  fit.setViewport(1280, 800);
  fit.toggle();
  ASSERT_TRUE(fit.active());
  // As many bars a system as the page takes, never fewer than two: the eight bars in two systems.
  EXPECT_EQ(e.barsPerRow(), 4);
  EXPECT_EQ(e.width(), fit.contentWidth());
  EXPECT_EQ(e.layout()->systems().size(), 2u);
  const int page = fit.pageWidth();

  // Ctrl + wheel up zooms; the toggle then only zooms back out.
  fit.wheel(-240);
  // Each wheel unit adds 0.003 to the exponent: 240 x 0.003 = 0.72, a zoom of about 2.05.
  EXPECT_NEAR(fit.zoom(), std::exp(0.72), 1e-9);
  EXPECT_GT(fit.pageWidth(), page);
  fit.toggle();
  EXPECT_TRUE(fit.active());
  EXPECT_EQ(fit.zoom(), 1);
  EXPECT_EQ(fit.pageWidth(), page);
  fit.wheel(-100000);
  // The same rule would give exp(300), so the zoom stops at its limit of 5.
  EXPECT_EQ(fit.zoom(), 5);
  fit.toggle();
  // Still zoomed, so this toggle only went back to 1; the next one leaves the mode.
  EXPECT_TRUE(fit.active());

  fit.toggle();
  EXPECT_FALSE(fit.active());
  EXPECT_EQ(e.barsPerRow(), 4);
  EXPECT_EQ(e.width(), 1100);
  // Weights put on the bars to fit the page are removed again along with the width.
  EXPECT_TRUE(e.barWeights().empty());

  // Bars per row leave the mode with the number asked for.
  fit.toggle();
  fit.bars(3);
  EXPECT_FALSE(fit.active());
  EXPECT_EQ(e.barsPerRow(), 3);
  // Only the bars per row change; the width is still the one from before the mode.
  EXPECT_EQ(e.width(), 1100);
}

#include "export_stores.test.moc"
