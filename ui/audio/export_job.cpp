/*
 * Turns float audio into 16-bit WAV or MP3, in memory or in a file. The frame count is fixed when
 * a writer opens; samples then pass through put, which converts them block by block and hands the
 * bytes to a sink, and commit pads, flushes and puts the file in place. runExportJob drives a
 * writer from a whole job, with or without a stretch. ExportRunner runs such jobs on threads whose
 * progress waits in a shared inbox until deliver passes it to the trackers.
 */
#include "audio/export_job.h"

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/wav16.h"

namespace tq::audio {

namespace {

// Sets the WAV conversion block and also how often appendInBlocks reports progress and looks for a
// stop.
constexpr std::size_t kWavProgressFrames = 65536;
constexpr int kMp3Block = 1152;
constexpr const char* kCancelled = "the export was cancelled";

class MemorySink final : public ByteSink {
 public:
  // The expected size only saves regrowth; append still goes past it when more bytes come.
  explicit MemorySink(std::size_t expected) { bytes_.reserve(expected); }
  Status append(const std::uint8_t* bytes, std::size_t size) override {
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return {};
  }
  Status overwriteHead(const std::uint8_t* bytes, std::size_t size) override {
    // Only bytes already written can be replaced, so the buffer never grows here.
    if (size > bytes_.size()) return tq::fail("the file is shorter than its head");
    std::copy(bytes, bytes + size, bytes_.begin());
    return {};
  }
  std::size_t size() const override { return bytes_.size(); }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// The system's reason goes with the failure, so a full disk can be told as one.
Status notWritten() { return tq::fail(std::string("the file could not be written: ") + std::strerror(errno)); }

class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  ~FileSink() override { (void)close(); }  // a file closed this way is one being given up
  Status append(const std::uint8_t* bytes, std::size_t size) override {
    if (size == 0) return {};
    if (std::fwrite(bytes, 1, size, file_) != size) return notWritten();
    // Counted only after a full write, so size() leaves out an append that failed.
    size_ += size;
    return {};
  }
  Status overwriteHead(const std::uint8_t* bytes, std::size_t size) override {
    if (size > size_) return tq::fail("the file is shorter than its head");
    // The position goes back to the end afterwards, so a later append does not land on top of old
    // data. size_ stays as it is because nothing was added.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(bytes, 1, size, file_) != size ||
        std::fseek(file_, 0, SEEK_END) != 0)
      return notWritten();
    return {};
  }
  std::size_t size() const override { return size_; }
  Status close() {
    if (!file_) return {};
    // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
    // close.
    const bool ok = std::fclose(file_) == 0;
    // Cleared even when the close failed, which makes the destructor's own close do nothing
    // instead of closing twice.
    file_ = nullptr;
    if (!ok) return notWritten();
    return {};
  }

 private:
  std::FILE* file_;
  std::size_t size_ = 0;
};

}  // namespace

struct AudioFileWriter::Impl {
  std::unique_ptr<ByteSink> sink;
  bool mp3 = false;
  std::size_t channels = 1;
  // The total that put enforces and commit fills up to. A WAV header is written from it at the
  // start and is not changed later.
  std::size_t promised = 0;  // frames
  std::size_t written = 0;
  // Encoded bytes on their way to the sink: a fixed size for MP3, resized for each block for WAV.
  std::vector<std::uint8_t> scratch;
  lame_global_flags* lame = nullptr;
  std::vector<short> left, right;
  // Both stay empty for a writer in memory, and commit and the destructor go by that.
  std::filesystem::path path, part;
  bool committed = false;

  // A writer dropped before a successful commit takes its part file with it, so an export that
  // failed or was cancelled leaves nothing under the final name.
  ~Impl() {
    if (lame) lame_close(lame);
    sink.reset();  // closes the file before it goes
    std::error_code ec;
    if (!part.empty() && !committed) std::filesystem::remove(part, ec);
  }

