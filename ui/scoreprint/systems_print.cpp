#include "scoreprint/systems_print.h"

#include <QPainter>
#include <memory>

#include "engraving/draw.h"
#include "engraving/quick.h"
#include "engraving/smufl.h"
#include "scoreprint/fit_a4.h"

namespace tq::scoreprint {

using engraving::ScoreEngraving;

namespace {

// The rows a system's marks are drawn over, from the system's top: the room the layout keeps is for
// the screen's clipped items (a stem either way from every head), more than the page needs.
std::pair<double, double> inkRows(const engraving::SystemMarks& marks) {
  const engraving::MusicFont& font = engraving::MusicFont::bravura();
  double top = 1e9, bottom = -1e9;
  auto take = [&](double a, double b) { top = std::min(top, a), bottom = std::max(bottom, b); };
  for (const engraving::Mark& m : marks.marks) {
    using Kind = engraving::Mark::Kind;
    switch (m.kind) {
      case Kind::glyph: {
        const QRectF box = font.box(m.glyph);
        take(m.at.y() + box.top() * m.size, m.at.y() + box.bottom() * m.size);
        break;
      }
      case Kind::line:
        take(std::min(m.line.y1(), m.line.y2()) - m.thickness / 2, std::max(m.line.y1(), m.line.y2()) + m.thickness / 2);
        break;
      case Kind::polygon: take(m.polygon.boundingRect().top(), m.polygon.boundingRect().bottom()); break;
      case Kind::path: take(m.path.boundingRect().top(), m.path.boundingRect().bottom()); break;
      // A text's ascent and descent, at their most.
      case Kind::text: take(m.at.y() - 1.05 * m.size, m.at.y() + 0.35 * m.size); break;
      case Kind::blank: break;
    }
  }
  return top <= bottom ? std::pair{top, bottom} : std::pair{0.0, 0.0};
}

}  // namespace

std::optional<PrintDocument> systemsPrintDocument(const QString& title, const Paper& paper, ScoreEngraving& engraving) {
  const engraving::ScoreLayout* layout = engraving.layout();
  if (!layout || layout->systems().empty() || engraving.width() <= 0) return std::nullopt;
  // The marks are built now, so the sheet outlives nothing it borrows.
  auto marks = std::make_shared<std::vector<engraving::SystemMarks>>();
  for (int s = 0; s < static_cast<int>(layout->systems().size()); ++s)
    if (const auto* m = engraving.marks(s)) marks->push_back(*m);
  if (marks->empty()) return std::nullopt;
  const double k = contentWidth(paper) / engraving.width();
  // Clear room kept over and under each system's ink, besides the gap between blocks.
  const double margin = 1.5 * layout->options().staffSpace;
  SheetBuilder sheet(title, paper);
  for (std::size_t s = 0; s < marks->size(); ++s) {
    const auto [top, bottom] = inkRows((*marks)[s]);
    const double from = top - margin, to = bottom + margin;
    const double h = std::max(0.0, to - from) * k;
    sheet.block(PrintBlock::Kind::system, h, [marks, s, k, from](QPainter& p) {
      p.save();
      p.scale(k, k);
      p.translate(0, -from);
      engraving::paintMarks(p, (*marks)[s]);
      p.restore();
    });
  }
  return sheet.finish();
}

std::optional<PrintDocument> scorePrintDocument(const QString& title, const Paper& paper, const ScoreEngraving& shown) {
  if (!shown.score()) return std::nullopt;
  ScoreEngraving copy;
  copy.setScore(*shown.score());
  copy.setTracks(shown.tracks());
  copy.setDisplay(shown.display());
  copy.setShowTempo(true);
  (void)relayoutForPrint(copy, contentWidth(paper));
  return systemsPrintDocument(title.isEmpty() ? QStringLiteral("Scores") : title, paper, copy);
}

}  // namespace tq::scoreprint
