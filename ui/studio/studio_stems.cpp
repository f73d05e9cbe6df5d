// Stems in the studio: the split control's states, the stem song of the current backing on the
// player's stem bus with its saved mix, mute, solo and gain per stem, and "Delete stems".
#include <qcoro/qcorotask.h>

#include "audio/player_wrapper.h"
#include "stemsplit/eta.h"
#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "studio/stem_mix.h"
#include "studio/studio_controller.h"
#include "studio/studio_intent.h"

namespace tq::studio {
namespace {

// A free coroutine with both arguments by value, so its frame owns the task and the callback while
// it is suspended; captures of a lambda coroutine would die with the lambda. If the deletion
// throws, the callback is not run.
QCoro::Task<> afterStemsDeleted(QCoro::Task<> deleting, std::function<void()> then) {
  co_await std::move(deleting);
  then();
}

}  // namespace

// startSplit uses the job without a check of its own once this is true.
bool StudioController::stemsOffered() const { return audio::STEM_BUS_AVAILABLE && deps_.library && deps_.job; }

// A strip is dimmed when its effective gain is 0 and a mute or a solo is in play; a fader pulled
// down to 0 by itself does not dim it.
QVariantList StudioController::stemStrips() const {
  QVariantList out;
  if (!stemSong_) return out;
  for (const QString& stem : stemSong_->stems) {
    // In a saved entry "v" is the gain and "m" the mute. A stem without an entry reads as gain 1
    // and not muted.
    const Json e = stemGains_.is_object() && stemGains_.contains(stem.toStdString()) ? stemGains_[stem.toStdString()] : Json::object();
    const bool muted = e.value("m", false);
    out << QVariantMap{{"stem", stem},
                       {"label", stemLabel(stem)},
                       {"icon", stemIcon(stem)},
                       {"gain", e.value("v", 1.0)},
                       {"muted", muted},
                       {"solo", solo_.contains(stem)},
                       {"dimmed", effectiveStemGain(stem, stemGains_, solo_) == 0 && (muted || !solo_.isEmpty())}};
  }
  return out;
}

QStringList StudioController::stemNames() const { return stemSong_ ? stemSong_->stems : QStringList(); }

// Compares with the list last announced, so views built from the names are not told of a change
// that leaves the names alone.
void StudioController::noteStemNames() {
  QStringList names = stemNames();
  if (names == shownStemNames_) return;
  shownStemNames_ = std::move(names);
  Q_EMIT stemNamesChanged();
}

// Loaded stems win over any job. A job counts as running only when its source is this backing; one
// for another backing, or without a source key, is busy.
QString StudioController::splitState() const {
  if (stemSong_) return QStringLiteral("stems");
  if (deps_.job && deps_.job->phase() != QLatin1String("idle")) {
    const auto& source = deps_.job->sourceKey();
    return source && *source == key_ ? QStringLiteral("running") : QStringLiteral("busy");
  }
  return QStringLiteral("split");
}

QString StudioController::splitPhase() const { return deps_.job ? deps_.job->phase() : QStringLiteral("idle"); }
double StudioController::splitProgress() const { return deps_.job ? deps_.job->progress() : 0; }
QString StudioController::splitName() const { return deps_.job && deps_.job->name() ? *deps_.job->name() : QString(); }
QString StudioController::splitEta() const { return deps_.job ? stemsplit::fmtEta(deps_.job->etaSec()) : QString(); }

QString StudioController::splitLabel() const {
  const QString state = splitState();
  if (state == QLatin1String("stems")) return QStringLiteral("Stems");
  if (state == QLatin1String("busy")) return QStringLiteral("Busy…");
  if (state == QLatin1String("split")) return QStringLiteral("Split into stems");
  // From here the state is running, which splitState gives only with a job, so the pointer needs
  // no check. A progress of 0.426 reads as 43%, followed by the estimate if there is one.
  if (deps_.job->phase() == QLatin1String("model")) return QStringLiteral("Model…");
  QString text = QString::number(std::lround(deps_.job->progress() * 100)) + u'%';
  if (deps_.job->etaSec()) text += QStringLiteral(" · ") + splitEta();
  return text;
}

// An error from an earlier split is held back while stems are shown or this backing is being
// split.
QString StudioController::splitError() const {
  if (!deps_.job || stemSong_ || splitState() == QLatin1String("running")) return {};
  return deps_.job->error().value_or(QString());
}

void StudioController::startSplit() {
  if (!backing_ || !stemsOffered() || deps_.job->phase() != QLatin1String("idle")) return;
  // Backing and key are copied because the answer about the model may come after another backing
  // was opened; the split stays with the one it was asked for.
  const Backing b = *backing_;
  const QString key = key_;
  auto start = [this, alive = alive_, b, key](bool ready) {
    if (!*alive) return;
    // A missing model does not stop the split: the dialog is asked for and the job starts all the
    // same.
    if (!ready && mounted_) Q_EMIT modelDialogWanted();
    // Asked again, since another split may have begun while the answer was awaited.
    if (deps_.job->phase() != QLatin1String("idle")) return;
    deps_.job->startSplit(b.uri, b.name, key, b.durationSec);
    Q_EMIT stemsChanged();
  };
  if (deps_.modelReady) deps_.modelReady(start);
  else start(true);
}

void StudioController::cancelSplit() {
  if (deps_.job) deps_.job->cancel();
}

void StudioController::loadStemsForBacking(const stemsplit::StemSong& song, const QString& key) {
  std::vector<std::string> paths;
  for (const QString& stem : song.stems) paths.push_back(stemsplit::stemPath(song, stem).toStdString());
  deps_.player->loadPlayerStems(paths, [this, alive = alive_, epoch = epoch_, key, song](double longest) {
    // Epoch and key must both still match, or the stems of a former backing would be shown with
    // the current one.
    if (!*alive || epoch != epoch_ || key != key_) return;
    // Written as a negation so that a NaN length also counts as nothing loaded.
    if (!(longest > 0)) {
      stemSong_.reset();
      Q_EMIT stemsChanged();
      return;
    }
    const bool demoInTour = tourRunning() && key == QLatin1String(DEMO_BACKING_ID);
    // During the tour the demo backing starts from default gains, not the saved ones, so the
    // tour's steps find the same mix.
    stemGains_ = !demoInTour && song.gains && song.gains->is_object() ? *song.gains : Json::object();
    solo_.clear();
    // Has to come before applyStemGains, which returns at once without a song.
    stemSong_ = std::make_unique<stemsplit::StemSong>(song);
    applyStemGains();
    Q_EMIT stemsChanged();
  });
}

void StudioController::applyStemGains() {
  if (!stemSong_) return;
  // Index i on the stem bus is the i-th stem because loadStemsForBacking hands over the paths in
  // this same order.
  for (int i = 0; i < stemSong_->stems.size(); ++i)
    deps_.player->player().setStemGain(i, effectiveStemGain(stemSong_->stems[i], stemGains_, solo_));
}

// Runs on plain progress too, so seenDoneAt_ makes sure that a finished split is taken up once.
// The time is noted even if the result belongs to another backing, which then is not loaded from
// here.
void StudioController::onJobChanged() {
  Q_EMIT stemsChanged();
  if (!deps_.job || deps_.job->doneAt() == seenDoneAt_) return;
  seenDoneAt_ = deps_.job->doneAt();
  const auto& done = deps_.job->lastDone();
  if (mounted_ && done && done->sourceKey && *done->sourceKey == key_ && backing_) loadStemsForBacking(*done, key_);
}

// Mute and gain live in the same object and are saved with the song at each change, except during
// a tour, whose changes must not overwrite the user's mix.
void StudioController::setStemMute(const QString& stem, bool muted) {
  if (!stemSong_) return;
  stemGains_ = withStemMute(stemGains_, stem, muted);
  applyStemGains();
  if (!tourRunning()) deps_.library->saveSongGains(stemSong_->id, stemGains_);
  Q_EMIT stemsChanged();
}

void StudioController::setStemGain(const QString& stem, double v) {
  if (!stemSong_) return;
  stemGains_ = withStemGain(stemGains_, stem, v);
  applyStemGains();
  if (!tourRunning()) deps_.library->saveSongGains(stemSong_->id, stemGains_);
  Q_EMIT stemsChanged();
}

// Several stems can be solo at once. The set is not saved and is cleared whenever stems are loaded
// or deleted.
void StudioController::toggleSolo(const QString& stem) {
  if (!stemSong_) return;
  if (solo_.contains(stem)) solo_.remove(stem);
  else solo_.insert(stem);
  applyStemGains();
  // The tour's solo step hears the drums alone from the top.
  if (tourRunning() && stem == QLatin1String("drums") && solo_.contains(stem)) {
    sendTourSignal(QStringLiteral("soloStartedAt"), static_cast<double>(nowMs()));
    if (!playing()) {
      seekTo(0);
      togglePlay();
    }
  }
  Q_EMIT stemsChanged();
}

// The state is kept even when no tour runs, so that tourStateChanged can send it when one starts.
void StudioController::noteStemsSheet(bool open) {
  stemsSheetOpen_ = open;
  sendTourSignal(QStringLiteral("stemsSheet"), open);
}

void StudioController::tourStateChanged() {
  const bool running = tourRunning();
  if (running == tourWasRunning_) return;
  // Set first: each signal sent below changes the tour's state again.
  tourWasRunning_ = running;
  // A starting tour begins with no signals, so everything goes out again.
  tourSent_.clear();
  if (!running || !mounted_) return;
  sendTourSignal(QStringLiteral("paMounted"), true);
  sendTourSignal(QStringLiteral("stemsSheet"), stemsSheetOpen_);
  publishTourSignals();
}

void StudioController::sendTourSignal(const QString& name, const QVariant& value) {
  if (!tourRunning() || !deps_.tourSignal) return;
  // Noted before it is sent: if the signal leads back into publishTourSignals, the value already
  // counts as sent.
  tourSent_.insert(name, value);
  deps_.tourSignal(name, value);
}

void StudioController::publishTourSignals() {
  if (!tourRunning() || !deps_.tourSignal) {
    tourSent_.clear();
    return;
  }
  // Where stems are not offered, the tour must not wait for them to call the backing loaded.
  const bool stemsLoaded = !stemsOffered() || stemSong_ != nullptr;
  const QVariantMap now{{"paLoaded", backing_.has_value() && stemsLoaded},
                        {"studioPlaying", playing()},
                        {"speedPct", speed_},
                        {"pitchSt", semitones_},
                        {"soloDrums", solo_.contains(QStringLiteral("drums"))},
                        {"stemGains", stemSong_ ? stemGainsText(stemSong_->stems, stemGains_) : QString()}};
  // Only differences go out: a speed changed from 100 to 90 sends speedPct and nothing else.
  for (auto it = now.begin(); it != now.end(); ++it)
    if (!tourSent_.contains(it.key()) || tourSent_.value(it.key()) != it.value()) sendTourSignal(it.key(), it.value());
}

void StudioController::deleteStems() {
  if (!stemSong_ || !deps_.library) return;
  // Copied first, because the reset below frees the song that holds it.
  const QString id = stemSong_->id;
  stemSong_.reset();
  stemGains_ = Json::object();
  solo_.clear();
  Q_EMIT stemsChanged();
  Q_EMIT stemsSheetWanted(false);
  // The backing file goes back on slot 1 once the song is gone, under the same key.
  (void)afterStemsDeleted(deps_.library->deleteSong(id), [this, alive = alive_, epoch = epoch_, request = lastRequest_] {
    // If the epoch moved during the deletion, the kept request is out of date and must not replace
    // what is loaded now.
    if (!*alive || epoch != epoch_ || !mounted_ || !backing_ || !request) return;
    LoadRequest r = *request;
    r.silent = true;
    loadBacking(r);
  });
}

}  // namespace tq::studio