  Status openMp3(double sampleRate, int kbps) {
    lame = lame_init();
    if (!lame) return tq::fail("the MP3 encoder could not start");
    lame_set_num_channels(lame, static_cast<int>(channels));
    lame_set_in_samplerate(lame, static_cast<int>(sampleRate));
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_mode(lame, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_bWriteVbrTag(lame, 1);  // the tag carries the encoder delay, so decoders give back n frames
    if (lame_init_params(lame) < 0) return tq::fail("the MP3 encoder rejected the format");
    left.resize(kMp3Block);
    right.resize(kMp3Block);
    // Room for the output of one block: 1.25 * 1152 + 7200 = 8640 bytes. The flush in commit uses
    // the same buffer.
    scratch.resize(static_cast<std::size_t>(1.25 * kMp3Block + 7200));
    return {};
  }

  // `frames` (at most kMp3Block) of left and right.
  Status encodeMp3Block(int frames) {
    // The encoder may hold samples back, so 0 bytes is a normal answer; only a negative one is a
    // failure.
    const int got = lame_encode_buffer(lame, left.data(), channels == 2 ? right.data() : left.data(), frames,
                                       scratch.data(), static_cast<int>(scratch.size()));
    if (got < 0) return tq::fail("MP3 encoding failed");
    return sink->append(scratch.data(), static_cast<std::size_t>(got));
  }

  // Frame i, channel ch of the source as `sample(i, ch)`; `count` frames.
  template <class Sample>
  Status put(std::size_t count, Sample&& sample) {
    // Checked before any sample is read. With 100 frames promised and 90 written, a call with 11
    // is refused whole.
    if (written + count > promised) return tq::fail("more frames than the file was opened for");
    if (mp3) {
      for (std::size_t at = 0; at < count; at += kMp3Block) {
        // The last block may be short: 3000 frames go in as 1152, 1152 and 696.
        const int m = static_cast<int>(std::min<std::size_t>(kMp3Block, count - at));
        for (int i = 0; i < m; ++i) {
          left[static_cast<std::size_t>(i)] = pcm16(sample(at + static_cast<std::size_t>(i), 0));
          if (channels == 2) right[static_cast<std::size_t>(i)] = pcm16(sample(at + static_cast<std::size_t>(i), 1));
        }
        if (auto s = encodeMp3Block(m); !s.ok()) return s;
      }
    } else {
      for (std::size_t at = 0; at < count; at += kWavProgressFrames) {
        const std::size_t m = std::min(kWavProgressFrames, count - at);
        // Two bytes for each sample, so a full stereo block takes 65536 * 2 * 2 = 262144 bytes.
        scratch.resize(m * channels * 2);
        std::uint8_t* p = scratch.data();
        for (std::size_t i = at; i < at + m; ++i)
          for (std::size_t ch = 0; ch < channels; ++ch) p = putPcm16(p, pcm16(sample(i, ch)));
        if (auto s = sink->append(scratch.data(), scratch.size()); !s.ok()) return s;
      }
    }
    // Moves on only when the whole call got through. After a failure the sink may hold part of the
    // block that is not counted here.
    written += count;
    return {};
  }
};

AudioFileWriter::AudioFileWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFileWriter::~AudioFileWriter() = default;

namespace {

// Owns the sink from here on: on a refusal both writer and sink are destroyed before the caller
// sees the reason, which closes an open file.
Result<std::unique_ptr<AudioFileWriter::Impl>> makeWriter(std::unique_ptr<ByteSink> sink, const std::string& format,
                                                         std::size_t channels, std::size_t frames, double sampleRate,
                                                         int kbps) {
  auto w = std::make_unique<AudioFileWriter::Impl>();
  w->sink = std::move(sink);
  w->mp3 = wantsMp3(format);
  w->promised = frames;
  if (w->mp3) {
    // MP3 is mono or stereo only. Six channels become 2, and put then reads just the first two;
    // none at all becomes 1.
    w->channels = channels >= 2 ? 2 : 1;
    if (auto s = w->openMp3(sampleRate, kbps); !s.ok()) return tq::fail(s.reason());
    return w;
  }
  w->channels = std::max<std::size_t>(1, channels);
  // Past 4 GiB the header's sizes would wrap and the file would not read back.
  if (!wav16Fits(frames, w->channels)) return tq::fail("the render is too long for a WAV file");
  // The header can go out first because the frame count is already settled; commit makes the data
  // match it.
  const auto header = wav16Header(w->channels, frames, static_cast<std::uint32_t>(sampleRate));
  if (auto s = w->sink->append(header.data(), header.size()); !s.ok()) return tq::fail(s.reason());
  return w;
}

}  // namespace

// Audio goes to a ".part" file beside the target, and only commit gives it the real name. Until
// then a file already at that path stays untouched.
Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::open(const std::filesystem::path& path, const std::string& format,
                                                               std::size_t channels, std::size_t frames, double sampleRate) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return tq::fail("the folder could not be made");
  const std::filesystem::path part = path.string() + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return tq::fail("the file could not be created");
  auto w = makeWriter(std::make_unique<FileSink>(file), format, channels, frames, sampleRate, 192);
  if (!w.ok()) {
    // The refused writer never learned the part's name, so its destructor could not remove the
    // file.
    std::filesystem::remove(part, ec);  // closed as the refused writer went
    return tq::fail(w.reason());
  }
  (*w)->path = path;
  (*w)->part = part;
  return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(std::move(*w)));
}

Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::inMemory(const std::string& format, std::size_t channels,
                                                                   std::size_t frames, double sampleRate, int mp3Kbps) {
  // For WAV the size is known ahead: 100 stereo frames need the header plus 400 bytes. MP3 gets no
  // estimate.
  const std::size_t expected = wantsMp3(format) ? 0 : kWav16HeaderBytes + frames * std::max<std::size_t>(1, channels) * 2;
  auto w = makeWriter(std::make_unique<MemorySink>(expected), format, channels, frames, sampleRate, mp3Kbps);
  if (!w.ok()) return tq::fail(w.reason());
  return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(std::move(*w)));
}

