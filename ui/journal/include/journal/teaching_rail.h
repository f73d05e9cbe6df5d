#pragma once
// What the journal's teaching rail shows, from the teaching hooks' answers (rows keyed in camel
// case) at a minute of today: the attention row, the one hero card (a lesson to close, the next
// lesson, or the day done), the rest of today, the register line and dots of the current term, the
// roster with slot labels, and the last two weeks of lessons by day. Pure apart from the local
// time zone and the locale.

#include <QString>
#include <cstdint>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

struct TeachingRailRows {
  tq::Json today = tq::Json::array();     // useOccurrences over [today, today + 1 day)
  tq::Json events = tq::Json::array();    // useAllEvents
  tq::Json students = tq::Json::array();  // useAllStudents
  tq::Json profile;                       // useTeacherProfile
  tq::Json terms = tq::Json::array();     // useTerms
  tq::Json templates = tq::Json::array();  // useSlots
};

// {noActive, setupDone, attention: {studentId, text} | null,
//  hero: {kind: "close", caption, title, eventId, more}
//      | {kind: "next", caption, title, time, occurrence}
//      | {kind: "done", caption, title, line} | null,
//  today: [{key, time, icon, name, status, occurrence}],
//  register: {line, noTerm, dots: ["good" | "primary" | "bad" | "dim"]},
//  active: [{id, name, icon, slot}], archived: [{id, name, icon}],
//  recent: [{day, label, total, lessons: [{eventId, time, name, status}]}], taughtMinutes}
tq::Json teachingRail(const TeachingRailRows& rows, std::int64_t today, int nowMinutes);

// The slot label of one weekly template: "45′/wk", "45′/2wk" or "45′/4wk".
QString railSlotLabel(int minutes, const tq::Json& repeatWeeks);

}  // namespace tq::journal
