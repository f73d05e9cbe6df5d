/*
 * Splits a song into four stems, in the order drums, bass, other, vocals, by masking its
 * short-time spectra and adding the frames back up. separate builds a Separator and runs it once:
 * the constructor fixes the frame grid and weight tables, then worker threads claim blocks through
 * next_. runBlock works in private buffers and takes outMutex_ just to merge its samples and
 * report progress. Masks come from medians over time and frequency, mixed with the network's guess
 * when the model holds one. assignResidual is a separate step on finished stems that makes their
 * 16-bit values add up to the input.
 */
#include "separation/separation.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "base/wav16.h"
#include "separation/large_buffer.h"
#include "separation/network.h"

namespace tq::separation {
namespace {

using Complex = std::complex<float>;

// Owns one forward and one inverse plan. The plans contain working memory that a transform writes
// to, so threads must not share a pair; work() makes one per worker.
struct FftPair {
  explicit FftPair(int n)
      : forward(kiss_fftr_alloc(n, 0, nullptr, nullptr), kiss_fftr_free),
        inverse(kiss_fftr_alloc(n, 1, nullptr, nullptr), kiss_fftr_free) {
    if (!forward || !inverse) throw std::bad_alloc();
  }
  std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, decltype(&kiss_fftr_free)> forward, inverse;
};

// Medians of data[max(0, p - half) .. min(count - 1, p + half)] (elements `stride` apart) for every p
// in [first, last), written to out[p - first]. The window slides one step at a time through a sorted
// copy, so each step costs two searches instead of a selection over the whole window; the median is
// the same order statistic (element size / 2 of the sorted window) whichever way it is computed.
void slidingMedians(const float* data, std::size_t stride, int count, int half, int first, int last, float* out,
                    std::vector<float>& sorted) {
  // Clearing keeps the capacity, so the many calls made per block reuse one allocation. hi = lo -
  // 1 makes the window start out empty.
  sorted.clear();
  int lo = std::max(0, first - half), hi = lo - 1;
  for (int p = first; p < last; ++p) {
    int wantLo = std::max(0, p - half), wantHi = std::min(count - 1, p + half);
    while (hi < wantHi) {
      float v = data[static_cast<std::size_t>(++hi) * stride];
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v);
    }
    // New values go in before old ones leave, and lower_bound finds one copy of the departing
    // value, so duplicates drop out one at a time.
    while (lo < wantLo) {
      float v = data[static_cast<std::size_t>(lo++) * stride];
      sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), v));
    }
    // The window shrinks at the ends of the data. With half = 2, p = 0 sees three values and takes
    // index 1; p = 1 sees four and takes index 2, the upper of the middle two.
    out[p - first] = sorted[sorted.size() / 2];
  }
}

// 1 below `full`, 0 above `none`, a raised-cosine step between.
float lowStep(float hz, float full, float none) {
  // These two returns leave full < hz < none, so the division below cannot be by zero.
  if (hz <= full) return 1;
  if (hz >= none) return 0;
  return 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * (hz - full) / (none - full));
}

