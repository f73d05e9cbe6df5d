#pragma once
// The rules of the sidebar's metronome pane: how its tempo reads, where "Slower" and "Faster" land,
// and what a typed tempo gives. Pure functions.

#include <QString>
#include <optional>

namespace tq::ui_app {

// The pane's ceiling for its own steps; typed tempos and shortcuts reach the metronome's 300.
inline constexpr double PANE_BPM_MAX = 280;

// "120" for a whole tempo, "92.5" otherwise.
QString paneTempoText(double bpm);
// The tempo plus `step`, to one decimal, within 1..280.
double paneNudged(double bpm, double step);
// The keypad's text with its first "," read as "."; a number greater than 0, else nothing.
std::optional<double> typedTempo(const QString& text);

}  // namespace tq::ui_app
