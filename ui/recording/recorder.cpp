/*
 * Records a take from the microphone into Opus/WebM slices and hands it back as an object URL with
 * its duration, latency and offset against the player. startRecording opens the input,
 * onMicrophone builds a Session and starts its worker thread, and the worker drains the input's
 * ring through fold, ceiling and encoder into slices in memory and, where possible, a partial file
 * on disk. beginFinish stops the input and starts a second thread that joins the worker, assembles
 * the slices and decodes them; completeFinish then answers the waiting callers. The Session mutex
 * guards what the worker shares with the control thread, and a Session is freed only after the
 * threads using it are joined.
 */
#include "recording/recorder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/engine.h"
#include "audiograph/context.h"
#include "audiograph/spsc_queue.h"
#include "decoder/decoder.h"
#include "webview/object_urls.h"

namespace tq::recording {

namespace {

constexpr int kMeterFrames = 1024;  // the analyser's window per channel
// Bounds the pointer array in drain and the planar buffer in work, so the channel count is clamped
// to it before the worker starts.
constexpr int kMaxInputChannels = 8;
// An input delivers no faster than real time; what comes beyond this since the start (a device that
// went away and repeats its last buffer, a driver that spins) is not what was played. The margins
// cover a sound card's clock running fast against ours and audio captured just before the start.
constexpr double kInputClockMargin = 1.01;
constexpr double kInputLateSec = 0.25;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "NotAllowedError: Permission denied" -> {"NotAllowedError", "Permission denied"}.
std::pair<std::string, std::string> splitError(const std::string& error) {
  const auto colon = error.find(':');
  // Text without a colon is all message, and the name "Error" makes classify answer "engine".
  if (colon == std::string::npos) return {"Error", error};
  std::string message = error.substr(colon + 1);
  if (!message.empty() && message.front() == ' ') message.erase(0, 1);
  return {error.substr(0, colon), message};
}

// Turns the error name into the reason kept in failure_; names not listed here count as an engine
// failure.
std::string classify(const std::string& name) {
  if (name == "NotAllowedError" || name == "PermissionDeniedError" || name == "SecurityError") return "denied";
  if (name == "NotFoundError" || name == "DevicesNotFoundError") return "no-input";
  return "engine";
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// The channel count the encoder is created with: a mono input stays mono, and anything wider is
// folded to two.
int recordedChannels(int inputChannels) { return inputChannels <= 1 ? 1 : 2; }

ChannelFold::ChannelFold(double sampleRate) {
  // The level a channel held falls by 20 dB in about a second, a block at a time.
  const double blocksPerSec = std::max(1.0, sampleRate / audiograph::kQuantumFrames);
  // Multiplying by this once per block for blocksPerSec blocks gives 0.1, which is the 20 dB.
  holdDecay_ = std::pow(0.1, 1 / blocksPerSec);
}

// Writes frames samples for a mono input and twice as many, with left and right equal, for
// anything wider. A chosen channel within range is copied to both sides; otherwise, as with -1,
// all channels are summed and divided by the number that carry sound, so unplugged inputs do not
// make the take quieter.
void ChannelFold::mix(const float* const* planar, int inputChannels, int frames, int chosen, float* out) {
  if (inputChannels <= 1) {
    std::copy(planar[0], planar[0] + frames, out);
    return;
  }
  if (chosen >= 0 && chosen < inputChannels) {
    for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = planar[chosen][i];
    return;
  }
  // Levels held from earlier blocks survive this, so a short pause does not at once drop a channel
  // from the count.
  held_.resize(static_cast<std::size_t>(inputChannels), 0);
  double loudest = 0;
  for (int c = 0; c < inputChannels; ++c) {
    double peak = 0;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, static_cast<double>(std::abs(planar[c][i])));
    double& h = held_[static_cast<std::size_t>(c)];
    h = std::max(peak, h * holdDecay_);
    loudest = std::max(loudest, h);
  }
  constexpr double kSilent = 1e-4;  // below this a channel is taken as unplugged
  int carrying = 0;
  for (double h : held_)
    if (h > kSilent && h >= loudest * 0.1) ++carrying;
  const double target = std::max(1, carrying);
  // A new voice is divided in at once, a voice gone only slowly.
  const double from = target >= divisor_ ? target : divisor_;
  // Going from one voice to two uses 2 from the first frame, which avoids a loud start. Going from
  // two to one moves the divisor from 2 to 1.99 in the first block and 0.5 % further in each later
  // one, until it reaches 1.
  const double to = target >= divisor_ ? target : std::max(target, divisor_ * 0.995);
  divisor_ = to;
  for (int i = 0; i < frames; ++i) {
    float v = 0;
    for (int c = 0; c < inputChannels; ++c) v += planar[c][i];
    // The divisor reaches its new value on the last frame, so the next block continues from there
    // without a step.
    const double d = from + (to - from) * (i + 1) / frames;
    out[2 * i] = out[2 * i + 1] = static_cast<float>(v / d);
  }
}

TakeCeiling::TakeCeiling(double sampleRate) {
  // Share of the missing gain regained per frame, for a time constant of 0.1 s. At 48000 Hz it is
  // 1 - exp(-1/4800), about 0.0002.
  release_ = 1 - std::exp(-1 / (0.1 * std::max(1.0, sampleRate)));
}

// A limiter without look-ahead: gain drops within the very frame that would exceed the ceiling and
// recovers slowly afterwards. One gain serves all channels of a frame, which keeps their balance,
// and it carries over from call to call.
void TakeCeiling::apply(float* interleaved, int frames, int channels) {
  for (int i = 0; i < frames; ++i) {
    float* frame = interleaved + static_cast<std::ptrdiff_t>(i) * channels;
    float peak = 0;
    for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(frame[c]));
    gain_ += (1 - gain_) * release_;
    // Recovery is applied first, so this test sees the gain the frame would really get. The new
    // gain puts the frame's peak exactly on the ceiling.
    if (peak * gain_ > kCeiling) gain_ = kCeiling / peak;
    if (gain_ >= 1) continue;
    for (int c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * gain_);
  }
}

// A take without a metronome tempo reports bpm as null, so the key is present either way.
Json RecordingResult::toJson() const {
  return Json{{"filePath", filePath},
              {"interrupted", interrupted},
              {"durationSec", durationSec},
              {"sampleRate", sampleRate},
              {"latencyMs", latencyMs},
              {"takeOffsetSec", takeOffsetSec},
              {"bpm", bpm ? Json(*bpm) : Json()}};
}

Json LastRecordFailure::toJson() const {
  Json j{{"reason", reason}};
  // Empty texts are left out, so a reader must expect message and name to be absent.
  if (!message.empty()) j["message"] = message;
  if (!name.empty()) j["name"] = name;
  return j;
}

// State of one take, owned by the Recorder while threads hold raw pointers to it. The worker uses
// the encoder, fold, ceiling and frame counters without a lock, so other threads may touch those
// only before it starts or after it is joined.
struct Recorder::Session {
  std::string path;
  std::optional<std::filesystem::path> host;
  audio::MicrophoneStream stream;
  std::shared_ptr<audiograph::SampleRing> ring;  // the input's own; the worker is its reader
  std::size_t skipFrames = 0;                     // captured before the start
  int inputChannels = 1;
  // A negative value means that no single channel was picked and ChannelFold sums them all.
  int chosen = -1;
  double sampleRate = 48000;
  std::string inputLabel;
  double inputLatencySec = 0;
  const Clock* clock = nullptr;
  double startMonoMs = 0;
  std::atomic<double> stopMonoMs{-1};  // set once by the control thread at the stop
  std::uint64_t takenFrames = 0, surplusFrames = 0;  // worker only until it has ended
  double startTime = 0;
  double latencySec = 0;
  double takeOffsetSec = -1;
  std::optional<double> bpm;
  bool interrupted = false;
  double stopTime = 0;     // audio clock at the stop, for a take that does not decode
  double contextRate = 0;  // the context's rate at the stop

