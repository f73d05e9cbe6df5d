#pragma once
// The stem separation model file, as both sides of the process boundary know it: the program pads its
// parameter file to this size, the page asks the host to commit a download of exactly this size, and
// both check a download against the digest of the file this build makes before it becomes the model.
#include <cstdint>

namespace tq {

inline constexpr std::uint64_t kStemsModelBytes = 83'994'361;

// SHA-256 of the model file this build makes (build/share/tarvello/stems-model.bin), which the model
// server serves.
inline constexpr const char* kBuiltModelSha256 = "7859215187d3274b91e1bb7aad2e15de2a4ad659532759040f1b1e0d783d7e9f";

// The model server's address: "https://" + host name + "/".
inline constexpr const char* kModelServerBase = "https://models.vantrelle.com/";

}  // namespace tq
