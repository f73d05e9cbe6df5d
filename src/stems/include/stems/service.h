#pragma once
// The stem separation service: the stems work folder and its file commands, the model download and
// commit, and the separation job that runs the program "tarvello-stems" beside our executable.
// Command bodies are called on the main thread, one after another, and do only short work; the
// separation's two reader threads and the download thread report through the EventSink, from their
// own threads. Destroying the service kills a running separation, stops a download and waits for
// those threads. It never touches files outside the work folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "commands/stems_service.h"

namespace tq::stems {

// SHA-256 of the model file this build makes (build/share/tarvello/stems-model.bin); the model
// server serves the same file, and a download is committed only when its digest is this one.
inline constexpr const char* kBuiltModelSha256 = "7859215187d3274b91e1bb7aad2e15de2a4ad659532759040f1b1e0d783d7e9f";

struct StemsSettings {
  // The configuration record's model server address: "https://" + host name + "/".
  std::string modelServerBase = "https://models.vantrelle.com/";
  int modelServerPort = 443;
  std::filesystem::path caFile;  // empty: the system's certificate store
  // A model download ends with a code when it cannot connect within this time, or when it moves
  // less than a kilobyte a second for this long.
  int stallLimitSec = 30;
  std::string modelSha256 = kBuiltModelSha256;
  std::filesystem::path separationProgram;  // empty: "tarvello-stems" beside the running executable
  Clock* clock = nullptr;                   // nullptr: processClock()
};

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events);
std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events, StemsSettings settings);

}  // namespace tq::stems