  // Worker state. `mutex` guards the slices, the meters, the partial file and the write barrier.
  std::unique_ptr<OpusWebmEncoder> encoder;
  std::optional<ChannelFold> fold;
  std::optional<TakeCeiling> ceiling;
  std::unique_ptr<PartialFile> partial;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::vector<Bytes> chunks;
  std::uint64_t byteTotal = 0;
  // Tickets of the write barrier: waitForWrites raises requested, and the worker copies the value
  // it saw into completed once it has drained the input.
  std::uint64_t requested = 0, completed = 0;
  bool stopping = false;
  std::atomic<bool> cutRequested{false};
  // Set by the first encoder failure and then kept; encoding stops while draining and metering go
  // on.
  std::string encodeError;
  // One ring of kMeterFrames samples per input channel, all sharing the write position meterPos.
  std::vector<std::vector<float>> meter;
  std::size_t meterPos = 0;
  std::thread worker;

  void work();
  void drain(std::vector<float>& interleaved, std::vector<float>& planar, std::vector<float>& mixed);
  std::uint64_t framesDue() const;
  void encode(const float* const* planar, int channels, int frames, std::vector<float>& mixed);
  void cutSlice();
};

// Runs on the worker. The encoder is cut before the lock is taken, as it belongs to this thread,
// while the partial file and the slice list are also read from elsewhere.
void Recorder::Session::cutSlice() {
  Bytes slice = encoder->cut();
  if (slice.empty()) return;
  std::lock_guard lock(mutex);
  byteTotal += slice.size();
  // Once a write failed the partial files stay as they are; the take in memory goes on.
  if (partial && !partial->failed()) (void)partial->append(slice);
  chunks.push_back(std::move(slice));
}

// How many frames real time allows since the start, up to the stop once there is one.
std::uint64_t Recorder::Session::framesDue() const {
  const double stop = stopMonoMs.load(std::memory_order_acquire);
  // The initial -1 marks a take that has not been stopped, so any value from 0 up is a stop time.
  const double until = stop >= 0 ? stop : clock->monotonicMs();
  // Ten seconds after the start this allows 10 * 1.01 + 0.25 = 10.35 s, which is 496800 frames at
  // 48000 Hz.
  const double sec = std::max(0.0, until - startMonoMs) / 1000 * kInputClockMargin + kInputLateSec;
  return static_cast<std::uint64_t>(sec * sampleRate);
}

// Everything the input has delivered so far, a quantum at a time.
void Recorder::Session::drain(std::vector<float>& interleaved, std::vector<float>& planar, std::vector<float>& mixed) {
  const int ringChannels = ring->channels();
  // The ring and the input may report different channel counts; only channels that both have are
  // read.
  const int channels = std::min(ringChannels, inputChannels);
  const float* channelsAt[kMaxInputChannels];
  for (;;) {
    const std::size_t got = ring->read(interleaved.data(), audiograph::kQuantumFrames);
    if (got == 0) return;
    std::size_t from = 0;
    if (skipFrames > 0) {
      // Drops what lay in the ring before the start, possibly over several reads. With 300 frames
      // to skip and reads of 128, two reads go entirely and the third loses 44 and keeps 84.
      from = std::min(skipFrames, got);
      skipFrames -= from;
    }
    int frames = static_cast<int>(got - from);
    if (frames <= 0) continue;
    const std::uint64_t due = framesDue();
    const std::uint64_t room = due > takenFrames ? due - takenFrames : 0;
    // Cuts the end of the block to what real time still allows: with room for 100 of 128 frames,
    // 100 are kept and 28 counted as surplus. The loop goes on even with no room, because the ring
    // still has to be emptied.
    if (static_cast<std::uint64_t>(frames) > room) {
      surplusFrames += static_cast<std::uint64_t>(frames) - room;
      frames = static_cast<int>(room);
      if (frames <= 0) continue;
    }
    takenFrames += static_cast<std::uint64_t>(frames);
    for (int c = 0; c < channels; ++c) {
      float* to = planar.data() + static_cast<std::size_t>(c) * audiograph::kQuantumFrames;
      for (int i = 0; i < frames; ++i)
        to[i] = interleaved[(from + static_cast<std::size_t>(i)) * static_cast<std::size_t>(ringChannels) + static_cast<std::size_t>(c)];
      channelsAt[c] = to;
    }
    encode(channelsAt, channels, frames, mixed);
  }
}

void Recorder::Session::encode(const float* const* planar, int channels, int frames, std::vector<float>& mixed) {
  {
    // The meters are filled before the error check below, so levels still move after the encoder
    // has failed. poll reads them from the control thread, hence the lock.
    std::lock_guard lock(mutex);
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) meter[static_cast<std::size_t>(c)][meterPos] = planar[c][i];
      meterPos = (meterPos + 1) % kMeterFrames;
    }
  }
  if (!encodeError.empty() || channels <= 0) return;
  // Taken from inputChannels, as for the encoder's creation, and not from what the ring carries,
  // since the encoder expects that layout in every push.
  const int out = recordedChannels(inputChannels);
  mixed.resize(static_cast<std::size_t>(frames * out));
  // A one-channel ring under a wider input is doubled here, because mix would write only one
  // sample per frame for it.
  if (channels == 1 && out == 2) {
    for (int i = 0; i < frames; ++i) mixed[2 * i] = mixed[2 * i + 1] = planar[0][i];
  } else {
    fold->mix(planar, channels, frames, chosen, mixed.data());
  }
  ceiling->apply(mixed.data(), frames, out);
  // A slice ends once what it holds decodes to the next 3 s mark, so the prefix of k slices holds
  // the first 3k seconds whole.
  const std::int64_t before = encoder->decodableSamples();
  if (auto st = encoder->push(mixed.data(), static_cast<std::size_t>(frames)); !st) encodeError = st.reason();
  const auto sliceSamples = static_cast<std::int64_t>(kSliceSec * kOpusRate);
  // The quotients count the marks passed. If a slice is 144000 samples, going from 143500 to
  // 144460 changes the quotient from 0 to 1 and cuts; going on to 145420 leaves it at 1.
  if (before / sliceSamples != encoder->decodableSamples() / sliceSamples) cutSlice();
}

