#include "journal/teaching_rail.h"

#include <QCollator>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "foundation/date_formats.h"
#include "foundation/strings.h"
#include "journal/instruments.h"
#include "journal/journal_rail.h"
#include "teaching/calendar.h"
#include "teaching/figures.h"
#include "teaching/lesson_register.h"
#include "teaching/rows.h"

namespace tq::journal {
namespace {

namespace tch = tq::teaching;
using foundation::t;

const QString kRailDot = QStringLiteral(" \u00b7 ");

std::string railText(const QString& s) { return s.toStdString(); }

QString railTimeRange(int start, int length) {
  return foundation::fmtTime(start) + QStringLiteral("\u2013") + foundation::fmtTime(start + length);
}

QString railField(const tq::Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>())
                                                                       : QString();
}

tch::LessonOccurrence railOccurrence(const tq::Json& j) {
  tch::LessonOccurrence o;
  o.key = railField(j, "key");
  if (const QString id = railField(j, "eventId"); !id.isEmpty()) o.eventId = id;
  o.studentId = railField(j, "studentId");
  o.date = j.value("date", tq::Json(0)).is_number() ? j["date"].get<std::int64_t>() : 0;
  o.startMinutes = j.value("startMinutes", tq::Json(0)).is_number() ? j["startMinutes"].get<int>() : 0;
  o.durationMinutes = j.value("durationMinutes", tq::Json(0)).is_number() ? j["durationMinutes"].get<int>() : 0;
  o.status = railField(j, "status");
  if (const QString where = railField(j, "location"); !where.isEmpty()) o.location = where;
  return o;
}

tch::LessonEvent railEventOf(const tch::LessonOccurrence& o) {
  tch::LessonEvent e;
  e.studentId = o.studentId;
  e.date = o.date;
  e.startMinutes = o.startMinutes;
  e.durationMinutes = o.durationMinutes;
  e.status = o.status;
  return e;
}

bool railNewerFirst(const tch::LessonEvent& a, const tch::LessonEvent& b) {
  return a.date != b.date ? a.date > b.date : a.startMinutes > b.startMinutes;
}

struct RailPeople {
  std::map<QString, QString> names, instruments;
  QString fallbackInstrument;
  QString name(const QString& id) const {
    const auto it = names.find(id);
    return it == names.end() || it->second.isEmpty() ? QStringLiteral("\u2014") : it->second;
  }
  // The student's instrument, else the teacher's only one; the mapping draws a guitar for neither.
  QString icon(const QString& id) const {
    const auto it = instruments.find(id);
    const QString own = it == instruments.end() ? QString() : it->second;
    return instrumentIconName(own.isEmpty() ? fallbackInstrument : own);
  }
};

// A lesson's status as the rail's rows read it: its place or "held" when held, its place or nothing
// while scheduled, else "didn't happen".
QString railStatusText(const tch::LessonEvent& e, const std::optional<QString>& location, bool scheduledShowsPlace) {
  const QString where = location.value_or(QString());
  if (tch::isHeld(e)) return where.isEmpty() ? t("journal.lessonHeld", "held") : where;
  if (scheduledShowsPlace && e.status == tch::status::scheduled) return where;
  return t("journal.lessonMissed", "didn't happen");
}

tq::Json railRegister(const std::vector<tch::Term>& terms, const std::vector<tch::LessonEvent>& events, std::int64_t today) {
  const auto term = tch::currentTerm(terms, today);
  if (!term) return {{"line", ""}, {"noTerm", true}, {"dots", tq::Json::array()}};
  auto weeksBetween = [](std::int64_t from, std::int64_t to) {
    return static_cast<int>(std::lround(static_cast<double>(tch::weekStart(to) - tch::weekStart(from)) / tch::WEEK_MS));
  };
  const int weeks = weeksBetween(term->fromDay, term->toDay) + 1;
  const int current = weeksBetween(term->fromDay, today) + 1;
  std::vector<tch::LessonEvent> closed;
  int held = 0;
  for (const auto& e : events) {
    if (e.date < term->fromDay || e.date > term->toDay) continue;
    if (tch::isHeld(e)) ++held;
    if (e.status != tch::status::scheduled) closed.push_back(e);
  }
  QString line = term->name;
  if (current >= 1 && current <= weeks) line += kRailDot + QStringLiteral("week %1 of %2").arg(current).arg(weeks);
  if (held > 0) line += kRailDot + QStringLiteral("%1 lessons held").arg(held);
  std::stable_sort(closed.begin(), closed.end(), railNewerFirst);
  if (closed.size() > 7) closed.resize(7);
  tq::Json dots = tq::Json::array();
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    const char* colour = tch::isHeld(*it) ? "good"
                         : it->status == tch::status::excused ? "primary"
                         : it->status == tch::status::noShow  ? "bad"
                                                              : "dim";
    dots.push_back(colour);
  }
  return {{"line", railText(line)}, {"noTerm", false}, {"dots", dots}};
}

}  // namespace

