#pragma once
// The studio's side panels on the desktop: the tabs of the panel bar in their order (the plain
// studio first, with no panel id) and the check that every panel the desktop layout knows has one.
// Pure; any thread.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tq::studio {

inline constexpr int STUDIO_PANEL_BAR_H = 37;   // 4 + 26 + 6 + 1
inline constexpr int STUDIO_PANEL_MIN_H = 240;  // the least height of a panel

struct PanelTab {
  QString id;  // empty: no panel
  QString label;
};
const std::vector<PanelTab>& STUDIO_PANEL_TABS();

// The message that stops the studio from loading when one of `panels` has no tab, else nothing.
std::optional<QString> missingPanelTab(const QStringList& panels);

}  // namespace tq::studio
