#include "scoreprint/systems_print.h"

#include <QPainter>
#include <memory>

#include "engraving/quick.h"
#include "scoreprint/fit_a4.h"

namespace tq::scoreprint {

using engraving::ScoreEngraving;

std::optional<PrintDocument> systemsPrintDocument(const QString& title, const Paper& paper, ScoreEngraving& engraving) {
  const engraving::ScoreLayout* layout = engraving.layout();
  if (!layout || layout->systems().empty() || engraving.width() <= 0) return std::nullopt;
  // The marks are built now, so the sheet outlives nothing it borrows.
  auto marks = std::make_shared<std::vector<engraving::SystemMarks>>();
  for (int s = 0; s < static_cast<int>(layout->systems().size()); ++s)
    if (const auto* m = engraving.marks(s)) marks->push_back(*m);
  if (marks->empty()) return std::nullopt;
  const double k = contentWidth(paper) / engraving.width();
  SheetBuilder sheet(title, paper);
  for (std::size_t s = 0; s < marks->size(); ++s) {
    const double h = layout->systems()[s].height * k;
    sheet.block(PrintBlock::Kind::system, h, [marks, s, k](QPainter& p) {
      p.save();
      p.scale(k, k);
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
