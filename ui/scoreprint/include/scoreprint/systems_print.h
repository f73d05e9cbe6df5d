#pragma once
// A notation score as printed pages: its engraved staff systems (the title is part of the first),
// each drawn to the paper's content width as vectors, 7 points apart, and the foot. The systems are
// laid out by the page fit on a copy of the engraving, so the score on screen does not move.
// Main thread.

#include <QString>
#include <optional>

#include "scoreprint/print_document.h"

namespace tq::engraving {
class ScoreEngraving;
}

namespace tq::scoreprint {

// The systems of an engraving as they are laid out now; nothing when it has none.
std::optional<PrintDocument> systemsPrintDocument(const QString& title, const Paper& paper,
                                                  engraving::ScoreEngraving& engraving);
// The score of `shown` (its tracks and staves as shown) fitted to the page and made a sheet.
std::optional<PrintDocument> scorePrintDocument(const QString& title, const Paper& paper,
                                                const engraving::ScoreEngraving& shown);

}  // namespace tq::scoreprint
