#pragma once
// Tempo limits and the meter rules: beat groups, default and fitted accents, the numbers shown
// under the beats. Pure functions; any thread.

#include <optional>
#include <vector>

namespace tq::rhythm {

// Rounds half up, as the stored records and the screens expect of every rounded value.
double roundHalfUp(double v);

double clampBpm(double value);      // whole, 1..300
double clampBpmFine(double value);  // one decimal, 1..300

bool shuffleFeelApplies(int denominator);  // 2 and 4

// Beat groups of a meter (lengths summing to the rounded beat count, at least 1).
std::vector<int> meterGroups(double beats, int denominator);
// The compound grouping of n beats, used where a meter of eighths or sixteenths is split (4 is 2+2).
std::vector<int> compoundGroups(int n);

std::vector<int> defaultAccentsFor(double beats, int denominator);
// A list of the right length is kept (each entry rounded into 0..3, a non-finite one becoming 1);
// any other is replaced by the defaults.
std::vector<int> accentsForMeter(const std::vector<double>& accents, double beats, int denominator);
std::vector<int> beatNumbers(double beats, int denominator,
                             const std::optional<std::vector<double>>& accents = std::nullopt);

// Group lengths of a bar whose groups start at beat 0 and, when accents are given, at every later
// beat accented 2 or more; with no such later beat, the meter's groups.
std::vector<int> accentGroups(int n, int denominator, const std::optional<std::vector<double>>& accents);
// True when the beats are plainly numbered 1..n (at most 6, and not a grouped compound meter).
bool numbersRunStraight(int n, int denominator);

}  // namespace tq::rhythm
