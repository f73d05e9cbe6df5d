#include "stemsplit/stems_client.h"

namespace tq::stemsplit {

StemsClient::StemsClient(StemsClientDeps deps)
    : bridge_(BridgeDeps{deps.host, deps.files, deps.clock, {}}),
      separation_(&bridge_),
      models_(ModelDeps{deps.host, deps.modelServerBase, deps.expectedSha256}),
      library_(LibraryDeps{deps.storage, deps.files}),
      splitter_(SplitterDeps{&models_, &separation_, &library_, deps.files, deps.clock, {}}),
      job_(StemJobDeps{&models_, &splitter_, &separation_, deps.clock, deps.track}) {}

StemsClient::~StemsClient() = default;

}  // namespace tq::stemsplit
