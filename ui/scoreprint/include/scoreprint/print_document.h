#pragma once
// Printed pages of scores and chord charts: the paper and its margins, a sheet made of blocks (the
// head, rows of chart bars or staff systems, the foot) that a page break never cuts, the pages cut
// between blocks, and the PDF drawn from them as vectors (text stays text, fonts are embedded). All
// sizes are points on paper; a block paints itself from its own top left at the content width.
// Main thread (fonts and painting need the application).

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "base/result.h"

class QPainter;

namespace tq::foundation {
class AppFiles;
}

namespace tq::scoreprint {

struct Paper {
  const char* id;
  const char* label;
  double width, height;  // points
};
inline constexpr Paper PAPER[] = {{"a4", "A4", 595, 842}, {"letter", "Letter", 612, 792}};
inline constexpr const char* PAPER_DEFAULT = "a4";
// Only A4 is offered; Letter is known so that a stored choice of it still prints.
QStringList paperOptions();
const Paper& paperById(const QString& id);  // the default for an unknown id

struct Margins {
  double top, right, bottom, left;
};
inline constexpr Margins MARGIN{42, 36, 42, 36};
double contentWidth(const Paper& paper);  // 523 for A4
inline double printColumnWidth(const Paper& paper) { return contentWidth(paper); }
// Paper width over content width: the factor a layout at the paper's width in pixels is drawn at.
double canvasScale(const Paper& paper);
double pageContentHeight(const Paper& paper);  // 758 for A4

inline const QColor PRINT_INK{0x10, 0x10, 0x14};
inline const QColor PRINT_SUBTITLE{0x55, 0x55, 0x5e};
inline const QColor PRINT_FOOT{0x8a, 0x8a, 0x92};
inline constexpr const char* PRINT_FOOT_TEXT = "Tarvello";
// The sheet's text faces, in order of preference.
QStringList printTextFamilies();

struct PrintBlock {
  enum class Kind { head, row, system, foot };
  Kind kind = Kind::row;
  double top = 0, height = 0;  // from the sheet's top
  double bottom() const { return top + height; }
  std::function<void(QPainter&)> paint;  // from the block's top left, at the content width
};

struct PrintDocument {
  QString title;
  Paper paper = PAPER[0];
  std::vector<PrintBlock> blocks;
  double height = 0;  // of the whole sheet
};

// Appends blocks with the gaps of the print style: 16 below the head, 10 below a row, 7 below a
// system, 14 above the foot.
class SheetBuilder {
 public:
  SheetBuilder(QString title, const Paper& paper);
  // The title (21, bold, centred) and, when not empty, the subtitle (9.5, grey) under it.
  void head(const QString& title, const QString& subtitle, const QStringList& families = printTextFamilies());
  void block(PrintBlock::Kind kind, double height, std::function<void(QPainter&)> paint);
  // The foot ("Tarvello", 7.5, right-aligned) closes the sheet.
  PrintDocument finish();

 private:
  PrintDocument doc_;
  double y_ = 0;
  double gapAfterLast_ = 0;
};

struct PageSpan {
  double start = 0, end = 0;  // sheet coordinates
  bool operator==(const PageSpan&) const = default;
};
// Pages cut only between blocks: a block that would cross the page's end starts the next page; a
// block taller than a page gets a page of its own.
std::vector<PageSpan> paginate(const std::vector<PrintBlock>& blocks, double pageHeight);

enum class PdfError { none, empty, engine, write };
struct PdfResult {
  QString uri;
  int pages = 0;
  PdfError error = PdfError::none;
  QString detail;
  bool isError() const { return error != PdfError::none; }
  QString errorCode() const;  // "empty", "engine", "write" or ""
};

// The PDF's bytes: one page per span, the content hanging from the top margin.
QByteArray drawPdf(const PrintDocument& doc, const std::vector<PageSpan>& pages);
// A name for the file: runs of "/", "\" and ":" made "-", trimmed, "score" when empty.
QString cleanPdfName(const QString& name);
// Writes a PDF's bytes under its uri; tests give one that fails to stand for a full disk.
using PdfWriter = std::function<Status(const QString& uri, const QByteArray& bytes)>;
// Lays the document out in pages and writes "<dirUri><name>.pdf" through the app files (or `write`).
PdfResult renderScorePdf(const PrintDocument& doc, const QString& dirUri, const QString& name,
                         const foundation::AppFiles& files, const PdfWriter& write = {});

}  // namespace tq::scoreprint