// The worker's loop: note the open requests, drain the input, cut if asked, then report
// completion. Its buffers are allocated once and reused for each pass.
void Recorder::Session::work() {
  std::vector<float> interleaved(static_cast<std::size_t>(audiograph::kQuantumFrames) * static_cast<std::size_t>(ring->channels()));
  std::vector<float> planar(static_cast<std::size_t>(audiograph::kQuantumFrames) * kMaxInputChannels);
  std::vector<float> mixed;
  for (;;) {
    std::uint64_t seen;
    bool stop;
    {
      std::lock_guard lock(mutex);
      // Both values are read before draining. A request that arrives during the drain gets a
      // higher ticket and is answered by the next pass, after its audio was really taken.
      seen = requested;
      stop = stopping;
    }
    drain(interleaved, planar, mixed);
    // Checked after the drain, so the slice includes what the input had delivered up to then.
    if (cutRequested.exchange(false)) cutSlice();
    // beginFinish stops the stream before it sets stopping, so the drain just done took the last
    // of the input. finish must come before the final cut, or the encoder's tail would be missing
    // from the last slice.
    if (stop) {
      if (encodeError.empty())
        if (auto st = encoder->finish(); !st) encodeError = st.reason();
      cutSlice();
      std::lock_guard lock(mutex);
      completed = seen;
      wake.notify_all();
      return;
    }
    std::unique_lock lock(mutex);
    completed = seen;
    wake.notify_all();
    // The timeout keeps the ring drained about every 5 ms without any signal. A stop or a new
    // barrier request ends the wait early, while a cut request is picked up on the next pass.
    wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return stopping || requested != seen; });
  }
}

