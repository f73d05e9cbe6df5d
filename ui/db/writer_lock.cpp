/*
 * Tries once for the writer lock, in the given folder if there is one, and reports failure, a lock
 * held elsewhere, or else the default answer.
 */
#include "db/writer_lock.h"

#include "webview/named_lock.h"

namespace tq::db {

LockAnswer NamedWriterLock::tryAcquire() {
  auto grant = folder_ ? webview::requestLockIfAvailable(*folder_, kWriterLockName)
                       : webview::requestLockIfAvailable(kWriterLockName);
  if (!grant.ok()) return {LockAnswer::Kind::failed, grant.reason()};
  if (*grant == webview::LockGrant::heldElsewhere) return {LockAnswer::Kind::unavailable, {}};
  return {};
}

}  // namespace tq::db
