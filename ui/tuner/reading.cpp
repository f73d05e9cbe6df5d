/*
 * Places a frequency on a fractional MIDI scale where A4 is 69, then takes name, octave and cents
 * from one rounded note so they agree.
 */
#include "tuner/reading.h"

#include <array>
#include <cmath>

namespace tq::tuner {

namespace {
constexpr std::array<std::string_view, 12> kNoteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double midiNote(double hz, double a4Hz) { return 69 + 12 * std::log2(hz / a4Hz); }
}  // namespace

TunerReading hzToTunerReading(double hz, double a4Hz, double clarity, double rawHz) {
  const double m = midiNote(hz, a4Hz);
  const double n = std::floor(m + 0.5);
  const auto note = static_cast<long long>(n);
  TunerReading r;
  r.hz = hz;
  r.cents = 100 * (m - n);
  // The remainder keeps its sign in C++, so notes below 0 need the second wrap: -1 becomes 11, B.
  r.note = kNoteNames[static_cast<std::size_t>(((note % 12) + 12) % 12)];
  r.octave = static_cast<int>(std::floor(n / 12)) - 1;
  r.clarity = clarity;
  r.inTune = std::abs(r.cents) <= TUNER_TOLERANCE_CENTS;
  if (rawHz > 0) r.rawCents = 100 * (midiNote(rawHz, a4Hz) - n);
  return r;
}

}  // namespace tq::tuner
