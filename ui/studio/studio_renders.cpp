// What the studio writes as new audio: the export of what is heard (the backing or its stem mix with
// speed, pitch and correction, optionally only the loop) into the export folder, the render that
// bakes speed and pitch into a new backing before a take, and the trim of a backing to its loop.
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "audio/render_wrapper.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "recording/recordings_store.h"
#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "studio/render_names.h"
#include "studio/stem_mix.h"
#include "studio/studio_controller.h"
#include "studio/transport_rules.h"

namespace tq::studio {
namespace {

// Milliseconds between an empty render answer and its alert. The busy flag stays set meanwhile,
// because the closing step runs after the alert.
constexpr int kExportReasonGraceMs = 400;

// Any kind other than saved and downloaded reads as failed, so a kind added to the enum is told as
// a failure until it gets a case here.
QString saveKind(foundation::SaveResult::Kind k) {
  switch (k) {
    case foundation::SaveResult::Kind::saved: return QStringLiteral("saved");
    case foundation::SaveResult::Kind::downloaded: return QStringLiteral("downloaded");
    default: break;
  }
  return QStringLiteral("failed");
}

}  // namespace

void StudioController::reveal(const QString& path) {
  if (deps_.folders) deps_.folders->revealInExplorer(path);
}

QStringList StudioController::exportFormats() const { return recording::exportFormats; }
QString StudioController::defaultExportFormat() const { return recording::defaultExportFormat(); }

// trimToLoop dereferences both loop ends on the strength of this check. A split of this very
// backing withholds the trim; a split of another one gives "busy" and does not.
bool StudioController::trimOffered() const {
  return backing_ && loopOn_ && loopIsValid(loopStart_, loopEnd_) && audio::TRIM_BACKING_AVAILABLE &&
         splitState() != QLatin1String("running");
}

// One gain per stem in the song's own order, since the renders match gains to files by position.
// Without a stem song the list is empty.
std::vector<double> StudioController::effectiveStemGains() const {
  std::vector<double> out;
  if (!stemSong_) return out;
  for (const QString& stem : stemSong_->stems) out.push_back(effectiveStemGain(stem, stemGains_, solo_));
  return out;
}

QString StudioController::defaultExportName(bool withTake, bool loopOnly) const {
  if (!backing_) return {};
  ExportTags t;
  t.withTake = withTake;
  t.loopOnly = loopOnly;
  if (stemSong_) {
    const auto gains = effectiveStemGains();
    // The mix tag is set by a solo or by a gain below 1: gains of 1, 0.8 and 1 are tagged, while
    // all stems at 1 count as the plain backing.
    t.stemsMix = !solo_.isEmpty() || std::any_of(gains.begin(), gains.end(), [](double g) { return g < 1; });
  }
  t.speedPercent = speed_;
  t.semitones = semitones_;
  t.cents = cents_;
  return exportDefaultName(backing_->name, t);
}

// Progress events of the engine's renders while one of ours runs; an error event keeps its text.
std::function<void()> StudioController::followRenderProgress(std::shared_ptr<QString> reason) {
  if (!deps_.exportProgress) return {};
  // The function handed back ends the subscription; beginRender keeps it for its closing step. An
  // empty one means there is nothing to end.
  return deps_.exportProgress([this, alive = alive_, reason](const Json& p) {
    if (!*alive) return;
    const std::string phase = p.value("phase", std::string());
    if (phase == "error") {
      *reason = QString::fromStdString(p.value("message", std::string()));
      return;
    }
    // The render before a take and the trim subscribe as well, but only for the error text above;
    // phase and fraction belong to an export.
    if (!exporting_) return;
    exportProgressSeen_ = true;
    // An unknown phase leaves the last known one standing.
    if (phase == "decode" || phase == "render" || phase == "encode") exportPhase_ = QString::fromStdString(phase);
    if (p.contains("fraction") && p["fraction"].is_number()) exportFraction_ = std::clamp(p["fraction"].get<double>(), 0.0, 1.0);
    Q_EMIT exportChanged();
  });
}

// Opens the bracket shared by export, render before a take and trim, with the busy flag given as a
// member pointer. The caller has to run the returned end on success and on failure alike, or the
// flag stays set and blocks later renders. The reason string is shared: the progress subscription
// fills it and failRender reads it.
StudioController::RenderRun StudioController::beginRender(bool StudioController::*busy) {
  this->*busy = true;
  Q_EMIT exportChanged();
  auto reason = std::make_shared<QString>();
  auto unsubscribe = std::make_shared<std::function<void()>>(followRenderProgress(reason));
  return {reason, [this, alive = alive_, unsubscribe, busy] {
            if (!*alive) return;
            // The holder is emptied before the call, so a second end does not unsubscribe twice.
            if (*unsubscribe) std::exchange(*unsubscribe, nullptr)();
            this->*busy = false;
            Q_EMIT exportChanged();
          }};
}

// The engine's reason may follow its empty answer by a moment.
void StudioController::failRender(std::shared_ptr<QString> reason, const QString& fallback, std::function<void()> finally) {
  // The shared pointer is captured, not its text, so a reason that arrives during the wait still
  // reaches the alert.
  later(kExportReasonGraceMs, [this, alive = alive_, reason, fallback, finally = std::move(finally)] {
    if (!*alive) return;
    Q_EMIT alert(QStringLiteral("Tarvello"), reason->isEmpty() ? fallback : *reason);
    finally();
  });
}

// Picks one of three renders: the mixdown when a take or a loop range is wanted, the stem mix when
// stems are loaded, otherwise the plain backing. All three answer the same callback, which saves
// the file, tells the outcome and closes the bracket.
void StudioController::runExport(const QString& typedName, const QString& format, bool withTake, bool loopOnly) {
  if (!backing_ || exporting_ || rendering_ || !deps_.renders) return;
  exportFraction_ = 0;
  exportPhase_ = QStringLiteral("decode");
  exportProgressSeen_ = false;
  const RenderRun run = beginRender(&StudioController::exporting_);
  const auto reason = run.reason;
  // The busy flag is cleared before exportFinished goes out, so whoever hears it can start another
  // export.
  auto finally = [this, alive = alive_, end = run.end] {
    end();
    if (*alive) Q_EMIT exportFinished();
  };
  const QString fileName = exportFileName(typedName, backing_->name, renderedExtension(format));
  const bool range = loopOnly && loopOn_ && loopIsValid(loopStart_, loopEnd_);
  const bool takeMix = withTake && takeLaneShown();
  // Speed 80 gives rate 0.8; pitch is joined into cents, so 2 semitones and -15 cents give 185.
  const double rate = speed_ / 100.0;
  const double pitchCents = 100.0 * semitones_ + cents_;
  auto done = [this, alive = alive_, fileName, reason, finally](std::optional<audio::RenderResult> result) {
    if (!*alive) return;
    if (!result) return failRender(reason, QStringLiteral("Export failed."), finally);
    const QString uri = QString::fromStdString(result->uri);
    // Without a folders service the kind stays failed and the toast says so.
    foundation::SaveResult saved;
    saved.kind = foundation::SaveResult::Kind::failed;
    if (deps_.folders) saved = deps_.folders->saveBytesAsFile(fileName, uri);
    // Must follow the save, which takes its bytes from this uri. Only a result in the cache
    // directory is removed, whether or not the save worked.
    if (deps_.files && uri.startsWith(QLatin1String(foundation::cacheDirectory))) (void)deps_.files->deleteAsync(uri);
    const QString kind = saveKind(saved.kind);
    Q_EMIT toast(recording::reportSaveOutcome(kind, kind == QLatin1String("saved") ? saved.path : saved.fileName));
    finally();
  };
  const std::string fmt = format.toStdString();
  // Only the mixdown request carries a take, its offset and a start and end; the simpler calls
  // below have no place for them.
  if (takeMix || range) {
    audio::MixdownFileRequest r;
    if (stemSong_) {
      r.backingUris = stemPaths();
      r.gains = effectiveStemGains();
    } else {
      r.backingUris = {backing_->uri.toStdString()};
    }
    // "Backing only" plays the backing at full gain whatever the lane faders say.
    r.backingGain = takeMix ? volumeBacking_ : 1;
    r.takeGain = takeMix ? volumeTake_ : 1;
    if (takeMix) {
      r.takeUri = lane_->uri.toStdString();
      // The nudge is part of the offset, so the export lines the take up just as applyLaneOffset
      // does on the player.
      r.takeOffsetSec = lane_->offsetSec(nudgeMs_);
    }
    r.outUri = fileName.toStdString();
    r.rate = rate;
    r.pitchCents = pitchCents;
    r.format = fmt;
    // The loop ends may be stored in either order: 42 and 30 export the span from 30 to 42.
    if (range) {
      r.startSec = *loopStart_ < *loopEnd_ ? *loopStart_ : *loopEnd_;
      r.endSec = *loopStart_ < *loopEnd_ ? *loopEnd_ : *loopStart_;
    }
    return deps_.renders->renderMixdownFile(r, done);
  }
  if (stemSong_) return deps_.renders->renderStemMixFile(stemPaths(), effectiveStemGains(), rate, pitchCents, fmt, done);
  deps_.renders->renderBackingFile(backing_->uri.toStdString(), rate, pitchCents, fmt, done);
}

// A render or trim result becomes a backing file under the backings folder, is filed as a backing
// and loaded (a load that fails tells its own message); `done` hears whether the new backing is the
// one on screen. A result that cannot be kept is told with `failText`.
void StudioController::landRender(const QString& resultUri, const QString& path, const QString& fileName,
                                  const QString& name, const QString& source, const QString& failText,
                                  std::function<void(bool)> done) {
  // Captures by reference, which holds because it runs only before this method returns and before
  // done is moved into the last callback.
  auto fail = [&] {
    Q_EMIT alert(QStringLiteral("Tarvello"), failText);
    done(false);
  };
  if (!deps_.files || !deps_.repository) return fail();
  // A trim is told to write to path itself, so an equal uri needs no copy. Otherwise the file is
  // copied in, and a cached original goes even when the copy failed.
  if (resultUri != path) {
    const bool copied = deps_.files->copy(resultUri, path).ok();
    if (resultUri.startsWith(QLatin1String(foundation::cacheDirectory))) (void)deps_.files->deleteAsync(resultUri);
    if (!copied) return fail();
  }
  QString id;
  try {
    db::NewBacking b;
    // The new backing joins the piece of the one it was made from; if that has none, the current
    // song is used when known.
    b.pieceId = backingPiece_ ? std::optional(backingPiece_->toStdString()) : deps_.currentSong ? deps_.currentSong() : std::nullopt;
    b.name = name;
    b.fileName = fileName;
    b.filePath = path;
    b.source = source.toStdString();
    id = QString::fromStdString(deps_.repository->createBacking(b));
  } catch (const std::exception&) {
    return fail();
  }
  loadBacking(LoadRequest{path, name, std::nullopt, id, false});
  // Success is judged once the loads have settled: if another backing was opened meanwhile, key_
  // differs from the new id and done hears false.
  whenLoaded([this, alive = alive_, id, done = std::move(done)] {
    if (*alive) done(mounted_ && key_ == id);
  });
}

// With no load running or queued, the callback runs before this returns, so callers must have
// finished their own work by then.
void StudioController::whenLoaded(std::function<void()> then) {
  if (!loading_ && !queued_) return then();
  afterLoads_.push_back(std::move(then));
}

// The bare name goes out through fileName for the stored row, the return value adds the folder.
// The clock in front keeps renders of the same name apart unless they fall in the same
// millisecond.
QString StudioController::newBackingPath(const QString& name, const QString& ext, QString* fileName) const {
  *fileName = QString::number(nowMs()) + u'_' + safeFileName(name) + u'.' + ext;
  return QString::fromLatin1(kBackingsFolder) + *fileName;
}

// The chain is render, landRender, load, then recordWanted. pressRecord will not arm while speed
// or pitch is changed, so the recording has to go over the new backing. If another backing is on
// screen at the end, nothing is asked for.
void StudioController::renderAndRecord() {
  if (!backing_ || exporting_ || rendering_ || !deps_.renders) return;
  const RenderRun run = beginRender(&StudioController::rendering_);
  const auto reason = run.reason;
  auto finally = [this, alive = alive_, end = run.end](bool ok) {
    end();
    // The screen may go away during the 350 ms, so mounted_ is tested when the timer fires.
    if (*alive && ok) later(350, [this, alive] {
      if (*alive && mounted_) Q_EMIT recordWanted();
    });
  };
  if (deps_.files) (void)deps_.files->makeDirectory(QString::fromLatin1(kBackingsFolder));
  const QString format = renderFormatFor(backing_->uri);
  const QString name = defaultExportName(false, false);
  QString fileName;
  const QString path = newBackingPath(name, renderedExtension(format), &fileName);
  auto done = [this, alive = alive_, reason, finally, path, fileName, name](std::optional<audio::RenderResult> result) {
    if (!*alive) return;
    if (!result) return failRender(reason, QStringLiteral("Could not render this track."), [finally] { finally(false); });
    landRender(QString::fromStdString(result->uri), path, fileName, name, QStringLiteral("render"),
               QStringLiteral("Could not render this track."), finally);
  };
  const double rate = speed_ / 100.0, pitchCents = 100.0 * semitones_ + cents_;
  if (stemSong_) return deps_.renders->renderStemMixFile(stemPaths(), effectiveStemGains(), rate, pitchCents, format.toStdString(), done);
  deps_.renders->renderBackingFile(backing_->uri.toStdString(), rate, pitchCents, format.toStdString(), done);
}

QString StudioController::trimQuestion() const {
  if (!backing_ || !loopStart_ || !loopEnd_) return {};
  const double start = std::min(*loopStart_, *loopEnd_), end = std::max(*loopStart_, *loopEnd_);
  // The times are rounded for display, the name gets the exact length: a loop from 12.4 to 31.6 is
  // shown as seconds 12 and 32, while trimmedName receives 19.2.
  QString text = QStringLiteral("The loop, %1 \u2192 %2, becomes a new backing, \u201c%3\u201d, in a tab of its own. This backing stays as it is.")
                     .arg(mmss(std::round(start)), mmss(std::round(end)), trimmedName(backing_->name, end - start));
  // The new backing has settings of its own, so the speed and pitch set here do not follow it.
  if (speed_ != 100 || semitones_ != 0 || cents_ != 0)
    text += QStringLiteral(" The new one plays at 100 % with no pitch shift until you change it.");
  return text;
}

// Cuts the backing's own file: speed, pitch and stem gains are not passed on, even when stems are
// loaded.
void StudioController::trimToLoop() {
  if (!trimOffered() || trimming_ || exporting_ || rendering_ || !deps_.renders) return;
  const RenderRun run = beginRender(&StudioController::trimming_);
  const auto reason = run.reason;
  const auto finally = run.end;
  if (deps_.files) (void)deps_.files->makeDirectory(QString::fromLatin1(kBackingsFolder));
  const double start = std::min(*loopStart_, *loopEnd_), end = std::max(*loopStart_, *loopEnd_);
  const QString format = renderFormatFor(backing_->uri);
  const QString name = trimmedName(backing_->name, end - start);
  QString fileName;
  const QString path = newBackingPath(name, renderedExtension(format), &fileName);
  deps_.renders->trimBackingFile(
      backing_->uri.toStdString(), path.toStdString(), start, end, format.toStdString(),
      [this, alive = alive_, reason, finally, path, fileName, name](std::optional<audio::RenderResult> result) {
        if (!*alive) return;
        if (!result) return failRender(reason, QStringLiteral("Could not trim this backing."), finally);
        // Nothing follows the load here, so the answer whether the new backing is on screen is
        // dropped and only the bracket is closed.
        landRender(QString::fromStdString(result->uri), path, fileName, name, QStringLiteral("trim"),
                   QStringLiteral("Could not trim this backing."), [finally](bool) { finally(); });
      });
}

}  // namespace tq::studio