// Keeps references to the input, params and options, which must outlive it. An object serves for
// one run(), which uses up next_ and moves the stems out.
class Separator {
 public:
  Separator(const Audio& input, const Params& params, const SeparateOptions& options)
      : in_(input), p_(params), opt_(options) {
    n_ = p_.fftSize;
    hop_ = p_.hop;
    bins_ = n_ / 2 + 1;
    // Frames start n - hop samples before the song, so its first sample is covered by four frames
    // like the rest. With n = 2048, hop = 512 and 1000 samples, pad_ is 1536 and frames_ is 3047 /
    // 512 = 5, the last frame starting at sample 512.
    pad_ = n_ - hop_;
    len_ = input.frames();
    channels_ = input.channels.size();
    frames_ = static_cast<int>((len_ + static_cast<std::size_t>(pad_) + static_cast<std::size_t>(hop_) - 1) /
                               static_cast<std::size_t>(hop_));
    block_ = std::max(1, opt_.blockFrames);
    blocks_ = (frames_ + block_ - 1) / block_;
    net_ = p_.network.get();
    // Extra frames a block needs on both sides: half of the wider time median, or the network's
    // radius if that is larger. The percussive median runs across bins and needs none.
    context_ = std::max(p_.harmonicFrames, p_.stationaryFrames) / 2;
    if (net_) context_ = std::max(context_, net_->radius());
    if (net_) {
      // Inverts the edges into a band for each bin. They run from 0 to bins without gaps, so no
      // entry is left unset.
      bandOf_.resize(static_cast<std::size_t>(bins_));
      for (int b = 0; b < net_->bands(); ++b)
        for (int k = net_->edges()[static_cast<std::size_t>(b)]; k < net_->edges()[static_cast<std::size_t>(b) + 1]; ++k)
          bandOf_[static_cast<std::size_t>(k)] = static_cast<std::size_t>(b);
    }
    // The root of a Hann window, applied once before the forward transform and once after the
    // inverse, so the two together make a Hann. Dividing by n, not n - 1, keeps the overlapped sum
    // constant.
    window_.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i)
      window_[static_cast<std::size_t>(i)] =
          std::sqrt(0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n_)));
    float binHz = static_cast<float>(input.sampleRate) / static_cast<float>(n_);
    bassWeight_.resize(static_cast<std::size_t>(bins_));
    voiceWeight_.resize(static_cast<std::size_t>(bins_));
    for (int k = 0; k < bins_; ++k) {
      float hz = static_cast<float>(k) * binHz;
      bassWeight_[static_cast<std::size_t>(k)] = lowStep(hz, static_cast<float>(p_.bassLowHz), static_cast<float>(p_.bassHighHz));
      // The voice range fades in from 0.7 times the low limit and out to 1.4 times the high one. A
      // low limit of 100 Hz gives 0 at 70 Hz and 1 at 100 Hz.
      float rise = 1 - lowStep(hz, static_cast<float>(p_.vocalLowHz) * 0.7f, static_cast<float>(p_.vocalLowHz));
      float fall = lowStep(hz, static_cast<float>(p_.vocalHighHz), static_cast<float>(p_.vocalHighHz) * 1.4f);
      voiceWeight_[static_cast<std::size_t>(k)] = rise * fall;
    }
    for (auto& stem : out_) {
      stem.sampleRate = input.sampleRate;
      stem.channels.resize(channels_);
    }
  }

  std::array<Audio, 4> run() {
    int threads = std::clamp(opt_.threads, 1, 64);
    std::vector<std::thread> workers;
    std::exception_ptr failure;
    std::mutex failureMutex;
    // The stems' song-long buffers are first touched by as many threads as the work gets.
    std::vector<std::vector<float>*> buffers;
    for (auto& stem : out_)
      for (auto& channel : stem.channels) buffers.push_back(&channel);
    // Thread i takes buffers i, i + threads and so on, so no two threads touch the same one. They
    // are joined before the blocks start, because runBlock adds into stems that must already have
    // their full length.
    for (int i = 0; i < std::min<int>(threads, static_cast<int>(buffers.size())); ++i)
      workers.emplace_back([&, i] {
        for (std::size_t j = static_cast<std::size_t>(i); j < buffers.size(); j += static_cast<std::size_t>(threads))
          resizeLarge(*buffers[j], len_);
      });
    for (auto& worker : workers) worker.join();
    workers.clear();
    for (int i = 0; i < std::min(threads, std::max(blocks_, 1)); ++i)
      workers.emplace_back([&] {
        try {
          work();
        } catch (...) {
          // An exception may not leave a thread, so the first is kept and rethrown after the
          // joins. Moving next_ to the end stops the other workers once they finish their current
          // block.
          std::lock_guard lock(failureMutex);
          if (!failure) failure = std::current_exception();
          next_ = blocks_;
        }
      });
    for (auto& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return std::move(out_);
  }

 private:
  // A worker's buffers, kept from block to block: fresh pages for every block cost more than the work.
  struct Scratch {
    std::vector<Complex> spec;
    std::vector<float> mag, local, magnitudes, rest;
  };

  // fetch_add gives each block to one worker. Counts past blocks_ just end the loop.
  void work() {
    FftPair fft(n_);
    std::vector<float> time(static_cast<std::size_t>(n_));
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(bins_));
    Scratch scratch;
    int b;
    while ((b = next_.fetch_add(1)) < blocks_) runBlock(b, fft, time, spectrum, scratch);
  }

  // Handles frames f0 to f1 - 1 but analyses context_ more on both sides, so the medians and the
  // network see past the block's borders. With 64-frame blocks and a context of 15, block 1 covers
  // frames 64 to 127 and analyses 49 to 142. Those extra frames shape the masks but are not
  // resynthesised here.
  void runBlock(int b, FftPair& fft, std::vector<float>& time, std::vector<kiss_fft_cpx>& spectrum, Scratch& scratch) {
    const int f0 = b * block_, f1 = std::min(frames_, f0 + block_);
    // The network sees silence beyond the song's ends; the medians see only the song.
    const int e0 = net_ ? f0 - context_ : std::max(0, f0 - context_);
    const int e1 = net_ ? f1 + context_ : std::min(frames_, f1 + context_), extent = e1 - e0;
    const auto K = static_cast<std::size_t>(bins_);
    const auto E = static_cast<std::size_t>(extent);

    // spectra of every channel, frame-major; magnitudes bin-major so time medians read contiguously
    std::vector<Complex>& spec = scratch.spec;
    spec.resize(channels_ * E * K);  // every element is written below
    std::vector<float>& mag = scratch.mag;
    // Zeroed because the channels add into it: mag holds their mean magnitude, which gives all
    // channels one set of masks.
    mag.assign(K * E, 0.0f);
    for (std::size_t c = 0; c < channels_; ++c)
      for (int e = e0; e < e1; ++e) {
        // Negative for the first frames, and with a network also for frames before the song;
        // samples outside the song read as zero.
        long start = static_cast<long>(e) * hop_ - pad_;
        for (int i = 0; i < n_; ++i) {
          long at = start + i;
          float x = at >= 0 && static_cast<std::size_t>(at) < len_ ? in_.channels[c][static_cast<std::size_t>(at)] : 0.0f;
          time[static_cast<std::size_t>(i)] = x * window_[static_cast<std::size_t>(i)];
        }
        kiss_fftr(fft.forward.get(), time.data(), spectrum.data());
        Complex* row = &spec[(c * E + static_cast<std::size_t>(e - e0)) * K];
        for (std::size_t k = 0; k < K; ++k) row[k] = {spectrum[k].r, spectrum[k].i};
        for (std::size_t k = 0; k < K; ++k)
          mag[k * E + static_cast<std::size_t>(e - e0)] += std::abs(row[k]) / static_cast<float>(channels_);
      }

    const long blockStart = static_cast<long>(f0) * hop_ - pad_;
    // From the start of the first frame to the end of the last: 8 frames at n = 2048 and hop = 512
    // span 7 * 512 + 2048 = 5632 samples.
    const std::size_t blockLength = static_cast<std::size_t>(f1 - f0 - 1) * static_cast<std::size_t>(hop_) + static_cast<std::size_t>(n_);
    std::vector<float>& local = scratch.local;
    // Laid out as [stem][channel][sample], and zeroed because overlapping frames add into it.
    local.assign(4 * channels_ * blockLength, 0.0f);
    std::vector<std::array<float, 4>> masks(K);
    const int hh = p_.harmonicFrames / 2, hp = p_.percussiveBins / 2, hs = p_.stationaryFrames / 2;
    const float power = static_cast<float>(p_.maskPower), tiny = 1e-12f;
    const auto F = static_cast<std::size_t>(f1 - f0);
    std::vector<float> sorted, harmonicMed, steadyMed, percussiveMed, bandMasks;
    if (net_) {
      std::vector<float>& magnitudes = scratch.magnitudes;
      magnitudes.resize(channels_ * E * K);
      std::vector<const float*> channelMagnitudes;
      // Trimming skip frames from both ends makes masks return just the block's own frames, the
      // first being f0. With 64 frames, a context of 20 and a radius of 9, the extent is 104, skip
      // is 11, 82 frames go in and 64 come back.
      const int skip = context_ - net_->radius();  // the medians may want more context than the network
      for (std::size_t c = 0; c < channels_; ++c) {
        // The network wants channels apart and frame by frame, unlike mag, which averages them and
        // is ordered by bin.
        for (std::size_t n = 0; n < E * K; ++n) magnitudes[c * E * K + n] = std::sqrt(std::norm(spec[c * E * K + n]));
        channelMagnitudes.push_back(&magnitudes[(c * E + static_cast<std::size_t>(skip)) * K]);
      }
      bandMasks = net_->masks(channelMagnitudes, extent - 2 * skip);
    }
    // the time medians see only the song's own frames, however far the network looks
    const int s0 = std::max(0, e0), s1 = std::min(frames_, e1);
    harmonicMed.resize(K * F);
    percussiveMed.resize(F * K);
    if (!net_) steadyMed.resize(K * F);  // with the network, vocals are the network's alone
    // A median along time ignores brief hits and keeps sustained tones. The stationary one does
    // the same over its own window, to show what hardly changes.
    for (std::size_t k = 0; k < K; ++k) {
      const float* track = &mag[k * E + static_cast<std::size_t>(s0 - e0)];
      slidingMedians(track, 1, s1 - s0, hh, f0 - s0, f1 - s0, &harmonicMed[k * F], sorted);
      if (!net_) slidingMedians(track, 1, s1 - s0, hs, f0 - s0, f1 - s0, &steadyMed[k * F], sorted);
    }
    // Stepping by E walks through the bins of one frame. A median across frequency ignores narrow
    // tonal peaks and keeps broadband hits.
    for (std::size_t i = 0; i < F; ++i)
      slidingMedians(&mag[i + static_cast<std::size_t>(f0 - e0)], E, bins_, hp, 0, bins_, &percussiveMed[i * K], sorted);

    const auto B = net_ ? static_cast<std::size_t>(net_->bands()) : 0;
    for (int t = f0; t < f1; ++t) {
      const std::size_t i = static_cast<std::size_t>(t - e0), j = static_cast<std::size_t>(t - f0);
      const float* frame = net_ ? &bandMasks[j * 4 * B] : nullptr;
      for (std::size_t k = 0; k < K; ++k) {
        float harmonic = harmonicMed[k * F + j];
        float percussive = percussiveMed[j * K + k];
        float hPow = power == 2 ? harmonic * harmonic : std::pow(harmonic, power);
        float pPow = power == 2 ? percussive * percussive : std::pow(percussive, power);
        // Splits the bin by relative power. Medians of 3 and 1 at power 2 give 9 / 10 = 0.9
        // harmonic and 0.1 drums; near silence it falls back to an even split.
        float harmonicShare = hPow + pPow > tiny ? hPow / (hPow + pPow) : 0.5f;
        float drums = 1.0f - harmonicShare;
        float bass = harmonicShare * bassWeight_[k];
        float upper = harmonicShare - bass;
        if (frame) {
          // With the network: for drums, bass and the rest, the geometric mean of its guess and the
          // classic one, which carries over better to instruments the network never heard
          // (percussive against sustained sound, and the low band, sound alike in any bank); the
          // rest is split between other and vocals as the network splits it.
          const std::size_t band = bandOf_[k];
          const float nd = frame[band], nb = frame[B + band], no = frame[2 * B + band], nv = frame[3 * B + band];
          // The three means need not sum to one, hence the division by total below. If the network
          // says 0.9 drums and 0.1 upper while the medians say the reverse, both means are 0.3 and
          // both shares become 0.5.
          const float gd = std::sqrt(nd * drums), gb = std::sqrt(nb * bass), gu = std::sqrt((no + nv) * upper);
          const float total = gd + gb + gu;
          // The means vanish when the two guesses have no stem in common; the network's shares
          // then stand alone, which avoids dividing by almost nothing.
          if (!(total > tiny)) {
            masks[k] = {nd, nb, no, nv};
            continue;
          }
          const float rest = gu / total, voice = no + nv > tiny ? nv / (no + nv) : 0.5f;
          masks[k] = {gd / total, gb / total, rest * (1 - voice), rest * voice};
          continue;
        }
        float here = mag[k * E + i];
        // Near 1 when the bin is no louder than its long median, as steady backing is. A median of
        // 1 against a level of 2 gives 0.5, squared to 0.25, which leaves 0.75 for the voice.
        float steadiness = here > tiny ? std::min(1.0f, steadyMed[k * F + j] / here) : 1.0f;
        steadiness *= steadiness;
        float centre = 1.0f;
        // Compares levels, not phase: equal channels give 1, while 3 against 1 gives 1 - 2 / 4 =
        // 0.5. Other channel counts count as centred.
        if (channels_ == 2) {
          float l = std::abs(spec[i * K + k]), r = std::abs(spec[(E + i) * K + k]);
          centre = l + r > tiny ? 1.0f - std::abs(l - r) / (l + r) : 1.0f;
        }
        float voice = centre * centre * voiceWeight_[k] * (1.0f - steadiness);
        float vocals = upper * voice;
        // Vocals are carved out of upper, so the four shares still sum to one. The remainder taken
        // for "other" further down depends on that.
        masks[k] = {drums, bass, upper - vocals, vocals};
      }
      const long frameStart = static_cast<long>(t) * hop_ - pad_;
      const auto offset = static_cast<std::size_t>(frameStart - blockStart);
      // The inverse transform is unscaled and returns n times the signal, so this undoes both that
      // factor and the overlap's 2.
      const float scale = 0.5f / static_cast<float>(n_);  // Hann overlap at a quarter hop sums to 2
      std::vector<float>& rest = scratch.rest;
      rest.resize(static_cast<std::size_t>(n_));
      for (std::size_t c = 0; c < channels_; ++c) {
        const Complex* row = &spec[(c * E + i) * K];
        // The masks sum to one, so "other" is the frame less the three others: the windowed frame as
        // the unscaled inverse transform gives it back, without a transform of its own.
        for (int n = 0; n < n_; ++n) {
          const long at = frameStart + n;
          const float x = at >= 0 && static_cast<std::size_t>(at) < len_ ? in_.channels[c][static_cast<std::size_t>(at)] : 0.0f;
          // Multiplied by n to match the unscaled inverse outputs that are subtracted from it
          // below.
          rest[static_cast<std::size_t>(n)] = x * window_[static_cast<std::size_t>(n)] * static_cast<float>(n_);
        }
        // Stem 2 is skipped because it is what remains in rest once these three are taken away.
        for (std::size_t s : {0, 1, 3}) {
          for (std::size_t k = 0; k < K; ++k) spectrum[k] = {row[k].real() * masks[k][s], row[k].imag() * masks[k][s]};
          kiss_fftri(fft.inverse.get(), spectrum.data(), time.data());
          float* dest = &local[(s * channels_ + c) * blockLength + offset];
          for (std::size_t n = 0; n < static_cast<std::size_t>(n_); ++n) {
            dest[n] += time[n] * window_[n] * scale;
            // Subtracts the raw output, before the second window and the scale; both are applied
            // to rest once, when it is added as stem 2.
            rest[n] -= time[n];
          }
        }
        float* dest = &local[(2 * channels_ + c) * blockLength + offset];
        for (std::size_t n = 0; n < static_cast<std::size_t>(n_); ++n) dest[n] += rest[n] * window_[n] * scale;
      }
    }

    // Neighbouring blocks overlap by n - hop samples, so two workers may add to the same ones.
    // Samples before or after the song are dropped here.
    std::lock_guard lock(outMutex_);
    for (std::size_t s = 0; s < 4; ++s)
      for (std::size_t c = 0; c < channels_; ++c) {
        const float* src = &local[(s * channels_ + c) * blockLength];
        std::vector<float>& dest = out_[s].channels[c];
        for (std::size_t n = 0; n < blockLength; ++n) {
          long at = blockStart + static_cast<long>(n);
          if (at >= 0 && static_cast<std::size_t>(at) < len_) dest[static_cast<std::size_t>(at)] += src[n];
        }
      }
    // Counted under the lock, so onBlock gets rising totals, one call at a time, on a worker
    // thread. Blocks finish in no fixed order, so the total is not a block index, and a slow
    // callback holds up other workers' merges.
    ++done_;
    if (opt_.onBlock) opt_.onBlock(done_, blocks_);
  }

  const Audio& in_;
  const Params& p_;
  const SeparateOptions& opt_;
  int n_ = 0, hop_ = 0, bins_ = 0, pad_ = 0, frames_ = 0, block_ = 0, blocks_ = 0, context_ = 0;
  std::size_t len_ = 0, channels_ = 0;
  const Network* net_ = nullptr;
  std::vector<std::size_t> bandOf_;
  std::vector<float> window_, bassWeight_, voiceWeight_;
  std::array<Audio, 4> out_;
  std::atomic<int> next_{0};
  std::mutex outMutex_;
  // Guarded by outMutex_.
  int done_ = 0;
};

}  // namespace

