/*
 * Fills a store through TeachingData with a small fixed practice placed around the given day:
 * students, weekly slots, lessons, homework, a term, payments and a custom field. The ids it
 * collects in SmallTeacher are returned to the caller. The order matters, because slots need
 * student ids, the held lesson needs its slot, and the homework needs the held lesson. Dates are
 * offsets from today or from its Monday, so the same picture appears whatever day is passed.
 */
#include "teaching/small_teacher.h"

#include "db/repository.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

SmallTeacher seedSmallTeacher(TeachingData& data, Day today) {
  SmallTeacher s;
  const Day monday = weekStart(today);
  const int weekday = weekdayMon0(today);
  data.patchTeacherPrefs({{"teacherName", "Mara Lind"}, {"timerOn", 1}, {"timerWarnMinutes", 5}, {"currency", "EUR"}});
  const Id studio = data.createPlace(QStringLiteral("studio"), QStringLiteral("Studio"), {});
  data.createPlace(QStringLiteral("online"), QStringLiteral("Online"), {});

  s.ana = data.createStudent({.firstName = "Ana", .lastName = "Duarte", .instrument = "piano", .placeId = studio,
                              .defaultLessonMinutes = 60});
  s.ben = data.createStudent({.firstName = "Ben", .lastName = "Okafor", .instrument = "violin", .defaultLessonMinutes = 30});
  s.chloe = data.createStudent({.firstName = "Chloé", .lastName = "Martin", .instrument = "electric",
                                .defaultLessonMinutes = 45});
  // Four weeks back, so the lesson held a week ago falls after the start of its slot.
  const Day start = addDays(monday, -28);
  // Uses today's own weekday, which puts this slot on today at 600 minutes, 10:00.
  s.anaSlot = data.createLessonTemplate(s.ana, weekday, 600, 60, QStringLiteral("Studio"), {}, start);
  // The modulo wraps past the end of the week: weekday 5 gives 7 % 7 = 0.
  s.benSlot = data.createLessonTemplate(s.ben, (weekday + 2) % 7, 990, 30, {}, {}, start);
  s.chloeSlot = data.createLessonTemplate(s.chloe, (weekday + 1) % 7, 1020, 45, {}, 2, start);

  // Today: Ana's slot at 10:00 and four one-off lessons beside it.
  data.createOneOffLesson(s.ben, today, 630, 60);
  // Starts at 660, when Ana's slot ends but Ben's 630-690 lesson is still running, so the three
  // form one overlapping chain.
  data.createOneOffLesson(s.chloe, today, 660, 60);
  data.createOneOffLesson(s.ana, today, 900, 30);
  data.createOneOffLesson(s.ben, today, 990, 30);

  // Ana's lesson a week ago, held, with its homework.
  LessonOccurrence last;
  // Slot id, date and start time repeat the slot's own values; they describe which occurrence
  // becomes a stored event.
  last.lessonId = QString::fromStdString(s.anaSlot);
  last.studentId = QString::fromStdString(s.ana);
  last.date = addDays(today, -7);
  last.startMinutes = 600;
  last.durationMinutes = 60;
  last.location = QStringLiteral("Studio");
  // The stored event's id is needed by the update and by both tasks below.
  s.lastLesson = data.materializeOccurrence(last);
  data.updateLessonEvent(s.lastLesson, {{"status", "done"},
                                        {"notes", "Scales in G, the first page of the Clementi"},
                                        {"nextFocus", "Left hand alone, slowly"},
                                        {"actualMinutes", 55}});
  // Due at 10:00 today, the moment the student's next lesson begins.
  db::NewTask scales{.title = QStringLiteral("G major scale, hands together"), .studentId = s.ana,
                     .lessonEventId = s.lastLesson, .targetBpm = 80, .rangeEnd = clockTimeOn(today, 600)};
  data.repository().createTask(scales);
  db::NewTask piece{.title = QStringLiteral("Clementi, bars 1 to 16"), .description = QStringLiteral("Left hand alone first"),
                    .studentId = s.ana, .lessonEventId = s.lastLesson, .rangeEnd = clockTimeOn(today, 600)};
  data.repository().createTask(piece);

  s.term = addDays(monday, -7);
  // Offset 69 ends the term on a Sunday, ten weeks from its Monday counted with both ends.
  s.termId = data.createTerm(QStringLiteral("Winter term"), s.term, addDays(s.term, 69));
  // Offsets 14 to 20 are Monday to Sunday of the term's third week, which is the week after
  // today's.
  s.closureId = data.createClosure(addDays(s.term, 14), addDays(s.term, 20), QStringLiteral("Half-term"));

  // Amounts are in cents: 12000 is 120.00.
  data.createPayment(s.ana, addDays(today, -20), 12000);
  data.createPayment(s.ana, addDays(today, -6), 6000);
  data.createPayment(s.ben, addDays(today, -3), 4500);

  NewCustomField technique;
  technique.scope = QStringLiteral("lesson");
  technique.label = QStringLiteral("Technique");
  technique.type = QStringLiteral("rating");
  technique.chart = true;
  s.techniqueField = data.createCustomField(technique);
  return s;
}

}  // namespace tq::teaching
