/*
 * Renders audio to files away from real time and copies files to the downloads folder. Most file
 * renders go through render, which decodes on a worker, lets a prepare step build the export job,
 * and passes it to exportAndAnswer for encoding. Arrangements and grooves instead stream block by
 * block through renderToFile, which calls reach on the bounce so that sources are scheduled just
 * before they are needed. Worker results are posted back through the inbox before the caller's
 * done is called.
 */
#include "audio/renders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

#include <QDir>
#include <QStandardPaths>

#include "audiograph/context.h"
#include "audio/arranger.h"
#include "audio/beat_scheduler.h"
#include "audio/engine.h"
#include "audio/sample_cache.h"
#include "base/disk_full.h"
#include "foundation/file_names.h"
#include "rhythm/grooves.h"

namespace tq::audio {

namespace {
using SharedBuffer = std::shared_ptr<const audiograph::AudioBuffer>;
// A missing or non-finite gain counts as 1; a negative one is passed on unchanged.
double orOne(const std::vector<double>& v, std::size_t i) { return i < v.size() && std::isfinite(v[i]) ? v[i] : 1; }

// The first frame and the count of a trim; none when empty.
std::optional<std::pair<std::size_t, std::size_t>> trimRange(const audiograph::AudioBuffer& b, double startSec, double endSec) {
  // Both ends are floored to frames and kept inside the file. At 48000 Hz, 0.5 to 1.25 s of a
  // two-second file gives first frame 24000 and a count of 36000.
  const double sr = b.sampleRate;
  const auto len = static_cast<double>(b.frames());
  const double from = std::max(0.0, std::floor(startSec * sr));
  const double to = std::min(len, std::floor(endSec * sr));
  if (!(to > from)) return std::nullopt;
  return std::pair{static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)};
}

// What is not mp3 gets the wav extension.
std::string renderFileExtension(const std::string& format) { return wantsMp3(format) ? "mp3" : "wav"; }

// Renders go in blocks; what plays is scheduled a block and a quantum ahead of the frames rendered,
// as a quantum may already stand rendered past a block's end.
constexpr audiograph::FrameCount kBounceBlockFrames = 16384;
constexpr audiograph::FrameCount kBounceAheadFrames = kBounceBlockFrames + audiograph::kQuantumFrames;
}  // namespace

// Copies the range out of each channel and leaves the source buffer as it was, since the buffer is
// shared and const.
std::optional<Channels> trimFrames(const audiograph::AudioBuffer& b, double startSec, double endSec) {
  const auto range = trimRange(b, startSec, endSec);
  if (!range) return std::nullopt;
  const auto from = static_cast<std::ptrdiff_t>(range->first), to = from + static_cast<std::ptrdiff_t>(range->second);
  Channels out;
  for (const auto& ch : b.channels) out.emplace_back(ch.begin() + from, ch.begin() + to);
  return out;
}

// Renders the context straight into the file and returns the frame count, so the whole mix never
// has to be gathered here. The optional ahead callback gets the time up to which sources must be
// scheduled before the next block runs.
Result<std::size_t> renderToFile(audiograph::OfflineContext& ctx, const std::filesystem::path& path,
                                 const std::string& format, const FractionProgress& progress,
                                 const std::function<void(double untilSec)>& ahead) {
  const auto frames = static_cast<std::size_t>(std::max<audiograph::FrameCount>(0, ctx.length()));
  const auto channels = static_cast<std::size_t>(ctx.numberOfChannels());
  auto writer = AudioFileWriter::open(path, format, channels, frames, ctx.sampleRate());
  if (!writer.ok()) return tq::fail(writer.reason());
  Status failed;
  std::size_t done = 0;
  long lastPct = -1;
  if (progress) progress(0);
  const auto reach = [&] {
    // At 48000 Hz the first call asks for about 0.34 s, which is one block, plus a quantum.
    if (ahead) ahead(static_cast<double>(done + static_cast<std::size_t>(kBounceAheadFrames)) / ctx.sampleRate());
  };
  // Has to run before the stream starts, or the first block would render with nothing scheduled.
  reach();
  ctx.streamRendering([&](const float* block, audiograph::FrameCount n) {
    failed = (*writer)->appendInterleaved(block, channels, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
    reach();
    // Progress is sent only when the whole percent changes. With 10,000,000 frames the first block
    // gives 0, which is sent because lastPct starts at -1; blocks two to six stay at 0, and the
    // seventh gives 1.
    const long pct = frames ? static_cast<long>(100 * done / frames) : 100;
    if (progress && pct != lastPct) progress(static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(1, frames)));
    lastPct = pct;
    return failed.ok();
  }, kBounceBlockFrames);
  // Checked before the commit, so a file with a failed append is not committed.
  if (!failed.ok()) return tq::fail(failed.reason());
  if (auto s = (*writer)->commit(); !s.ok()) return tq::fail(s.reason());
  return frames;
}

