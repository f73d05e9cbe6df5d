#include "audio/export_job.h"

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/wav16.h"

namespace tq::audio {

namespace {

// 16-bit PCM WAV written as frames arrive, into bytes sized once for the whole file.
class WavWriter {
 public:
  WavWriter(std::size_t channels, std::size_t frames, double sampleRate)
      : channels_(static_cast<std::uint32_t>(std::max<std::size_t>(1, channels))) {
    const auto header = wav16Header(channels_, frames, static_cast<std::uint32_t>(sampleRate));
    bytes_.reserve(header.size() + frames * channels_ * 2);
    bytes_.assign(header.begin(), header.end());
  }
  // Frames `from` .. `from + count` of the planar channels; a missing channel repeats the last.
  void appendPlanar(const Channels& channels, std::size_t from, std::size_t count) {
    std::uint8_t* at = grow(count);
    for (std::size_t i = from; i < from + count; ++i)
      for (std::uint32_t ch = 0; ch < channels_; ++ch) {
        const auto& src = channels[std::min<std::size_t>(ch, channels.size() - 1)];
        at = putPcm16(at, pcm16(i < src.size() ? src[i] : 0.f));
      }
  }
  void appendStereo(const float* interleaved, std::size_t frames) {
    std::uint8_t* at = grow(frames);
    for (std::size_t i = 0; i < frames * 2; ++i) at = putPcm16(at, pcm16(interleaved[i]));
  }
  Bytes take() { return std::move(bytes_); }

 private:
  std::uint8_t* grow(std::size_t frames) {
    const std::size_t old = bytes_.size();
    bytes_.resize(old + frames * channels_ * 2);  // within the reservation: no reallocation
    return bytes_.data() + old;
  }
  std::uint32_t channels_;
  Bytes bytes_;
};

// LAME at a constant bit rate, fed in blocks of up to 1152 frames.
class Mp3Writer {
 public:
  static constexpr int kBlock = 1152;
  ~Mp3Writer() {
    if (gf_) lame_close(gf_);
  }
  Status open(int channels, double sampleRate, int kbps) {
    channels_ = channels >= 2 ? 2 : 1;
    gf_ = lame_init();
    if (!gf_) return tq::fail("the MP3 encoder could not start");
    lame_set_num_channels(gf_, channels_);
    lame_set_in_samplerate(gf_, static_cast<int>(sampleRate));
    lame_set_brate(gf_, kbps);
    lame_set_VBR(gf_, vbr_off);
    lame_set_mode(gf_, channels_ == 2 ? JOINT_STEREO : MONO);
    lame_set_bWriteVbrTag(gf_, 1);  // the tag carries the encoder delay, so decoders give back n frames
    if (lame_init_params(gf_) < 0) return tq::fail("the MP3 encoder rejected the format");
    return {};
  }
  int channels() const { return channels_; }
  // `left` and `right` hold `frames` (at most kBlock) 16-bit samples each.
  Status encode(const short* left, const short* right, int frames) {
    const int got = lame_encode_buffer(gf_, left, channels_ == 2 ? right : left, frames, piece_.data(),
                                       static_cast<int>(piece_.size()));
    if (got < 0) return tq::fail("MP3 encoding failed");
    out_.insert(out_.end(), piece_.begin(), piece_.begin() + got);
    return {};
  }
  Result<Bytes> finish() {
    const int tail = lame_encode_flush(gf_, piece_.data(), static_cast<int>(piece_.size()));
    if (tail < 0) return tq::fail("MP3 encoding failed");
    out_.insert(out_.end(), piece_.begin(), piece_.begin() + tail);
    // The first frame was reserved for the tag; fill it in now that the totals are known.
    std::vector<unsigned char> tag(8192);
    const std::size_t tagSize = lame_get_lametag_frame(gf_, tag.data(), tag.size());
    if (tagSize > 0 && tagSize <= out_.size()) std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tagSize), out_.begin());
    return std::move(out_);
  }

 private:
  lame_global_flags* gf_ = nullptr;
  int channels_ = 1;
  std::vector<unsigned char> piece_ = std::vector<unsigned char>(static_cast<std::size_t>(1.25 * kBlock + 7200));
  Bytes out_;
};

constexpr std::size_t kWavProgressFrames = 65536;

}  // namespace

Bytes encodeWavBytes(const Channels& channels, double sampleRate, const FractionProgress& progress) {
  const std::size_t n = channels.empty() ? 0 : channels[0].size();
  WavWriter wav(channels.size(), n, sampleRate);
  if (progress) progress(0);
  for (std::size_t at = 0; at < n; at += kWavProgressFrames) {
    const std::size_t k = std::min(kWavProgressFrames, n - at);
    wav.appendPlanar(channels, at, k);
    if (progress && k == kWavProgressFrames) progress(static_cast<double>(at + k) / static_cast<double>(n));
  }
  if (progress) progress(1);
  return wav.take();
}

