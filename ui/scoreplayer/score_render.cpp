/*
 * Renders a sequence offline to a stereo WAV file, using the same processor as live playback.
 * Blocks are rendered, clamped, interleaved and appended until the precomputed frame count is
 * reached, and only then is the file committed.
 */
#include "scoreplayer/score_render.h"

#include <algorithm>
#include <cmath>

#include "audio/export_job.h"

namespace tq::scoreplayer {

namespace {
constexpr int kRenderBlockFrames = 4096;
}  // namespace

// Adds a tail after the last tick so that closing notes can fade, and rounds up to a whole frame.
std::size_t renderFrames(const PlaySequence& sequence) {
  return static_cast<std::size_t>(std::ceil((sequence.durationSec() + kRenderTailSec) * kRenderSampleRate));
}

Result<ScoreRender> renderScoreWav(const PlaySequence& sequence, std::shared_ptr<const GmPresetSet> presets,
                                   const std::vector<TrackMix>& mixes, const std::filesystem::path& path,
                                   const std::function<void(double)>& progress, const std::atomic<bool>* stop,
                                   double maxSec) {
  const bool anyNote = std::any_of(sequence.events.begin(), sequence.events.end(),
                                   [](const SeqEvent& e) { return e.kind == SeqEvent::Kind::noteOn; });
  // This and the length limit are checked before the writer opens the path.
  if (!anyNote) return fail("empty");
  const std::size_t frames = renderFrames(sequence);
  if (static_cast<double>(frames) / kRenderSampleRate > maxSec) return fail("too-long");
  auto writer = audio::AudioFileWriter::open(path, "wav", 2, frames, kRenderSampleRate);
  if (!writer.ok()) return fail(writer.reason());

  ScoreProcessor processor(kRenderSampleRate);
  // The processor shares ownership of its sequence, so it gets a copy of the caller's.
  auto seq = std::make_shared<const PlaySequence>(sequence);
  processor.swapSequence(seq, presets);
  for (int i = 0; i < static_cast<int>(mixes.size()); ++i)
    processor.setTrack(i, mixes[static_cast<std::size_t>(i)].mute, mixes[static_cast<std::size_t>(i)].solo,
                       mixes[static_cast<std::size_t>(i)].gain);
  // Has to follow swapSequence(), because play() does nothing without a sequence.
  processor.play();
  std::vector<float> left(kRenderBlockFrames), right(kRenderBlockFrames), interleaved(2 * kRenderBlockFrames);
  std::size_t done = 0;
  while (done < frames) {
    // Checked once per block, so cancelling takes effect within 4096 frames. Returning here skips
    // the commit.
    if (stop && stop->load(std::memory_order_relaxed)) return fail("cancelled");
    const int n = static_cast<int>(std::min<std::size_t>(kRenderBlockFrames, frames - done));
    processor.render(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      // Loud mixes can exceed full scale, so a sample of 1.3 is written as 1.
      interleaved[2 * static_cast<std::size_t>(i)] = std::clamp(left[static_cast<std::size_t>(i)], -1.f, 1.f);
      interleaved[2 * static_cast<std::size_t>(i) + 1] = std::clamp(right[static_cast<std::size_t>(i)], -1.f, 1.f);
    }
    if (auto s = (*writer)->appendInterleaved(interleaved.data(), 2, static_cast<std::size_t>(n)); !s.ok())
      return fail(s.reason());
    done += static_cast<std::size_t>(n);
    if (progress) progress(static_cast<double>(done) / static_cast<double>(frames));
  }
  if (auto s = (*writer)->commit(); !s.ok()) return fail(s.reason());
  return ScoreRender{frames};
}

}  // namespace tq::scoreplayer
