#pragma once
// navigator.storage.persist / persisted: files under the data root are never evicted, so the grant
// holds whenever the data root exists.

namespace tq::webview {

bool requestPersistentStorage();  // true when the data root exists or could be made
bool persistentStorageGranted();

}  // namespace tq::webview
