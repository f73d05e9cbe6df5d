#pragma once
// The product's names as every layer needs them; the configuration record repeats them in full.

namespace tq {

inline constexpr const char* kProductName = "Tarvello";
inline constexpr const char* kProductVersion = "1.3.22";
inline constexpr const char* kAppIdentifier = "com.vantrelle.quorvia";

}  // namespace tq
