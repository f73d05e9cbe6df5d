#pragma once
// Decoded samples of the beat scheduler by path, with what the scheduler measures of each buffer:
// onset, loudness and sounding length, computed once. A lookup answers the buffer once decoded and
// otherwise starts its load and answers nothing, so that a sound is skipped until it is ready; a
// path loads at most once at a time and, after a failure, again no sooner than
// min(30 s, 2 s x 2^(tries - 1)) later. Control thread only: loads run on a worker (or inline, for
// tests) and land at the next lookup or pump(). Never on the audio thread.

#include <cstdint>
#include <chrono>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "audiograph/audio_buffer.h"
#include "base/clock.h"

namespace tq::audio {

using SharedBuffer = std::shared_ptr<const audiograph::AudioBuffer>;

// The longest sound of the beat (a click, a drum hit, a count-in word, the timer's chime) and of a
// file the click sampler takes: a longer file is refused, not held in memory for every beat.
inline constexpr double kMaxBeatSoundSec = 30;

// Seconds from the start to the first sample reaching max(0.1 x peak, 0.02); 0 when silent.
double sampleOnsetSec(const audiograph::AudioBuffer& b);
// RMS of the loudest 0.2 s run of the first channel (a shorter buffer counts as padded with silence).
double sampleLoudness(const audiograph::AudioBuffer& b);
// Seconds to just after the last sample reaching max(0.02 x peak, 0.0015); 0 for silence.
double soundingLengthSec(const audiograph::AudioBuffer& b);
// Seconds to where the smoothed 10 ms RMS envelope first reaches half its peak.
double envelopeOnsetSec(const audiograph::AudioBuffer& b);

class SampleCache {
 public:
  using Decode = std::function<std::shared_ptr<audiograph::AudioBuffer>(const std::string& path)>;
  enum class Loading { onWorker, inline_ };

  SampleCache(Decode decode, const Clock& clock, Loading loading = Loading::onWorker);
  ~SampleCache();

  SharedBuffer lookup(const std::string& path);  // starts a load when needed
  bool loaded(const std::string& path);          // lookup() != null
  void pump();                                   // takes finished loads
  // Waits until `deadline` on the steady clock for a load already under way; true once loaded.
  bool awaitLoad(const std::string& path, std::chrono::steady_clock::time_point deadline);
  std::uint64_t landed() const { return landed_; }  // buffers decoded so far: a change says one arrived
  double onsetSec(const std::string& path);      // 0 until loaded
  double loudness(const std::string& path);      // 0 until loaded
  double soundingLength(const std::string& path);

 private:
  struct Entry {
    SharedBuffer buffer;
    std::future<std::shared_ptr<audiograph::AudioBuffer>> pending;
    int failures = 0;
    double lastFailureMs = 0;
    double onset = -1, loud = -1, length = -1;
  };
  Entry* ready(const std::string& path);
  void land(Entry& e, std::shared_ptr<audiograph::AudioBuffer> b);
  Decode decode_;
  const Clock& clock_;
  Loading loading_;
  std::map<std::string, Entry> entries_;
  std::uint64_t landed_ = 0;
};

}  // namespace tq::audio
