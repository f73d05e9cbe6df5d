/*
 * Computes stereo test signals from formulas and measures how far two signals differ. The
 * generators start from a silent buffer, add their sound sample by sample and return the buffer by
 * value, so no state is shared between calls. The one random source is seeded by the caller, and
 * the same seed gives the same part again. Parts are brought to one loudness before they are added
 * into a mix, and stay available as references for judging the separated stems.
 */
#pragma once
// A song the separation has never seen, built from four separately generated parts: a drum kit,
// a bass line, sustained tones spread left and right, and a synthetic voice in the centre.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "separation/wav.h"

namespace tq::separation::testing_mix {

constexpr int kRate = 44100;
constexpr double kPi = std::numbers::pi;

inline Audio silence(double seconds) {
  Audio a;
  a.sampleRate = kRate;
  a.channels.assign(2, std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.0f));
  return a;
}

inline void addCentre(Audio& a, std::size_t at, float v) {
  // Positions past the end are dropped, so a drum hit that starts just before the end may run over
  // it.
  if (at >= a.frames()) return;
  a.channels[0][at] += v;
  a.channels[1][at] += v;
}

inline Audio drums(double seconds, unsigned seed) {
  Audio a = silence(seconds);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1, 1);
  const double beat = 0.5;
  for (double t0 = 0; t0 < seconds; t0 += beat / 2) {
    // Rounding keeps the step number right for a beat length whose repeated sum would land just
    // below a whole step.
    int step = static_cast<int>(std::lround(t0 / (beat / 2)));
    auto start = static_cast<std::size_t>(t0 * kRate);
    float previous = 0;
    for (std::size_t n = 0; n < static_cast<std::size_t>(0.25 * kRate); ++n) {
      double t = static_cast<double>(n) / kRate;
      float white = noise(rng);
      // The difference of neighbouring noise samples weakens low frequencies, which leaves the
      // hiss of a hi-hat.
      float v = 0.12f * (white - previous) * static_cast<float>(std::exp(-t * 60));  // hi-hat
      previous = white;
      // True for steps 0, 4, 8, so the kick falls at 0 s, 1 s, 2 s and the snare below halfway
      // between, at 0.5 s, 1.5 s.
      if (step % 2 == 0 && (step / 2) % 2 == 0) {  // kick
        // The phase is the integral of 50 + 100 * exp(-30 t) Hz, so the pitch drops from 150 Hz
        // towards 50 Hz without a jump.
        double phase = 2 * kPi * (50 * t + 100 * (1 - std::exp(-t * 30)) / 30);
        v += 0.5f * static_cast<float>(std::sin(phase) * std::exp(-t * 14));
      }
      if (step % 4 == 2)  // snare
        v += 0.3f * white * static_cast<float>(std::exp(-t * 25)) +
             0.15f * static_cast<float>(std::sin(2 * kPi * 190 * t) * std::exp(-t * 30));
      addCentre(a, start + n, v);
    }
  }
  return a;
}

inline Audio bass(double seconds) {
  Audio a = silence(seconds);
  const double notes[] = {55.0, 55.0, 73.4, 65.4, 49.0, 49.0, 61.7, 73.4};
  for (std::size_t n = 0; n < a.frames(); ++n) {
    double t = static_cast<double>(n) / kRate;
    int index = static_cast<int>(t / 0.5);
    // Notes last half a second and repeat after eight: t = 1.2 gives index 2, 73.4 Hz, and local =
    // 0.2 s into the note.
    double f = notes[index % 8], local = t - index * 0.5;
    double v = 0;
    for (int h = 1; h <= 4; ++h) v += std::sin(2 * kPi * f * h * t) / (h * h);
    // A 5 ms rise from zero softens the start of each note, where frequency and phase change
    // abruptly.
    v *= 0.35 * std::min(1.0, local * 200) * std::exp(-local * 1.2);
    addCentre(a, n, static_cast<float>(v));
  }
  return a;
}

inline Audio tones(double seconds) {
  Audio a = silence(seconds);
  const double left[] = {392.0, 440.0, 349.2, 523.3}, right[] = {659.3, 587.3, 784.0, 698.5};
  for (std::size_t n = 0; n < a.frames(); ++n) {
    double t = static_cast<double>(n) / kRate;
    int chord = static_cast<int>(t / 2) % 4;
    // The chord changes every two seconds, and each one fades in over 50 ms.
    double env = std::min(1.0, (t - std::floor(t / 2) * 2) * 20);
    double l = 0.16 * env * (std::sin(2 * kPi * left[chord] * t) + 0.4 * std::sin(4 * kPi * left[chord] * t));
    double r = 0.16 * env * (std::sin(2 * kPi * right[chord] * t) + 0.4 * std::sin(4 * kPi * right[chord] * t));
    // Each side keeps a little of the other's tones, so neither tone is found in one channel
    // alone.
    a.channels[0][n] += static_cast<float>(0.9 * l + 0.15 * r);
    a.channels[1][n] += static_cast<float>(0.15 * l + 0.9 * r);
  }
  return a;
}

