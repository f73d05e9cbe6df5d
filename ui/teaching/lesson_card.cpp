/*
 * Turns a finished lesson into the message a student receives, and packs its homework into a link
 * that can be read back. The text builder assembles the message line by line and asks the link
 * builder for the closing link. The link carries a versioned JSON object in URL-safe Base64, and
 * the parser undoes that encoding on the part after the prefix. Writer and parser must therefore
 * change together.
 */
#include "teaching/lesson_card.h"

#include <QByteArray>
#include <QStringList>

#include "internal/text_or_null.h"
#include "teaching/formats.h"

namespace tq::teaching {
namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// Blank text counts as absent, so a field holding only spaces leaves no empty section under a
// heading.
std::optional<QString> trimmedText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

QString buildLessonCardText(const LessonCardInput& card) {
  QStringList lines;
  lines << QStringLiteral("LESSON NOTES") + kDot + fmtDayWithYear(card.date).toUpper();
  lines << QString() << card.studentName;
  QStringList details;
  if (card.instrument && !card.instrument->isEmpty()) details << *card.instrument;
  if (card.teacherName && !card.teacherName->isEmpty()) details << QStringLiteral("with ") + *card.teacherName;
  // The minutes are added unconditionally, so the details line is never empty even without an
  // instrument or teacher.
  details << QString::number(card.minutes) + QStringLiteral(" min");
  lines << details.join(kDot);
  if (auto covered = trimmedText(card.covered)) lines << QString() << QStringLiteral("WHAT WE COVERED") << *covered;
  if (!card.assignments.empty()) {
    lines << QString() << QStringLiteral("HOMEWORK") + kDot + QStringLiteral("BY ") + card.dueLabel.toUpper();
    for (const CardAssignment& a : card.assignments) {
      QString line = QStringLiteral("\u2022 ") + a.title;
      // A tempo of zero or less is left out of the text, while the link below carries the number
      // as stored.
      if (a.targetBpm && *a.targetBpm > 0) line += QStringLiteral(" \u2014 %1 BPM").arg(*a.targetBpm);
      lines << line;
      if (auto description = trimmedText(a.description)) lines << QStringLiteral("  ") + *description;
    }
  }
  if (auto focus = trimmedText(card.nextFocus)) lines << QString() << QStringLiteral("NEXT FOCUS") << *focus;
  // There is a link exactly when there are assignments, so it appears together with the homework
  // section.
  if (auto link = buildHomeworkLink(card))
    lines << QString() << QStringLiteral("Open it in Tarvello (homework + metronome ready):") << *link;
  lines << QString() << QStringLiteral("\u2014 sent from Tarvello");
  return lines.join(QLatin1Char('\n'));
}

std::optional<QString> buildHomeworkLink(const LessonCardInput& card) {
  if (card.assignments.empty()) return std::nullopt;
  tq::Json items = tq::Json::array();
  for (const CardAssignment& a : card.assignments)
    items.push_back({{"t", a.title.toStdString()},
                     {"d", textOrNull(a.description)},
                     {"bpm", a.targetBpm ? tq::Json(*a.targetBpm) : tq::Json(nullptr)}});
  // The parser accepts only version 1 with a non-empty item list; absent texts and tempos travel
  // as null.
  const tq::Json payload = {{"v", 1}, {"from", textOrNull(card.teacherName)}, {"due", card.dueAt}, {"items", items}};
  const QByteArray json = QByteArray::fromStdString(tq::toJsJson(payload));
  return QString::fromLatin1(HOMEWORK_LINK_PREFIX) +
         QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<tq::Json> parseHomeworkPayload(const QString& p) {
  if (p.isEmpty()) return std::nullopt;
  QByteArray text = p.toLatin1();
  if (QString::fromLatin1(text) != p) return std::nullopt;  // not Base64 at all
  // Restores the standard alphabet, then the padding dropped when encoding: 10 characters gain two
  // "=" to reach 12.
  text.replace('-', '+').replace('_', '/');
  while (text.size() % 4 != 0) text.append('=');
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // The parser refuses bytes that are not UTF-8.
  tq::Json payload = tq::Json::parse(decoded.decoded.toStdString(), nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
  const auto v = payload.find("v");
  const auto items = payload.find("items");
  // The number is compared as a double, so 1 and 1.0 both pass, but the text "1" does not.
  if (v == payload.end() || !v->is_number() || v->get<double>() != 1) return std::nullopt;
  if (items == payload.end() || !items->is_array() || items->empty()) return std::nullopt;
  return payload;
}

}  // namespace tq::teaching
