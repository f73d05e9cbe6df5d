/*
 * Follows a printed sheet from paper measures to a finished PDF. A SheetBuilder stacks blocks from
 * top to bottom and finish() hands over the document; paginate then cuts the stack into page
 * spans, and renderScorePdf draws those spans and writes the file through AppFiles. The early
 * tests check each stage with plain numbers. The PDF tests write into a temporary folder and read
 * the result back with Poppler, so they judge what a reader would find on the page.
 */
#include "scoreprint/print_document.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <poppler-qt6.h>

#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

using namespace tq::scoreprint;

namespace {

PrintBlock blockAt(double top, double height) {
  PrintBlock b;
  b.top = top;
  b.height = height;
  return b;
}

// The order of the members matters: fs is built on the path of dir, and files is given the address
// of fs. Members are built from top to bottom and destroyed in reverse, so each outlives the one
// that depends on it.
struct Files {
  tq::test_support::TempDir dir;
  tq::webview::PrivateFileSystem fs{dir.path()};
  tq::foundation::AppFiles files{&fs};
};

PrintDocument sheetOfRows(int rows, double rowHeight) {
  SheetBuilder sheet(QStringLiteral("Blue Ridge"), PAPER[0]);
  sheet.head(QStringLiteral("Blue Ridge"), QStringLiteral("Key: F"));
  // The label number is captured by value because the painting happens later, when the PDF is
  // rendered and the loop variable is gone. The drawing is 20 high, so it stays inside its block
  // for the row heights of 50 and 100 used below.
  for (int i = 0; i < rows; ++i)
    sheet.block(PrintBlock::Kind::row, rowHeight, [i](QPainter& p) {
      p.drawRect(QRectF(0, 0, 100, 20));
      QFont f;
      f.setPixelSize(10);
      p.setFont(f);
      p.drawText(QPointF(4, 14), QStringLiteral("row%1").arg(i));
    });
  return sheet.finish();
}

}  // namespace

TEST(PrintPaper, A4ContentBoxAndScale) {
  const Paper& a4 = paperById("a4");
  EXPECT_EQ(contentWidth(a4), 523);
  EXPECT_EQ(printColumnWidth(a4), 523);
  EXPECT_DOUBLE_EQ(canvasScale(a4), 595.0 / 523.0);
  // A page 842 high keeps 758 for content, which leaves 84, or 42 each for the top and bottom
  // margins that the PDF test measures against.
  EXPECT_EQ(pageContentHeight(a4), 758);
  // An unknown id falls back to A4. Letter can be looked up by id although paperOptions() does not
  // offer it.
  EXPECT_STREQ(paperById("tabloid").id, "a4");
  EXPECT_STREQ(paperById("letter").id, "letter");
  EXPECT_EQ(paperOptions(), QStringList{"a4"});
}

