/*
 * Asks the host about its separation setup, tells from the model's size whether it is installed,
 * and downloads it when told to. A download passes through fixed stages: subscribe to the host's
 * events, start the transfer, wait for one outcome, hash the part file, then commit it or remove
 * it. Nothing is committed before the digest matches. The environment answer also supplies the
 * block length and memory size shown in the model's description.
 */
#include "stemsplit/models.h"

#include <QByteArray>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "base/stems_model.h"
#include "foundation/strings.h"
#include "stemsplit/error_texts.h"
#include "stemsplit/host.h"
#include "webview/digest.h"
#include "webview/workers.h"

namespace tq::stemsplit {

namespace {

constexpr const char* kCorrupted = "model download corrupted";

// Missing, non-numeric, negative and non-finite values all become 0, and fractions are cut off: -5
// gives 0 and 1.9 gives 1.
std::uint64_t u64Field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const double v = it->get<double>();
  return std::isfinite(v) && v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

QString textOf(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Only a non-object is refused outright. Absent numbers become 0, which modelReady takes as no
// model and SongSplitter as an unknown amount of free space.
std::optional<StemsEnv> stemsEnvOf(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  StemsEnv env;
  env.sidecar = answer.value("sidecar", false) == true;
  env.frames = static_cast<int>(u64Field(answer, "frames"));
  env.ramBytes = u64Field(answer, "ramBytes");
  env.freeBytes = u64Field(answer, "freeBytes");
  env.modelBytes = u64Field(answer, "modelBytes");
  return env;
}

WindowInfo windowInfoOf(const StemsEnv& env) {
  // Seconds are rounded to one decimal by scaling with ten, memory to whole units of 2^30 bytes:
  // 280 frames give 6.5, and 8589934592 bytes give 8.
  return {std::round(13.0 * env.frames / 560.0 * 10) / 10, std::round(static_cast<double>(env.ramBytes) / 1073741824.0)};
}

StemModels::StemModels(ModelDeps deps) : deps_(std::move(deps)) {
  if (deps_.modelServerBase.empty()) deps_.modelServerBase = kModelServerBase;
  if (deps_.expectedSha256.empty()) deps_.expectedSha256 = kBuiltModelSha256;
}

StemModels::~StemModels() { *alive_ = false; }

std::string StemModels::modelUrl() const { return deps_.modelServerBase + kModelFileName; }

// No host, a failed call and an answer that is not a JSON object all end as nullopt. Nothing is
// cached, so each call shows the host's current state.
QCoro::Task<std::optional<StemsEnv>> StemModels::environment() {
  if (!deps_.host) co_return std::nullopt;
  auto asking = hostCall(*deps_.host, "stems_env");
  auto reply = co_await asking;
  if (!reply.ok() || reply.kind() != Reply::Kind::json) co_return std::nullopt;
  co_return stemsEnvOf(reply.jsonValue());
}

QCoro::Task<std::optional<WindowInfo>> StemModels::stemsWindowInfo() {
  auto env = co_await environment();
  if (!env) co_return std::nullopt;
  co_return windowInfoOf(*env);
}

QCoro::Task<bool> StemModels::modelReady() {
  auto env = co_await environment();
  // Goes by the exact size alone; the digest is checked in downloadModel before the commit. An
  // unknown environment counts as not ready.
  co_return env && env->modelBytes == kStemsModelBytes;
}

// Returns the model's file name on success and a reason for display on failure. The callback may
// be empty; its values run from 0 to 1.
QCoro::Task<Result<QString>> StemModels::downloadModel(std::function<void(double)> onProgress) {
  auto alive = alive_;
  const QString missing = stemErrorText(QStringLiteral("sidecar_missing"));
  if (!deps_.host) co_return fail(missing.toStdString());
  auto env = co_await environment();
  if (!*alive) co_return fail(kCorrupted);
  if (!env || !env->sidecar) co_return fail(missing.toStdString());
  StemsHost& host = *deps_.host;

  // Shared ownership lets the listener and the reply callback run even after this coroutine has
  // ended.
  auto outcome = std::make_shared<Settle<Status>>();
  auto progress = std::make_shared<std::function<void(double)>>(std::move(onProgress));
  // Both listeners are registered before the download is invoked, so an early event cannot be
  // missed.
  auto progressId = host.listen("stems-model-progress", [progress](const Json& e) {
    if (*progress)
      (*progress)(std::min(1.0, static_cast<double>(u64Field(e, "received")) / static_cast<double>(kStemsModelBytes)));
  });
  if (!progressId) co_return fail(progressId.reason());
  auto finishedId = host.listen("stems-model-finished", [outcome](const Json& e) {
    // Success needs both the ok flag and the full byte count. An ok event with too few bytes and
    // no error code is reported as net_short.
    if (e.value("ok", false) == true && u64Field(e, "received") == kStemsModelBytes) return outcome->settle({});
    std::string code = e.value("error", std::string());
    if (code.empty()) code = "net_short";
    outcome->settle(fail(stemErrorText(textOf(code)).toStdString()));
  });
  if (!finishedId) {
    // The first listener is withdrawn here, since no later step will be reached to do it.
    host.unlisten(*progressId);
    co_return fail(finishedId.reason());
  }
  host.invoke("stems_model_download", Json{{"url", modelUrl()}, {"expectedSize", kStemsModelBytes}}, {},
              [outcome](Reply r) {
                // Only a refused call settles the outcome here. A successful reply says nothing
                // about the transfer, which ends with the finished event.
                if (!r.ok()) outcome->settle(fail(r.errorText()));
              });
  auto waiting = settled(outcome);
  Status downloaded = co_await waiting;
  // Tested before the host is used again, because the host may be gone along with this object.
  if (!*alive) co_return fail(kCorrupted);
  host.unlisten(*progressId);
  host.unlisten(*finishedId);
  if (!downloaded) co_return fail(downloaded.reason());
  // Progress events may stop short of the end, so completion is reported explicitly.
  if (*progress) (*progress)(1);

  // Fail closed: a part file this side could not read or hash is as untrusted as one that differs.
  // (No temporary with a destructor stands in an await's expression: GCC 12 may destroy it twice.)
  const Json partFile{{"rel", "model.bin.part"}};
  auto reading = hostCall(host, "stems_read", partFile);
  // The worker shares this reply, so the model's bytes are neither copied nor freed while they are
  // being hashed.
  auto part = std::make_shared<Reply>(co_await reading);
  if (!*alive) co_return fail(kCorrupted);
  std::optional<QString> digest;
  if (part->ok() && part->kind() == Reply::Kind::bytes) {
    auto hashed = std::make_shared<QString>();
    auto hash = [part, hashed] {
      const auto& bytes = part->bytesValue();
      *hashed = webview::sha256Hex(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    };
    QFuture<void> done = webview::runOnWorker(std::move(hash));
    co_await done;
    if (!*alive) co_return fail(kCorrupted);
    // A SHA-256 digest in hex has 64 characters; any other length counts as no digest.
    if (hashed->size() == 64) digest = *hashed;
  }
  // Gives up this coroutine's hold on the model's bytes before the next host calls.
  part.reset();
  // Hex digits may come in either case. A missing digest and a wrong one end alike: the part file
  // is removed, and the outcome of that removal does not alter the error.
  if (!digest || digest->compare(textOf(deps_.expectedSha256), Qt::CaseInsensitive) != 0) {
    auto removing = hostCall(host, "stems_remove", partFile);
    (void)co_await removing;
    co_return fail(kCorrupted);
  }
  const Json commit{{"expectedSize", kStemsModelBytes}};
  auto committing = hostCall(host, "stems_model_commit", commit);
  auto committed = co_await committing;
  // A refused commit passes on the host's own error text.
  if (!committed.ok()) co_return fail(committed.errorText());
  co_return QStringLiteral("model.bin");
}

QString stemsModelInfoTitle() {
  return foundation::t(QStringLiteral("studio.stems.modelInfoTitle"), QStringLiteral("Separation model"));
}

// Without window figures only the general paragraph is returned. With 6.5 and 8 the second
// paragraph names 6.5 s and 8 GB, as the default number format drops trailing zeros.
QString stemsModelInfoText(const std::optional<WindowInfo>& window) {
  QString text = foundation::t(
      QStringLiteral("studio.stems.modelInfo"),
      QStringLiteral("Stems are split on this device by Tarvello’s own separation program: a small network trained on "
                     "rendered General MIDI songs, joined by classic signal processing for drums and bass."));
  if (!window) return text;
  return text + QStringLiteral("\n\n") +
         foundation::t(QStringLiteral("studio.stems.modelWindow"),
                       QStringLiteral("Work block: {{sec}} s — chosen from this device’s memory ({{gb}} GB)."),
                       {{QStringLiteral("sec"), QString::number(window->windowSec)},
                        {QStringLiteral("gb"), QString::number(window->ramGB)}});
}

}  // namespace tq::stemsplit