Result<Bytes> encodeMp3Bytes(const Channels& channels, double sampleRate, int kbps, const FractionProgress& progress) {
  const std::size_t n = channels.empty() ? 0 : channels[0].size();
  Mp3Writer mp3;
  if (auto s = mp3.open(static_cast<int>(channels.size()), sampleRate, kbps); !s.ok()) return tq::fail(s.reason());
  const int c = mp3.channels();
  constexpr int kBlock = Mp3Writer::kBlock;
  std::vector<short> left(kBlock), right(kBlock);
  if (progress) progress(0);
  std::size_t sinceReport = 0;
  for (std::size_t at = 0; at < n; at += kBlock) {
    const int k = static_cast<int>(std::min<std::size_t>(kBlock, n - at));
    for (int i = 0; i < k; ++i) {
      left[static_cast<std::size_t>(i)] = pcm16(channels[0][at + static_cast<std::size_t>(i)]);
      if (c == 2) right[static_cast<std::size_t>(i)] = pcm16(channels[1][at + static_cast<std::size_t>(i)]);
    }
    if (auto s = mp3.encode(left.data(), right.data(), k); !s.ok()) return tq::fail(s.reason());
    sinceReport += static_cast<std::size_t>(k);
    if (progress && sinceReport >= 65536) {
      sinceReport = 0;
      progress(std::min(1.0, static_cast<double>(at + static_cast<std::size_t>(k)) / static_cast<double>(n)));
    }
  }
  auto out = mp3.finish();
  if (progress && out.ok()) progress(1);
  return out;
}

bool wantsMp3(const std::string& format) {
  std::string f = format;
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return !f.empty() && (f.find("mp3") != std::string::npos || f.find("mpeg") != std::string::npos);
}

namespace {

constexpr const char* kCancelled = "the export was cancelled";

// Stretched blocks go straight into the encoder; the stretch is the render phase.
Result<ExportResult> stretchAndEncode(const ExportJob& job, const PhaseProgress& progress, std::stop_token stop) {
  auto render = [&](double f) {
    if (progress) progress("render", f);
  };
  const std::size_t n = job.channels.empty() ? 0 : job.channels[0].size();
  ExportResult r;
  r.frames = stretchedFrames(n, job.rate);
  r.sampleRate = job.sampleRate;
  std::size_t written = 0;
  if (wantsMp3(job.format)) {
    Mp3Writer mp3;
    if (auto s = mp3.open(2, job.sampleRate, 192); !s.ok()) return tq::fail(s.reason());
    std::vector<short> left(Mp3Writer::kBlock), right(Mp3Writer::kBlock);
    Status failed;
    stretchBlocks(job.channels, job.sampleRate, job.rate, job.pitchCents, [&](const float* p, std::size_t k) {
      for (std::size_t at = 0; at < k && failed.ok(); at += Mp3Writer::kBlock) {
        const int m = static_cast<int>(std::min<std::size_t>(Mp3Writer::kBlock, k - at));
        for (int i = 0; i < m; ++i) {
          left[static_cast<std::size_t>(i)] = pcm16(p[2 * (at + static_cast<std::size_t>(i))]);
          right[static_cast<std::size_t>(i)] = pcm16(p[2 * (at + static_cast<std::size_t>(i)) + 1]);
        }
        failed = mp3.encode(left.data(), right.data(), m);
      }
      written += k;
    }, render, stop);
    if (stop.stop_requested()) return tq::fail(kCancelled);
    if (!failed.ok()) return tq::fail(failed.reason());
    // A processor that ends early leaves silence, as the stretched length promises.
    std::fill(left.begin(), left.end(), short{0});
    for (; written < r.frames; written += Mp3Writer::kBlock) {
      const int m = static_cast<int>(std::min<std::size_t>(Mp3Writer::kBlock, r.frames - written));
      if (auto s = mp3.encode(left.data(), left.data(), m); !s.ok()) return tq::fail(s.reason());
    }
    if (progress) progress("encode", 0);
    auto bytes = mp3.finish();
    if (!bytes.ok()) return tq::fail(bytes.reason());
    r.bytes = std::move(*bytes);
    r.mime = "audio/mpeg";
  } else {
    if (!wav16Fits(r.frames, 2)) return tq::fail("the render is too long for a WAV file");
    WavWriter wav(2, r.frames, job.sampleRate);
    stretchBlocks(job.channels, job.sampleRate, job.rate, job.pitchCents, [&](const float* p, std::size_t k) {
      wav.appendStereo(p, k);
      written += k;
    }, render, stop);
    if (stop.stop_requested()) return tq::fail(kCancelled);
    if (progress) progress("encode", 0);
    const std::vector<float> silence(2 * kStretchBlockFrames, 0.f);
    for (; written < r.frames; written += kStretchBlockFrames)
      wav.appendStereo(silence.data(), std::min(kStretchBlockFrames, r.frames - written));
    r.bytes = wav.take();
    r.mime = "audio/wav";
  }
  if (progress) progress("encode", 1);
  return r;
}

}  // namespace

