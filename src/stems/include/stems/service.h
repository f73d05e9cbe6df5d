#pragma once
// The stem separation service: the stems work folder and its file commands, the model download and
// commit, and the separation job that runs the program "tarvello-stems" beside our executable. The
// model the build or the install ships ("stems-model.bin" beside the executable, or in
// share/tarvello above it) stands in for the download: it is copied and checked the same way.
// Command bodies are called on the main thread, one after another, and do only short work; the
// separation's two reader threads and the download thread report through the EventSink, from their
// own threads. Destroying the service kills a running separation, stops a download and waits for
// those threads. It never touches files outside the work folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/stems_model.h"
#include "commands/stems_service.h"

namespace tq::stems {

struct StemsSettings {
  // The configuration record's model server address: "https://" + host name + "/".
  std::string modelServerBase = kModelServerBase;
  int modelServerPort = 443;
  std::filesystem::path caFile;  // empty: the system's certificate store
  // A model download ends with a code when it cannot connect within this time, or when it moves
  // less than a kilobyte a second for this long.
  int stallLimitSec = 30;
  std::string modelSha256 = kBuiltModelSha256;  // a download is committed only with this digest
  std::filesystem::path separationProgram;  // empty: "tarvello-stems" beside the running executable
  // Where a shipped model may lie, first found first; none: the two places beside the executable.
  std::optional<std::vector<std::filesystem::path>> shippedModels;
  Clock* clock = nullptr;                   // nullptr: processClock()
};

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events);
std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events, StemsSettings settings);

}  // namespace tq::stems
