#include "stemsplit/bridge.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include <qcoro/qcorofuture.h>

#include "audio/export_job.h"
#include "decoder/decoder.h"
#include "foundation/app_files.h"
#include "stemsplit/host.h"
#include "stemsplit/job_audio.h"
#include "webview/workers.h"

namespace tq::stemsplit {

namespace {

constexpr const char* kCancelled = "cancelled";

QString base36(std::uint64_t v) { return QString::number(static_cast<qulonglong>(v), 36); }

// The song decoded at the job's rate and written as its WAV, in upload pieces.
struct JobInput {
  std::vector<Bytes> pieces;
  double durationSec = 0;
};

Result<JobInput> prepareJobInput(foundation::AppFiles* files, const QString& songUri) {
  auto bytes = files->readUrlAsBytes(songUri);
  if (!bytes) return fail(bytes.reason());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->constData());
  auto decoded = decoder::decodeAudio({data, static_cast<std::size_t>(bytes->size())}, kJobSampleRate);
  if (!decoded) return fail(decoded.reason());
  JobInput input;
  input.durationSec = static_cast<double>(decoded->frames()) / kJobSampleRate;
  bytes->clear();
  input.pieces = uploadPieces(writeJobWav(std::move(decoded->channels), kJobSampleRate));
  return input;
}

// No temporary with a destructor stands in an await's expression here: GCC 12 may destroy it twice.
// Runs `job` on a worker and hands its result back whole: a QFuture's result would be copied on the
// main thread, and a song's audio is tens of megabytes.
template <class F>
auto onWorker(F job) -> QCoro::Task<decltype(job())> {
  using R = decltype(job());
  auto slot = std::make_shared<std::optional<R>>();
  auto run = [slot, job = std::move(job)]() mutable { slot->emplace(job()); };
  QFuture<void> done = webview::runOnWorker(std::move(run));
  co_await done;
  co_return std::move(**slot);
}

int intField(const Json& j, const char* key, int otherwise) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return otherwise;
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<int>(std::clamp(v, -2e9, 2e9)) : otherwise;
}

}  // namespace

struct StemsBridge::JobEnd {
  int sources = 0;
  double durationSec = 0;
};

// What the workers encoding one job's stems share with the main thread. Workers write only the
// atomics; the main thread reads them when a worker's report reaches it.
struct StemsBridge::StemEncoding {
  std::atomic<bool> stop{false};  // a cancel, or another stem failed
  std::array<std::atomic<double>, STEM_NAMES.size()> fraction{};
};

namespace {

// How a job ended, as the finished event or a refused start tells it: an error, or none.
struct JobOutcome {
  std::string error;
  int sources = 0;
  double durationSec = 0;
};

}  // namespace

StemsBridge::StemsBridge(BridgeDeps deps) : deps_(std::move(deps)) {
  if (!deps_.files) deps_.files = &foundation::appFiles();
  if (!deps_.random) deps_.random = [] {
    static std::mt19937 rng{std::random_device{}()};
    return static_cast<std::uint32_t>(rng());
  };
}

StemsBridge::~StemsBridge() { *alive_ = false; }

void StemsBridge::warnUnavailable() {
  if (std::exchange(warned_, true)) return;
  qWarning("%s", "[stems] stem separation is not available in this page: the host cannot be reached");
}

QString StemsBridge::makeJobId() {
  const Clock& clock = deps_.clock ? *deps_.clock : processClock();
  QString id = QStringLiteral("w") + base36(static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.nowMs())));
  for (int i = 0; i < 4; ++i) id += base36(deps_.random() % 36);
  id.removeIf([](QChar c) { return !((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit()); });
  return id;
}