// Turns model frames into seconds at 13 / 560 each, then into hops. 560 model frames at 44100 Hz
// and hop 512 are 13 s, or 1120 frames. Zero or negative counts are treated as 1, and the result
// is at least 8.
int blockFramesFor(int modelFrames, const Params& params, int sampleRate) {
  double seconds = std::max(1, modelFrames) * 13.0 / 560.0;
  return std::max(8, static_cast<int>(std::lround(seconds * sampleRate / params.hop)));
}

std::array<Audio, 4> separate(const Audio& input, const Params& params, const SeparateOptions& options) {
  return Separator(input, params, options).run();
}

// Rounds three stems to 16-bit steps and gives stem 2 whatever is left, overwriting its old
// samples. An input of 1000 with 300, 500 and 150 leaves 50. The stems need at least the input's
// channels and frames.
void assignResidual(const Audio& input, std::array<Audio, 4>& stems) {
  constexpr float kStep = 1.0f / 32768;
  for (std::size_t c = 0; c < input.channels.size(); ++c)
    for (std::size_t n = 0; n < input.frames(); ++n) {
      int rest = pcm16(input.channels[c][n]);
      for (std::size_t s : {0, 1, 3}) {
        const int v = pcm16(stems[s].channels[c][n]);
        stems[s].channels[c][n] = static_cast<float>(v) * kStep;
        rest -= v;
      }
      // The remainder can exceed 16 bits when the other stems have the opposite sign: 30000 less
      // -5000 is 35000, clamped to 32767. In that case the sum is no longer exact.
      stems[2].channels[c][n] = static_cast<float>(std::clamp(rest, -32768, 32767)) * kStep;
    }
}

}  // namespace tq::separation
