/*
 * Keeps the fixed table of studio tabs and checks a list of panel ids against it, so that a panel
 * without a tab is found and put into an error text.
 */
#include "studio/studio_panels.h"

namespace tq::studio {

const std::vector<PanelTab>& STUDIO_PANEL_TABS() {
  static const std::vector<PanelTab> tabs{{QString(), QStringLiteral("Play Along")},
                                          {QStringLiteral("score"), QStringLiteral("Score")},
                                          {QStringLiteral("recordings"), QStringLiteral("Recordings")},
                                          {QStringLiteral("journal"), QStringLiteral("Journal")},
                                          {QStringLiteral("metronome"), QStringLiteral("Metronome")}};
  return tabs;
}

// Stops at the first id without a tab: for "score", "tuner", "notes" the text names only "tuner".
// No value means that each id has its tab.
std::optional<QString> missingPanelTab(const QStringList& panels) {
  for (const QString& id : panels) {
    bool found = false;
    for (const PanelTab& t : STUDIO_PANEL_TABS()) found = found || t.id == id;
    // The message is the one the program has always stopped with.
    if (!found) return QStringLiteral("StudioPanelBar: il pannello \u00ab%1\u00bb non ha una linguetta").arg(id);
  }
  return std::nullopt;
}

}  // namespace tq::studio
