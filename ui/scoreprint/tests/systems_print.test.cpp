#include "scoreprint/systems_print.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <poppler-qt6.h>

#include "engraving/quick.h"
#include "scoreprint/fit_a4.h"
#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

using namespace tq::scoreprint;

namespace {

// Whether every pixel of the rows [fromPt, toPt) of a page drawn at `dpi` is white.
bool blankBand(const QImage& page, double fromPt, double toPt, double dpi) {
  const int from = static_cast<int>(fromPt * dpi / 72), to = std::min(page.height(), static_cast<int>(toPt * dpi / 72));
  for (int y = from; y < to; ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 250) return false;
  return true;
}

}  // namespace

TEST(SystemsPrint, PrintsAFortyBarScoreOnWholeSystemsWithoutMovingTheScreenLayout) {
  tq::test_support::qtApp();
  tq::test_support::TempDir dir;
  tq::webview::PrivateFileSystem fs{dir.path()};
  tq::foundation::AppFiles files{&fs};
  tq::engraving::ScoreEngraving shown;
  shown.setSource(QStringLiteral(SCOREPRINT_FIXTURES "/print-40.gp5"));
  ASSERT_EQ(shown.status(), "ok");
  shown.setTracks({0, 1});
  shown.setWidth(1100);
  shown.setBarsPerRow(4);
  const int screenSystems = shown.systemCount();

  auto doc = scorePrintDocument(QStringLiteral("Forty Bars for Print"), PAPER[0], shown);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(shown.systemCount(), screenSystems);
  EXPECT_EQ(shown.width(), 1100);
  // Twenty systems of two bars and the foot.
  ASSERT_EQ(doc->blocks.size(), 21u);
  const auto pages = paginate(doc->blocks, pageContentHeight(doc->paper));
  for (const PageSpan& p : pages) EXPECT_LE(p.end - p.start, 758 + 1e-9);

  const PdfResult r = renderScorePdf(*doc, "opfs://Caches/exports/", "Forty Bars for Print", files);
  ASSERT_FALSE(r.isError()) << r.detail.toStdString();
  EXPECT_EQ(r.pages, static_cast<int>(pages.size()));
  EXPECT_GE(r.pages, 2);
  auto pdf = Poppler::Document::loadFromData(*files.readAsBytes(r.uri));
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->numPages(), r.pages);
  EXPECT_TRUE(pdf->page(0)->text(QRectF()).contains("Forty Bars for Print"));
  EXPECT_TRUE(pdf->page(r.pages - 1)->text(QRectF()).contains("Tarvello"));
  for (const Poppler::FontInfo& font : pdf->fonts()) EXPECT_TRUE(font.isEmbedded()) << font.name().toStdString();
  // Nothing is drawn into the top or bottom margin, so no system runs over a page's edge.
  for (int i = 0; i < r.pages; ++i) {
    const QImage page = pdf->page(i)->renderToImage(36, 36);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(blankBand(page, 0, 41, 36)) << "page " << i + 1;
    EXPECT_TRUE(blankBand(page, 842 - 41, 842, 36)) << "page " << i + 1;
    EXPECT_FALSE(blankBand(page, 42, 842 - 42, 36)) << "page " << i + 1;
  }
}

// A system's block on the page is as tall as what it draws and a margin, not the room the screen keeps
// for a stem either way from every head; and nothing it draws falls outside it.
TEST(SystemsPrint, EachSystemTakesTheRowsItsInkNeedsOnThePage) {
  tq::test_support::qtApp();
  for (const char* file : {"/print-40.gp5", "/print-8.gp5"}) {
    tq::engraving::ScoreEngraving shown;
    shown.setSource(QString::fromLatin1(SCOREPRINT_FIXTURES) + QString::fromLatin1(file));
    ASSERT_EQ(shown.status(), "ok") << file;
    shown.setTracks({0, 1});
    auto doc = scorePrintDocument(QStringLiteral("Rows"), PAPER[0], shown);
    ASSERT_TRUE(doc.has_value()) << file;
    // The same layout the sheet was made from, for the room each system keeps.
    tq::engraving::ScoreEngraving copy;
    copy.setScore(*shown.score());
    copy.setTracks(shown.tracks());
    copy.setShowTempo(true);
    (void)relayoutForPrint(copy, contentWidth(PAPER[0]));
    const double k = contentWidth(PAPER[0]) / copy.width();
    std::size_t s = 0;
    for (const PrintBlock& b : doc->blocks) {
      if (b.kind != PrintBlock::Kind::system) continue;
      ASSERT_LT(s, copy.layout()->systems().size()) << file;
      EXPECT_LT(b.height, (copy.layout()->systems()[s].height - copy.layout()->options().staffSpace) * k) << file << " system " << s;
      // Drawn at 4 pixels a point with a band of the block's own height over and under it.
      constexpr double kPx = 4;
      QImage image(static_cast<int>(contentWidth(PAPER[0]) * kPx), static_cast<int>(3 * b.height * kPx), QImage::Format_RGB32);
      image.fill(Qt::white);
      {
        QPainter p(&image);
        p.scale(kPx, kPx);
        p.translate(0, b.height);
        b.paint(p);
      }
      const double from = b.height * kPx, to = 2 * b.height * kPx;
      for (int y = 0; y < image.height(); ++y) {
        if (y >= from - 1 && y <= to + 1) continue;
        for (int x = 0; x < image.width(); ++x)
          ASSERT_GE(qGray(image.pixel(x, y)), 250) << file << " system " << s << " draws outside its block at row " << y;
      }
      ++s;
    }
    EXPECT_EQ(s, copy.layout()->systems().size()) << file;
  }
}

TEST(SystemsPrint, HasNothingToPrintWithoutAScore) {
  tq::test_support::qtApp();
  tq::engraving::ScoreEngraving empty;
  EXPECT_FALSE(scorePrintDocument(QStringLiteral("x"), PAPER[0], empty).has_value());
}
