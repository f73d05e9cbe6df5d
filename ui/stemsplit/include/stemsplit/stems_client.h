#pragma once
// Everything the interface has for stem separation, made once for the program over the host
// channel: the bridge and its facade, the model manager, the stem library, the song splitter and
// the job store. The studio reaches splits through `job()` and the split songs through `library()`.
// Main thread.

#include <memory>
#include <string>

#include "stemsplit/bridge.h"
#include "stemsplit/library.h"
#include "stemsplit/models.h"
#include "stemsplit/song_splitter.h"
#include "stemsplit/stem_job.h"

namespace tq::stemsplit {

struct StemsClientDeps {
  StemsHost* host = nullptr;                  // none: separation is unavailable
  foundation::AppFiles* files = nullptr;      // none: the page's app files
  webview::KeyValueStore* storage = nullptr;  // none: the page's storage
  const Clock* clock = nullptr;               // none: the process clock
  std::function<void(const std::string& event, const Json& props)> track;  // none: the process analytics
  std::string modelServerBase;                // empty: the built server
  std::string expectedSha256;                 // empty: the built model's digest
};

class StemsClient {
 public:
  explicit StemsClient(StemsClientDeps deps);
  ~StemsClient();

  StemsBridge& bridge() { return bridge_; }
  StemSeparation& separation() { return separation_; }
  StemModels& models() { return models_; }
  StemLibrary& library() { return library_; }
  SongSplitter& splitter() { return splitter_; }
  StemJobStore& job() { return job_; }

 private:
  StemsBridge bridge_;
  StemSeparation separation_;
  StemModels models_;
  StemLibrary library_;
  SongSplitter splitter_;
  StemJobStore job_;
};

}  // namespace tq::stemsplit
