#pragma once
// Pitch detection for the tuner and the offline tuning estimate: a normalised-square-difference
// detector whose autocorrelation runs through a real FFT, a phase-advance refiner that sharpens
// the detected pitch from the phase change of one harmonic between two frames, and the hop
// analysis that turns the capture's 1024-sample hops into tuner frames.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tq::audio {

// Real FFT of N points (N a power of two of at least 4); bins 0..N/2 with the kernel e^(-2πikn/N).
class RealFft {
 public:
  explicit RealFft(int n);  // any other size is a programming error: throws, naming the size
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  int size() const { return n_; }
  void forward(const float* in, std::complex<float>* bins);
  // Unnormalised: forward then inverse multiplies by N.
  void inverse(const std::complex<float>* bins, float* out);

 private:
  struct Plans;
  int n_;
  std::unique_ptr<Plans> plans_;
};

struct PitchEstimate {
  double hz = 0;
  double clarity = 0;
};

class NsdfDetector {
 public:
  explicit NsdfDetector(int n);
  int size() const { return n_; }
  // Detects on the n samples at `samples`; hintHz 0 for none.
  std::optional<PitchEstimate> detect(const float* samples, double sampleRate, double minHz, double maxHz,
                                      double hintHz = 0);

 private:
  bool isSubHarmonic(int lag, double value, int lowerLag) const;
  bool abovePeriodRange(int lag, double value, int lowerLag, int firstDip) const;
  int n_;
  RealFft fft_;
  std::vector<float> time_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<double> prefix_;
  std::vector<double> nsdf_;
  std::vector<int> peaks_;
};

class PhaseRefiner {
 public:
  explicit PhaseRefiner(int n);
  int size() const { return n_; }
  // `end` is the absolute frame index just after the last of the n samples; f0 the detected pitch.
  std::optional<double> refine(const float* samples, std::int64_t end, double f0, double sampleRate);
  void reset();

 private:
  int n_;
  RealFft fft_;
  std::vector<float> window_;
  std::vector<float> windowed_;
  std::vector<std::complex<float>> current_;
  std::vector<std::complex<float>> previous_;
  bool previousValid_ = false;
  std::int64_t previousEnd_ = 0;
  double previousF0_ = 0;
};

struct TunerFrame {
  double hz = 0;
  double clarity = 0;
  double rms = 0;
  bool refined = false;
  double sampleRate = 0;
};

// The script-thread side of the tuner: an 8192-sample ring fed hop by hop, analysed at most every
// 20 ms on the newest 4096 samples, or on all 8192 for notes below 130 Hz. A window is analysed only
// when it holds no break (a hop lost on the way or one with a dropout in it): a jump in the signal
// reads as a wrong pitch. Its pitch is refined only while the window and the one before it are
// steady (no part of them rising: a note that dies away slowly is steady, one still coming in is
// not): the refiner's phase comparison overshoots by several cents
// on a window that is still filling with a note. A window less than two fifths filled with the note, or
// fading (its newest part much quieter than its loudest), reports nothing: what is left of a note
// that ended reads several cents off, tens at a low clarity, and so does a note's first few periods.
class TunerAnalysis {
 public:
  static constexpr int kRingSamples = 8192;
  static constexpr int kShortWindow = 4096;
  static constexpr double kMinIntervalMs = 20;
  static constexpr double kLowNoteHz = 130;
  static constexpr int kLevelBlock = 256;          // samples per level measurement
  static constexpr double kSteadyLevelRatio = 0.9;  // an older part at least this loud as any newer one
  static constexpr double kFadeLevelRatio = 0.5;    // a part this much quieter than the loudest is not sounding

  TunerAnalysis();
  // `end` is the absolute frame index after the hop's last sample; nowMs a monotonic clock.
  // `whole` is false for a hop with a dropout in it (the capture ran dry somewhere in it).
  std::optional<TunerFrame> analyseHop(std::span<const float> hop, std::int64_t end, double sampleRate,
                                       double nowMs, bool whole = true);
  void reset();  // every tuner stop: ring, hint, hop count, refiners
  std::uint64_t hopCount() const { return hopCount_; }
  double hintHz() const { return hintHz_; }

 private:
  enum class Shape { steady, onset, early, fading };
  void restartRing();
  // The levels of `part`-sample parts over the ring's last `span` samples, newest first.
  void levelsOver(int span, int part, std::vector<double>& levels) const;
  // The window's level over its last `window` samples plus the `before` preceding ones.
  Shape shapeOf(int window, int before, double hz, double sampleRate) const;

  std::vector<float> ring_;
  mutable std::vector<double> levels_;  // scratch of shapeOf, kept to spare an allocation per frame
  int filled_ = 0;
  int unbroken_ = 0;  // samples at the ring's end since the last break
  std::int64_t lastEnd_ = 0;
  std::int64_t lastAnalysedEnd_ = 0;
  std::optional<double> lastAnalysisMs_;
  double hintHz_ = 0;
  std::uint64_t hopCount_ = 0;
  double lastSampleRate_ = 0;
  NsdfDetector shortDetector_;
  std::unique_ptr<NsdfDetector> longDetector_;  // made on first use
  PhaseRefiner shortRefiner_;
  std::unique_ptr<PhaseRefiner> longRefiner_;
};

struct PitchOnce {
  double hz = -1;  // -1 and clarity 0 when nothing is found
  double clarity = 0;
  double rms = 0;
};

// One detection over the whole frame (a power of two of at least 2 samples) in 50..1600 Hz without
// hint. The detector is kept per thread and remade when the frame length changes.
PitchOnce detectPitchOnce(std::span<const float> frame, double sampleRate);

}  // namespace tq::audio