Recorder::Recorder(audio::TarvelloAudio& engine, RecorderPlatform platform, const Clock& clock)
    : engine_(engine), platform_(std::move(platform)), clock_(clock) {
  poll_ = platform_.makeTimer();
  holdBack_ = platform_.makeTimer();
}

// Teardown joins the threads before the members go. Callbacks that arrive later find alive_
// expired and do not touch the recorder.
Recorder::~Recorder() {
  poll_->stop();
  holdBack_->stop();
  teardown();
}

bool Recorder::isRecording() const { return session_ != nullptr; }

std::string Recorder::micPermissionStatus() const {
  return platform_.permission ? platform_.permission() : std::string("unknown");
}

// Opens the microphone only to learn whether that is possible and closes it at once. done is
// called even if the recorder is gone by then, but the platform's claim is released only when no
// take is busy, as that take would be using it.
void Recorder::requestMicPermission(std::function<void(bool)> done) {
  if (!platform_.openMicrophone) return done(false);
  std::weak_ptr<char> alive = alive_;
  platform_.openMicrophone([this, alive, done](Result<audio::MicrophoneStream> opened) {
    if (opened) (*opened)->stop();
    if (!alive.expired() && platform_.releaseMicrophone && !busy()) platform_.releaseMicrophone();
    done(opened.ok());
  });
}

double Recorder::reportedLatencyMs() const {
  auto context = engine_.audioContext();
  return context ? context->baseLatencySec() * 1000 : 0;
}

void Recorder::startRecording(const std::string& path, std::function<void(bool)> done) {
  if (busy()) {
    failure_ = {"busy", "A recording is already running.", ""};
    done(false);
    return;
  }
  starting_ = true;
  // A take that ended by itself and was not collected by a stop is dropped when a new one starts.
  finishedByItself_.reset();
  if (platform_.claimMicrophone) platform_.claimMicrophone();
  if (!platform_.openMicrophone) {
    failStart("NotFoundError: no audio capture on this platform", done);
    return;
  }
  // Ties the answer to this start, so that a late one from an earlier start is recognised and its
  // stream closed.
  const std::uint64_t generation = ++generation_;
  std::weak_ptr<char> alive = alive_;
  platform_.openMicrophone([this, alive, generation, path, done](Result<audio::MicrophoneStream> opened) mutable {
    if (alive.expired()) {
      if (opened) (*opened)->stop();
      return;
    }
    onMicrophone(generation, path, std::move(done), std::move(opened));
  });
}

// Common exit for a start that cannot go on: records the reason, clears any session and releases
// the microphone before done runs, so the callback finds the recorder idle.
void Recorder::failStart(const std::string& error, std::function<void(bool)>& done) {
  auto [name, message] = splitError(error);
  failure_ = {classify(name), message, name};
  teardown();
  starting_ = false;
  engine_.warnUnavailable("startRecording", "microphone permission denied or unavailable");
  if (platform_.releaseMicrophone) platform_.releaseMicrophone();
  done(false);
}

