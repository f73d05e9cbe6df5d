/*
 * Runs the screen that turns a recording or an imported file into a custom click. The session
 * moves through the steps "pick", "rec" and "trim": both sources meet in load(), which measures
 * the audio, proposes a trim and builds a preview player, and save() then cuts or copies the file
 * into the clicks folder, asks for a name and selects the sound on the transport. Recorder,
 * timers, trimming and prompts come in through deps_, and several of them may be missing. Because
 * many of these answer later, callbacks recheck open_ or a guarded pointer before they touch the
 * session.
 */
#include "metronome/click_sampler.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/strings.h"
#include "metronome/groove_editor.h"
#include "metronome/transport.h"

namespace tq::metronome {
namespace {

constexpr int kMetronomeSettleMs = 180;
constexpr int kRecordingLookMs = 100;
// 64 MiB, or 67,108,864 bytes. The size is checked before the file is read into memory, and a file
// of exactly this size still passes.
constexpr qint64 kMaxImportBytes = 64 * 1024 * 1024;

QString clicksFolder() {
  return QLatin1String(foundation::documentDirectory) + QStringLiteral("clicks/");
}

}  // namespace

ClickSamplerSession::ClickSamplerSession(QObject* parent) : ClickSamplerSession(ClickSamplerDeps{}, parent) {}

ClickSamplerSession::ClickSamplerSession(ClickSamplerDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

ClickSamplerSession::~ClickSamplerSession() {
  close();
}

QObject* ClickSamplerSession::transportObject() const {
  return deps_.transport;
}
void ClickSamplerSession::setTransportObject(QObject* store) {
  deps_.transport = qobject_cast<TransportStore*>(store);
  Q_EMIT changed();
}

// An injected repository wins over the installed one. The lookup happens on each call, so a
// library installed after the session was built is still found.
db::Repository* ClickSamplerSession::repository() const {
  return deps_.repository ? deps_.repository : metronomeLibraryRepository();
}
foundation::AppFiles& ClickSamplerSession::files() const {
  return deps_.files ? *deps_.files : foundation::appFiles();
}

QVariantList ClickSamplerSession::waveformList() const {
  QVariantList out;
  for (double v : wave_) out.push_back(v);
  return out;
}

QString ClickSamplerSession::rangeText() const {
  return QString::fromStdString(trimRangeText(sel_));
}

double ClickSamplerSession::elapsedMs() const {
  return step_ == QLatin1String("rec") && deps_.recorderElapsedMs ? deps_.recorderElapsedMs() : 0;
}

void ClickSamplerSession::fail(const char* key, const char* text) {
  const QString message = foundation::t(QString::fromLatin1(key), QString::fromUtf8(text));
  if (deps_.alert) deps_.alert(message);
  else Q_EMIT alert(message);
}

void ClickSamplerSession::setBusy(bool on) {
  busy_ = on;
  Q_EMIT changed();
}

void ClickSamplerSession::deleteFile(const QString& uri) {
  if (uri.isEmpty()) return;
  (void)files().deleteAsync(uri);  // failures are of no consequence here
}

// Cancels the scheduled stop before the player goes away. Raising the counter also makes a stop
// callback that still arrives see a stale number and do nothing.
void ClickSamplerSession::releasePlayer() {
  if (cancelPreviewStop_) cancelPreviewStop_();
  cancelPreviewStop_ = nullptr;
  ++previewCounter_;
  playing_ = false;
  player_.reset();
}

// ---- Record

void ClickSamplerSession::record() {
  if (!open_ || busy_ || step_ != QLatin1String("pick") || !deps_.startRecorder) return;
  // This may run 180 ms after the request, so it checks open_ again before it starts the recorder.
  auto begin = [this] {
    if (!open_) return;
    deps_.startRecorder([this](bool started) {
      if (!open_) {
        // The screen went away while the recorder started: nothing of it may stay.
        if (started) discardRecording();
        return;
      }
      if (!started) {
        fail("clickLab.recStartFailed", "Could not start recording \u2014 check the microphone permission.");
        return;
      }
      step_ = QStringLiteral("rec");
      Q_EMIT changed();
      watchRecording();
    });
  };
  if (deps_.transport && deps_.transport->isMetronomeRunning()) {
    deps_.transport->stopMetronome();
    if (deps_.after) {
      // The delay is kept in cancelWatch_, the same slot the recording watch uses later, so
      // close() can cancel whichever is pending. Without deps_.after there is no delay and
      // recording begins at once.
      cancelWatch_ = deps_.after(kMetronomeSettleMs, begin);
      return;
    }
  }
  begin();
}

// Arms a one-shot timer that rearms itself while the step is "rec". Since the limit is checked
// every 100 ms, a recording can run past it by about one such interval before it is stopped.
void ClickSamplerSession::watchRecording() {
  if (!deps_.after) return;
  cancelWatch_ = deps_.after(kRecordingLookMs, [this] {
    if (!open_ || step_ != QLatin1String("rec")) return;
    Q_EMIT elapsedChanged();
    if (elapsedMs() >= SAMPLE_REC_LIMIT_MS) stopRecording();
    else watchRecording();
  });
}

// Reached by the user and by the time limit alike; stopping_ lets just the first of them through
// until the clip has been dealt with.
void ClickSamplerSession::stopRecording() {
  if (stopping_ || step_ != QLatin1String("rec") || !deps_.stopRecorder) return;
  stopping_ = true;
  if (cancelWatch_) cancelWatch_();
  cancelWatch_ = nullptr;
  setBusy(true);
  // The recorder may answer after the session is destroyed; the QPointer is null by then and the
  // clip is not handed on.
  QPointer<ClickSamplerSession> self(this);
  try {
    deps_.stopRecorder([self](std::optional<RecordedClip> clip) {
      if (self) (void)self->recordingStopped(std::move(clip));
    });
  } catch (const std::exception&) {
    step_ = QStringLiteral("pick");
    stopping_ = false;
    setBusy(false);
    fail("clickLab.loadFailed", "Could not load the recording.");
  }
}

// Takes the finished clip into load(), which moves the step on to "trim" when it succeeds. With no
// clip the session returns to "pick" without a message.
QCoro::Task<> ClickSamplerSession::recordingStopped(std::optional<RecordedClip> clip) {
  QPointer<ClickSamplerSession> self(this);
  step_ = QStringLiteral("pick");
  if (clip) {
    // Noted before the co_await: if the session closes while the audio is measured, step_ is no
    // longer "rec", so close() goes to dropRecording() and finds the file to delete here.
    pendingDelete_ = *clip;
    Loaded loaded = Loaded::refused;
    try {
      loaded = co_await load(clip->uri, QStringLiteral("Recorded click"), true, clip->durationSec);
    } catch (const std::exception&) {
      loaded = Loaded::refused;
    }
    // Left meanwhile: closing deleted the recording.
    if (!self || loaded == Loaded::gone) co_return;
    if (loaded == Loaded::refused) {
      dropRecording();
      step_ = QStringLiteral("pick");
      fail("clickLab.loadFailed", "Could not load the recording.");
    }
  }
  stopping_ = false;
  setBusy(false);
}

// Stops a recorder whose result nobody wants. A clip with its own discard function is removed
// through that, otherwise its file is deleted.
void ClickSamplerSession::discardRecording() {
  if (!deps_.stopRecorder) return;
  // The callback captures the file service and not this, because the session may be gone when the
  // recorder answers.
  foundation::AppFiles* files = &this->files();
  try {
    deps_.stopRecorder([files](std::optional<RecordedClip> clip) {
      if (!clip) return;
      if (clip->discard) clip->discard();
      else (void)files->deleteAsync(clip->uri);
    });
  } catch (const std::exception&) {
  }
}

void ClickSamplerSession::dropRecording() {
  if (pendingDelete_) {
    if (pendingDelete_->discard) pendingDelete_->discard();
    else deleteFile(pendingDelete_->uri);
  }
  pendingDelete_.reset();
  recorded_ = false;
}

// ---- Import and load

void ClickSamplerSession::importFile(const QUrl& file) {
  if (!open_ || busy_ || file.isEmpty()) return;
  setBusy(true);
  // The program works on a copy of its own, as it would of a file handed to a page.
  const QFileInfo info(file.isLocalFile() ? file.toLocalFile() : QString());
  const QString name = info.fileName().isEmpty() ? QStringLiteral("sample") : info.fileName();
  bool ok = info.isFile() && info.size() <= kMaxImportBytes;
  QString copy;
  if (ok) {
    QFile in(info.absoluteFilePath());
    ok = in.open(QIODevice::ReadOnly);
    // The time goes into the copy's name: picking kick.wav at 5000 gives click-import-5000.wav.
    // Without a clock the number is 0.
    const std::int64_t ms = deps_.nowMs ? deps_.nowMs() : 0;
    // The copy keeps the picked name's extension, which the save may keep.
    copy = QLatin1String(foundation::cacheDirectory) + QStringLiteral("click-import-%1.%2").arg(ms).arg(info.suffix());
    if (ok) ok = files().writeAsBytes(copy, in.readAll()).ok();
  }
  if (!ok) {
    fail("clickLab.importFailed", "Could not import this file.");
    setBusy(false);
    return;
  }
  (void)importCopy(copy, name);
}

QCoro::Task<> ClickSamplerSession::importCopy(QString copy, QString name) {
  QPointer<ClickSamplerSession> self(this);
  // Fetched before the co_await because the session may be destroyed by the time load() returns,
  // while the copy still has to be deleted.
  foundation::AppFiles* files = &this->files();
  Loaded loaded = Loaded::refused;
  try {
    loaded = co_await load(copy, name, false, 0);
  } catch (const std::exception&) {
    loaded = Loaded::refused;
  }
  if (loaded != Loaded::yes) (void)files->deleteAsync(copy);  // the program's own copy only
  if (!self || loaded == Loaded::gone) co_return;
  if (loaded == Loaded::refused) fail("clickLab.importFailed", "Could not import this file.");
  setBusy(false);
}

// Shared end of recording and import. The answer is gone when the session was destroyed or closed
// during the measuring, refused when the audio cannot be used, and yes once the trim step is set
// up. No field is written before both checks, so a refused file leaves the earlier state as it
// was. The strings are taken by value, so the coroutine owns them across the co_await.
QCoro::Task<ClickSamplerSession::Loaded> ClickSamplerSession::load(QString source, QString name, bool recording,
                                                                    double knownDurationSec) {
  QPointer<ClickSamplerSession> self(this);
  ClickSourceAudio audio;
  if (deps_.measure) audio = co_await deps_.measure(source);
  if (!self || !open_) co_return Loaded::gone;
  if (audio.kind == ClickSourceAudio::Kind::refused) co_return Loaded::refused;
  // A positive length from the recorder wins: 1.4 stays 1.4 whatever was measured. An import
  // passes 0 and so gets the measured length. The negated test also sends a NaN to the measured
  // value.
  double duration = knownDurationSec;
  if (!(duration > 0)) duration = audio.durationSec;
  source_ = source;
  name_ = name;
  recorded_ = recording;
  wave_ = std::move(audio.wave);
  duration_ = std::max(0.0, duration);
  // An entry already noted for this file is kept, since it may carry the recorder's discard
  // function, which a fresh entry would lose.
  if (recording && (!pendingDelete_ || pendingDelete_->uri != source)) pendingDelete_ = RecordedClip{source, duration, {}};
  sel_ = autoTrim(wave_, duration_);
  releasePlayer();
  if (deps_.makePlayer) {
    try {
      player_ = deps_.makePlayer(source.toStdString(), 1.0);
    } catch (...) {
      player_.reset();  // the preview stays silent
    }
  }
  if (!open_) player_.reset();
  step_ = QStringLiteral("trim");
  Q_EMIT changed();
  co_return Loaded::yes;
}

// ---- Trim

void ClickSamplerSession::setSelection(TrimSelection sel) {
  stopPreview();
  sel_ = sel;
  Q_EMIT changed();
}

// Decides once, at the press, which end of the range is being dragged. That choice holds until
// releaseTrim(), so the handle does not switch when the pointer crosses the other end. The end
// also jumps to the pressed point right away.
void ClickSamplerSession::pressTrim(double x, double width) {
  if (!showsTrim()) return;
  draggingStart_ = trimPicksStart(x, width, duration_, sel_);
  moveTrim(x, width);
}

void ClickSamplerSession::moveTrim(double x, double width) {
  if (!draggingStart_) return;
  const double t = trimTimeAt(x, width, duration_);
  setSelection(*draggingStart_ ? moveTrimStart(sel_, t) : moveTrimEnd(sel_, t, duration_));
}

void ClickSamplerSession::releaseTrim() {
  draggingStart_.reset();
}

// ---- Preview

void ClickSamplerSession::preview() {
  if (playing_) {
    stopPreview();
    return;
  }
  if (!player_) return;
  // Each preview gets its own number. If this one is 5 and stopPreview() raises the counter to 6,
  // a late timer callback for 5 no longer matches and cannot cut off a newer preview.
  const int mine = ++previewCounter_;
  playing_ = true;
  Q_EMIT changed();
  try {
    player_->playFrom(sel_.start);
  } catch (...) {
    stopPreview();
    return;
  }
  if (deps_.after)
    cancelPreviewStop_ = deps_.after(previewStopMs(sel_), [this, mine] {
      if (mine == previewCounter_) stopPreview();
    });
}

// Also called when nothing plays, for instance on each trim move; changed() is then not emitted
// from here.
void ClickSamplerSession::stopPreview() {
  ++previewCounter_;
  if (cancelPreviewStop_) cancelPreviewStop_();
  cancelPreviewStop_ = nullptr;
  if (player_) {
    try {
      player_->pause();
    } catch (...) {
    }
  }
  if (playing_) {
    playing_ = false;
    Q_EMIT changed();
  }
}

// ---- Save

void ClickSamplerSession::save() {
  if (busy_ || step_ != QLatin1String("trim")) return;
  stopPreview();
  setBusy(true);
  auto failed = [this] {
    fail("clickLab.saveFailed", "Could not save the sample.");
    setBusy(false);
  };
  (void)files().makeDirectory(clicksFolder());
  // Cutting needs the feature, a known length and a trim function. If one is missing the whole
  // source is copied and the selection has no effect on the file; the extension is chosen to suit.
  const bool trimming = deps_.trimAvailable && duration_ > 0 && deps_.trim;
  const std::string ext = clickExtension(source_.toStdString(), trimming);
  const QString fileName = QString::fromStdString(clickFileName(deps_.nowMs ? deps_.nowMs() : 0, ext));
  const QString path = clicksFolder() + fileName;
  if (!trimming) {
    if (!files().importUrlToOpfs(source_, path).ok()) return failed();
    return finishSave(fileName, path);
  }
  // The end is capped at SAMPLE_MAX_SEC after the start, even if the selection reaches further.
  deps_.trim(source_, sel_.start, std::min(sel_.end, sel_.start + SAMPLE_MAX_SEC),
             [this, failed, fileName, path](std::optional<QString> cut) {
               if (!cut) return failed();
               const bool copied = files().importUrlToOpfs(*cut, path).ok();
               // The cut is an intermediate file, so it is deleted after the copy attempt whether
               // or not that worked.
               deleteFile(*cut);
               if (!copied) return failed();
               finishSave(fileName, path);
             });
}

// The click has its own file by now, so the recording can go. The busy state ends before the
// prompt, whose answer may come much later or be empty; clickSampleName() then works from the
// source's name.
void ClickSamplerSession::finishSave(const QString& fileName, const QString& path) {
  if (recorded_) dropRecording();
  setBusy(false);
  auto named = [this, fileName, path](std::optional<QString> answer) {
    const std::optional<std::string> typed = answer ? std::optional(answer->toStdString()) : std::nullopt;
    const QString name = QString::fromStdString(clickSampleName(typed, name_.toStdString()));
    if (db::Repository* repo = repository()) {
      try {
        repo->createClickSample({name, fileName, path});
      } catch (const db::DbError&) {
        // The file is kept and chosen; the list shows it once the row can be written.
      }
    }
    if (deps_.transport)
      deps_.transport->setMetronome(
          Json{{"soundId", "custom"}, {"customSoundPath", path.toStdString()}, {"customSoundName", name.toStdString()}});
    Q_EMIT finished();
  };
  if (deps_.promptName)
    deps_.promptName(foundation::t(QStringLiteral("clickLab.nameTitle"), QStringLiteral("Name this click")), name_, named);
  else
    named(std::nullopt);
}

// ---- Start over and close

void ClickSamplerSession::startOver() {
  if (busy_) return;
  releasePlayer();
  // Has to come before the reset below, which would otherwise forget the file still to be deleted.
  if (recorded_) dropRecording();
  pendingDelete_.reset();
  recorded_ = false;
  source_.clear();
  name_.clear();
  wave_.clear();
  duration_ = 0;
  sel_ = {};
  step_ = QStringLiteral("pick");
  Q_EMIT changed();
}

// Acts once; the destructor calls it too. open_ is cleared first so that callbacks arriving from
// here on see a closed session. During "rec" the recorder still runs and must be stopped to get at
// its file; in the other steps just a noted recording is left to delete.
void ClickSamplerSession::close() {
  if (!open_) return;
  open_ = false;
  if (cancelWatch_) cancelWatch_();
  cancelWatch_ = nullptr;
  releasePlayer();
  if (step_ == QLatin1String("rec")) {
    discardRecording();
  } else {
    dropRecording();
  }
}

}  // namespace tq::metronome