// The mix is as long as the longest stem and has at most two channels. A stem with fewer channels
// repeats its last one, so a mono stem goes to both sides. Samples are added index by index
// without resampling or limiting, so the stems must share a sample rate and each needs at least
// one channel.
Channels mixStems(const std::vector<std::pair<SharedBuffer, double>>& stems) {
  std::size_t length = 0;
  int channels = 0;
  for (const auto& [b, _] : stems) {
    length = std::max(length, b->frames());
    channels = std::max(channels, b->numberOfChannels());
  }
  Channels out(static_cast<std::size_t>(std::min(2, channels)), std::vector<float>(length, 0.f));
  for (std::size_t k = 0; k < out.size(); ++k)
    for (const auto& [b, gain] : stems) {
      const auto& src = b->channels[std::min(k, b->channels.size() - 1)];
      const auto g = static_cast<float>(gain);
      for (std::size_t i = 0; i < src.size(); ++i) out[k][i] += src[i] * g;
    }
  return out;
}

// Places each track at its offset in an offline context and renders the sum in stereo. The context
// runs at the first track's sample rate, and no tracks give an empty buffer.
audiograph::AudioBuffer mixTracks(const std::vector<MixTrack>& tracks, double startSec, double endSec) {
  if (tracks.empty()) return {};
  const double sr = tracks.front().buffer->sampleRate;
  double full = 0;
  for (const auto& t : tracks) full = std::max(full, t.offsetSec + t.buffer->durationSec());
  const double u = std::max(0.0, startSec), f = endSec;
  // A range counts only when it ends more than a millisecond after its start. Otherwise the full
  // mix is rendered from zero and startSec is not used.
  const bool ranged = f > u + 0.001;
  const double length = ranged ? f - u : full;
  // At least one frame, so the context is never created empty.
  const auto frames = static_cast<std::size_t>(std::max(1.0, std::ceil(length * sr)));
  auto ctx = audiograph::OfflineContext::create(2, frames, sr);
  std::vector<std::shared_ptr<audiograph::AudioNode>> keep;
  for (const auto& t : tracks) {
    auto src = ctx->createBufferSource();
    src->setBuffer(t.buffer);
    auto g = ctx->createGain(static_cast<float>(t.gain));
    src->connect(g);
    g->connect(ctx->destination());
    if (!ranged) {
      src->start(t.offsetSec);
    } else {
      const double end = t.offsetSec + t.buffer->durationSec();
      const double from = std::max(t.offsetSec, u), to = std::min(end, f);
      // A track that lies wholly outside the range is never started and adds nothing.
      if (to <= from) continue;
      // The arguments are the start time in the mix, the offset into the buffer and the duration.
      // For the range 5 to 8 s, a ten-second track at offset 2 starts at 0, from 3 s in, for 3 s.
      // The same track at offset 6 starts at 1, from its beginning, for 2 s.
      src->start(from - u, std::max(0.0, u - t.offsetSec), to - from);
    }
    keep.push_back(src);
  }
  return ctx->startRendering();
}

Renders::Renders(TarvelloAudio& engine) : engine_(engine), inbox_([&engine] { engine.wakePump(); }) {}

// The shared path of the decode, prepare and export renders. The prepare step runs on the worker
// and returns a job, or returns none after setting the failure text. An exception there or in
// making the output file is reported with exceptionMessage and its own text instead.
void Renders::render(const std::string& member, const std::vector<std::string>& paths, bool stretching, Prepare prepare,
                     const std::string& exceptionMessage, RenderDone done, const std::string& writeTo) {
  engine_.ensureAudioContext();  // the decode rate is the context's; made here, not on the worker
  auto tracker = engine_.newProgressTracker(stretching);
  // For failures up to the point where the job is ready; exportAndAnswer has its own handler for
  // what goes wrong afterwards.
  auto fail = [this, tracker, member, done](const std::string& message, const std::string& error) {
    engine_.renderFailure(*tracker, member, message, error);
    done(std::nullopt);
  };
  inbox_.run([=, this] {
    auto decoded = engine_.decodeMany(paths, [this, tracker](int n, int total) {
      // The count comes in while the worker decodes, so it is posted and not reported from there.
      inbox_.post([tracker, n, total] { tracker->at("decode", static_cast<double>(n) / total); });
    });
    std::string failure, error, uri;
    std::shared_ptr<ExportJob> job;
    try {
      if (auto j = prepare(decoded, failure)) {
        decoded.clear();  // what the job did not take goes before it runs
        auto out = outputFile(writeTo, j->format);
        if (!out.ok()) throw std::runtime_error(out.reason());
        uri = out->uri;
        j->file = out->path;
        // Shared, so the posted closure copies a pointer and not the samples. A null job is what
        // tells that closure of a failure.
        job = std::make_shared<ExportJob>(std::move(*j));
      }
    } catch (const std::exception& e) {
      job.reset();
      failure = exceptionMessage;
      error = e.what();
    }
    inbox_.post([=, this] {
      if (!job) return fail(failure, error);
      exportAndAnswer(member, tracker, job, exceptionMessage, done, uri);
    });
  });
}

