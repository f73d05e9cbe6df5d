/*
 * Turns decoded audio into the bytes of a WAV or MP3 file and reports progress on the way.
 * runExportJob stretches the channels when the rate or pitch asks for it, then picks the encoder.
 * ExportRunner runs it on a detached thread whose progress only goes into a locked inbox; deliver
 * must be called to pass it on to the ProgressTracker, which joins the phases into one figure that
 * does not fall. The result comes back through the future that start returns.
 */
#include "tarvello-audio/export_job.h"

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

namespace tq::audio {

// The 16-bit range is uneven, so each sign has its own scale: -1 gives -32768, 1 gives 32767 and
// 0.5 gives 16383. NaN becomes silence first, because clamp would let it through and converting it
// to an integer is undefined.
std::int16_t pcm16(float sample) {
  const double s = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
  return static_cast<std::int16_t>(s < 0 ? s * 32768 : s * 32767);  // truncates toward zero
}

// Divides the limit instead of multiplying the frames, so a huge count cannot overflow. Stereo
// fits up to (4294967295 - 44) / 4 = 1073741812 frames.
bool wavFits(std::size_t frames, std::size_t channels) {
  const std::size_t c = std::max<std::size_t>(1, channels);
  return frames <= (std::size_t{0xFFFFFFFF} - 44) / (c * 2);
}

// Writes a 44-byte header, then interleaved samples, low byte first. The first channel sets the
// length: shorter ones are padded with silence, longer ones cut. No channels gives a mono header
// without data. Sizes are cast to 32 bits, so the caller must ask wavFits first.
Bytes encodeWavBytes(const Channels& channels, double sampleRate, const FractionProgress& progress) {
  const std::uint32_t c = static_cast<std::uint32_t>(std::max<std::size_t>(1, channels.size()));
  const std::size_t n = channels.empty() ? 0 : channels[0].size();
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const std::size_t dataBytes = n * c * 2;
  Bytes b(44 + dataBytes);
  std::size_t at = 0;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) b[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b[at++] = static_cast<std::uint8_t>(t[i]);
  };
  tag("RIFF");
  // The RIFF size leaves out the tag and the size field itself, 8 bytes.
  u32(static_cast<std::uint32_t>(dataBytes + 44 - 8));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(c);
  u32(rate);
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  u32(rate * c * 2);
  u16(c * 2);
  u16(16);
  tag("data");
  u32(static_cast<std::uint32_t>(dataBytes));
  if (progress) progress(0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t ch = 0; ch < c; ++ch) {
      const auto& src = channels[std::min<std::size_t>(ch, channels.size() - 1)];
      const std::int16_t v = pcm16(i < src.size() ? src[i] : 0.f);
      b[at++] = static_cast<std::uint8_t>(v & 0xff);
      b[at++] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xff);
    }
    if (progress && (i + 1) % 65536 == 0) progress(static_cast<double>(i + 1) / static_cast<double>(n));
  }
  if (progress) progress(1);
  return b;
}