void Recorder::onMicrophone(std::uint64_t generation, const std::string& path, std::function<void(bool)> done,
                            Result<audio::MicrophoneStream> opened) {
  if (generation != generation_) {
    if (opened) (*opened)->stop();
    return;
  }
  if (!opened) {
    failStart(opened.reason(), done);
    return;
  }
  auto s = std::make_unique<Session>();
  s->path = path;
  s->stream = std::move(*opened);
  auto context = engine_.ensureAudioContext();
  (void)engine_.resumeAudioOutput();
  s->sampleRate = context->sampleRate();
  s->inputChannels = std::clamp(s->stream->channels(), 1, kMaxInputChannels);
  s->chosen = platform_.inputChannel ? platform_.inputChannel() : -1;
  s->inputLabel = s->stream->name().empty() ? "(unnamed input)" : s->stream->name();
  const double lat = s->stream->latencySec();
  // A latency that is not finite or lies outside 0 to 1 s counts as unknown and becomes 0; 0.012
  // is kept, while -0.01 or 3 is not. It would otherwise shift the take's offset.
  s->inputLatencySec = std::isfinite(lat) && lat >= 0 && lat <= 1 ? lat : 0;
  s->bpm = platform_.metronomeBpm ? platform_.metronomeBpm() : std::nullopt;
  s->latencySec = context->baseLatencySec();

  auto encoder = OpusWebmEncoder::create({s->sampleRate, recordedChannels(s->inputChannels), 128000});
  if (!encoder) {
    s->stream->stop();
    failStart("EncodingError: " + encoder.reason(), done);
    return;
  }
  s->encoder = std::move(*encoder);
  s->fold.emplace(s->sampleRate);
  s->ceiling.emplace(s->sampleRate);
  if (startsWith(path, "opfs://") && platform_.hostPath) {
    s->host = platform_.hostPath(path);
    if (s->host) s->partial = std::make_unique<PartialFile>(*s->host, kTakeMime, platform_.io);
  }
  s->meter.assign(static_cast<std::size_t>(s->inputChannels), std::vector<float>(kMeterFrames, 0.0f));

  // The worker reads the input itself, on the input's clock: a take holds what was played even while
  // the output starts late or stalls, which a take pulled through the graph would lose at its end.
  s->ring = s->stream->ring();
  // Frames already waiting were captured before the start, and drain throws away exactly this
  // many.
  s->skipFrames = s->ring->availableFrames();
  s->startTime = context->currentTime();
  s->clock = &clock_;
  s->startMonoMs = clock_.monotonicMs();
  // The worker starts last, since it reads the fields above without a lock. The pointer stays
  // valid when the unique_ptr moves to session_ and finishing_, because only ownership moves, not
  // the Session.
  Session* raw = s.get();
  s->worker = std::thread([raw] { raw->work(); });

  session_ = std::move(s);
  lastAlignment_ = Json::object();
  anchorTake(*session_);
  poll_->start(kLevelFrameMs, true, [this] { poll(); });
  starting_ = false;
  failure_ = {"none", "", ""};
  done(true);
}

// What the take hears of the output latency: a capture of the output's own monitor hears it early.
double Recorder::outputHeardSec(const audiograph::Context& context, const Session& s) {
  return s.stream ? context.outputLatencySecHeardBy(*s.stream) : context.outputLatencySec();
}

// Works out which position of the player's source the first recorded sample belongs to. Without
// playback there is nothing to align with, and the offset stays at -1.
void Recorder::anchorTake(Session& s) {
  const PlayerSnapshot p = platform_.player ? platform_.player() : PlayerSnapshot{};
  auto context = engine_.audioContext();
  // No frame stamps of the input here: the start time is the origin.
  const double origin = s.startTime;
  const std::string source = "armCtxTime";
  lastOriginSec_ = origin;
  if (!p.playing) {
    // Anchored offsets are held at -0.4 or above, so -1 cannot be mistaken for one.
    s.takeOffsetSec = -1;
    return;
  }
  const double outputSec = context ? context->baseLatencySec() + outputHeardSec(*context, s) : 0;
  const double presentation = outputSec + p.stretchQueueSec;
  const double latency = presentation + s.inputLatencySec;
  // Position the player had reached at the origin, in source seconds. With runPosition 10,
  // runStart 5, origin 7 and rate 0.5 it is 10 + 2 * 0.5 = 11.
  const double raw = p.runPosition + (origin - p.runStart) * p.rate;
  // Latency is in real seconds, so it is scaled by the rate before it is taken off: 0.1 s at rate
  // 0.5 turns 11 into 10.95.
  s.takeOffsetSec = std::max(-0.4, raw - latency * p.rate);
  // Replaces the base latency set at the start; this is the value the result reports in
  // milliseconds.
  s.latencySec = latency;
  lastAlignment_ = Json{{"anchored", true},
                        {"outputPresentationMs", presentation * 1000},
                        {"inputLatencyMs", s.inputLatencySec * 1000},
                        {"rate", p.rate},
                        {"rawSourcePosSec", raw},
                        {"takeOffsetSec", s.takeOffsetSec},
                        {"captureStampSource", source}};
}