Result<RenderFiles::File> Renders::outputFile(const std::string& destination, const std::string& format) {
  if (destination.rfind("opfs://", 0) == 0) {
    auto path = engine_.loader().fileOnDisk(destination);
    if (!path.ok()) return tq::fail(path.reason());
    return RenderFiles::File{destination, *path};
  }
  return engine_.renderFiles().create(renderFileExtension(format));
}

void Renders::exportAndAnswer(const std::string& member, std::shared_ptr<ProgressTracker> tracker,
                              std::shared_ptr<ExportJob> job, const std::string& exceptionMessage, RenderDone done,
                              const std::string& uri) {
  // The render ran but its file could not be made: say so, and say a full disk as one.
  auto fail = [this, tracker, member, done](const std::string& message, const std::string& error) {
    if (isDiskFull(error))
      engine_.renderNotMade(*tracker, member, std::string("the file could not be written because ") + DISK_FULL_TEXT, {});
    else engine_.renderNotMade(*tracker, member, message, error);
    done(std::nullopt);
  };
  // A future can only be moved while the inbox closures copy what they capture, hence the shared
  // pointer.
  auto exported = std::make_shared<std::future<Result<ExportResult>>>(engine_.exportChannels(std::move(*job), tracker));
  inbox_.run([=, this] {
    // The wait takes place on the worker. By the time the posted step calls get, the result is
    // there and the call does not block.
    exported->wait();
    inbox_.post([=, this] {
      auto r = exported->get();
      if (!r.ok()) return fail(exceptionMessage, r.reason());
      tracker->finish();
      done(RenderResult{uri, r->durationSec()});
    });
  });
}

// Writes the wanted frames straight from the decoded channels, without an export job or progress.
// An unreadable file, an empty range and a failed write all answer with no result.
void Renders::trimRecording(const std::string& source, double startSec, double endSec, RenderDone done) {
  engine_.ensureAudioContext();
  inbox_.run([=, this] {
    std::optional<RenderResult> out;
    if (auto b = engine_.decodeMany({source})[0]) {
      if (auto range = trimRange(*b, startSec, endSec)) {
        auto file = engine_.renderFiles().create("wav");
        if (file.ok() && writeAudioFile(file->path, "wav", b->channels, range->first, range->second, b->sampleRate).ok())
          out = RenderResult{file->uri, static_cast<double>(range->second) / b->sampleRate};
      }
    }
    inbox_.post([done, out = std::move(out)] { done(out); });
  });
}

void Renders::trimBacking(const std::string& source, const std::string& destination, double startSec, double endSec,
                          const std::string& format, RenderDone done) {
  // A range of 0.05 s or less is refused before anything is decoded, such as 1.00 to 1.04. The
  // negated test also refuses a NaN bound.
  if (!(endSec - startSec > 0.05)) return done(std::nullopt);
  render("trimBacking", {source}, false,
         [=](Buffers& d, std::string& failure) -> std::optional<ExportJob> {
           // The comma sets the failure text first and then returns no job; the other prepare
           // steps use the same form.
           if (!d[0]) return failure = "that file could not be read", std::nullopt;
           auto frames = trimFrames(*d[0], startSec, endSec);
           if (!frames) return failure = "that range is not inside this file", std::nullopt;
           // Rate 1 and 0 cents: a trim is encoded without stretching.
           return ExportJob{std::move(*frames), d[0]->sampleRate, 1, 0, format};
         },
         "the trim could not be written", std::move(done), destination);
}

void Renders::renderBackingFmt(const std::string& source, double rate, double cents, const std::string& format,
                               RenderDone done) {
  // needsStretch goes to the progress tracker, so it knows whether this render has a stretching
  // stage.
  render("renderBackingFmt", {source}, needsStretch(rate, cents),
         [=](Buffers& d, std::string& failure) -> std::optional<ExportJob> {
           if (!d[0]) return failure = "that file could not be read", std::nullopt;
           // The decoded file is the job's own: no one else holds it.
           return ExportJob{std::move(d[0]->channels), d[0]->sampleRate, rate, cents, format};
         },
         "offline stretch/encode failed", std::move(done));
}

void Renders::renderStemMix(const std::vector<std::string>& paths, const std::vector<double>& gains, double rate,
                            double cents, const std::string& format, RenderDone done) {
  render("renderStemMix", paths, needsStretch(rate, cents),
         [=](Buffers& d, std::string& failure) -> std::optional<ExportJob> {
           std::vector<std::pair<SharedBuffer, double>> stems;
           // Gains are looked up by the stem's place in the request. If the second of three stems
           // cannot be read, the third still gets gains[2].
           for (std::size_t i = 0; i < d.size(); ++i)
             if (d[i]) stems.emplace_back(d[i], orOne(gains, i));
           if (stems.empty()) return failure = "none of the stems could be read", std::nullopt;
           // Unreadable stems are left out, so the sample rate is that of the first stem that
           // could be read.
           return ExportJob{mixStems(stems), stems.front().first->sampleRate, rate, cents, format};
         },
         "offline stem stretch/encode failed", std::move(done));
}

