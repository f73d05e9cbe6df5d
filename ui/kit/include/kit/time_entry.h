#pragma once
// Reading a typed time of day loosely: "16:30", "1630", "4.30pm", " 4 30 PM ", "9" (whole hours).
// Pure; any thread.

#include <QString>
#include <optional>

namespace tq::kit {

// Minutes after midnight in 0..1439, or nothing.
std::optional<int> parseTimeLoose(const QString& text);

}  // namespace tq::kit
