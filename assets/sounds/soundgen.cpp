// Makes the metronome's sounds at build time: the click samples of every built-in sound, the drum
// samples of the grooves and the practice timer's chime, all synthesised here; and pads the spoken
// count-in words (made by espeak-ng) so that each one's onset lands where the scheduler expects it.
//
//   tq_soundgen synth <folder>                 writes every synthesised sample below <folder>
//   tq_soundgen word <in.wav> <out.wav> <ms>   pads or trims the word's lead to an onset of <ms>
//
// Every sample is mono 16-bit PCM. The noise is seeded, so each build writes the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "base/wav16.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A mono sound in floats with full scale at 1. Synthesised sounds keep the default rate; readWav
// replaces it with the rate of the file it reads.
struct Sound {
  int rate = kRate;
  std::vector<float> samples;
};

bool writeWav(const std::filesystem::path& path, const Sound& s) {
  // Some names in synth have a folder part, such as "clicks/main_normal.wav", so the folder is
  // made before the file is opened.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const auto header = tq::wav16Header(1, s.samples.size(), static_cast<std::uint32_t>(s.rate));
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // Two bytes follow the header for each sample: the 2.0 s chime has 88200 samples and so 176400
  // bytes of data.
  bytes.resize(header.size() + s.samples.size() * 2);
  std::uint8_t* at = bytes.data() + header.size();
  for (float v : s.samples) at = tq::putPcm16(at, tq::pcm16(v));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Reads a mono or interleaved 16-bit PCM WAV (as espeak-ng writes it); the first channel is kept.
bool readWav(const std::filesystem::path& path, Sound& s) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t at) {
    // Little-endian. The casts to unsigned char matter where char is signed: byte 0x80 would
    // otherwise become -128, and its sign bits would overwrite the high byte.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (std::uint32_t{u16(at + 2)} << 16)); };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0;
  // Walks the chunks after the 12-byte RIFF header. The condition leaves room for a chunk's 4-byte
  // name and 4-byte size, so both can be read; chunks other than "fmt " and "data" are stepped
  // over.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      channels = u16(body + 2);
      s.rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // Also rejects a data chunk that comes before its format chunk, because channels and bits
      // are then still 0.
      if (channels < 1 || bits != 16) return false;
      // A declared size that runs past the end of the file is cut to the bytes that are there.
      const std::size_t end = std::min(bytes.size(), body + static_cast<std::size_t>(size));
      // Steps by whole frames and keeps the first two bytes of each: stereo advances 4 bytes at a
      // time, and an incomplete last frame is dropped. Dividing by 32768 maps -32768 to exactly
      // -1.
      for (std::size_t p = body; p + 2 * static_cast<std::size_t>(channels) <= end; p += 2 * static_cast<std::size_t>(channels))
        s.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.f);
      return !s.samples.empty();
    }
    // RIFF chunks are padded to an even length that the size field leaves out: a chunk of size 5
    // takes 8 + 5 + 1 = 14 bytes.
    at = body + size + (size & 1);
  }
  return false;
}

// The scheduler's onset: the first sample whose magnitude reaches max(0.1 x peak, 0.02).
std::size_t onsetFrame(const std::vector<float>& x) {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::abs(v));
  // A peak of 0.5 gives a level of 0.05. A peak of 0.1 would give 0.01, so the floor of 0.02
  // applies.
  const float level = std::max(0.1f * peak, 0.02f);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) >= level) return i;
  // Reached when the sound is empty or stays below the floor; word then treats it as starting at
  // frame 0.
  return 0;
}

// A linear congruential generator. The same seed gives the same sequence, which keeps the written
// files identical from build to build.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state_ = state_ * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, since the low bits of such a generator
    // repeat quickly. Dividing by 2^23 gives 0 up to just below 2, so the result lies in [-1, 1).
    return static_cast<float>(state_ >> 8) / static_cast<float>(1 << 23) - 1.f;
  }

 private:
  std::uint32_t state_;
};