std::size_t AudioFileWriter::channels() const { return impl_->channels; }
const char* AudioFileWriter::mime() const { return impl_->mp3 ? "audio/mpeg" : "audio/wav"; }

// Fills gaps in the source instead of failing. A channel the source lacks repeats its last one,
// and frames past a channel's end are silence: with 10 samples and `from` 8, frames 0 and 1 are
// real and the rest are zeros.
Status AudioFileWriter::appendPlanar(const Channels& channels, std::size_t from, std::size_t count) {
  return impl_->put(count, [&](std::size_t i, std::size_t ch) {
    if (channels.empty()) return 0.f;
    const auto& src = channels[std::min(ch, channels.size() - 1)];
    return from + i < src.size() ? src[from + i] : 0.f;
  });
}

Status AudioFileWriter::appendInterleaved(const float* samples, std::size_t channels, std::size_t frames) {
  if (channels == 0) return tq::fail("no channels");
  // Steps by the source's channel count, not the writer's: in stereo input, frame 3 of channel 1
  // is samples[7].
  return impl_->put(frames, [&](std::size_t i, std::size_t ch) { return samples[i * channels + std::min(ch, channels - 1)]; });
}

// Must succeed before the output counts as finished. The order matters: silence first, then the
// encoder's flush, then the tag, and last the close and rename.
Status AudioFileWriter::commit() {
  Impl& w = *impl_;
  // A second commit after a successful one changes nothing.
  if (w.committed) return {};
  // A render that ends early (a stretch's tail) is silence to the length the file promised.
  if (auto s = w.put(w.promised - w.written, [](std::size_t, std::size_t) { return 0.f; }); !s.ok()) return s;
  if (w.mp3) {
    // Gets out the samples the encoder still holds; without this the end of the sound would be
    // missing.
    const int tail = lame_encode_flush(w.lame, w.scratch.data(), static_cast<int>(w.scratch.size()));
    if (tail < 0) return tq::fail("MP3 encoding failed");
    if (auto s = w.sink->append(w.scratch.data(), static_cast<std::size_t>(tail)); !s.ok()) return s;
    // The first frame was reserved for the tag; fill it in now that the totals are known.
    std::vector<unsigned char> tag(8192);
    const std::size_t tagSize = lame_get_lametag_frame(w.lame, tag.data(), tag.size());
    if (tagSize > 0 && tagSize <= w.sink->size())
      if (auto s = w.sink->overwriteHead(tag.data(), tagSize); !s.ok()) return s;
  }
  if (!w.path.empty()) {
    // The cast holds because only open sets a path, and it makes a FileSink. Closing before the
    // rename means a late write error stops the file from taking the final name.
    if (auto s = static_cast<FileSink&>(*w.sink).close(); !s.ok()) return s;
    std::error_code ec;
    std::filesystem::rename(w.part, w.path, ec);
    if (ec) return tq::fail("the file could not be put in place");
  }
  // Set last, so each earlier return leaves the part file to be removed by the destructor.
  w.committed = true;
  return {};
}