StemsBridge::Subscription StemsBridge::addListener(const QString&, std::function<void(ProgressRecord)> listener) {
  if (!available()) {
    warnUnavailable();
    return {};
  }
  const auto id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

void StemsBridge::publish(double progress) {
  highWater_ = std::max(highWater_, progress);
  const int done = static_cast<int>(std::clamp(std::lround(1000 * highWater_), 0L, 1000L));
  // A listener may remove itself or another while it runs.
  std::vector<std::function<void(ProgressRecord)>> targets;
  for (const auto& [id, fn] : listeners_) targets.push_back(fn);
  for (auto& fn : targets) {
    try {
      fn({done, 1000});
    } catch (...) {
    }
  }
}

void StemsBridge::cancel() {
  if (!available()) return warnUnavailable();
  if (busy_) cancelRequested_ = true;
  if (encoding_) encoding_->stop = true;
  deps_.host->invoke("stems_cancel", Json::object(), {}, [](Reply) {});
}

QCoro::Task<Result<SeparationAnswer>> StemsBridge::separate(QString songUri, QString, QString outDir, bool) {
  if (!available()) {
    warnUnavailable();
    co_return fail("E_STEMS_UNAVAILABLE: stem separation is not supported on web");
  }
  if (busy_) co_return fail("E_STEMS_BUSY");
  busy_ = true;
  cancelRequested_ = false;
  highWater_ = 0;
  const QString jobId = makeJobId();
  if (!outDir.endsWith(QLatin1Char('/'))) outDir += QLatin1Char('/');
  auto alive = alive_;
  StemsHost* host = deps_.host;
  auto result = co_await runJob(jobId, songUri, outDir);
  if (!*alive) co_return result;
  busy_ = false;
  host->invoke("stems_remove", Json{{"rel", "jobs/" + jobId.toStdString()}}, {}, [](Reply) {});
  co_return result;
}

QCoro::Task<Result<SeparationAnswer>> StemsBridge::runJob(QString jobId, QString songUri, QString outDir) {
  auto alive = alive_;
  StemsHost& host = *deps_.host;
  const std::string id = jobId.toStdString();
  // Every earlier job folder goes, also those a crash left behind.
  // (JSON bodies are made before an await: GCC 12 cannot keep brace-initialised temporaries in a frame.)
  Json allJobs{{"rel", "jobs"}};
  auto clearing = hostCall(host, "stems_remove", std::move(allJobs));
  (void)co_await clearing;
  if (!*alive) co_return fail(kCancelled);
  Json prepare{{"jobId", id}};
  auto preparing = hostCall(host, "stems_prepare", std::move(prepare));
  if (auto r = co_await preparing; !r.ok()) co_return fail(r.errorText());
  if (!*alive || cancelRequested_) co_return fail(kCancelled);

  auto* files = deps_.files;
  auto decode = [files, songUri] { return prepareJobInput(files, songUri); };
  Result<JobInput> input = co_await onWorker(std::move(decode));
  if (!*alive || cancelRequested_) co_return fail(kCancelled);
  if (!input) co_return fail(input.reason());
  const std::string rel = "jobs/" + id + "/in.wav";
  for (std::size_t i = 0; i < input->pieces.size(); ++i) {
    Headers headers{{"x-tq-rel", rel}, {"x-tq-append", i == 0 ? "0" : "1"}};
    auto writing = hostCall(host, "stems_write", std::move(input->pieces[i]), std::move(headers));
    auto r = co_await writing;
    if (!*alive || cancelRequested_) co_return fail(kCancelled);
    if (!r.ok()) co_return fail(r.errorText());
  }
  const double decodedSec = input->durationSec;
  input->pieces.clear();

  Result<JobEnd> end = co_await waitForJob(jobId);
  if (!*alive) co_return fail(kCancelled);
  if (!end) co_return fail(end.reason());

  const int n = std::clamp(end->sources, 1, static_cast<int>(STEM_NAMES.size()));
  Status encoded = co_await encodeStems(jobId, outDir, n);
  if (!*alive) co_return fail(kCancelled);
  if (!encoded) co_return fail(encoded.reason());
  SeparationAnswer answer;
  for (int i = 0; i < n; ++i) answer.stems << QString::fromLatin1(STEM_NAMES[static_cast<std::size_t>(i)]);
  publish(1);
  answer.durationSec = end->durationSec > 0 && std::isfinite(end->durationSec) ? end->durationSec : decodedSec;
  co_return answer;
}

QCoro::Task<Result<StemsBridge::JobEnd>> StemsBridge::waitForJob(QString jobId) {
  StemsHost& host = *deps_.host;
  auto alive = alive_;
  auto outcome = std::make_shared<Settle<JobOutcome>>();
  auto ids = std::make_shared<std::pair<StemsHost::ListenerId, StemsHost::ListenerId>>(0, 0);
  auto stopListening = [&host, ids] {
    if (ids->first) host.unlisten(std::exchange(ids->first, 0));
    if (ids->second) host.unlisten(std::exchange(ids->second, 0));
  };
  auto progressId = host.listen("stems-progress", [this, alive](const Json& e) {
    if (!*alive) return;
    const int done = intField(e, "done", 0);
    const int total = intField(e, "total", 0);
    publish(kSeparationShare * done / (total > 0 ? total : 1000));
  });
  if (!progressId) co_return fail(progressId.reason());
  ids->first = *progressId;
  auto finishedId = host.listen("stems-finished", [this, alive, outcome, stopListening](const Json& e) {
    stopListening();
    if (intField(e, "code", -1) == 0) {
      const auto d = e.find("durationSec");
      outcome->settle(JobOutcome{{}, intField(e, "sources", 0), d != e.end() && d->is_number() ? d->get<double>() : 0});
      return;
    }
    std::string error = e.value("error", std::string());
    if (error.empty()) error = "inference_failed";
    // Only a cancel this client asked for is a cancel; a separator that died on its own failed.
    if (error == kCancelled && !(*alive && cancelRequested_)) error = "inference_failed";
    outcome->settle(JobOutcome{error});
  });
  if (!finishedId) {
    stopListening();
    co_return fail(finishedId.reason());
  }
  ids->second = *finishedId;
  // Both listeners are in place before the request leaves, and requests reach the host in order.
  host.invoke("stems_start", Json{{"jobId", jobId.toStdString()}, {"frames", 0}}, {},
              [outcome, stopListening](Reply r) {
                if (r.ok()) return;
                stopListening();
                outcome->settle(JobOutcome{r.errorText().empty() ? "stems_start failed" : r.errorText()});
              });
  auto waiting = settled(outcome);
  const JobOutcome end = co_await waiting;
  if (!end.error.empty()) co_return fail(end.error);
  co_return JobEnd{end.sources, end.durationSec};
}

namespace {

// One stem from its WAV bytes to its MP3 in the output folder, on a worker, a run of about two
// seconds at a time (the bytes go when the MP3 is made); `report` is called after every run, from
// the worker.
Status encodeStemFile(std::shared_ptr<Reply> read, foundation::AppFiles* files, const QString& target,
                      std::atomic<bool>& stop, std::atomic<double>& fraction, const std::function<void()>& report) {
  if (read->kind() != Reply::Kind::bytes) {
    Bytes bytes;
    // an answer that came as a list of numbers carries the same bytes
    if (read->jsonValue().is_array())
      for (const auto& v : read->jsonValue()) bytes.push_back(static_cast<std::uint8_t>(v.is_number() ? v.get<int>() : 0));
    read = std::make_shared<Reply>(Reply::bytes(std::move(bytes)));
  }
  const Bytes& bytes = read->bytesValue();
  auto located = locateStemWav(bytes);
  if (!located) return fail(located.reason());
  const StemWav& wav = *located;
  auto opened = audio::AudioFileWriter::inMemory("mp3", wav.channels, wav.frames, wav.sampleRate, 192);
  if (!opened) return fail(opened.reason());
  audio::AudioFileWriter& encoder = **opened;
  const std::size_t run = encodeRunFrames(wav.sampleRate);
  for (std::size_t at = 0; at < wav.frames; at += run) {
    if (stop.load(std::memory_order_relaxed)) return fail(kCancelled);
    const std::size_t count = std::min(run, wav.frames - at);
    if (Status s = encoder.appendPlanar(stemSamples(bytes, wav, at, count), 0, count); !s) return s;
    fraction.store(static_cast<double>(at + count) / static_cast<double>(wav.frames), std::memory_order_relaxed);
    report();
  }
  read.reset();
  if (stop.load(std::memory_order_relaxed)) return fail(kCancelled);
  if (Status s = encoder.commit(); !s) return s;
  const Bytes mp3 = encoder.take();
  fraction.store(1, std::memory_order_relaxed);
  return files->writeAsBytes(target, QByteArray(reinterpret_cast<const char*>(mp3.data()), static_cast<qsizetype>(mp3.size())));
}

}  // namespace

// The stems are read one after another (the host reads them on one lane) and each is encoded on a
// worker of its own as soon as it is read, so the four encode side by side. Every worker has ended
// before this answers: nothing is written into the output folder after a failure is reported.
QCoro::Task<Status> StemsBridge::encodeStems(QString jobId, QString outDir, int count) {
  StemsHost& host = *deps_.host;
  auto alive = alive_;
  auto shared = std::make_shared<StemEncoding>();
  encoding_ = shared;
  auto* files = deps_.files;
  // A worker's report reaches the main thread as one progress publication.
  auto report = [this, alive, shared, count] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive, shared, count] {
      if (!*alive || encoding_ != shared) return;
      double sum = 0;
      for (int i = 0; i < count; ++i) sum += shared->fraction[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
      publish(kSeparationShare + sum / count * (1 - kSeparationShare));
    }, Qt::QueuedConnection);
  };
  std::vector<QFuture<Status>> running;
  Status outcome;
  for (int i = 0; i < count && !shared->stop; ++i) {
    const QString name = QString::fromLatin1(STEM_NAMES[static_cast<std::size_t>(i)]);
    Json stemFile{{"rel", (QStringLiteral("jobs/") + jobId + QStringLiteral("/out/") + name + QStringLiteral(".wav")).toStdString()}};
    auto reading = hostCall(host, "stems_read", std::move(stemFile));
    auto read = co_await reading;
    if (!*alive) co_return fail(kCancelled);
    if (cancelRequested_) shared->stop = true;
    if (shared->stop) break;
    if (!read.ok()) {
      outcome = fail(read.errorText());
      shared->stop = true;
      break;
    }
    auto answer = std::make_shared<Reply>(std::move(read));
    const QString target = outDir + name + QStringLiteral(".mp3");
    auto encode = [answer = std::move(answer), files, target, shared, i, report]() mutable -> Status {
      Status s = encodeStemFile(std::move(answer), files, target, shared->stop,
                                shared->fraction[static_cast<std::size_t>(i)], report);
      if (!s) shared->stop = true;  // the others need not finish
      return s;
    };
    running.push_back(webview::runOnWorker(std::move(encode)));
  }
  for (auto& worker : running) {
    co_await worker;
    if (!*alive) co_return fail(kCancelled);
    // The first real failure is the one told; the others were stopped because of it.
    const Status s = worker.result();
    if (!s && outcome && s.reason() != kCancelled) outcome = s;
  }
  encoding_.reset();
  if (cancelRequested_) co_return fail(kCancelled);
  if (outcome && shared->stop) co_return fail(kCancelled);
  co_return outcome;
}

StemSeparation::StemSeparation(StemsBridge* bridge)
    : NATIVE_SEPARATION_AVAILABLE(bridge && bridge->available()), bridge_(bridge) {}

QCoro::Task<Result<SeparationAnswer>> StemSeparation::separate(QString songUri, QString modelPath, QString outDir, bool flag,
                                                               OnProgress onProgress) {
  if (!NATIVE_SEPARATION_AVAILABLE) co_return fail("separation-unavailable");
  StemsBridge::Subscription listening;
  if (onProgress)
    listening = bridge_->addListener(QStringLiteral("progress"), [onProgress](ProgressRecord r) {
      onProgress(r.done, r.total, std::nullopt);
    });
  auto result = co_await bridge_->separate(songUri, modelPath, outDir, flag);
  listening.remove();
  co_return result;
}

void StemSeparation::cancelSeparation() {
  if (bridge_) bridge_->cancel();
}

}  // namespace tq::stemsplit