void Renders::renderMixdown(const MixdownRequest& q, RenderDone done) {
  std::vector<std::string> paths = q.backingPaths;
  // The take goes last, so backing files keep their indexes in the decoded list and the take is
  // its last entry.
  if (!q.takePath.empty()) paths.push_back(q.takePath);
  render("renderMixdown", paths, needsStretch(q.rate, q.pitchCents),
         [=](Buffers& d, std::string& failure) -> std::optional<ExportJob> {
           // Multiplies each backing track's own gain: 0.8 for the whole backing and 0.5 for one
           // track give 0.4. A non-finite value counts as 1 and a negative one as 0.
           const double backingGain = std::max(0.0, std::isfinite(q.backingGain) ? q.backingGain : 1);
           std::vector<MixTrack> tracks;
           for (std::size_t i = 0; i < q.backingPaths.size(); ++i)
             if (d[i]) tracks.push_back({d[i], 0, orOne(q.gains, i) * backingGain});
           if (!q.takePath.empty() && d.back())
             tracks.push_back({d.back(), std::max(0.0, q.takeOffsetSec), std::max(0.0, q.takeGain)});
           if (tracks.empty()) return failure = "none of the tracks could be read", std::nullopt;
           auto mix = mixTracks(tracks, q.startSec, q.endSec);
           return ExportJob{std::move(mix.channels), mix.sampleRate, q.rate, q.pitchCents, q.format};
         },
         "OfflineAudioContext bounce failed", std::move(done));
}

// Bounces the notes, count-in clicks and takes of an arrangement into one file. It runs in two
// stages: once the arranger is prepared, presets, clicks and banks are gathered from the engine,
// and then a worker builds and renders the bounce. The request is copied into the closures because
// they outlive this call.
void Renders::renderArrangement(const ArrangementRenderRequest& q, RenderDone done) {
  const std::string member = "renderArrangement", failed = "offline arrangement bounce failed";
  auto tracker = engine_.newProgressTracker(false);
  auto fail = [this, tracker, member, done](const std::string& message, const std::string& error = {}) {
    engine_.renderNotMade(*tracker, member, message, error);
    done(std::nullopt);
  };
  // The note fields are parallel lists, so only entries present in all of them count: 10 channels
  // with 9 midi values give 9 notes. Takes and count-in clicks are cut the same way.
  const std::size_t notes = std::min({q.channels.size(), q.midi.size(), q.velocities.size(), q.atSec.size(), q.durSec.size()});
  const std::size_t takes = std::min({q.takePaths.size(), q.takeAtSec.size(), q.takeGains.size()});
  // Count-in clicks alone are not enough to start a render.
  if (notes == 0 && takes == 0) return fail("nothing to render — no notes and no takes");
  engine_.ensureAudioContext();
  engine_.arranger().prepare({}, [=, this](bool ok) {
    Arranger& band = engine_.arranger();
    if (!ok || !band.prepared()) return fail("arranger soundfont unavailable");
    std::array<ArrangerPreset, 3> presets;
    for (std::size_t i = 0; i < 3; ++i) presets[i] = defaultPreset(static_cast<Instrument>(i));
    // Presets come flat, in groups of four: the channel, a value not used here, the bank and the
    // program. A last group that is cut short is ignored, and a later group for the same channel
    // replaces an earlier one. Channels without a group keep their default.
    for (std::size_t g = 0; g + 3 < q.presets.size(); g += 4) {
      const double ch = q.presets[g];
      if (!(ch == 0 || ch == 1 || ch == 2)) continue;
      const int bank = static_cast<int>(std::lround(q.presets[g + 2]));
      presets[static_cast<std::size_t>(ch)] = {bank, static_cast<int>(std::lround(q.presets[g + 3])), bank != 128};
    }
    struct Click {
      BeatScheduler::ClickSound sound;
      double at, gain;
    };
    std::vector<Click> clicks;
    const std::size_t counts = std::min({q.countInLevels.size(), q.countInAtSec.size(), q.countInGains.size()});
    for (std::size_t i = 0; i < counts; ++i) {
      // Level 2 is the accent and any other level takes the plain click. Without a finite gain the
      // accent plays at 1 and the plain click at 0.62.
      const bool accent = q.countInLevels[i] == 2;
      auto sound = engine_.beatScheduler().clickSound(accent ? 2 : 1);
      if (!sound) continue;
      const double g = std::isfinite(q.countInGains[i]) ? q.countInGains[i] : (accent ? 1 : 0.62);
      clicks.push_back({*sound, q.countInAtSec[i], g});
    }
    // Banks, tuning and rate are read before the worker starts, so the whole bounce uses one fixed
    // set.
    const std::array<std::shared_ptr<Sf2Bank>, 3> banks = {band.bankFor(Instrument::drums), band.bankFor(Instrument::bass),
                                                           band.bankFor(Instrument::piano)};
    const double a4 = band.tuning();
    const double rate = engine_.contextSampleRate();
    tracker->at("render", 0);
    inbox_.run([=, this] {
      std::optional<RenderResult> result;
      std::string error;
      try {
        ArrangementBounce bounce(q, banks, presets, a4, rate);
        // The click starts early by its onset, so the silence before it does not make it late. A
        // click at 2.0 s with an onset of 0.01 s starts at 1.99 s; near zero the start is held at
        // 0.
        for (const auto& c : clicks) bounce.place(c.sound.buffer, std::max(0.0, c.at - c.sound.onsetSec), c.gain, c.sound.rate);
        inbox_.post([tracker] { tracker->at("render", 0.5); });
        // Cut to the takes that have a time and a gain too, so decoded[t], takeAtSec[t] and
        // takeGains[t] belong together.
        std::vector<std::string> paths(q.takePaths.begin(), q.takePaths.begin() + static_cast<std::ptrdiff_t>(takes));
        const auto decoded = engine_.decodeMany(paths);
        for (std::size_t t = 0; t < takes; ++t)
          if (decoded[t])
            bounce.place(decoded[t], std::max(0.0, q.takeAtSec[t]),
                         std::isfinite(q.takeGains[t]) ? std::max(0.0, q.takeGains[t]) : 1);
        inbox_.post([tracker] { tracker->at("render", 1); });
        // At rate 1 the job would only encode: the mix streams into the file as it is rendered.
        auto out = outputFile({}, q.format);
        if (!out.ok()) throw std::runtime_error(out.reason());
        // reach gets the bounce by reference, which holds because renderToFile finishes before the
        // bounce goes out of scope.
        auto frames = renderToFile(
            bounce.context(), out->path, q.format,
            [this, tracker](double f) { inbox_.post([tracker, f] { tracker->at("encode", f); }); },
            [&bounce](double untilSec) { bounce.reach(untilSec); });
        if (!frames.ok()) throw std::runtime_error(frames.reason());
        // Taken from the frames written, so the duration includes the tail that the bounce adds
        // after the last bar.
        result = RenderResult{out->uri, static_cast<double>(*frames) / rate};
      } catch (const std::exception& e) {
        error = e.what();
      }
      inbox_.post([=, this] {
        if (!result) return fail(failed, error);
        tracker->finish();
        done(result);
      });
    });
  });
}

