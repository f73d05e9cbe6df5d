#include "scoreprint/systems_print.h"

#include <QPainter>
#include <memory>

#include "engraving/draw.h"
#include "engraving/quick.h"
#include "scoreprint/fit_a4.h"

namespace tq::scoreprint {

using engraving::ScoreEngraving;

namespace {

// The rows a system's marks are drawn over, from the system's top: the room the layout keeps is for
// the screen's clipped items (a stem either way from every head), more than the page needs.
std::pair<double, double> inkRows(const engraving::SystemMarks& marks) {
  double top = 1e9, bottom = -1e9;
  auto take = [&](double a, double b) { top = std::min(top, a), bottom = std::max(bottom, b); };
  for (const engraving::Mark& m : marks.marks) {
    if (const auto r = engraving::inkBox(m)) take(r->top(), r->bottom());
    // A text's ascent and descent, at their most.
    else if (m.kind == engraving::Mark::Kind::text) take(m.at.y() - 1.05 * m.size, m.at.y() + 0.35 * m.size);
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
