#pragma once
// The figures the money and overview screens bind to, as teaching hooks over live queries: the month
// report's totals ("useMonthReport") and the teaching stats of a span ("useTeachingStats"). Each is
// recomputed when a lesson, student, payment, rate or place changes. Main thread.

#include "teaching/hooks.h"

namespace tq::teaching {

// {lessons, missed, minutes, hours, earnedCents, differenceCents (both null when the span's held
// lessons are all unpriced), unpriced, collectedCents, effectiveHourlyCents, currency}
ModelSpec monthReportSpec(Day from, Day to);
// {work: {...}, hours: [{id, name, minutes, lessons}], dayMinutes: {day: minutes}, anyDone,
//  attention: [{kind, studentId, name, detail}] (the six heaviest, no money)}; `now` is the
// database's clock when the figures are computed.
ModelSpec teachingStatsSpec(Day from, Day to);
// The billing screen's month: {figures: {earnedCents, collectedCents, outstandingCents, held,
// unpriced, effectiveHourlyCents}, report: [{studentId, name, line, earnedCents}], heldTotal,
// minutesTotal, balances: [{studentId, name, line, balanceCents, ...}] (archived settled students
// left out), balanceOf: {student id: the same row for every live student}, currency}.
ModelSpec billingSpec(Day from, Day to);
// The dashboard: [{id, name, instrument, scheduleKind, attention, openTasks}] of the active
// students by name, attention from the start of today without money ("useDashboard").
ModelSpec dashboardSpec();

}  // namespace tq::teaching