// Sets up the context and the three instrument buses, then turns the request's lists into one list
// of notes in time order. Nothing is played yet: reach starts the notes as rendering gets near
// them.
ArrangementBounce::ArrangementBounce(const ArrangementRenderRequest& q, Banks banks, Presets presets, double a4Hz,
                                     double rate)
    : banks_(std::move(banks)), presets_(presets), a4Hz_(a4Hz) {
  const double length = std::max(0.1, q.durSecTotal);
  // The extra 1.5 s leaves room for the last notes to ring out. A 10 s arrangement at 48000 Hz
  // gets 552000 frames.
  ctx_ = audiograph::OfflineContext::create(2, static_cast<std::size_t>(std::ceil((length + 1.5) * rate)), rate);
  // Each bus runs through its gain and then its panner. A missing or non-finite gain becomes 1 and
  // a missing or non-finite pan becomes the centre.
  for (std::size_t i = 0; i < 3; ++i) {
    const double g = i < q.gains.size() && std::isfinite(q.gains[i]) ? std::max(0.0, q.gains[i]) : 1;
    const double p = i < q.pans.size() && std::isfinite(q.pans[i]) ? std::clamp(q.pans[i], -1.0, 1.0) : 0;
    buses_[i] = ctx_->createGain(static_cast<float>(g));
    auto pan = ctx_->createStereoPanner();
    pan->pan().setValue(static_cast<float>(p));
    buses_[i]->connect(pan);
    pan->connect(ctx_->destination());
  }
  const std::size_t notes = std::min({q.channels.size(), q.midi.size(), q.velocities.size(), q.atSec.size(), q.durSec.size()});
  notes_.reserve(notes);
  for (std::size_t n = 0; n < notes; ++n) {
    // Channels other than 1 and 2 are played as channel 0.
    const int ch = q.channels[n] == 1 || q.channels[n] == 2 ? q.channels[n] : 0;
    // Notes without a bank are dropped here, which is why reach can use the bank without a check.
    if (!banks_[static_cast<std::size_t>(ch)]) continue;
    notes_.push_back({std::isfinite(q.atSec[n]) ? std::max(0.0, q.atSec[n]) : 0.0,
                      std::isfinite(q.durSec[n]) ? std::max(0.0, q.durSec[n]) : 0.0, ch,
                      static_cast<int>(std::lround(q.midi[n])),
                      std::clamp(static_cast<int>(std::lround(q.velocities[n])), 1, 127)});
  }
  // reach walks the list once with a single index, so it must be in time order. The stable sort
  // keeps notes of the same time in the order of the request.
  std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.atSec < b.atSec; });
}

// Goes straight to the destination, past the instrument buses, so their gain and pan do not affect
// clicks and takes. Callers keep atSec at zero or above.
void ArrangementBounce::place(std::shared_ptr<const audiograph::AudioBuffer> buffer, double atSec, double gain,
                              double playbackRate) {
  auto src = ctx_->createBufferSource();
  src->setBuffer(std::move(buffer));
  src->playbackRate().setValue(static_cast<float>(playbackRate));
  auto g = ctx_->createGain(static_cast<float>(gain));
  src->connect(g);
  g->connect(ctx_->destination());
  src->start(atSec);
}