// Encodes at a constant bit rate and leaves out channels past the second. LAME needs this order:
// settings, lame_init_params, the blocks, the flush, then the tag.
Result<Bytes> encodeMp3Bytes(const Channels& channels, double sampleRate, int kbps, const FractionProgress& progress) {
  const int c = channels.size() >= 2 ? 2 : 1;
  const std::size_t n = channels.empty() ? 0 : channels[0].size();
  lame_global_flags* gf = lame_init();
  if (!gf) return tq::fail("the MP3 encoder could not start");
  // Closes the encoder on each return below, failures included.
  struct Closer {
    lame_global_flags* gf;
    ~Closer() { lame_close(gf); }
  } closer{gf};
  lame_set_num_channels(gf, c);
  lame_set_in_samplerate(gf, static_cast<int>(sampleRate));
  lame_set_brate(gf, kbps);
  lame_set_VBR(gf, vbr_off);
  lame_set_mode(gf, c == 2 ? JOINT_STEREO : MONO);
  lame_set_bWriteVbrTag(gf, 1);  // the tag carries the encoder delay, so decoders give back n frames
  if (lame_init_params(gf) < 0) return tq::fail("the MP3 encoder rejected the format");
  constexpr int kBlock = 1152;
  std::vector<short> left(kBlock), right(kBlock);
  // LAME's worst case for one block: 1.25 * 1152 + 7200 = 8640 bytes. The flush reuses the buffer.
  std::vector<unsigned char> piece(static_cast<std::size_t>(1.25 * kBlock + 7200));
  Bytes out;
  if (progress) progress(0);
  std::size_t sinceReport = 0;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const int k = static_cast<int>(std::min<std::size_t>(kBlock, n - at));
    for (int i = 0; i < k; ++i) {
      left[static_cast<std::size_t>(i)] = pcm16(channels[0][at + static_cast<std::size_t>(i)]);
      if (c == 2) right[static_cast<std::size_t>(i)] = pcm16(channels[1][at + static_cast<std::size_t>(i)]);
    }
    const int got = lame_encode_buffer(gf, left.data(), c == 2 ? right.data() : left.data(), k, piece.data(),
                                       static_cast<int>(piece.size()));
    if (got < 0) return tq::fail("MP3 encoding failed");
    out.insert(out.end(), piece.begin(), piece.begin() + got);
    sinceReport += static_cast<std::size_t>(k);
    // Blocks of 1152 frames pass the mark after 57 of them, at 65664 frames.
    if (progress && sinceReport >= 65536) {
      sinceReport = 0;
      progress(std::min(1.0, static_cast<double>(at + static_cast<std::size_t>(k)) / static_cast<double>(n)));
    }
  }
  // LAME holds back samples between calls; without the flush the end of the audio would be
  // missing.
  const int tail = lame_encode_flush(gf, piece.data(), static_cast<int>(piece.size()));
  if (tail < 0) return tq::fail("MP3 encoding failed");
  out.insert(out.end(), piece.begin(), piece.begin() + tail);
  // The first frame was reserved for the tag; fill it in now that the totals are known.
  std::vector<unsigned char> tag(8192);
  const std::size_t tagSize = lame_get_lametag_frame(gf, tag.data(), tag.size());
  if (tagSize > 0 && tagSize <= out.size()) std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tagSize), out.begin());
  if (progress) progress(1);
  return out;
}

// Finds either name anywhere in the text and in any case, so "MP3" and "audio/mpeg" both match. An
// empty or unknown format makes runExportJob write WAV.
bool wantsMp3(const std::string& format) {
  std::string f = format;
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return !f.empty() && (f.find("mp3") != std::string::npos || f.find("mpeg") != std::string::npos);
}

Result<ExportResult> runExportJob(const ExportJob& job, const PhaseProgress& progress) {
  const Channels* chans = &job.channels;
  // Declared outside the if because chans may point to it until encoding is done.
  Channels stretched;
  if (needsStretch(job.rate, job.pitchCents)) {
    stretched = stretchChannels(job.channels, job.sampleRate, job.rate, job.pitchCents, [&](double f) {
      if (progress) progress("render", f);
    });
    chans = &stretched;
  }
  auto encodeProgress = [&](double f) {
    if (progress) progress("encode", f);
  };
  ExportResult r;
  // Counted after stretching, so this is the length of the output, not of the job's input.
  r.frames = chans->empty() ? 0 : (*chans)[0].size();
  r.sampleRate = job.sampleRate;
  if (wantsMp3(job.format)) {
    auto bytes = encodeMp3Bytes(*chans, job.sampleRate, 192, encodeProgress);
    if (!bytes.ok()) return tq::fail(bytes.reason());
    r.bytes = std::move(*bytes);
    r.mime = "audio/mpeg";
  } else {
    // Past 4 GiB the header's sizes would wrap and the file would not read back.
    if (!wavFits(r.frames, chans->size())) return tq::fail("the render is too long for a WAV file");
    r.bytes = encodeWavBytes(*chans, job.sampleRate, encodeProgress);
    r.mime = "audio/wav";
  }
  return r;
}

// The three weights are each phase's share of the whole and add up to 1. The body reports at once,
// so emit may be called before the constructor returns.
ProgressTracker::ProgressTracker(bool stretching, Emit emit, const Clock& clock)
    : emit_(std::move(emit)),
      clock_(clock),
      decodeW_(stretching ? 0.2 : 0.8),
      renderW_(stretching ? 0.7 : 0),
      encodeW_(stretching ? 0.1 : 0.2) {
  at("decode", 0);
}

double ProgressTracker::weight(const std::string& phase) const {
  if (phase == "decode") return decodeW_;
  if (phase == "render") return renderW_;
  return encodeW_;
}