// Meant for after commit, since the tail and the MP3 tag are written there. A writer on a file
// gives back empty bytes.
Bytes AudioFileWriter::take() {
  auto* memory = dynamic_cast<MemorySink*>(impl_->sink.get());
  return memory ? memory->take() : Bytes{};
}

namespace {

// Planar frames in blocks of 65536, progress 0 first, after each whole block, and 1 last; stops
// between blocks once `stop` is requested.
Status appendInBlocks(AudioFileWriter& w, const Channels& channels, std::size_t from, std::size_t count,
                      const FractionProgress& progress, std::stop_token stop = {}) {
  if (progress) progress(0);
  for (std::size_t at = 0; at < count; at += kWavProgressFrames) {
    // Looked at before each block, so a stop takes effect after at most one more block. The
    // default token never asks for one.
    if (stop.stop_requested()) return tq::fail(kCancelled);
    const std::size_t k = std::min(kWavProgressFrames, count - at);
    if (auto s = w.appendPlanar(channels, from + at, k); !s.ok()) return s;
    // A short last block is left to the final 1: with 150000 frames the reports are 0, about
    // 0.437, about 0.874 and 1.
    if (progress && k == kWavProgressFrames) progress(static_cast<double>(at + k) / static_cast<double>(count));
  }
  if (progress) progress(1);
  return {};
}

// The first channel sets the length; longer ones are cut to it and shorter ones end in silence.
std::size_t framesOf(const Channels& channels) { return channels.empty() ? 0 : channels[0].size(); }

}  // namespace

// Each failure comes back as empty bytes, without a reason. Even with no frames a good result
// holds the header.
Bytes encodeWavBytes(const Channels& channels, double sampleRate, const FractionProgress& progress) {
  const std::size_t n = framesOf(channels);
  auto w = AudioFileWriter::inMemory("wav", channels.size(), n, sampleRate);
  if (!w.ok()) return {};
  if (!appendInBlocks(**w, channels, 0, n, progress).ok() || !(*w)->commit().ok()) return {};
  return (*w)->take();
}

Result<Bytes> encodeMp3Bytes(const Channels& channels, double sampleRate, int kbps, const FractionProgress& progress) {
  const std::size_t n = framesOf(channels);
  auto w = AudioFileWriter::inMemory("mp3", channels.size(), n, sampleRate, kbps);
  if (!w.ok()) return tq::fail(w.reason());
  if (auto s = appendInBlocks(**w, channels, 0, n, progress); !s.ok()) return tq::fail(s.reason());
  if (auto s = (*w)->commit(); !s.ok()) return tq::fail(s.reason());
  return (*w)->take();
}