// Disconnects voices that have ended, so the graph does not grow with the length of the piece,
// then starts the notes before untilSec. The index only moves forward, so each note is handled
// once however often this is called.
void ArrangementBounce::reach(double untilSec) {
  std::erase_if(sounding_, [](const ArrangerVoice& v) {
    if (!v.source->hasEnded()) return false;
    for (const auto& n : v.nodes) n->disconnect();
    return true;
  });
  for (; next_ < notes_.size() && notes_[next_].atSec < untilSec; ++next_) {
    const Note& n = notes_[next_];
    const auto ch = static_cast<std::size_t>(n.channel);
    auto& bank = *banks_[ch];
    const auto& preset = presets_[ch];
    try {
      // One note can match several zones, and each gets a voice of its own on the instrument's
      // bus.
      for (const auto& z : bank.pickAll(preset.program, n.midi, n.velocity, preset.bank))
        if (auto v = playArrangerZone(*ctx_, buses_[ch], bank, z, static_cast<Instrument>(n.channel), preset, n.midi,
                                      n.velocity, n.atSec, n.durSec, a4Hz_))
          sounding_.push_back(std::move(*v));
    } catch (...) {
      // a note whose zones cannot be had is left out
    }
  }
}

// Eight bars of four beats at 120 bpm are 32 * 60 / 120 = 16 s. A beatsPerBar of zero or less
// counts as 4 and the tempo is at least 1, the same defaults GrooveBounce uses, so both agree on
// the length.
double grooveLengthSec(const GrooveRenderRequest& q) {
  const int b = q.beatsPerBar > 0 ? q.beatsPerBar : 4;
  const double beats = static_cast<double>(std::max(1, q.totalBars)) * b;
  return beats * 60 / std::max(1.0, q.bpm);
}

// Expands the looping pattern into a full list of hits with start time, sample and gain, and sorts
// it for reach. Only that list is built here; the audio sources are made during rendering.
GrooveBounce::GrooveBounce(const GrooveRenderRequest& q, const std::array<GrooveSample, rhythm::kDrumSlotCount>& samples,
                           double rate) {
  using rhythm::DrumSlot;
  const int b = q.beatsPerBar > 0 ? q.beatsPerBar : 4;
  const int s = std::max(1, q.stepsPerBeat > 0 ? q.stepsPerBeat : 4);
  const int bars = std::max(1, q.bars > 0 ? q.bars : 1);
  const std::int64_t beatsInPattern = static_cast<std::int64_t>(b) * bars;
  // The pattern's length in steps: one bar of four beats with four steps each has 16.
  const std::int64_t steps = beatsInPattern * s;
  const double beatSec = 60 / std::max(1.0, q.bpm);
  const double length = grooveLengthSec(q);
  const auto beats = static_cast<std::int64_t>(std::max(1, q.totalBars)) * b;
  // A volume of zero or below counts as not set and plays at 1.
  const double level = q.volume > 0 ? q.volume : 1;
  // Parsing is told not to throw. Text that is not valid JSON gives a value that is no object, so
  // every lane is empty and the groove renders as silence of the right length.
  const Json pattern = Json::parse(q.patternJson, nullptr, false);
  // Entries that are not numbers become 0 and are not skipped, so the later steps keep their
  // places.
  const auto lane = [&](const char* name) {
    std::vector<double> out;
    if (pattern.is_object() && pattern.contains(name) && pattern[name].is_array())
      for (const auto& v : pattern[name]) out.push_back(v.is_number() ? v.get<double>() : 0);
    return out;
  };
  const std::vector<double> kick = lane("kick"), snare = lane("snare"), hihat = lane("hihat");
  // Steps past the end of a short lane are silent.
  const auto at = [](const std::vector<double>& l, std::int64_t k) {
    return static_cast<std::size_t>(k) < l.size() ? l[static_cast<std::size_t>(k)] : 0.0;
  };
  // Without a sample of its own, the soft kick borrows the loud one and the hi-hat variants borrow
  // hihatAlone. The result can still be without a buffer, so the caller has to check it.
  const auto sampleFor = [&](DrumSlot slot) -> const GrooveSample& {
    const auto& own = samples[static_cast<std::size_t>(slot)];
    if (own.buffer) return own;
    DrumSlot fallback = slot;
    if (slot == DrumSlot::kickSoft) fallback = DrumSlot::kickLoud;
    if (slot == DrumSlot::hihatKick || slot == DrumSlot::hihatSnare || slot == DrumSlot::hihat16th)
      fallback = DrumSlot::hihatAlone;
    return samples[static_cast<std::size_t>(fallback)];
  };
  // Has 0.6 s of tail for the last hits. The duration that renderGroove reports is the groove's
  // own length without it, 16 s for a 16.6 s file.
  ctx_ = audiograph::OfflineContext::create(2, static_cast<std::size_t>(std::ceil((length + 0.6) * rate)), rate);
  std::vector<rhythm::DrumHit> hits;
  for (std::int64_t j = 0; j < beats; ++j) {
    const double beatAt = static_cast<double>(j) * beatSec;
    // Repeats the pattern over all the bars. With a four-beat pattern of 16 steps, beat 5 wraps to
    // pattern beat 1 and so begins at step 4.
    const std::int64_t first = (j % beatsInPattern) * s;
    for (int k = 0; k < s; ++k) {
      const std::int64_t step = (first + k) % steps;
      // The step's place comes back as a fraction of the beat, with swing applied. At 120 bpm beat
      // 5 begins at 2.5 s, so a fraction of 0.5 falls at 2.75 s.
      const double when = beatAt + rhythm::grooveStepFrac(k, s, q.swingEighth, q.swing) * beatSec;
      // The vector is reused and the next call appends to it, so without this the hits of earlier
      // steps would sound again.
      hits.clear();
      rhythm::appendGrooveStepHits(hits, at(kick, step), at(snare, step), at(hihat, step), k, s);
      for (const auto& hit : hits) {
        const auto& sample = sampleFor(hit.slot);
        if (!sample.buffer) continue;
        // Starts the sample early by its onset so that the hit itself lands on the step; the start
        // is held at zero or later.
        hits_.push_back({std::max(0.0, when - sample.onsetSec), sample.buffer, static_cast<float>(hit.gain * level)});
      }
    }
  }
  // Samples have different onsets, so a later hit may start before an earlier one, while reach
  // stops at the first hit that is not yet due.
  std::stable_sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) { return a.startSec < b.startSec; });
}

