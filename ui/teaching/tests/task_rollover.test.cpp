/*
 * Checks how planTaskRollover divides one owner's live tasks into finished ones to archive and
 * open ones to carry over.
 */
#include "teaching/calendar.h"

#include <gtest/gtest.h>

using namespace tq::teaching;

TEST(TaskRollover, SplitsTheLiveTasksOfOneStudent) {
  const std::vector<RolloverTask> tasks = {
      {"a", 1, QString("s1"), {}, {}},   {"b", 0, QString("s1"), {}, {}},
      {"c", 1, QString("s1"), 5, {}},    {"d", 0, QString("s1"), {}, 7},
      {"e", 1, QString("s2"), {}, {}},   {"f", 1, std::nullopt, {}, {}},
      {"g", 0, std::nullopt, {}, {}},    {"h", 2, QString("s1"), {}, {}},
  };
  // Tasks c and d drop out because one of their last two fields is set. Task h is carried, as just
  // a done value of 1 counts as finished.
  RolloverPlan student = planTaskRollover(tasks, QString("s1"));
  EXPECT_EQ(student.archiveIds, QStringList({"a"}));
  EXPECT_EQ(student.carryIds, QStringList({"b", "h"}));
  // A null student selects the tasks without one, not everybody's.
  RolloverPlan own = planTaskRollover(tasks, std::nullopt);
  EXPECT_EQ(own.archiveIds, QStringList({"f"}));
  EXPECT_EQ(own.carryIds, QStringList({"g"}));
  EXPECT_TRUE(planTaskRollover(tasks, QString("nobody")).archiveIds.isEmpty());
}