TEST(PrintPages, AreCutOnlyBetweenBlocks) {
  // A span runs from the top of its first block to the bottom of its last, so the gap at a cut
  // belongs to neither page. In the second case the third block would end at 140, past 100, so
  // page one closes at 90 and page two starts at 100. A block that ends exactly at the page height
  // still fits, as the first case shows.
  const struct {
    const char* name;
    std::vector<PrintBlock> blocks;
    double pageHeight;
    std::vector<PageSpan> pages;
  } cases[] = {
      {"all on one page", {blockAt(0, 30), blockAt(40, 30), blockAt(80, 20)}, 100, {{0, 100}}},
      {"a block crossing the end moves whole", {blockAt(0, 40), blockAt(50, 40), blockAt(100, 40)}, 100, {{0, 90}, {100, 140}}},
      {"a block taller than a page stands alone", {blockAt(0, 20), blockAt(30, 250), blockAt(290, 10)}, 100,
       {{0, 20}, {30, 280}, {290, 300}}},
      {"the first block sets the first page's start", {blockAt(5, 10)}, 100, {{5, 15}}},
      {"nothing", {}, 100, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paginate(c.blocks, c.pageHeight), c.pages) << c.name;
}

TEST(PrintSheet, StacksBlocksWithTheStyleGapsAndEndsWithTheFoot) {
  tq::test_support::qtApp();
  SheetBuilder sheet(QStringLiteral("T"), PAPER[0]);
  sheet.head(QStringLiteral("T"), QString());
  // Only positions are checked here, so the blocks get no paint function. The gap follows the kind
  // of the block above: 16 after the head, 10 after a row, even before a system, and 7 after a
  // system. The foot adds 14 more. With a head of 24.15 the first row starts at 40.15 and the
  // second at 140.15.
  sheet.block(PrintBlock::Kind::row, 90, {});
  sheet.block(PrintBlock::Kind::row, 90, {});
  sheet.block(PrintBlock::Kind::system, 50, {});
  sheet.block(PrintBlock::Kind::system, 50, {});
  const PrintDocument doc = sheet.finish();
  ASSERT_EQ(doc.blocks.size(), 6u);
  const double head = doc.blocks[0].height;
  EXPECT_NEAR(head, 21 * 1.15, 1e-9);
  EXPECT_NEAR(doc.blocks[1].top, head + 16, 1e-9);
  EXPECT_NEAR(doc.blocks[2].top, doc.blocks[1].bottom() + 10, 1e-9);
  EXPECT_NEAR(doc.blocks[3].top, doc.blocks[2].bottom() + 10, 1e-9);
  EXPECT_NEAR(doc.blocks[4].top, doc.blocks[3].bottom() + 7, 1e-9);
  EXPECT_EQ(doc.blocks[5].kind, PrintBlock::Kind::foot);
  EXPECT_NEAR(doc.blocks[5].top, doc.blocks[4].bottom() + 7 + 14, 1e-9);
  EXPECT_NEAR(doc.height, doc.blocks[5].bottom(), 1e-9);
}

TEST(PrintFileNames, SeparatorsBecomeDashes) {
  // A run of separators gives a single dash, outer spaces are trimmed, and a name with nothing
  // left becomes "score". The last case holds a right-to-left override, a character that would
  // make the rest of the name display backwards; it leaves no trace.
  const struct { const char* in; const char* out; } cases[] = {
      {"a/b:c", "a-b-c"}, {"", "score"}, {"   ", "score"}, {" x\\\\//y ", "x-y"}, {"Autumn Leaves", "Autumn Leaves"}, {"::", "-"},
      {"rtl-\u202efdp.exe", "rtl-fdp.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPdfName(c.in), c.out) << c.in;
}

TEST(PrintPdf, WritesA4PagesWithTheTextAndEveryBlockWhole) {
  tq::test_support::qtApp();
  Files f;
  // 12 rows of 100, 10 apart, under a head of 40: six rows fit the first page (758 high).
  const PrintDocument doc = sheetOfRows(12, 100);
  // The folder is given without a closing slash and must still be joined correctly. The colon and
  // the slash in the name turn into dashes, and the spaces are percent-encoded in the URI.
  const PdfResult r = renderScorePdf(doc, "opfs://Caches/exports", "Blue Ridge: take/2", f.files);
  ASSERT_FALSE(r.isError()) << r.detail.toStdString();
  EXPECT_EQ(r.uri, "opfs://Caches/exports/Blue%20Ridge-%20take-2.pdf");
  EXPECT_EQ(r.pages, 2);
  auto bytes = f.files.readAsBytes(r.uri);
  ASSERT_TRUE(bytes.ok());
  auto pdf = Poppler::Document::loadFromData(*bytes);
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->numPages(), 2);
  QString all;
  for (int i = 0; i < 2; ++i) {
    auto page = pdf->page(i);
    EXPECT_NEAR(page->pageSizeF().width(), 595, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), 842, 0.5);
    const QString text = page->text(QRectF());
    // The marker lets section() split the text by page later. Part 0 is the empty text before the
    // first marker, so the pages are parts 1 and 2.
    all += QStringLiteral("|page|") + text;
    // Every row label that is on a page is on it whole, and none is on both.
    for (const auto& box : page->textList()) {
      if (!box->text().startsWith("row")) continue;
      EXPECT_GE(box->boundingBox().top(), 42 - 1) << box->text().toStdString();
      EXPECT_LE(box->boundingBox().bottom(), 842 - 42 + 1) << box->text().toStdString();
    }
  }
  EXPECT_TRUE(all.contains("Blue Ridge"));
  EXPECT_TRUE(all.contains("Key: F"));
  EXPECT_EQ(all.count("Tarvello"), 1);
  const QString first = all.section("|page|", 1, 1), second = all.section("|page|", 2, 2);
  // Rows start at 40 + 16 = 56 and repeat every 110. Row 5 ends at 706, within 758, while row 6
  // would end at 816 and moves to the second page.
  EXPECT_TRUE(first.contains("row5") && !first.contains("row6")) << first.toStdString();
  EXPECT_TRUE(second.contains("row6") && second.contains("row11") && second.contains("Tarvello"));
}

TEST(PrintPdf, RefusesAnEmptySheetAndReportsAWriteFailure) {
  tq::test_support::qtApp();
  Files f;
  PrintDocument empty;
  EXPECT_EQ(renderScorePdf(empty, "opfs://Caches/exports/", "x", f.files).errorCode(), "empty");

  // A file stands where the folder should be.
  ASSERT_TRUE(f.files.writeAsBytes("opfs://Caches/exports", "not a folder").ok());
  // The one-row sheet has something to print, so the failure can only come from the blocked
  // folder. A failed write carries a detail text and no URI.
  const PdfResult r = renderScorePdf(sheetOfRows(1, 50), "opfs://Caches/exports/", "x", f.files);
  EXPECT_EQ(r.errorCode(), "write");
  EXPECT_FALSE(r.detail.isEmpty());
  EXPECT_TRUE(r.uri.isEmpty());
}