// Lets go of hits whose sample has ended before the context's current time, then starts those due
// before untilSec. Each gain is kept with its end time so that it can be disconnected later.
void GrooveBounce::reach(double untilSec) {
  const double now = ctx_->currentTime();
  std::erase_if(sounding_, [now](const Sounding& s) {
    if (s.endSec >= now) return false;
    s.gain->disconnect();
    return true;
  });
  for (; next_ < hits_.size() && hits_[next_].startSec < untilSec; ++next_) {
    const Hit& hit = hits_[next_];
    auto src = ctx_->createBufferSource();
    src->setBuffer(hit.buffer);
    auto g = ctx_->createGain(hit.gain);
    src->connect(g);
    g->connect(ctx_->destination());
    src->start(hit.startSec);
    sounding_.push_back({hit.startSec + hit.buffer->durationSec(), std::move(g)});
  }
}

// The in-memory counterpart of renderToFile for grooves: it schedules ahead and renders a block
// until the context is full. The scheduling must come before each block, or hits inside that block
// would be missed.
audiograph::AudioBuffer renderGrooveBuffer(const GrooveRenderRequest& q,
                                           const std::array<GrooveSample, rhythm::kDrumSlotCount>& samples,
                                           double rate) {
  GrooveBounce bounce(q, samples, rate);
  auto& ctx = bounce.context();
  while (static_cast<audiograph::FrameCount>(ctx.rendered().frames()) < ctx.length()) {
    const auto at = static_cast<audiograph::FrameCount>(ctx.rendered().frames());
    bounce.reach(static_cast<double>(at + kBounceAheadFrames) / rate);
    ctx.renderFrames(kBounceBlockFrames);
  }
  return ctx.rendered();
}

// Samples already in the engine's click cache are picked up before the worker starts, and the
// worker decodes only the rest. A slot with neither a cached sample nor a path stays empty, and
// the bounce tries its fallback.
void Renders::renderGroove(const GrooveRenderRequest& request, RenderDone done) {
  std::array<GrooveSample, rhythm::kDrumSlotCount> samples;
  try {
    engine_.ensureAudioContext();
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (auto cached = engine_.cachedClickSample(request.samplePaths[i])) samples[i] = {cached->buffer, cached->onsetSec};
  } catch (const std::exception&) {
    engine_.warnUnavailable("renderGroove", "offline groove bounce failed");
    return done(std::nullopt);
  }
  const double rate = engine_.contextSampleRate();
  inbox_.run([=, this]() mutable {
    std::optional<RenderResult> out;
    try {
      std::map<std::string, GrooveSample> decoded;  // each path once
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& path = request.samplePaths[i];
        if (samples[i].buffer || path.empty()) continue;
        if (!decoded.count(path)) {
          auto b = engine_.decodeMany({path})[0];
          // A failed decode is stored as an empty sample too, so a path used by several slots is
          // not tried again.
          decoded[path] = b ? GrooveSample{b, sampleOnsetSec(*b)} : GrooveSample{};
        }
        samples[i] = decoded[path];
      }
      GrooveBounce bounce(request, samples, rate);
      auto file = engine_.renderFiles().create("wav");
      if (file.ok() &&
          renderToFile(bounce.context(), file->path, "wav", {}, [&](double untilSec) { bounce.reach(untilSec); }).ok())
        out = RenderResult{file->uri, grooveLengthSec(request)};
    } catch (const std::exception&) {
      out.reset();
    }
    // One warning covers every failure on the worker, whether it threw or just left no result.
    inbox_.post([this, done, out] {
      if (!out) engine_.warnUnavailable("renderGroove", "offline groove bounce failed");
      done(out);
    });
  });
}