// A pulse train with a gliding pitch through three moving formant resonators, in syllables.
inline Audio voice(double seconds) {
  Audio a = silence(seconds);
  const double vowels[][3] = {{800, 1200, 2500}, {300, 2300, 3000}, {350, 800, 2300}, {500, 1800, 2500}};
  double phase = 0, y1[3] = {}, y2[3] = {};
  for (std::size_t n = 0; n < a.frames(); ++n) {
    double t = static_cast<double>(n) / kRate;
    double syllable = t * 4;
    int index = static_cast<int>(syllable);
    double within = syllable - index;
    double f0 = 150 + 40 * std::sin(2 * kPi * 0.7 * t) + 25 * std::sin(2 * kPi * 5 * t) + 15 * (index % 3);
    // The pitch stays between 85 and 245 Hz, so phase grows by far less than 1 a sample and one
    // subtraction is enough to wrap it.
    phase += f0 / kRate;
    double source = 0;
    if (phase >= 1) {
      phase -= 1;
      source = 1;
    }
    // A syllable lasts 0.25 s: a half-sine swell over its first three quarters, then silence.
    double env = within < 0.75 ? std::sin(kPi * within / 0.75) : 0;
    double out = 0;
    for (int k = 0; k < 3; ++k) {
      const double* v0 = vowels[index % 4];
      const double* v1 = vowels[(index + 1) % 4];
      // The formant slides to the next vowel and arrives as the next syllable begins, so it never
      // jumps. Halfway through syllable 0 the first one is at 800 + (300 - 800) * 0.5 = 550 Hz.
      double f = v0[k] + (v1[k] - v0[k]) * within, bw = 80 + 40 * k;
      // A two-pole resonator: the bandwidth sets the pole radius r, which stays below 1 so the
      // ringing dies away, and f sets the angle.
      double r = std::exp(-kPi * bw / kRate), c = 2 * r * std::cos(2 * kPi * f / kRate);
      double y = source * (1 - r) + c * y1[k] - r * r * y2[k];
      // The older output must be saved before y1 is overwritten.
      y2[k] = y1[k];
      y1[k] = y;
      out += y / (k + 1);
    }
    addCentre(a, n, static_cast<float>(0.9 * env * out));
  }
  return a;
}

inline Audio normalized(Audio a, double rms) {
  double energy = 0;
  for (auto& ch : a.channels)
    for (float v : ch) energy += static_cast<double>(v) * v;
  // One scale for all channels keeps the stereo balance. The tiny term avoids a division by zero,
  // so a silent signal stays silent.
  double scale = rms / std::sqrt(energy / static_cast<double>(a.channels.size() * a.frames()) + 1e-30);
  for (auto& ch : a.channels)
    for (float& v : ch) v = static_cast<float>(v * scale);
  return a;
}

inline Audio sum(const std::vector<const Audio*>& parts) {
  // The first part sets the length: the list must not be empty, and the parts need two channels
  // and at least as many frames as the mix.
  Audio mix = silence(static_cast<double>(parts[0]->frames()) / kRate);
  for (const Audio* p : parts)
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t n = 0; n < mix.frames(); ++n) mix.channels[c][n] += p->channels[c][n];
  return mix;
}

// The largest difference between two signals of one shape, sample for sample.
inline double maxDifference(const Audio& a, const Audio& b) {
  double worst = 0;
  // The shape is taken from a, so b must have at least as many channels and frames.
  for (std::size_t c = 0; c < a.channels.size(); ++c)
    for (std::size_t n = 0; n < a.frames(); ++n)
      worst = std::max(worst, static_cast<double>(std::abs(a.channels[c][n] - b.channels[c][n])));
  return worst;
}

// Signal-to-distortion ratio in dB of an estimate against its reference.
inline double sdrDb(const Audio& reference, const Audio& estimate) {
  double signal = 0, error = 0;
  for (std::size_t c = 0; c < reference.channels.size(); ++c)
    for (std::size_t n = 0; n < reference.frames(); ++n) {
      double r = reference.channels[c][n], d = r - estimate.channels[c][n];
      signal += r * r;
      error += d * d;
    }
  // The floor on the error keeps the result finite when the signals are identical. An error with a
  // hundredth of the signal's energy gives 20 dB.
  return 10 * std::log10(signal / std::max(error, 1e-30));
}

}  // namespace tq::separation::testing_mix