// Calls f once per sample in time order. The generators that carry a filter or a phase from one
// sample to the next depend on both.
Sound render(double seconds, const std::function<double(double t, std::size_t i)>& f) {
  Sound s;
  s.samples.resize(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = static_cast<float>(f(static_cast<double>(i) / kRate, i));
  // A 2 ms fade at the end, so that no sample stops on a step.
  const std::size_t fade = std::min<std::size_t>(s.samples.size(), kRate / 500);
  // k counts back from the last sample, which is multiplied by 0. At 44100 Hz the fade covers 88
  // samples, and the earliest of them is scaled by 87/88.
  for (std::size_t k = 0; k < fade; ++k) s.samples[s.samples.size() - 1 - k] *= static_cast<float>(k) / fade;
  return s;
}

// Peak-normalised, so that the kits sit at comparable levels.
Sound normalised(Sound s, double peak) {
  float m = 0;
  for (float v : s.samples) m = std::max(m, std::abs(v));
  // Silence is returned unchanged, as its peak of 0 cannot be divided by.
  if (m > 0)
    for (float& v : s.samples) v = static_cast<float>(v * peak / m);
  return s;
}

// A linear rise from 0 to 1 over `sec`, so that a sound does not begin with a step. The default of
// 0.5 ms is about 22 samples.
double attack(double t, double sec = 0.0005) { return t < sec ? t / sec : 1; }

// One-pole filters over a noise source, for the hi-hats, snare and sticks.
struct Filtered {
  Noise noise;
  double low = 0, band = 0;
  explicit Filtered(std::uint32_t seed) : noise(seed) {}
  // Subtracts a running low-pass from the noise and returns what is left. Each call draws one
  // noise value and moves the filter on, so it must be called exactly once per sample.
  double highPassed(double cutoffHz) {
    // The share of the old low-pass value that is kept: about 0.37 for a cutoff of 7000 Hz and
    // 0.77 for 1800 Hz. A lower cutoff makes `low` follow more slowly, so more of the noise
    // passes.
    const double a = std::exp(-kTwoPi * cutoffHz / kRate);
    const double x = noise.next();
    low = a * low + (1 - a) * x;
    return x - low;
  }
};

// A sine whose level falls to about 37% after each decaySec. With 0.012 s over a 0.06 s click that
// is five such steps, leaving under 1% when the end fade takes over.
Sound toneClick(double hz, double decaySec, double seconds) {
  return normalised(render(seconds, [=](double t, std::size_t) {
                      return attack(t) * std::exp(-t / decaySec) * std::sin(kTwoPi * hz * t);
                    }),
                    0.9);
}

Sound wood(double hz) {
  return normalised(render(0.12, [=](double t, std::size_t) {
                      const double body = std::exp(-t / 0.018) * std::sin(kTwoPi * hz * t);
                      // A higher partial, at about 2402 Hz for a body of 880 Hz, that dies away
                      // more than twice as fast and so colours only the start.
                      const double knock = 0.5 * std::exp(-t / 0.008) * std::sin(kTwoPi * hz * 2.73 * t);
                      return attack(t) * (body + knock);
                    }),
                    0.9);
}

Sound digital(double hz, double peak) {
  return normalised(render(0.05, [=](double t, std::size_t) {
                      const double square = std::sin(kTwoPi * hz * t) >= 0 ? 1 : -1;
                      // Full level for 30 ms, then a quick decay with a 4 ms time constant.
                      return attack(t) * (t < 0.03 ? 1 : std::exp(-(t - 0.03) / 0.004)) * 0.6 * square;
                    }),
                    peak);
}

Sound hat(std::uint32_t seed, double decaySec, double seconds, double peak) {
  // Captured by reference below, because the filter and noise state must carry over between
  // samples; render finishes before `f` goes out of scope.
  Filtered f(seed);
  return normalised(render(seconds, [&](double t, std::size_t) {
                      return attack(t, 0.0003) * std::exp(-t / decaySec) * f.highPassed(7000);
                    }),
                    peak);
}

Sound kick(double startHz, double endHz, double decaySec, double peak) {
  double phase = 0;
  return normalised(render(0.4, [&](double t, std::size_t) {
                      // The pitch falls towards endHz: from 140 to 55 Hz, it is 140 at the start
                      // and about 86 after 30 ms.
                      const double hz = endHz + (startHz - endHz) * std::exp(-t / 0.03);
                      // The phase is summed step by step because the pitch moves; sin(2 pi hz t)
                      // with a changing hz would not sound at hz.
                      phase += kTwoPi * hz / kRate;
                      return attack(t, 0.001) * std::exp(-t / decaySec) * std::sin(phase);
                    }),
                    peak);
}

Sound snare(std::uint32_t seed, double peak) {
  Filtered f(seed);
  return normalised(render(0.25, [&](double t, std::size_t) {
                      const double tone = 0.6 * std::exp(-t / 0.05) * std::sin(kTwoPi * 190 * t);
                      // The noise outlasts the 190 Hz tone, with a time constant of 70 ms against
                      // 50 ms.
                      const double rattle = std::exp(-t / 0.07) * f.highPassed(1800);
                      return attack(t, 0.0005) * (tone + rattle);
                    }),
                    peak);
}

Sound stick(std::uint32_t seed, double hz, double peak) {
  Filtered f(seed);
  return normalised(render(0.08, [&](double t, std::size_t) {
                      const double ring = std::exp(-t / 0.012) * std::sin(kTwoPi * hz * t);
                      const double tick = 0.7 * std::exp(-t / 0.003) * f.highPassed(3000);
                      return attack(t, 0.0002) * (ring + tick);
                    }),
                    peak);
}

// The practice timer's chime: 2.0 s of struck-bell partials.
Sound ting() {
  struct Partial {
    double ratio, amp, tau;
  };
  // The ratios are not whole multiples, which gives the bell colour, and the higher partials are
  // weaker and die sooner.
  constexpr Partial partials[] = {{1, 1, 0.9}, {2.01, 0.45, 0.5}, {2.76, 0.3, 0.35}, {4.07, 0.18, 0.2}, {5.4, 0.1, 0.12}};
  Sound s = render(2.0, [&](double t, std::size_t) {
    double v = 0;
    for (const auto& p : partials) v += p.amp * std::exp(-t / p.tau) * std::sin(kTwoPi * 1318.5 * p.ratio * t);
    const double fadeFrom = 1.6;
    // A half cosine that closes the sound: 1 at 1.6 s, 0.5 at 1.8 s and 0 at 2.0 s, the length
    // passed to render.
    const double fade = t < fadeFrom ? 1 : 0.5 * (1 + std::cos(std::numbers::pi * (t - fadeFrom) / 0.4));
    return attack(t, 0.001) * v * fade;
  });
  return normalised(std::move(s), 0.8);
}

// Renders all the sounds before it writes the first. A failed write stops the run with status 1
// and leaves the files already written in place.
int synth(const std::filesystem::path& dir) {
  const std::vector<std::pair<std::string, Sound>> sounds = {
      {"click.wav", toneClick(2200, 0.012, 0.06)},
      {"wood.wav", wood(880)},
      {"timer_ting.wav", ting()},
      {"clicks/main_normal.wav", toneClick(1000, 0.02, 0.08)},
      {"clicks/main_accent.wav", toneClick(1500, 0.025, 0.09)},
      {"clicks/digital_normal.wav", digital(1200, 0.7)},
      {"clicks/digital_accent.wav", digital(1800, 0.85)},
      {"clicks/hihat_normal.wav", hat(11, 0.03, 0.12, 0.75)},
      {"clicks/hihat_accent.wav", hat(12, 0.06, 0.2, 0.9)},
      {"clicks/kick_normal.wav", kick(140, 55, 0.09, 0.8)},
      {"clicks/kick_accent.wav", kick(180, 60, 0.14, 0.95)},
      {"clicks/sticks_normal.wav", stick(21, 2500, 0.75)},
      {"clicks/sticks_accent.wav", stick(22, 2900, 0.95)},
      {"drums/kick_loud.wav", kick(170, 52, 0.16, 0.95)},
      {"drums/kick_soft.wav", kick(130, 50, 0.11, 0.6)},
      {"drums/snare.wav", snare(31, 0.9)},
      {"drums/hihat_kick.wav", hat(41, 0.035, 0.15, 0.55)},
      {"drums/hihat_snare.wav", hat(42, 0.04, 0.15, 0.6)},
      {"drums/hihat_alone.wav", hat(43, 0.05, 0.18, 0.7)},
      {"drums/hihat_16th.wav", hat(44, 0.025, 0.1, 0.45)},
  };
  for (const auto& [name, sound] : sounds)
    if (!writeWav(dir / name, sound)) {
      std::cerr << "tq_soundgen: cannot write " << (dir / name) << "\n";
      return 1;
    }
  return 0;
}

int word(const std::filesystem::path& in, const std::filesystem::path& out, double onsetMs) {
  Sound s;
  if (!readWav(in, s)) {
    std::cerr << "tq_soundgen: " << in << " is not a 16-bit PCM WAV file\n";
    return 1;
  }
  // Both positions are signed frame counts at the file's own rate, so that they can be subtracted
  // either way: 100 ms at 22050 Hz is frame 2205.
  const auto want = static_cast<std::ptrdiff_t>(std::lround(onsetMs / 1000 * s.rate));
  const auto have = static_cast<std::ptrdiff_t>(onsetFrame(s.samples));
  // With 2205 wanted, an onset at 300 gets 1905 zeros in front, while one at 2500 loses its first
  // 295 samples. Added zeros leave the peak alone, so the onset level stays the same.
  if (want > have) s.samples.insert(s.samples.begin(), static_cast<std::size_t>(want - have), 0.f);
  else s.samples.erase(s.samples.begin(), s.samples.begin() + (have - want));
  return writeWav(out, s) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "synth") return synth(args[1]);
  if (args.size() == 4 && args[0] == "word") return word(args[1], args[2], std::stod(args[3]));
  std::cerr << "usage: tq_soundgen synth <folder> | word <in.wav> <out.wav> <onset ms>\n";
  // Status 2 marks a wrong command line, apart from the 1 that synth and word return for files
  // they cannot use.
  return 2;
}