// Writes the decoded sound of the video as a wav render file. A source that cannot be decoded
// answers with none and no warning; a file that cannot be made or written also gives a warning
// with the reason.
void Renders::extractAudio(const std::string& videoPath, std::function<void(std::optional<std::string>)> done) {
  engine_.ensureAudioContext();
  inbox_.run([=, this] {
    std::optional<std::string> out;
    try {
      if (auto b = engine_.decodeMany({videoPath})[0]) {
        auto file = engine_.renderFiles().create("wav");
        if (!file.ok()) throw std::runtime_error(file.reason());
        auto written = writeAudioFile(file->path, "wav", b->channels, 0, b->frames(), b->sampleRate);
        if (!written.ok()) throw std::runtime_error(written.reason());
        out = file->uri;
      }
    } catch (const std::exception& e) {
      const std::string why = e.what();
      inbox_.post([this, why] { engine_.warnUnavailable("extractAudio", why); });
    }
    inbox_.post([done, out] { done(out); });
  });
}

bool Renders::shareFile(const std::string&) {
  engine_.warnUnavailable("shareFile", "this desktop has no share sheet");
  return false;
}

// True when at least one file was copied. The |= does not stop early, so every path is tried.
bool Renders::shareFiles(const std::vector<std::string>& paths) {
  bool any = false;
  for (const auto& p : paths) any |= copyToDownloads(p).has_value();
  return any;
}

bool Renders::backupToFolder(const std::string& path) {
  if (copyToDownloads(path)) return true;
  engine_.warnUnavailable("backupToFolder",
                          "could not read the source file — nothing to hand the user, so this reports failure honestly");
  return false;
}

// A folder set on the object comes first, then the platform's download location, then the home
// folder.
std::filesystem::path Renders::downloadFolder() const {
  if (!downloads_.empty()) return downloads_;
  const QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return (d.isEmpty() ? QDir::homePath() : d).toStdString();
}

// The wanted name wins; otherwise the part after the last slash or backslash is used, or the whole
// path when it has neither.
std::optional<std::filesystem::path> Renders::copyToDownloads(const std::string& path, const std::string& wanted) {
  const auto slash = path.find_last_of("/\\");
  const std::string name = !wanted.empty() ? wanted : slash == std::string::npos ? path : path.substr(slash + 1);
  // A file on disk (a render among them) is copied, not read whole into memory.
  std::error_code ec;
  const auto disk = engine_.loader().fileOnDisk(path);
  if (disk.ok() && std::filesystem::is_regular_file(*disk, ec))
    return placeInDownloads(name, [&](const std::filesystem::path& partial) {
      std::error_code copyError;
      return std::filesystem::copy_file(*disk, partial, std::filesystem::copy_options::overwrite_existing, copyError);
    });
  // For sources that the loader can read but that are not a regular file on disk.
  auto bytes = engine_.loader().readFile(path);
  if (!bytes.ok()) return std::nullopt;
  return writeToDownloads(reinterpret_cast<const char*>(bytes->data()), bytes->size(), name);
}

std::optional<std::filesystem::path> Renders::writeToDownloads(const char* data, std::size_t size, std::string name) {
  return placeInDownloads(std::move(name), [&](const std::filesystem::path& partial) {
    std::ofstream out(partial, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    // Closed before the stream is tested, so an error while flushing the last bytes counts as a
    // failed write.
    out.close();
    return static_cast<bool>(out);
  });
}

// Cleans the name, finds one that is free, lets fill write the partial file and then renames it.
// On failure the partial is removed and nothing is returned.
std::optional<std::filesystem::path> Renders::placeInDownloads(
    std::string name, const std::function<bool(const std::filesystem::path& partial)>& fill) {
  {
    const QString given = QString::fromStdString(name);
    // A dot at the very start does not begin an extension. "take.final.wav" splits into
    // "take.final" and "wav" before each part is cleaned.
    const qsizetype dot = given.lastIndexOf(u'.');
    const QString ext = dot > 0 ? foundation::fileStemFrom(given.mid(dot + 1)) : QString();
    const QString stem = foundation::fileStemFrom(dot > 0 ? given.left(dot) : given);
    // When nothing is left of the stem, the name is plain "download" without an extension.
    name = stem.isEmpty() ? std::string("download") : foundation::fileNameWithin(stem, ext).toStdString();
  }
  const std::filesystem::path folder = downloadFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path base(name);
  std::filesystem::path target = folder / base;
  // An existing file is not replaced: with "song.wav" there, the copy becomes "song (2).wav", then
  // "song (3).wav".
  for (int n = 2; std::filesystem::exists(target, ec); ++n)
    target = folder / (base.stem().string() + " (" + std::to_string(n) + ")" + base.extension().string());
  // Written beside the target first, so a half-written copy never carries the file's name.
  const auto partial = std::filesystem::path(target.string() + ".part");
  if (!fill(partial)) {
    std::filesystem::remove(partial, ec);
    return std::nullopt;
  }
  // Both names are in the same folder, so the finished file takes its name without being copied
  // again.
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return std::nullopt;
  }
  return target;
}

}  // namespace tq::audio