Result<ExportResult> runExportJob(const ExportJob& job, const PhaseProgress& progress, std::stop_token stop) {
  if (needsStretch(job.rate, job.pitchCents) && !job.channels.empty()) return stretchAndEncode(job, progress, stop);
  bool cancelled = false;
  auto encodeProgress = [&](double f) {
    cancelled = cancelled || stop.stop_requested();
    if (progress) progress("encode", f);
  };
  ExportResult r;
  r.frames = job.channels.empty() ? 0 : job.channels[0].size();
  r.sampleRate = job.sampleRate;
  if (wantsMp3(job.format)) {
    auto bytes = encodeMp3Bytes(job.channels, job.sampleRate, 192, encodeProgress);
    if (!bytes.ok()) return tq::fail(bytes.reason());
    r.bytes = std::move(*bytes);
    r.mime = "audio/mpeg";
  } else {
    // Past 4 GiB the header's sizes would wrap and the file would not read back.
    if (!wav16Fits(r.frames, job.channels.size())) return tq::fail("the render is too long for a WAV file");
    r.bytes = encodeWavBytes(job.channels, job.sampleRate, encodeProgress);
    r.mime = "audio/wav";
  }
  if (cancelled || stop.stop_requested()) return tq::fail(kCancelled);
  return r;
}

ProgressTracker::ProgressTracker(bool stretching, Emit report, const Clock& clock)
    : emit_(std::move(report)),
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

double ProgressTracker::base(const std::string& phase) const {
  if (phase == "decode") return 0;
  if (phase == "render") return decodeW_;
  return decodeW_ + renderW_;
}

void ProgressTracker::at(const std::string& phase, double fraction) {
  if (done_) return;
  const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  const double overall = std::max(last_, std::min(1.0, base(phase) + weight(phase) * f));
  last_ = overall;
  const long pct = std::lround(overall * 100);
  const double now = clock_.monotonicMs();
  if (phase != lastPhase_ || (pct != lastPct_ && now - lastMs_ >= 100)) {
    lastPhase_ = phase;
    lastPct_ = pct;
    lastMs_ = now;
    if (emit_) emit_(Json{{"phase", phase}, {"fraction", overall}});
  }
}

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

ExportRunner::~ExportRunner() {
  // Each jthread asks its job to stop and is joined as the list goes.
  workers_.clear();
}

std::future<Result<ExportResult>> ExportRunner::start(ExportJob job, std::shared_ptr<ProgressTracker> tracker) {
  workers_.remove_if([](const Worker& w) { return w.finished->load(); });
  auto promise = std::make_shared<std::promise<Result<ExportResult>>>();
  auto future = promise->get_future();
  auto inbox = inbox_;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The clock outlives the job: the runner joins every job's thread before it goes.
  const Clock* clock = &clock_;
  auto work = [inbox, clock, tracker, promise, finished, job = std::move(job)](std::stop_token stop) mutable {
    long lastPct = -1;
    double lastMs = 0;
    auto progress = [&](const std::string& phase, double f) {
      const long pct = std::lround(f * 100);
      const double now = clock->monotonicMs();
      if (pct == lastPct && now - lastMs < 100) return;
      lastPct = pct;
      lastMs = now;
      std::lock_guard lock(inbox->mutex);
      inbox->messages.push_back({tracker, phase, f});
    };
    Result<ExportResult> r = tq::fail("export failed");
    try {
      r = runExportJob(job, progress, stop);
    } catch (const std::exception& e) {
      r = tq::fail(e.what());
    }
    promise->set_value(std::move(r));
    {
      std::lock_guard lock(inbox->mutex);
      --inbox->running;
    }
    finished->store(true);
  };
  {
    std::lock_guard lock(inbox_->mutex);
    ++inbox_->running;
  }
  auto task = std::make_shared<decltype(work)>(std::move(work));
  try {
    workers_.push_back({std::jthread([task](std::stop_token stop) { (*task)(stop); }), finished});
  } catch (const std::system_error&) {
    // No thread to be had: the job runs here and blocks the caller for its length.
    (*task)(std::stop_token{});
  }
  return future;
}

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
