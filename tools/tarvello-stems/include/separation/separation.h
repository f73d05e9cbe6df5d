#pragma once
// Four-stem separation: a short-time Fourier transform of the song, soft masks per time-frequency
// bin that sum to one, and overlap-add back to sound, so the four stems sum to the input. The masks
// come from classic signal processing (percussive share to "drums", the harmonic low band to "bass",
// centred, moving harmonic sound in the voice band to "vocals", the rest to "other") and, when the
// model file holds the trained network, from both: drums, bass and the rest take the geometric mean
// of the two guesses, and the rest is split between other and vocals as the network splits it.
// The song is cut into blocks of analysis frames that worker threads take one at a time; each block
// sees enough frames either side that the result does not depend on the thread count.

#include <array>
#include <functional>

#include "separation/model.h"
#include "separation/wav.h"

namespace tq::separation {

inline constexpr std::array<const char*, 4> kStemNames = {"drums", "bass", "other", "vocals"};

struct SeparateOptions {
  int blockFrames = 168;  // analysis frames per block
  int threads = 1;
  // After every block, from the thread that finished it (calls are serialised).
  std::function<void(int done, int total)> onBlock;
};

// Analysis frames per block for the program's "--frames" value, which counts windows of 13/560 s.
int blockFramesFor(int modelFrames, const Params& params, int sampleRate);

// The four stems in the order of kStemNames, each as long and as wide as the input.
std::array<Audio, 4> separate(const Audio& input, const Params& params, const SeparateOptions& options);

// Puts drums, bass and vocals on 16-bit steps and makes "other" the input less those three, so the
// four stem files add up to the input's 16-bit samples exactly; only where "other" would leave the
// 16-bit range is it clamped.
void assignResidual(const Audio& input, std::array<Audio, 4>& stems);

}  // namespace tq::separation