void Recorder::poll() {
  if (!session_) return;
  Session& s = *session_;
  if (s.stream->ended()) {
    // A lost input ends the take by itself; the next stop hands it back.
    s.interrupted = true;
    // session_ is empty after this call, so poll must return at once. With no stop waiting,
    // completeFinish keeps the result for the next one.
    beginFinish();
    return;
  }
  double peak = 0, rms = 0;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& ch : s.meter) {
      double p = 0, sq = 0;
      for (float v : ch) {
        p = std::max(p, static_cast<double>(std::abs(v)));
        sq += static_cast<double>(v) * v;
      }
      // The loudest channel decides, not the average: with rms 0.3 on one channel and 0 on the
      // other, the event reports 0.3.
      peak = std::max(peak, p);
      rms = std::max(rms, std::sqrt(sq / kMeterFrames));
    }
  }
  engine_.emitEvent("onRecordLevel", Json{{"peak", peak}, {"rms", rms}});
}

// Asks the worker to close the current slice early and returns without waiting; waitForWrites is
// the call that waits.
void Recorder::requestData() {
  if (!session_) return;
  session_->cutRequested = true;
  std::lock_guard lock(session_->mutex);
  session_->wake.notify_all();
}

// Blocks until the worker has finished a pass begun after this request, or until the timeout,
// which gives false. With requested and completed both at 4 the target is 5, so a pass that had
// already seen 4 does not satisfy it. Without a session there is nothing to wait for.
bool Recorder::waitForWrites(int timeoutMs) {
  if (!session_) return true;
  Session& s = *session_;
  std::unique_lock lock(s.mutex);
  const std::uint64_t target = ++s.requested;
  s.wake.notify_all();
  return s.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.completed >= target; });
}

bool Recorder::closeTakeoverActive() const { return session_ && session_->partial; }

// Returns true when the close is held back; the timer then waits for the writes and calls destroy
// itself. Further close requests in that time are swallowed, so destroy is not scheduled twice.
bool Recorder::handleCloseRequest(std::function<void()> destroy) {
  if (!closeTakeoverActive()) return false;
  if (closing_) return true;
  closing_ = true;
  requestData();
  holdBack_->start(kCloseHoldBackMs, false, [this, destroy] {
    (void)waitForWrites(2000);
    closing_ = false;
    destroy();
  });
  return true;
}

std::vector<std::uint64_t> Recorder::partialChunkSizes() const {
  if (!session_ || !session_->partial) return {};
  std::lock_guard lock(session_->mutex);
  return session_->partial->chunkSizes();
}

std::string Recorder::partialFailure() const {
  if (!session_ || !session_->partial) return {};
  std::lock_guard lock(session_->mutex);
  return session_->partial->failure();
}

// A stop during finishing joins the waiters and gets the same result. Without a session it
// receives the take that ended by itself, or an empty value when there is none.
void Recorder::stopRecording(StopDone done) {
  if (finishing_) {
    stopWaiters_.push_back(std::move(done));
    return;
  }
  if (!session_) {
    auto take = std::move(finishedByItself_);
    // Moving from an optional leaves it engaged, so without the reset a second stop would get a
    // hollow take.
    finishedByItself_.reset();
    done(std::move(take));
    return;
  }
  stopWaiters_.push_back(std::move(done));
  beginFinish();
}

namespace {

DecodedTake decodeTake(const std::vector<std::uint8_t>& bytes) {
  auto decoded = decoder::decodeAudio(bytes, 0);
  // The empty value is what completeFinish recognises as a take that does not decode.
  if (!decoded.ok() || decoded->frames() == 0) return {};
  return {static_cast<double>(decoded->sampleRate), std::move(decoded->channels)};
}

// Queues the task for the application's thread; without an application object the task is dropped.
void postToQtMain(std::function<void()> task) {
  if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

}  // namespace

// Moves the take from recording to finishing and leaves the slow work to another thread.
// Afterwards session_ is free, while finishing_ keeps the data alive.
void Recorder::beginFinish() {
  poll_->stop();
  holdBack_->stop();
  closing_ = false;
  finishing_ = std::move(session_);
  Session& s = *finishing_;
  // Stored before the stream stops, so the frame allowance is fixed at the stop and does not grow
  // while the worker drains the rest.
  s.stopMonoMs.store(clock_.monotonicMs(), std::memory_order_release);
  // The input delivers no more; the worker encodes what it left, the tail and the last slice.
  if (s.stream) s.stream->stop();
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    s.wake.notify_all();
  }
  auto context = engine_.audioContext();
  s.stopTime = context ? context->currentTime() : s.startTime;
  s.contextRate = context ? context->sampleRate() : s.sampleRate;
  // Assigning to a thread that is still joinable would terminate the program.
  if (finisher_.joinable()) finisher_.join();
  auto decode = platform_.decode ? platform_.decode : decodeTake;
  auto post = platform_.toMain ? platform_.toMain : postToQtMain;
  std::weak_ptr<char> alive = alive_;
  Session* raw = &s;
  finisher_ = std::thread([this, raw, alive, decode, post] {
    // Once the worker has ended, its slices and counters can be read here without the mutex.
    if (raw->worker.joinable()) raw->worker.join();
    std::vector<std::uint8_t> all;
    all.reserve(raw->byteTotal);
    for (const auto& c : raw->chunks) all.insert(all.end(), c.begin(), c.end());
    all = finishedTake(all);
    DecodedTake decoded = decode(all);
    post([this, alive, all = std::move(all), decoded = std::move(decoded)]() mutable {
      // Tested in the posted task itself, right before use, because the recorder may be destroyed
      // between posting and running.
      if (!alive.expired()) completeFinish(std::move(all), std::move(decoded));
    });
  });
}

