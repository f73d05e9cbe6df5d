/*
 * Bases the persistence answers on the data root: requesting ensures it, while the query needs an
 * existing directory.
 */
#include "webview/persistent_storage.h"

#include <system_error>

#include "base/data_root.h"

namespace tq::webview {

bool requestPersistentStorage() { return ensureDataRoot().ok(); }

bool persistentStorageGranted() {
  auto root = dataRoot();
  std::error_code ec;
  return root.ok() && std::filesystem::is_directory(*root, ec);
}

}  // namespace tq::webview
