#pragma once
// What the session page shows of one session from its live rows (camel-case keys): the song when it
// still exists, the start, the duration and tempo, the auto-log's lines and the takes recorded in
// it. Pure apart from the local time zone.

#include <QString>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

// The auto-log's text for an event of `type` with its stored `label`.
QString sessionEventText(const QString& type, const QString& label);

// null without the session row; else {session, song: null or {id, title}, start, duration (""
// unless above 0), bpm (null unless known), notes, events: [{at, time, text}], takes: [{id, name,
// length, action}]}.
tq::Json sessionPage(const std::vector<tq::Json>& sessionRows, const std::vector<tq::Json>& songs,
                     const std::vector<tq::Json>& takes, const std::vector<tq::Json>& events);

}  // namespace tq::journal