// Runs where the post function delivers it, builds the result, writes the log lines and only then
// answers the callers.
void Recorder::completeFinish(std::vector<std::uint8_t> all, DecodedTake decoded) {
  if (!finishing_) return;
  if (finisher_.joinable()) finisher_.join();
  Session& s = *finishing_;
  RecordingResult r;
  r.mime = kTakeMime;
  r.interrupted = s.interrupted;
  r.filePath = webview::createObjectUrl(QByteArray(reinterpret_cast<const char*>(all.data()), static_cast<qsizetype>(all.size())),
                                        QString::fromLatin1(kTakeMime))
                   .toStdString();
  const bool decodes = !decoded.channels.empty() && !decoded.channels[0].empty() && decoded.sampleRate > 0;
  if (decodes) {
    // The decoded length counts rather than the clock: 144000 samples at 48000 Hz are 3 s.
    r.durationSec = static_cast<double>(decoded.channels[0].size()) / decoded.sampleRate;
    r.sampleRate = decoded.sampleRate;
  } else {
    // Without decoded audio the audio clock gives the length, except for an interrupted take,
    // which reports 0.
    r.durationSec = s.interrupted ? 0 : std::max(0.0, s.stopTime - s.startTime);
    r.sampleRate = s.contextRate;
  }
  r.latencyMs = s.latencySec * 1000;
  r.takeOffsetSec = s.takeOffsetSec;
  r.bpm = s.bpm;
  reportTake(s, all, r.filePath, decodes, decoded.channels, decoded.sampleRate);
  if (s.surplusFrames > 0)
    engine_.log(audio::LogLevel::warning,
                "[tarvello-audio.web] the input delivered " + fixed(static_cast<double>(s.surplusFrames) / s.sampleRate, 2) +
                    " s more than the " + fixed(static_cast<double>(s.takenFrames) / s.sampleRate, 2) +
                    " s the take ran; the take keeps what real time allows");
  if (s.partial && s.partial->failed())
    engine_.log(audio::LogLevel::warning, "[tarvello-audio.web] the crash-safe copy of this take stopped at " +
                                              std::to_string(s.partial->byteTotal()) + " B: " + s.partial->failure());
  // The session is released before the callbacks run, so one of them can start the next recording
  // straight away.
  releaseSession(std::move(finishing_));
  // Taken into a local list, so a callback that calls stopRecording again does not change the list
  // being walked.
  auto waiters = std::move(stopWaiters_);
  stopWaiters_.clear();
  if (waiters.empty()) finishedByItself_ = r;
  for (auto& done : waiters) done(r);
  // The partial files stay: until the take recorder has written the take file they are the take's
  // only copy on disk, and after a failed write they are what the next start recovers.
}

// Logs what the input was and what the file holds, measured from the decoded audio, which helps
// tell a silent capture from a display problem.
void Recorder::reportTake(const Session& s, const std::vector<std::uint8_t>& bytes, const std::string& url, bool decoded,
                          const std::vector<std::vector<float>>& channels, double rate) {
  const std::string input = "input " + std::to_string(s.inputChannels) + " ch @ " + fixed(s.sampleRate, 0) +
                            " Hz / 32-bit (\"" + s.inputLabel + "\", reported latency " +
                            fixed(s.inputLatencySec * 1000, 1) + " ms)";
  if (!decoded) {
    engine_.log(audio::LogLevel::warning, "[tarvello-audio.web] take: " + input + " → wrote " + std::to_string(bytes.size()) +
                                              " B of " + url +
                                              ", which did NOT decode. The waveform will be empty because the FILE is.");
    return;
  }
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  // Long takes are sampled with a stride to limit the work. 60 s at 48000 Hz are 2880000 frames,
  // so every 7th is read, and the peak is that of the samples read.
  const std::size_t k = std::max<std::size_t>(1, frames / 400000);
  std::string levels;
  int loud = 0;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    double peak = 0, sq = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < frames; i += k, ++n) {
      peak = std::max(peak, static_cast<double>(std::abs(channels[c][i])));
      sq += static_cast<double>(channels[c][i]) * channels[c][i];
    }
    const double rms = n ? std::sqrt(sq / static_cast<double>(n)) : 0;
    if (peak > 0.0001) ++loud;
    levels += (c ? ", ch" : "ch") + std::to_string(c) + " peak " + fixed(peak, 4) + " rms " + fixed(rms, 4);
  }
  engine_.log(audio::LogLevel::info, "[tarvello-audio.web] take: " + input + " → " + url + ", " + std::to_string(bytes.size()) +
                                         " B → decodes to " + std::to_string(channels.size()) + " ch @ " + fixed(rate, 0) +
                                         " Hz, " + std::to_string(frames) + " frames (" +
                                         fixed(static_cast<double>(frames) / rate, 2) + " s) — " + levels);
  const int n = static_cast<int>(channels.size());
  if (loud == 0)
    engine_.log(audio::LogLevel::warning,
                "[tarvello-audio.web] this take is SILENT on every channel — the capture recorded nothing (wrong input "
                "device, or the interface is muted). The flat waveform is the file, not the reader.");
  else if (loud < n)
    engine_.log(audio::LogLevel::info, "[tarvello-audio.web] this take carries audio on " + std::to_string(loud) + " of " +
                                           std::to_string(n) +
                                           " channels — the instrument is on one side of a stereo input, which is how the "
                                           "source is wired. Nothing is lost: the waveform and the meters read every "
                                           "channel; playback follows the file and will be one-sided.");
}