// Where a phase begins on the overall scale: with stretching, decode at 0, render at 0.2 and
// encode at 0.9.
double ProgressTracker::base(const std::string& phase) const {
  if (phase == "decode") return 0;
  if (phase == "render") return decodeW_;
  return decodeW_ + renderW_;
}

// With stretching, render at 0.5 gives 0.2 + 0.7 * 0.5 = 0.55. Taking the larger of this and last_
// keeps the figure from falling; a fraction that is not finite counts as 0.
void ProgressTracker::at(const std::string& phase, double fraction) {
  if (done_) return;
  const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  const double overall = std::max(last_, std::min(1.0, base(phase) + weight(phase) * f));
  last_ = overall;
  const long pct = std::lround(overall * 100);
  const double now = clock_.monotonicMs();
  // A new phase is emitted at once; within a phase the whole percent must have changed and 100 ms
  // have passed. A report held back has still raised last_, so the next one includes it.
  if (phase != lastPhase_ || (pct != lastPct_ && now - lastMs_ >= 100)) {
    lastPhase_ = phase;
    lastPct_ = pct;
    lastMs_ = now;
    if (emit_) emit_(Json{{"phase", phase}, {"fraction", overall}});
  }
}

// Sends 1 whatever was last reported, since the final step may have been held back. After this or
// fail, further calls do nothing.
void ProgressTracker::finish() {
  if (done_) return;
  done_ = true;
  if (emit_) emit_(Json{{"phase", "done"}, {"fraction", 1}});
}

void ProgressTracker::fail(const std::string& message) {
  if (done_) return;
  done_ = true;
  if (emit_) emit_(Json{{"phase", "error"}, {"fraction", last_}, {"message", message}});
}

// The worker captures the inbox pointer and the clock's address, not this; the clock must outlive
// the detached thread.
std::future<Result<ExportResult>> ExportRunner::start(ExportJob job, std::shared_ptr<ProgressTracker> tracker) {
  auto promise = std::make_shared<std::promise<Result<ExportResult>>>();
  auto future = promise->get_future();
  auto inbox = inbox_;
  const Clock* clock = &clock_;
  auto work = [inbox, clock, tracker, promise, job = std::move(job)]() mutable {
    long lastPct = -1;
    double lastMs = 0;
    auto progress = [&](const std::string& phase, double f) {
      const long pct = std::lround(f * 100);
      const double now = clock->monotonicMs();
      // Dropped only if the percent is unchanged and less than 100 ms have passed. Starting
      // lastPct at -1 lets the first report through.
      if (pct == lastPct && now - lastMs < 100) return;
      lastPct = pct;
      lastMs = now;
      std::lock_guard lock(inbox->mutex);
      inbox->messages.push_back({tracker, phase, f});
    };
    Result<ExportResult> r = tq::fail("export failed");
    // An exception leaving a thread's function would end the program, so it becomes a failed
    // result.
    try {
      r = runExportJob(job, progress);
    } catch (const std::exception& e) {
      r = tq::fail(e.what());
    }
    // All progress is queued by now, so a deliver made once the future is ready picks up the rest.
    // running may still count the job for a moment.
    promise->set_value(std::move(r));
    std::lock_guard lock(inbox->mutex);
    --inbox->running;
  };
  {
    // Counted before the thread starts, or a quick worker could subtract first and take the count
    // below zero.
    std::lock_guard lock(inbox_->mutex);
    ++inbox_->running;
  }
  // Shared so that the job is still at hand for the fallback when the thread cannot be created.
  auto task = std::make_shared<decltype(work)>(std::move(work));
  try {
    std::thread([task] { (*task)(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the job runs here and blocks the caller for its length.
    (*task)();
  }
  return future;
}

// Trackers are called on this thread and after the lock is released, so their emit may call start
// or running without deadlock, and workers need not wait for it.
void ExportRunner::deliver() {
  std::vector<Message> batch;
  {
    std::lock_guard lock(inbox_->mutex);
    batch.swap(inbox_->messages);
  }
  for (const auto& m : batch)
    if (m.tracker) m.tracker->at(m.phase, m.fraction);
}

std::size_t ExportRunner::running() const {
  std::lock_guard lock(inbox_->mutex);
  return inbox_->running;
}

}  // namespace tq::audio
