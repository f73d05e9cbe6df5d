/*
 * Fixed rules the tour consults: which action ids count as leaving, which open surfaces a step
 * tolerates, which route a step leads to, and whether the user has already tried what a callout
 * points at. Each function answers from its arguments and constant tables or patterns built on
 * first use, so call order does not matter. An unknown id or name gives false or an empty string.
 */
#include "tour/rules.h"

#include <QHash>
#include <QRegularExpression>

namespace tq::tour {

// Matches without regard to case after dropping one leading "tap:" or "btn:". The plan, session
// and hi-hat closers are tested first because the wider pattern would take them too: "btn:Close
// plan" becomes "close plan" and gives false, while "tap:close-settings" gives true.
bool isTourExit(const QString& actionId) {
  if (actionId.isEmpty()) return false;
  QString rest = actionId.toLower();
  if (rest.startsWith(QLatin1String("tap:")) || rest.startsWith(QLatin1String("btn:"))) rest = rest.mid(4);
  static const QRegularExpression excepted(QStringLiteral("^close[ -](plan|session|hi-hat)$"));
  if (excepted.match(rest).hasMatch()) return false;
  static const QRegularExpression exit(QStringLiteral(
      "^(back(-.*)?|go back|(close|exit|dismiss|backdrop)([ :-].*)?|cancel|sheet-close|chiudi|indietro|annulla)$"),
      QRegularExpression::DotMatchesEverythingOption);
  return exit.match(rest).hasMatch();
}

bool tourSurfaceAllowed(const QString& beatId, const QString& surfaceName) {
  static const QHash<QString, QStringList> allowed{
      {"drums", {"drums", "groove", "drums-close"}},
      {"timesig", {"ts", "ts-open", "ts-window", "ts-close"}},
      {"subdivision", {"sub", "sub-open", "sub-4", "sub-8", "sub-3", "sub-close"}},
      {"stems", {"stems", "play2", "fourtracks", "solo", "to-home-1"}},
  };
  // A surface that is not in the table is allowed for no beat.
  auto it = allowed.find(surfaceName);
  return it != allowed.end() && it->contains(beatId);
}

QString tourDestination(const QString& beatId) {
  static const QHash<QString, QString> routes{{"play-dock", "Recording"}, {"scores", "Scores"},
                                              {"addscore", "Score"},      {"journal", "Journal"},
                                              {"plan", "SessionPlan"},    {"startsession", "Home"}};
  return routes.value(beatId);
}

// Compares the stored type as well, so a string or number that would convert to true is refused.
bool isExactlyTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

bool exploredTourAnchor(const QStringList& anchors, const ExplorationView& view) {
  auto explored = [&view](const QString& a) {
    if (a == "homeRecord") return view.recording;
    if (a == "homeTuner") return view.route == "Tuner";
    if (a == "homeKeyboard") return view.route == "Piano" || isExactlyTrue(view.signals_.value("pianoPlayed"));
    if (a == "dockTakes") return view.route == "Projects";
    if (a == "pillAccel") return view.surfaces.contains("accelerator");
    if (a == "pillTimer") return view.surfaces.contains("timer");
    if (a == "pillTs") return view.surfaces.contains("timesig");
    if (a == "pillSub") return view.surfaces.contains("subdivision");
    if (a == "plAddBlock" || a == "plBlocks") return view.surfaces.contains("plan-block");
    if (a == "jSongRow") return view.route == "PieceDetail";
    return false;
  };
  return std::any_of(anchors.begin(), anchors.end(), explored);
}

}  // namespace tq::tour