// Writes `count` frames starting at `from`; the part of that range beyond the source becomes
// silence.
Status writeAudioFile(const std::filesystem::path& path, const std::string& format, const Channels& channels,
                      std::size_t from, std::size_t count, double sampleRate, const FractionProgress& progress) {
  auto w = AudioFileWriter::open(path, format, channels.size(), count, sampleRate);
  if (!w.ok()) return tq::fail(w.reason());
  if (auto s = appendInBlocks(**w, channels, from, count, progress); !s.ok()) return s;
  return (*w)->commit();
}

// Looks for a part of the text in either case, so "MP3" and "audio/mpeg" both match. Everything
// else, the empty string included, means WAV.
bool wantsMp3(const std::string& format) {
  std::string f = format;
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return !f.empty() && (f.find("mp3") != std::string::npos || f.find("mpeg") != std::string::npos);
}

// Opens the writer, feeds it and commits it. Each early return destroys the writer, which also
// clears away its part file.
Result<ExportResult> runExportJob(const ExportJob& job, const PhaseProgress& progress, std::stop_token stop) {
  const bool stretching = needsStretch(job.rate, job.pitchCents) && !job.channels.empty();
  const std::size_t n = framesOf(job.channels);
  ExportResult r;
  // The stretched length has to be worked out before the stretch runs, because the writer needs
  // its total at opening.
  r.frames = stretching ? stretchedFrames(n, job.rate) : n;
  r.sampleRate = job.sampleRate;
  // The stretch hands over interleaved stereo, whatever the source has.
  const std::size_t channels = stretching ? 2 : job.channels.size();
  auto opened = job.file.empty() ? AudioFileWriter::inMemory(job.format, channels, r.frames, job.sampleRate)
                                 : AudioFileWriter::open(job.file, job.format, channels, r.frames, job.sampleRate);
  if (!opened.ok()) return tq::fail(opened.reason());
  AudioFileWriter& w = **opened;
  if (stretching) {
    // Stretched blocks go straight into the encoder; the stretch is the render phase.
    Status failed;
    stretchBlocks(job.channels, job.sampleRate, job.rate, job.pitchCents, [&](const float* p, std::size_t k) {
      // After the first failure later blocks are dropped, so the first reason is the one reported.
      if (failed.ok()) failed = w.appendInterleaved(p, 2, k);
    }, [&](double f) {
      if (progress) progress("render", f);
    }, stop);
    // Comes before the failure check, so a cancelled job is reported as cancelled even if a write
    // failed too.
    if (stop.stop_requested()) return tq::fail(kCancelled);
    if (!failed.ok()) return tq::fail(failed.reason());
    if (progress) progress("encode", 0);
  } else {
    auto encode = [&](double f) {
      if (progress) progress("encode", f);
    };
    if (auto s = appendInBlocks(w, job.channels, 0, n, encode, stop); !s.ok()) return tq::fail(s.reason());
  }
  // The last chance to stop: it catches a request made during the final block, before commit puts
  // the file in place.
  if (stop.stop_requested()) return tq::fail(kCancelled);
  if (auto s = w.commit(); !s.ok()) return tq::fail(s.reason());
  if (stretching && progress) progress("encode", 1);
  r.mime = w.mime();
  // A job with a file leaves bytes empty; its result is on disk.
  if (job.file.empty()) r.bytes = w.take();
  return r;
}

// Shares one bar from 0 to 1 among the phases, with weights that add up to 1. Without a stretch,
// render weighs nothing and encode follows decode directly.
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

// Where a phase begins on the bar: with a stretch, render starts at 0.2 and encode at 0.9; without
// one, encode starts at 0.8. An unknown phase counts as encode, as it does in weight.
double ProgressTracker::base(const std::string& phase) const {
  if (phase == "decode") return 0;
  if (phase == "render") return decodeW_;
  return decodeW_ + renderW_;
}

