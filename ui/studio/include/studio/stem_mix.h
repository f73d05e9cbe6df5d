#pragma once
// The mix of a split backing's stems: each stem's saved gain and mute ({"v": 0..1, "m": muted}, a
// stem without an entry at full gain and heard), the solo set that is never saved, and what each
// stem channel then plays at. Pure; any thread.

#include <QSet>
#include <QString>
#include <QStringList>

#include "base/js_json.h"

namespace tq::studio {

// 0 when another stem is soloed and this one is not, or when it is muted; else its gain.
double effectiveStemGain(const QString& stem, const Json& gains, const QSet<QString>& solo);
// The gains with one field of one stem changed, the entry's other field kept.
Json withStemGain(Json gains, const QString& stem, double v);
Json withStemMute(Json gains, const QString& stem, bool muted);
// The tour's view of the mix: "name:0.80" per stem in order, "M" after a muted one, joined by ",".
QString stemGainsText(const QStringList& stems, const Json& gains);
// The strip's name: the label text when the table has one, else the name with a capital first letter.
QString stemLabel(const QString& stem);
QString stemIcon(const QString& stem);

}  // namespace tq::studio