QString railSlotLabel(int minutes, const tq::Json& repeatWeeks) {
  const int repeat = repeatWeeks.is_number() ? static_cast<int>(repeatWeeks.get<double>()) : 1;
  const QString period = repeat == 2 ? QStringLiteral("2wk") : repeat == 4 ? QStringLiteral("4wk") : QStringLiteral("wk");
  return QString::number(minutes) + QStringLiteral("\u2032/") + period;
}

tq::Json teachingRail(const TeachingRailRows& rows, std::int64_t today, int nowMinutes) {
  auto listOf = [](const tq::Json& j) { return j.is_array() ? j : tq::Json::array(); };

  // People: names, instruments and the roster.
  RailPeople people;
  const tq::Json& profile = rows.profile;
  const tq::Json teacherInstruments = profile.is_object() ? profile.value("instruments", tq::Json::array()) : tq::Json::array();
  if (teacherInstruments.is_array() && teacherInstruments.size() == 1 && teacherInstruments[0].is_string())
    people.fallbackInstrument = QString::fromStdString(teacherInstruments[0].get<std::string>());
  std::vector<tch::Student> activeStudents;
  std::vector<tq::Json> activeRows, archivedRows;
  for (const auto& row : listOf(rows.students)) {
    const tch::Student s = tch::studentFrom(row);
    if (s.deletedAt) continue;
    people.names[s.id] = s.name;
    people.instruments[s.id] = railField(row, "instrument");
    if (s.archivedAt) archivedRows.push_back(row);
    else {
      activeRows.push_back(row);
      activeStudents.push_back(s);
    }
  }
  QCollator collator;
  auto byName = [&collator](const tq::Json& a, const tq::Json& b) {
    return collator.compare(railField(a, "name"), railField(b, "name")) < 0;
  };
  std::stable_sort(activeRows.begin(), activeRows.end(), byName);
  std::stable_sort(archivedRows.begin(), archivedRows.end(), byName);
  std::map<QString, QString> slotOf;
  for (const auto& row : listOf(rows.templates)) {
    const tch::LessonTemplate lesson = tch::lessonTemplateFrom(row);
    if (lesson.deletedAt || lesson.activeUntil || lesson.studentId.isEmpty() || slotOf.count(lesson.studentId)) continue;
    slotOf[lesson.studentId] = railSlotLabel(lesson.durationMinutes, row.value("repeatWeeks", tq::Json()));
  }
  tq::Json active = tq::Json::array(), archived = tq::Json::array();
  for (const auto& row : activeRows) {
    const QString id = railField(row, "id");
    active.push_back({{"id", railText(id)}, {"name", railText(people.name(id))}, {"icon", railText(people.icon(id))},
                      {"slot", railText(slotOf.count(id) ? slotOf[id] : QString())}});
  }
  for (const auto& row : archivedRows) {
    const QString id = railField(row, "id");
    archived.push_back({{"id", railText(id)}, {"name", railText(people.name(id))}, {"icon", railText(people.icon(id))}});
  }

  std::vector<tch::LessonEvent> events;
  for (const auto& row : listOf(rows.events)) {
    tch::LessonEvent e = tch::lessonEventFrom(row);
    if (!e.deletedAt) events.push_back(std::move(e));
  }

  // Today: the next lesson, the rest, the minutes taught.
  std::vector<std::pair<tch::LessonOccurrence, tq::Json>> todays;
  for (const auto& j : listOf(rows.today)) todays.emplace_back(railOccurrence(j), j);
  std::stable_sort(todays.begin(), todays.end(),
                   [](const auto& a, const auto& b) { return a.first.startMinutes < b.first.startMinutes; });
  int next = -1;
  for (int i = 0; i < static_cast<int>(todays.size()) && next < 0; ++i) {
    const auto& o = todays[i].first;
    if (o.status == tch::status::scheduled && o.startMinutes + o.durationMinutes > nowMinutes) next = i;
  }
  int taught = 0;
  for (const auto& e : events)
    if (e.date == today && tch::isHeld(e)) taught += tch::heldMinutes(e);

  // Lessons to close: still scheduled, from 30 days back to yesterday, newest first.
  std::vector<tch::LessonEvent> toClose;
  const std::int64_t closeFrom = foundation::addDays(today, -30);
  for (const auto& e : events)
    if (e.status == tch::status::scheduled && e.date >= closeFrom && e.date < today) toClose.push_back(e);
  std::stable_sort(toClose.begin(), toClose.end(), railNewerFirst);

  tq::Json hero = nullptr;
  if (!toClose.empty()) {
    const tch::LessonEvent& first = toClose.front();
    const int more = static_cast<int>(toClose.size()) - 1;
    hero = {{"kind", "close"},
            {"caption", railText(t("journal.notClosed", "NOT CLOSED") + kRailDot + journalDayLabel(first.date, today).toUpper())},
            {"title", railText(people.name(first.studentId))},
            {"eventId", railText(first.id)},
            {"more", more > 0 ? railText(t("journal.moreToClose", "{{n}} more to close", {{"n", more}})) : ""}};
  } else if (next >= 0) {
    const tch::LessonOccurrence& o = todays[next].first;
    const QString caption = o.startMinutes > nowMinutes
                                ? t("journal.nextInMin", "NEXT \u00b7 IN {{n}} MIN", {{"n", o.startMinutes - nowMinutes}})
                                : t("journal.nowOn", "NOW");
    QString time = railTimeRange(o.startMinutes, o.durationMinutes);
    if (o.location && !o.location->isEmpty()) time += kRailDot + *o.location;
    hero = {{"kind", "next"}, {"caption", railText(caption)}, {"title", railText(people.name(o.studentId))},
            {"time", railText(time)}, {"occurrence", todays[next].second}};
  } else if (!todays.empty()) {
    QStringList names;
    for (const auto& [o, j] : todays)
      if (!names.contains(people.name(o.studentId))) names << people.name(o.studentId);
    hero = {{"kind", "done"},
            {"caption", railText(t("journal.dayDone", "DAY DONE"))},
            {"title", railText(foundation::fmtSpan(taught * 60.0))},
            {"line", railText(t("journal.taughtNames", "taught") + kRailDot + names.join(kRailDot))}};
  }

  tq::Json rest = tq::Json::array();
  for (int i = 0; i < static_cast<int>(todays.size()); ++i) {
    if (i == next) continue;
    const auto& [o, j] = todays[i];
    rest.push_back({{"key", railText(o.key)},
                    {"time", railText(railTimeRange(o.startMinutes, o.durationMinutes))},
                    {"icon", railText(people.icon(o.studentId))},
                    {"name", railText(people.name(o.studentId))},
                    {"status", railText(railStatusText(railEventOf(o), o.location, true))},
                    {"occurrence", j}});
  }

  // The attention list's most urgent entry, money left out.
  tq::Json attention = nullptr;
  tch::AttentionOptions options;
  options.includeMoney = false;
  const auto items = tch::needsAttention(events, activeStudents, {}, today, options);
  if (!items.empty())
    attention = {{"studentId", railText(items.front().studentId)},
                 {"text", railText(items.front().name + QStringLiteral(" \u2014 ") + items.front().detail)}};

  // The 13 days before today, newest first.
  std::map<std::int64_t, std::vector<tch::LessonEvent>, std::greater<>> byDay;
  const std::int64_t recentFrom = foundation::addDays(today, -13);
  for (const auto& e : events)
    if (e.date >= recentFrom && e.date < today) byDay[e.date].push_back(e);
  tq::Json recent = tq::Json::array();
  for (auto& [day, lessons] : byDay) {
    std::stable_sort(lessons.begin(), lessons.end(),
                     [](const auto& a, const auto& b) { return a.startMinutes < b.startMinutes; });
    int heldThen = 0;
    tq::Json list = tq::Json::array();
    for (const auto& e : lessons) {
      if (tch::isHeld(e)) heldThen += tch::heldMinutes(e);
      list.push_back({{"eventId", railText(e.id)},
                      {"time", railText(railTimeRange(e.startMinutes, e.durationMinutes))},
                      {"name", railText(people.name(e.studentId))},
                      {"status", railText(railStatusText(e, e.location, false))}});
    }
    recent.push_back({{"day", day},
                      {"label", railText(journalDayLabel(day, today))},
                      {"total", railText(t("journal.totalTaught", "{{span}} taught", {{"span", foundation::fmtSpan(heldThen * 60.0)}}))},
                      {"lessons", list}});
  }

  std::vector<tch::Term> terms;
  for (const auto& row : listOf(rows.terms)) terms.push_back(tch::termFrom(row));
  const tq::Json setup = profile.is_object() ? profile.value("setupDoneAt", tq::Json()) : tq::Json();

  return {{"noActive", active.empty()},
          {"setupDone", setup.is_number()},
          {"attention", attention},
          {"hero", hero},
          {"today", rest},
          {"register", railRegister(terms, events, today)},
          {"active", active},
          {"archived", archived},
          {"recent", recent},
          {"taughtMinutes", taught}};
}

}  // namespace tq::journal
