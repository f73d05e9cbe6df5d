/*
 * Reads and edits the stem gains, a JSON object keyed by stem name whose entries hold a gain "v"
 * and a mute flag "m", and gives stems their labels and icons. Readers and editors alike go
 * through entryOf, so a missing or malformed entry counts as full gain, unmuted. The editors take
 * the object by value and return the changed copy.
 */
#include "studio/stem_mix.h"

#include <algorithm>
#include <cmath>

namespace tq::studio {
namespace {

// Each field is checked on its own: {"v": "x", "m": true} gives gain 1, muted.
Json entryOf(const Json& gains, const QString& stem) {
  Json e = Json{{"v", 1}, {"m", false}};
  if (!gains.is_object()) return e;
  auto it = gains.find(stem.toStdString());
  if (it == gains.end() || !it->is_object()) return e;
  if (auto v = it->find("v"); v != it->end() && v->is_number()) e["v"] = *v;
  if (auto m = it->find("m"); m != it->end() && m->is_boolean()) e["m"] = *m;
  return e;
}

}  // namespace

double effectiveStemGain(const QString& stem, const Json& gains, const QSet<QString>& solo) {
  // A solo silences the stems outside it but doesn't lift a mute: a soloed, muted stem stays at 0.
  if (!solo.isEmpty() && !solo.contains(stem)) return 0;
  const Json e = entryOf(gains, stem);
  if (e["m"].get<bool>()) return 0;
  const double v = e["v"].get<double>();
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1;
}

Json withStemGain(Json gains, const QString& stem, double v) {
  if (!gains.is_object()) gains = Json::object();
  Json e = entryOf(gains, stem);
  // 1.4 is stored as 1, and so is NaN; the mute flag is kept.
  e["v"] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
  gains[stem.toStdString()] = std::move(e);
  return gains;
}

Json withStemMute(Json gains, const QString& stem, bool muted) {
  if (!gains.is_object()) gains = Json::object();
  Json e = entryOf(gains, stem);
  // The gain stays in the entry, so unmuting brings back the earlier level.
  e["m"] = muted;
  gains[stem.toStdString()] = std::move(e);
  return gains;
}

QString stemGainsText(const QStringList& stems, const Json& gains) {
  QStringList parts;
  for (const QString& stem : stems) {
    const Json e = entryOf(gains, stem);
    const double v = e["v"].get<double>();
    // For example "vocals:0.50,drums:1.00M", where M marks a muted stem.
    parts << stem + ':' + QString::number(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0, 'f', 2) + (e["m"].get<bool>() ? "M" : "");
  }
  return parts.join(',');
}

QString stemLabel(const QString& stem) {
  if (stem == QLatin1String("vocals")) return QStringLiteral("Vocals");
  if (stem == QLatin1String("drums")) return QStringLiteral("Drums");
  if (stem == QLatin1String("bass")) return QStringLiteral("Bass");
  if (stem == QLatin1String("other")) return QStringLiteral("Other");
  return stem.isEmpty() ? stem : stem.left(1).toUpper() + stem.mid(1);
}

QString stemIcon(const QString& stem) {
  if (stem == QLatin1String("vocals")) return QStringLiteral("micSing");
  if (stem == QLatin1String("drums")) return QStringLiteral("drums");
  if (stem == QLatin1String("bass")) return QStringLiteral("bassGuitar");
  if (stem == QLatin1String("guitar")) return QStringLiteral("note");
  if (stem == QLatin1String("piano")) return QStringLiteral("keyboard");
  return QStringLiteral("waveform");
}

}  // namespace tq::studio
