#pragma once
// The report request of a span as the money screens build it from the database: every live lesson
// event and payment, the live students (archived ones included), the teacher's currency and the
// rate rule of the live rates and places. Main thread.

#include <QString>

#include "db/database.h"
#include "teaching/report.h"

namespace tq::teaching {

ReportRequest loadReportRequest(db::Database& db, Day fromDay, Day toDay, const QString& label, bool perStudent);
// The teacher's currency, "EUR" when unset.
QString teacherCurrency(db::Database& db);

}  // namespace tq::teaching
