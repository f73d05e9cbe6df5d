#pragma once
// Which homework tasks a held lesson archives and which it carries on: the one rule the repository's
// rollover and teaching mode share. Pure.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace tq::db {

struct RolloverTask {
  QString id;
  double done = 0;                       // 1 when done
  std::optional<QString> studentId;      // nothing: the user's own task
  std::optional<std::int64_t> archivedAt;
  std::optional<std::int64_t> deletedAt;
};

struct RolloverPlan {
  QStringList archiveIds;
  QStringList carryIds;
};

// Of the live (neither deleted nor archived) tasks of `studentId` (nothing: the user's own), the done
// ones are archived and the others carried, in the order given.
RolloverPlan planTaskRollover(const std::vector<RolloverTask>& tasks, const std::optional<QString>& studentId);

}  // namespace tq::db
