#pragma once
// The separation model as the interface manages it: what the host reports of its environment
// (`stems_env`), whether the model is in place, and the download: the host fetches it into
// "model.bin.part", this side reads it back and checks its SHA-256 against the built digest, and only
// a download that was read and matched is committed. A download that cannot be read or checked is
// never committed: the part file is removed and the download fails. Also the texts of the studio's
// model info. Main thread; the digest runs on a worker.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::stemsplit {

class StemsHost;

inline constexpr int MODEL_SIZE_MB = 84;
// The model's file name is the protocol's; the file served is this build's own model.
inline constexpr const char* kModelFileName = "ggml-model-htdemucs-4s-f16.bin";

struct StemsEnv {
  bool sidecar = false;
  int frames = 0;
  std::uint64_t ramBytes = 0;
  std::uint64_t freeBytes = 0;  // 0: the host cannot tell
  std::uint64_t modelBytes = 0;
};

struct WindowInfo {
  double windowSec = 0;
  double ramGB = 0;
};

// From a `stems_env` answer: seconds of one work block (one decimal) and the memory in whole GB.
WindowInfo windowInfoOf(const StemsEnv& env);
std::optional<StemsEnv> stemsEnvOf(const Json& answer);

struct ModelDeps {
  StemsHost* host = nullptr;       // none: no host to ask
  std::string modelServerBase;     // empty: the built server's address
  std::string expectedSha256;      // empty: the built model's digest
};

class StemModels {
 public:
  explicit StemModels(ModelDeps deps);
  ~StemModels();
  StemModels(const StemModels&) = delete;
  StemModels& operator=(const StemModels&) = delete;

  // Nothing when the host cannot be asked or its answer fails.
  QCoro::Task<std::optional<StemsEnv>> environment();
  QCoro::Task<std::optional<WindowInfo>> stemsWindowInfo();
  // "model.bin" holds exactly the expected number of bytes.
  QCoro::Task<bool> modelReady();
  // "model.bin" once downloaded, checked and committed; otherwise the failure's text for the user,
  // or the host's text of a command that failed. `onProgress` hears 0..1.
  QCoro::Task<Result<QString>> downloadModel(std::function<void(double)> onProgress = {});

  std::string modelUrl() const;

 private:
  ModelDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The studio's model info: its title, and its body with the work block when the host tells it.
QString stemsModelInfoTitle();
QString stemsModelInfoText(const std::optional<WindowInfo>& window);

}  // namespace tq::stemsplit
