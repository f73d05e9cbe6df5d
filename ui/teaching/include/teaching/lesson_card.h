#pragma once
// The lesson card: the plain-text recap a teacher sends after a lesson, with the homework link that
// carries the homework as a small JSON record ("selmarin://homework?p=" and URL-safe Base64 of its
// UTF-8 JSON, without padding), and the reading of such a link. Pure; any thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::teaching {

inline constexpr const char* HOMEWORK_LINK_PREFIX = "selmarin://homework?p=";

struct CardAssignment {
  QString title;
  std::optional<QString> description;
  std::optional<int> targetBpm;
};

struct LessonCardInput {
  QString studentName;
  std::optional<QString> instrument;
  std::optional<QString> teacherName;
  std::int64_t date = 0;  // the lesson's day
  int minutes = 0;        // the held length as stored
  std::optional<QString> covered, nextFocus;
  std::int64_t dueAt = 0;
  QString dueLabel;
  std::vector<CardAssignment> assignments;
};

QString buildLessonCardText(const LessonCardInput& card);
// Nothing when the card has no assignments.
std::optional<QString> buildHomeworkLink(const LessonCardInput& card);
// The record in the link's p value, or nothing for anything but version 1 with a non-empty item list.
std::optional<tq::Json> parseHomeworkPayload(const QString& p);

}  // namespace tq::teaching
