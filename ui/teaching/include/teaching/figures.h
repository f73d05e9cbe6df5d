#pragma once
// Every figure teaching mode shows, from stored lesson events, students and payments: which lessons
// count as held, missed or open, held minutes, prices, totals over a span, a student's balance,
// rankings, minutes per day and the students who need attention. Pure: reads no database and no
// clock (callers pass `now`), changes nothing it is given. Any thread.
//
// Money is whole cents, added without looking at currencies; spans are half open [from, to).
// Deleted lesson events and payments never count.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "teaching/calendar.h"

namespace tq::teaching {

struct Student {
  QString id;
  QString name;
  std::optional<std::int64_t> rateCents, packageSize, packagePriceCents;
  std::optional<QString> rateId, placeId;
  QString currency = QStringLiteral("EUR");
  int defaultLessonMinutes = 60;
  std::optional<std::int64_t> archivedAt, deletedAt;
  std::int64_t createdAt = 0, updatedAt = 0;
};

struct Payment {
  QString id;
  QString studentId;
  Day date = 0;
  std::int64_t amountCents = 0;
  QString currency = QStringLiteral("EUR");
  std::optional<QString> method, note;
  std::optional<std::int64_t> deletedAt;
};

bool isHeld(const LessonEvent& event);
bool isMissed(const LessonEvent& event);
bool isUpcoming(const LessonEvent& event);
// The measured length when there is one (0 included), else the booked length.
int heldMinutes(const LessonEvent& event);

// Cents one held lesson earns, or nothing when it has no price (0 is a price).
// A package student's price of any one lesson: the package price over its size; nothing without one.
std::optional<std::int64_t> packageLessonCents(const Student& student);
using PriceOf = std::function<std::optional<std::int64_t>(const Student* student, const LessonEvent& event)>;
std::optional<std::int64_t> fallbackPriceOf(const Student* student, const LessonEvent& event);

struct WorkTotals {
  int lessons = 0, missed = 0, open = 0;
  std::int64_t minutes = 0, plannedMinutes = 0, heldSlotMinutes = 0, missedMinutes = 0, openMinutes = 0;
  std::optional<double> fillRate, showRate;
};
struct MoneyTotals {
  std::int64_t earnedCents = 0, collectedCents = 0, outstandingCents = 0;
  int unpricedLessons = 0, pricedLessons = 0;
  std::int64_t pricedMinutes = 0;
  std::optional<std::int64_t> effectiveHourlyCents;
};
struct PeriodTotals {
  WorkTotals work;
  MoneyTotals money;
};
struct StudentBalance {
  std::int64_t earnedCents = 0, collectedCents = 0, balanceCents = 0;
  std::optional<Day> lastPaymentAt;
  int heldLessons = 0, unpricedLessons = 0;
};
struct StudentRevenue {
  QString id, name;
  std::int64_t cents = 0;
  int lessons = 0, unpriced = 0;
};
struct StudentHours {
  QString id, name;
  std::int64_t minutes = 0;
  int lessons = 0;
};

enum class AttentionKind { quiet, owes, packageEnding, makeupPending };
QString attentionKindText(AttentionKind kind);  // "quiet", "owes", "package-ending", "makeup-pending"

struct AttentionItem {
  AttentionKind kind;
  QString studentId, name;
  QString detail;
  double weight = 0;
  std::optional<std::int64_t> amountCents;  // "owes" only
};

struct AttentionOptions {
  int quietDays = 21;
  int oweDays = 30;
  bool includeMoney = true;
  PriceOf priceOf;
};

WorkTotals workTotals(const std::vector<LessonEvent>& events, Day from, Day to);
MoneyTotals moneyTotals(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                        const std::vector<Payment>& payments, Day from, Day to, const PriceOf& priceOf = {});
PeriodTotals periodTotals(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                          const std::vector<Payment>& payments, Day from, Day to, const PriceOf& priceOf = {});
StudentBalance studentBalance(const QString& studentId, const std::vector<LessonEvent>& events,
                              const std::vector<Student>& students, const std::vector<Payment>& payments,
                              const PriceOf& priceOf = {});
std::vector<StudentRevenue> revenueByStudent(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                             Day from, Day to, const PriceOf& priceOf = {});
std::vector<StudentHours> hoursByStudent(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                         Day from, Day to);
std::map<Day, std::int64_t> minutesByDay(const std::vector<LessonEvent>& events);
// Most urgent first; `now` is the present moment or the start of today.
std::vector<AttentionItem> needsAttention(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                          const std::vector<Payment>& payments, std::int64_t now,
                                          const AttentionOptions& options = {});

}  // namespace tq::teaching