void ProgressTracker::at(const std::string& phase, double fraction) {
  if (done_) return;
  // Finiteness is tested first because a NaN would pass through the clamp.
  const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  // Never goes backwards, even if a phase reports a smaller fraction. With a stretch, render at
  // 0.5 gives 0.2 + 0.7 * 0.5 = 0.55.
  const double overall = std::max(last_, std::min(1.0, base(phase) + weight(phase) * f));
  last_ = overall;
  const long pct = std::lround(overall * 100);
  const double now = clock_.monotonicMs();
  // A new phase is reported at once. Within a phase the whole percent must have changed and 100 ms
  // must have passed since the last report.
  if (phase != lastPhase_ || (pct != lastPct_ && now - lastMs_ >= 100)) {
    lastPhase_ = phase;
    lastPct_ = pct;
    lastMs_ = now;
    if (emit_) emit_(Json{{"phase", phase}, {"fraction", overall}});
  }
}

void ProgressTracker::finish() {
  // The first finish or fail ends the tracker; whatever comes later, late progress included, is
  // ignored.
  if (done_) return;
  done_ = true;
  if (emit_) emit_(Json{{"phase", "done"}, {"fraction", 1}});
}

void ProgressTracker::fail(const std::string& message) {
  if (done_) return;
  done_ = true;
  // The bar stays where it had got to instead of jumping to the end.
  if (emit_) emit_(Json{{"phase", "error"}, {"fraction", last_}, {"message", message}});
}

ExportRunner::~ExportRunner() {
  // Each jthread asks its job to stop and is joined as the list goes.
  workers_.clear();
}

std::future<Result<ExportResult>> ExportRunner::start(ExportJob job, std::shared_ptr<ProgressTracker> tracker) {
  // Finished workers are only cleared here, at the next start. The flag is the last thing a job
  // sets, so joining them takes hardly any time.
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
      // Drops a report only if it has the same percent and comes within 100 ms, so a new percent
      // always passes. Going from render 1 to encode 0 therefore gets through, as 100 becomes 0.
      if (pct == lastPct && now - lastMs < 100) return;
      lastPct = pct;
      lastMs = now;
      std::lock_guard lock(inbox->mutex);
      // The tracker is not called from the job's thread; the message waits for deliver, so the
      // tracker's state needs no lock of its own for this.
      inbox->messages.push_back({tracker, phase, f});
    };
    Result<ExportResult> r = tq::fail("export failed");
    try {
      r = runExportJob(job, progress, stop);
    } catch (const std::exception& e) {
      // An exception becomes the job's failed result, so the future still gets an answer.
      r = tq::fail(e.what());
    }
    // The result is set before the count goes down, so running() may still include a job whose
    // future is already ready.
    promise->set_value(std::move(r));
    {
      std::lock_guard lock(inbox->mutex);
      --inbox->running;
    }
    finished->store(true);
  };
  {
    std::lock_guard lock(inbox_->mutex);
    // Counted before the thread exists, so the job's own decrement cannot come first.
    ++inbox_->running;
  }
  // Shared so that the work is still here for the fallback when no thread can be made.
  auto task = std::make_shared<decltype(work)>(std::move(work));
  try {
    workers_.push_back({std::jthread([task](std::stop_token stop) { (*task)(stop); }), finished});
  } catch (const std::system_error&) {
    // No thread to be had: the job runs here and blocks the caller for its length.
    (*task)(std::stop_token{});
  }
  // After the fallback the future is already ready, while the job's progress still waits in the
  // inbox.
  return future;
}

// Runs the trackers' callbacks on the calling thread, in the order the messages were queued. It
// never finishes or fails a tracker; that is left to whoever holds it.
void ExportRunner::deliver() {
  std::vector<Message> batch;
  {
    std::lock_guard lock(inbox_->mutex);
    // Swapped out so that the lock is free while trackers report; a callback may then call start
    // or running, which take the same mutex.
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
