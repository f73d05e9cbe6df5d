/*
 * Builds the names of files the studio renders, for exports and trimmed backings, and picks their
 * format from the source's extension.
 */
#include "studio/render_names.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "foundation/file_names.h"
#include "studio/transport_rules.h"

namespace tq::studio {
namespace {

// Zero would read "-0", so callers tag only non-zero values.
QString signedTag(int v, const char* unit) {
  return (v > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(v)) + QLatin1String(unit);
}

}  // namespace

// Only the last dot counts: "a.b.wav" gives "a.b".
QString withoutExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

// Only settings that differ from plain playback are tagged: "song.mp3" looped at 80% and two
// semitones down gives "song (loop 80% -2st)".
QString exportDefaultName(const QString& backingName, const ExportTags& t) {
  QStringList tags;
  if (t.withTake) tags << QStringLiteral("mix");
  if (t.loopOnly) tags << QStringLiteral("loop");
  if (t.stemsMix) tags << QStringLiteral("stems mix");
  if (t.speedPercent != 100) tags << QString::number(t.speedPercent) + u'%';
  if (t.semitones != 0) tags << signedTag(t.semitones, "st");
  if (t.cents != 0) tags << signedTag(t.cents, "c");
  const QString base = withoutExtension(backingName);
  return tags.isEmpty() ? base : base + QStringLiteral(" (") + tags.join(u' ') + u')';
}

QString exportFileName(const QString& typed, const QString& backingName, const QString& ext) {
  QString name = foundation::fileStemFrom(typed);
  // Typed text that leaves no stem falls back to the backing's name.
  if (name.isEmpty()) name = foundation::fileStemFrom(withoutExtension(backingName));
  return foundation::fileNameWithin(name, ext);
}

QString trimmedName(const QString& name, double seconds) {
  // Drops an earlier trim suffix so that repeated trims don't pile up: "Song — trim 1:05" cut to
  // 30 seconds becomes "Song — trim 0:30".
  static const QRegularExpression suffix(QStringLiteral("\\s*\u2014\\s*trim\\s*\\d+:\\d{2}\\s*$"));
  QString base = withoutExtension(name);
  base.remove(suffix);
  base = base.trimmed();
  if (base.isEmpty()) base = QStringLiteral("Backing");
  return base + QStringLiteral(" \u2014 trim ") + mmss(std::round(seconds));
}

QString renderFormatFor(const QString& uri) {
  // The query is cut first, so "a.WAV?x=1" still counts as wav.
  const QString path = uri.section(u'?', 0, 0);
  const qsizetype dot = path.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
  static const QStringList pcm{"wav", "aif", "aiff", "caf"};
  return pcm.contains(ext) ? QStringLiteral("wav") : QStringLiteral("m4a");
}

QString renderedExtension(const QString& format) { return format == QLatin1String("mp3") ? QStringLiteral("mp3") : QStringLiteral("wav"); }

}  // namespace tq::studio
