/*
 * Stacks blocks down one tall sheet measured in points, cuts that sheet into pages, and draws the
 * pages as PDF bytes that are then written to a file. SheetBuilder keeps the running height and
 * the gap owed after the last block; finish() comes last, since it adds the foot and gives the
 * document away. renderScorePdf runs the rest in order: paginate, drawPdf, write. Blocks hold
 * paint functions that run only in drawPdf, so what they capture must still be alive then.
 */
#include "scoreprint/print_document.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "foundation/app_files.h"
#include "foundation/file_names.h"

namespace tq::scoreprint {

namespace {

constexpr double kHeadGapBelow = 16, kRowGapBelow = 10, kSystemGapBelow = 7, kFootGapAbove = 14;
constexpr double kTitleSize = 21, kTitleLine = 1.15, kSubtitleSize = 9.5, kSubtitleGap = 4, kFootSize = 7.5;
constexpr double kNormalLine = 1.2;  // a text's line where the style names none
// The PDF's user space: points times this, so vector marks keep fine positions.
constexpr int kPdfDpi = 1200;

// Set 16 times larger and drawn with the painter scaled down, so sizes between whole pixels stay exact.
QFont pointFont(const QStringList& families, double size, bool bold = false) {
  QFont f;
  f.setFamilies(families);
  // Size 7.5 becomes 120 pixels and 9.5 becomes 152; at least 1, as Qt takes no pixel size of
  // zero.
  f.setPixelSize(std::max(1, int(std::lround(size * 16))));
  f.setBold(bold);
  return f;
}

void drawText(QPainter& p, const QFont& f, double size, const QRectF& box, int flags, const QString& text,
              const QColor& color) {
  p.save();
  p.setFont(f);
  p.setPen(color);
  // Taken from the font's rounded pixel size, so the rounding cancels out: 21 / 336 is exactly
  // 1/16.
  const double k = size / f.pixelSize();
  p.scale(k, k);
  // The box is divided by the same factor, so it lands where the caller asked once the painter is
  // scaled.
  const QRectF scaled(box.x() / k, box.y() / k, box.width() / k, box.height() / k);
  p.drawText(scaled, flags, text);
  p.restore();
}

}  // namespace

QStringList paperOptions() { return {QStringLiteral("a4")}; }

const Paper& paperById(const QString& id) {
  for (const Paper& p : PAPER)
    if (id == QLatin1String(p.id)) return p;
  // An unknown id gets the first paper instead of an error.
  return PAPER[0];
}

double contentWidth(const Paper& paper) { return paper.width - MARGIN.left - MARGIN.right; }
double canvasScale(const Paper& paper) { return paper.width / contentWidth(paper); }
double pageContentHeight(const Paper& paper) { return paper.height - MARGIN.top - MARGIN.bottom; }

QStringList printTextFamilies() {
  return {QStringLiteral("Georgia"), QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")};
}

SheetBuilder::SheetBuilder(QString title, const Paper& paper) {
  doc_.title = std::move(title);
  doc_.paper = paper;
}

void SheetBuilder::head(const QString& title, const QString& subtitle, const QStringList& families) {
  const double w = contentWidth(doc_.paper);
  const double titleH = kTitleSize * kTitleLine;
  // With a subtitle the head is 24.15 + 4 + 11.4 = 39.55 points high, without one 24.15.
  const double subH = subtitle.isEmpty() ? 0 : kSubtitleGap + kSubtitleSize * kNormalLine;
  // Captured by value, as the painting happens long after the arguments are gone.
  block(PrintBlock::Kind::head, titleH + subH, [=](QPainter& p) {
    drawText(p, pointFont(families, kTitleSize, true), kTitleSize, QRectF(0, 0, w, titleH),
             Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title, PRINT_INK);
    if (!subtitle.isEmpty())
      drawText(p, pointFont(families, kSubtitleSize), kSubtitleSize,
               QRectF(0, titleH + kSubtitleGap, w, kSubtitleSize * kNormalLine),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, subtitle, PRINT_SUBTITLE);
  });
}

void SheetBuilder::block(PrintBlock::Kind kind, double height, std::function<void(QPainter&)> paint) {
  // A gap is added only once another block follows. A foot after a row gets both gaps: 10 + 14 =
  // 24 points.
  if (!doc_.blocks.empty()) y_ += gapAfterLast_;
  if (kind == PrintBlock::Kind::foot) y_ += kFootGapAbove;
  PrintBlock b;
  b.kind = kind;
  b.top = y_;
  // A negative height counts as 0, here and in the running height, so tops never go back up;
  // paginate relies on that order.
  b.height = std::max(0.0, height);
  b.paint = std::move(paint);
  doc_.blocks.push_back(std::move(b));
  y_ += std::max(0.0, height);
  gapAfterLast_ = kind == PrintBlock::Kind::head ? kHeadGapBelow
                  : kind == PrintBlock::Kind::row ? kRowGapBelow
                  : kind == PrintBlock::Kind::system ? kSystemGapBelow
                                                     : 0;
}

PrintDocument SheetBuilder::finish() {
  const double w = contentWidth(doc_.paper);
  const double h = kFootSize * kNormalLine;
  block(PrintBlock::Kind::foot, h, [w, h](QPainter& p) {
    drawText(p, pointFont(printTextFamilies(), kFootSize), kFootSize, QRectF(0, 0, w, h),
             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(PRINT_FOOT_TEXT), PRINT_FOOT);
  });
  doc_.height = y_;
  // The builder's document is moved out, so the builder must not be used after this.
  return std::move(doc_);
}

// Fills each page greedily and cuts only between blocks. With a page height of 250 and rows 90
// high at 0, 100 and 200, the third would end at 290, so the pages are 0 to 190 and 200 to 290;
// the gap at the cut is dropped.
std::vector<PageSpan> paginate(const std::vector<PrintBlock>& blocks, double pageHeight) {
  std::vector<PageSpan> pages;
  if (blocks.empty() || pageHeight <= 0) return pages;
  double start = blocks.front().top, end = start;
  for (const PrintBlock& b : blocks) {
    // The second test holds back a cut before a page's first block, so a block taller than the
    // page gets a page of its own and runs over it.
    if (b.bottom() - start > pageHeight && end > start) {
      pages.push_back({start, end});
      start = b.top;
    }
    end = b.bottom();
  }
  pages.push_back({start, end});
  return pages;
}

QString PdfResult::errorCode() const {
  switch (error) {
    case PdfError::empty: return QStringLiteral("empty");
    case PdfError::engine: return QStringLiteral("engine");
    case PdfError::write: return QStringLiteral("write");
    case PdfError::none: break;
  }
  return {};
}

QByteArray drawPdf(const PrintDocument& doc, const std::vector<PageSpan>& pages) {
  QByteArray bytes;
  if (pages.empty()) return bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    pdf.setTitle(doc.title);
    pdf.setCreator(QString::fromLatin1(PRINT_FOOT_TEXT));
    // No margins here: the origin is the paper's corner, and MARGIN is added when each block is
    // placed.
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(doc.paper.width, doc.paper.height), QPageSize::Point,
                                            QString::fromLatin1(doc.paper.label), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    pdf.setResolution(kPdfDpi);
    QPainter p;
    // Empty bytes tell renderScorePdf that drawing failed.
    if (!p.begin(&pdf)) return {};
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double unit = kPdfDpi / 72.0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The writer opens with its first page already there.
      if (i > 0) pdf.newPage();
      const PageSpan& page = pages[i];
      for (const PrintBlock& b : doc.blocks) {
        // Pages are cut between blocks, so each block lies whole on one page.
        if (!b.paint || b.top < page.start - 1e-6 || b.bottom() > page.end + 1e-6) continue;
        p.save();
        // Scaled before moving, so the move and the block's own drawing are both in points. A
        // block at the page's start lands at MARGIN.top.
        p.scale(unit, unit);
        p.translate(MARGIN.left, MARGIN.top + b.top - page.start);
        b.paint(p);
        p.restore();
      }
    }
    p.end();
  }
  // Read only after the painter has ended and the writer is gone, so the PDF is complete.
  return bytes;
}

