#pragma once
// The score's own audio rendered offline: the sequence through the GM synthesiser at 44.1 kHz in
// stereo, at the file's own tempo and full master volume, with the tracks' mute, solo and volume as
// given, streamed block by block into a 16-bit WAV file (nothing of the render is held whole). A
// score longer than the limit is refused as "too-long" before anything is written, and a score with
// no note as "empty". Any one thread (a worker); `stop` ends it early as "cancelled".

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "scoreplayer/gm_synth.h"
#include "scoreplayer/score_player.h"
#include "scoreplayer/sequence.h"

namespace tq::scoreplayer {

inline constexpr double kRenderSampleRate = 44100;
inline constexpr double kMaxRenderSec = 2400;  // 40 minutes
inline constexpr double kRenderTailSec = 1.5;  // the last notes' release

struct ScoreRender {
  std::size_t frames = 0;
  double durationSec() const { return static_cast<double>(frames) / kRenderSampleRate; }
};

// The frames a render of the sequence makes: its length at speed 1 and the tail.
std::size_t renderFrames(const PlaySequence& sequence);

Result<ScoreRender> renderScoreWav(const PlaySequence& sequence, std::shared_ptr<const GmPresetSet> presets,
                                   const std::vector<TrackMix>& mixes, const std::filesystem::path& path,
                                   const std::function<void(double fraction)>& progress = {},
                                   const std::atomic<bool>* stop = nullptr, double maxSec = kMaxRenderSec);

}  // namespace tq::scoreplayer
