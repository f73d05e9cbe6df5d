/*
 * Cleans a typed name by Unicode category and separator, and separately shortens a stem to a
 * budget counted in UTF-8 bytes.
 */
#include "foundation/file_names.h"

#include <QRegularExpression>

namespace tq::foundation {
namespace {

bool dropped(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString fileStemFrom(const QString& name) {
  QString kept;
  kept.reserve(name.size());
  // Whole code points, so a surrogate pair is judged by its real category.
  for (char32_t c : name.toUcs4())
    if (!dropped(c)) kept += QString::fromUcs4(&c, 1);
  static const QRegularExpression separators(QStringLiteral("[/\\\\:]+"));
  kept.replace(separators, QStringLiteral("-"));
  kept = kept.trimmed();
  // Also true for an empty name, since 0 equals 0.
  if (kept.count(u'.') == kept.size()) return {};
  return kept;
}

QString fileNameWithin(const QString& stem, const QString& ext) {
  const QString tail = ext.isEmpty() ? QString() : u'.' + ext;
  // For "json" the tail takes 5 bytes, leaving 255 - 16 - 5 = 234 for the stem.
  const qsizetype room = kMaxFileNameBytes - kFileNameReserveBytes - tail.toUtf8().size();
  qsizetype used = 0, end = 0;
  for (qsizetype i = 0; i < stem.size();) {
    const bool pair = stem[i].isHighSurrogate() && i + 1 < stem.size() && stem[i + 1].isLowSurrogate();
    const char16_t u = stem[i].unicode();
    const int bytes = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (used + bytes > room) break;
    used += bytes;
    i += pair ? 2 : 1;
    end = i;
  }
  // The cut can fall just after a space, hence the second trim.
  return stem.left(end).trimmed() + tail;
}

}  // namespace tq::foundation
