/*
 * Sorts one student's open tasks into archiveIds (done is 1) and carryIds; without a studentId,
 * tasks that have one are skipped.
 */
#include "db/task_rollover.h"

namespace tq::db {

RolloverPlan planTaskRollover(const std::vector<RolloverTask>& tasks, const std::optional<QString>& studentId) {
  RolloverPlan plan;
  for (const RolloverTask& task : tasks) {
    if (task.deletedAt || task.archivedAt) continue;
    if (task.studentId != studentId) continue;
    (task.done == 1 ? plan.archiveIds : plan.carryIds) << task.id;
  }
  return plan;
}

}  // namespace tq::db
