#pragma once
// The program's pending recordings (one per process, on the page's app files) and the boot step that
// recovers takes cut off by a crash into the recordings table. Main thread.

#include "recording/pending.h"

namespace tq::db {
class Database;
class Repository;
}  // namespace tq::db

namespace tq::recording {

PendingRecordings& pendingRecordings();
// The hooks over the database and the program's decoder.
RecoveryHooks recoveryHooks(db::Database& database, db::Repository& repository);
// Answers the number of takes recovered; 0 without a database, and 0 (touching nothing) in a window
// whose database does not save (degraded: another window holds the writer lock).
int recoverPendingRecordings(db::Database* database, db::Repository* repository);
int recoverPendingRecordings(PendingRecordings& pending, db::Database* database, db::Repository* repository);

}  // namespace tq::recording