void Recorder::teardown() {
  poll_->stop();
  holdBack_->stop();
  closing_ = false;
  // The finisher uses the session through a raw pointer, so it must be joined before finishing_ is
  // released below.
  if (finisher_.joinable()) finisher_.join();
  if (finishing_) releaseSession(std::move(finishing_));
  if (session_) releaseSession(std::move(session_));
}

// Takes ownership and ends whatever still runs. After a normal finish the worker is already
// joined; the block below matters for a take torn down while recording, whose encoded data is
// discarded with the session.
void Recorder::releaseSession(std::unique_ptr<Session> owned) {
  Session& s = *owned;
  if (s.worker.joinable()) {
    {
      std::lock_guard lock(s.mutex);
      s.stopping = true;
      s.wake.notify_all();
    }
    s.worker.join();
  }
  if (s.stream) s.stream->stop();
  // Destroys the session, and with it the stream, before the platform is told that the microphone
  // is free.
  owned.reset();
  if (platform_.releaseMicrophone) platform_.releaseMicrophone();
}

Json Recorder::timingDiagnostics() const {
  auto context = engine_.audioContext();
  const PlayerSnapshot p = platform_.player ? platform_.player() : PlayerSnapshot{};
  const double base = context ? context->baseLatencySec() : 0;
  // During a take this is the latency as its input hears it, otherwise the context's own; without
  // a context it is 0.
  const double output = !context ? 0 : session_ ? outputHeardSec(*context, *session_) : context->outputLatencySec();
  const double input = session_ ? session_->inputLatencySec : 0;
  Json j{{"sessionInputLatencyMs", input * 1000},
         {"sessionOutputLatencyMs", output * 1000},
         {"ioBufferMs", base * 1000},
         {"reportedLatencyMs", reportedLatencyMs()},
         {"playbackPresentationMs", (base + output + p.stretchQueueSec) * 1000},
         {"captureInputLatencyMs", input * 1000},
         {"stretchQueueMs", p.stretchQueueSec * 1000},
         {"stretchCompensated", p.stretchQueueSec == 0},
         {"engineRunning", context != nullptr},
         {"rate", p.rate},
         {"sampleRate", context ? context->sampleRate() : 0},
         {"recFileOriginAudioSec", lastOriginSec_}};
  // The alignment of the last take remains readable here after it ends, until the next start
  // clears it.
  for (auto it = lastAlignment_.begin(); it != lastAlignment_.end(); ++it) j["take_" + it.key()] = it.value();
  // A take that was not anchored has an empty alignment, so its -1 is reported from the session
  // instead.
  if (session_ && !lastAlignment_.contains("takeOffsetSec")) j["take_takeOffsetSec"] = session_->takeOffsetSec;
  return j;
}

// Everything about the input follows session_, so a take that is finishing already shows as no
// stream and not recording.
Json Recorder::inputChainDiagnostics() const {
  auto context = engine_.audioContext();
  const Session* s = session_.get();
  return Json{{"hasStream", s != nullptr},
              {"recording", s != nullptr},
              {"recStarting", starting_},
              {"deviceLabel", s ? s->inputLabel : std::string("(nessuno)")},
              {"deviceChannelCount", s ? s->inputChannels : 0},
              {"deviceSampleRate", s ? s->sampleRate : 0},
              {"deviceSampleSize", 0},
              {"deviceLatencyMs", s ? s->inputLatencySec * 1000 : 0},
              {"engineSampleRate", context ? context->sampleRate() : 0},
              {"engineState", context ? audiograph::contextStateName(context->state()) : std::string("none")},
              {"mimeType", kTakeMime},
              {"micPermission", micPermissionStatus()},
              {"lastFailureReason", failure_.reason},
              {"partialWriteFailure", partialFailure()}};
}

}  // namespace tq::recording
