#pragma once
// A small teacher's year around `today`, for the screens' tests and a developer's desk: three
// students (a weekly slot on today's weekday, another weekly one, one every other week), five
// lessons today (three overlapping from 10:00), a held lesson last week with notes and homework, a
// term from last week's Monday over ten weeks whose third week is closed, payments, two places and
// a lesson rating field. Main thread.

#include <string>

#include "teaching/calendar.h"

namespace tq::teaching {

class TeachingData;

struct SmallTeacher {
  std::string ana, ben, chloe;          // students
  std::string anaSlot, benSlot, chloeSlot;  // their templates
  std::string lastLesson;               // Ana's held lesson a week ago
  std::string termId, closureId, techniqueField;
  Day term = 0;                         // the term's first day
};

SmallTeacher seedSmallTeacher(TeachingData& data, Day today);

}  // namespace tq::teaching