QString cleanPdfName(const QString& name) {
  const QString out = foundation::fileStemFrom(name);
  // Short enough for the ".pdf" its callers add.
  return out.isEmpty() ? QStringLiteral("score") : foundation::fileNameWithin(out, QStringLiteral("pdf")).chopped(4);
}

// The error names the stage that stopped: empty before drawing, engine while drawing, write while
// saving. The uri and page count are set only on success.
PdfResult renderScorePdf(const PrintDocument& doc, const QString& dirUri, const QString& name,
                         const foundation::AppFiles& files, const PdfWriter& write) {
  PdfResult r;
  if (doc.blocks.empty() || doc.height <= 0) {
    r.error = PdfError::empty;
    return r;
  }
  const auto pages = paginate(doc.blocks, pageContentHeight(doc.paper));
  const QByteArray bytes = drawPdf(doc, pages);
  // A paper whose margins leave no height gets no pages and ends here too.
  if (bytes.isEmpty() || pages.empty()) {
    r.error = PdfError::engine;
    r.detail = QStringLiteral("the pages could not be drawn");
    return r;
  }
  QString folder = dirUri;
  if (!folder.endsWith(u'/')) folder += u'/';
  // Only the name is encoded, a space becoming %20; the folder is used as given.
  const QString uri = folder + QString::fromUtf8(QUrl::toPercentEncoding(cleanPdfName(name))) + QStringLiteral(".pdf");
  (void)files.makeDirectory(folder);
  // The folder's own result is ignored, as a missing folder shows up as a failed write. A given
  // writer replaces the one in files.
  if (auto s = write ? write(uri, bytes) : files.writeAsBytes(uri, bytes); !s.ok()) {
    r.error = PdfError::write;
    r.detail = QString::fromStdString(s.reason());
    return r;
  }
  r.uri = uri;
  r.pages = static_cast<int>(pages.size());
  return r;
}

}  // namespace tq::scoreprint
