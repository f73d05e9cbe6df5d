/*
 * Supplies documents to print and drives the PDF preview and the audio export. The print sources
 * turn an engraving or a chart file into a PrintDocument, or nothing when there is none to make.
 * PdfPreviewStore renders its source's document on a later event-loop turn, and a sequence number
 * drops builds that a newer change has overtaken. SheetExportStore has the view store render the
 * score for the first half of its progress and exportSheetAudio encode it for the second. Both
 * save through saveExport, which needs folders: those from installExportFolders or, for the audio
 * export, the store's own.
 */
#include "scoreprint/export_stores.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include "audio/engine.h"
#include "charts/chart_file.h"
#include "charts/measures.h"
#include "engraving/quick.h"
#include "base/disk_full.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "recording/recordings_store.h"
#include "scoreprint/chart_print.h"
#include "scoreprint/chart_view_print.h"
#include "scoreprint/page_fit.h"
#include "scoreprint/systems_print.h"

namespace tq::scoreprint {

namespace {

// One slot for the whole program, null until installExportFolders fills it. It does not own the
// object, which has to outlive the saves made through it.
foundation::AppFolders*& installedFolders() {
  static foundation::AppFolders* folders = nullptr;
  return folders;
}

constexpr const char* kNothingToPrint = "There is nothing to print in this score yet.";
constexpr const char* kPdfFailed = "The PDF could not be produced.";
constexpr const char* kExportFailed = "Export failed.";

// A missing key or a value that is not a number gives 0, so an incomplete take still fills its
// entry in exportAudio.
double numberIn(const QVariantMap& m, const char* key) {
  bool ok = false;
  const double v = m.value(QString::fromLatin1(key)).toDouble(&ok);
  return ok ? v : 0;
}

}  // namespace

void installExportFolders(foundation::AppFolders* folders) { installedFolders() = folders; }
foundation::AppFolders* exportFolders() { return installedFolders(); }

QObject* ScorePrintSource::engravingObject() const { return engraving_; }

void ScorePrintSource::setEngravingObject(QObject* e) {
  auto* engraving = qobject_cast<engraving::ScoreEngraving*>(e);
  if (engraving == engraving_) return;
  engraving_ = engraving;
  Q_EMIT changed();
}

std::optional<PrintDocument> ScorePrintSource::printDocument(const Paper& paper) {
  if (!engraving_ || engraving_->status() != QLatin1String("ok")) return std::nullopt;
  return scorePrintDocument(title_, paper, *engraving_);
}

std::optional<PrintDocument> ChartPrintSource::printDocument(const Paper& paper) {
  auto text = foundation::appFiles().readUrlAsBytes(uri_);
  if (!text.ok()) return std::nullopt;
  auto chart = charts::readChartFileText(std::string_view(text->constData(), static_cast<std::size_t>(text->size())));
  if (!chart.ok()) return std::nullopt;
  ChartPrintInput in;
  in.title = chart->title;
  in.composer = chart->composer;
  in.keyLabel = keyLabel_.isEmpty() ? chart->key : keyLabel_;
  in.styleLabel = chart->style;
  in.bpm = chart->bpm.value_or(0);
  in.paper = QString::fromLatin1(paper.id);
  in.measures = charts::cellsToMeasures(chart->cells);
  // The first meter found sets the starting beat count, and chartPrintRows follows later changes
  // by itself. If no measure has one, in.timeSig keeps its default.
  for (const auto& m : in.measures)
    if (m.timeSig) {
      in.timeSig = *m.timeSig;
      break;
    }
  if (in.measures.empty()) return std::nullopt;
  return irealPrintDocument(in);
}

// The returned map has ok in each case, and a failure adds a message. A file saved into a folder
// is reported by its path and gets a detail line; any other success is reported as a download
// under its file name.
QVariantMap saveExport(const QString& uri, const QString& fileName, foundation::AppFolders* folders) {
  if (!folders) return {{"ok", false}, {"message", QString::fromLatin1(kExportFailed)}};
  const foundation::SaveResult saved = folders->saveBytesAsFile(fileName, uri);
  if (saved.kind == foundation::SaveResult::Kind::failed) return {{"ok", false}, {"message", QString::fromLatin1(kExportFailed)}};
  const bool inFolder = saved.kind == foundation::SaveResult::Kind::saved;
  QVariantMap out = recording::reportSaveOutcome(inFolder ? QStringLiteral("saved") : QStringLiteral("downloaded"),
                                                 inFolder ? saved.path : saved.fileName);
  out["ok"] = true;
  if (inFolder) out["detail"] = QStringLiteral("Saved to ") + saved.path;
  return out;
}

// ---- the preview --------------------------------------------------------------------------------

PdfPreviewStore::PdfPreviewStore(QObject* parent) : QObject(parent) {}

const foundation::AppFiles& PdfPreviewStore::files() const { return files_ ? *files_ : foundation::appFiles(); }

void PdfPreviewStore::setSourceObject(QObject* s) {
  auto* source = qobject_cast<PrintSource*>(s);
  if (source == source_) return;
  source_ = source;
  Q_EMIT sourceChanged();
  if (active_) startBuild();
}

void PdfPreviewStore::setActive(bool on) {
  if (on == active_) return;
  active_ = on;
  if (on) {
    startBuild();
    return;
  }
  // A build still waiting in the queue then finds a different number and does nothing, so it
  // cannot put a result into a closed preview. The paper returns to the default for the next
  // opening.
  ++sequence_;
  clear();
  paper_ = QString::fromLatin1(PAPER_DEFAULT);
  working_ = false;
  Q_EMIT stateChanged();
}

void PdfPreviewStore::setPaper(const QString& id) {
  // paperById settles which paper is meant before the comparison, so two texts that lead to the
  // same paper do not cause a rebuild.
  const QString known = QString::fromLatin1(paperById(id).id);
  if (known == paper_) return;
  paper_ = known;
  Q_EMIT stateChanged();
  if (active_) startBuild();
}

QString PdfPreviewStore::pdfName() const {
  if (!fileName_.trimmed().isEmpty()) return fileName_.trimmed();
  if (!title_.trimmed().isEmpty()) return title_.trimmed();
  return QStringLiteral("score");
}

QString PdfPreviewStore::paperLabel(const QString& id) const { return QString::fromLatin1(paperById(id).label); }

void PdfPreviewStore::clear() {
  result_ = {};
  message_.clear();
}

void PdfPreviewStore::startBuild() {
  // Each call takes a new number, so several changes in one turn queue several timers but just the
  // last one builds. The old result goes at once, and the timer is tied to this store, so it does
  // not fire after the store is destroyed.
  const int seq = ++sequence_;
  clear();
  working_ = true;
  Q_EMIT stateChanged();
  // On the next turn, so the sheet shows "Laying out…" first.
  QTimer::singleShot(0, this, [this, seq] {
    if (seq == sequence_ && active_) buildNow();
  });
}

void PdfPreviewStore::buildNow() {
  const int seq = sequence_;
  std::optional<PrintDocument> doc;
  // A source that throws is handled like one without a document, so the code below still runs,
  // clears working_ and shows a message.
  try {
    if (source_) doc = source_->printDocument(paperById(paper_));
  } catch (const std::exception&) {
    doc.reset();
  }
  // Making the document can run code that changes the source, the paper or the active state. The
  // newer call then owns the result and the working flag, so this one leaves them alone.
  if (seq != sequence_) return;
  clear();
  if (!doc) {
    message_ = QString::fromLatin1(kNothingToPrint);
  } else {
    result_ = renderScorePdf(*doc, QString::fromLatin1(PRINT_EXPORTS_DIR), pdfName(), files(), write_);
    if (result_.isError()) {
      message_ = result_.error == PdfError::write && isDiskFull(result_.detail.toStdString())
                     ? QStringLiteral("The PDF could not be saved because %1.").arg(QString::fromLatin1(DISK_FULL_TEXT))
                     : QString::fromLatin1(kPdfFailed);
      // The error stays in result_, but a failed build must not offer a file; savePdf refuses an
      // empty uri.
      result_.uri.clear();
      result_.pages = 0;
    }
  }
  working_ = false;
  Q_EMIT stateChanged();
}

QVariantMap PdfPreviewStore::savePdf(const QString& uri, const QString& name) const {
  if (uri.isEmpty()) return {{"ok", false}, {"message", QString::fromLatin1(kExportFailed)}};
  return saveExport(uri, cleanPdfName(name) + QStringLiteral(".pdf"), exportFolders());
}

void PdfPreviewStore::reveal(const QString& path) const {
  if (auto* folders = exportFolders()) folders->revealInExplorer(path);
}

// ---- the score's export ---------------------------------------------------------------------------

QString suggestSheetExportName(const QString& title, int takes) {
  QString base = title.trimmed();
  const QFileInfo info(base);
  // A title that is a file name loses its last suffix, so with two takes Song.gp5 becomes Song
  // (+2). A name that is nothing but a suffix, such as .gp5, has an empty base name and is kept
  // whole.
  if (!info.suffix().isEmpty() && !info.completeBaseName().isEmpty()) base = info.completeBaseName();
  if (base.trimmed().isEmpty()) base = QStringLiteral("score");
  return takes > 0 ? base + QStringLiteral(" (+%1)").arg(takes) : base;
}

QString scoreRenderMessage(const QString& error) {
  if (error == QLatin1String("too-long")) return QStringLiteral("This score is too long to render.");
  if (error.contains(QLatin1String("soundfont"), Qt::CaseInsensitive))
    return QStringLiteral("The sounds are still loading — try again in a moment.");
  return QString::fromLatin1(kExportFailed);
}

// Other failures show the engine's own error text if the listener in exportAudio stored one, and
// the general message if it did not.
QString sheetAudioMessage(SheetAudioError error, const QString& lastProgress) {
  switch (error) {
    case SheetAudioError::noBanks: return QStringLiteral("The band’s sounds could not be loaded.");
    case SheetAudioError::noAudio: return QStringLiteral("There is nothing to render — everything is muted.");
    default: break;
  }
  return lastProgress.isEmpty() ? QString::fromLatin1(kExportFailed) : lastProgress;
}

SheetExportStore::SheetExportStore(QObject* parent) : QObject(parent) {}

bool SheetExportStore::audioAvailable() const { return true; }

void SheetExportStore::setName(const QString& n) {
  if (n == name_) return;
  name_ = n;
  Q_EMIT stateChanged();
}

QString SheetExportStore::suggestion() const {
  return suggestSheetExportName(title_, format_ == QLatin1String("mp3") && withTakes_ ? takeCount_ : 0);
}

void SheetExportStore::reveal(const QString& path) const {
  if (auto* folders = folders_ ? folders_ : exportFolders()) folders->revealInExplorer(path);
}

void SheetExportStore::reset(const QString& title, int takeCount) {
  title_ = title;
  takeCount_ = std::max(0, takeCount);
  format_ = audioAvailable() ? QStringLiteral("mp3") : QStringLiteral("pdf");
  withTakes_ = true;
  nameTouched_ = false;
  // suggestion reads the title, take count, format and takes flag, so those have to be set first.
  name_ = suggestion();
  busy_ = false;
  phase_.clear();
  fraction_ = 0;
  lastProgress_.clear();
  Q_EMIT formatChanged();
  Q_EMIT withTakesChanged();
  Q_EMIT stateChanged();
}

void SheetExportStore::progress(const QString& phase, double fraction) {
  phase_ = phase;
  fraction_ = std::clamp(fraction, 0.0, 1.0);
  Q_EMIT stateChanged();
}

// Ends an export that has started. The connections and the engine listener are dropped and busy_
// is cleared before finished is emitted, so a handler can start the next export straight away.
void SheetExportStore::finish(const QVariantMap& outcome) {
  disconnect(progressConn_);
  disconnect(finishedConn_);
  engineProgress_.remove();
  busy_ = false;
  Q_EMIT stateChanged();
  Q_EMIT finished(outcome);
}

void SheetExportStore::exportAudio(QObject* viewStore, double countInBars, double beatsPerBar, double beatQ, double bpm,
                                   const QVariantList& takes, double baseGain) {
  if (busy_) return;
  if (!viewStore) {
    Q_EMIT finished({{"ok", false}, {"message", QString::fromLatin1(kExportFailed)}});
    return;
  }
  SheetAudioRequest request;
  request.name = (name_.trimmed().isEmpty() ? title_ : name_.trimmed()).toStdString();
  request.format = "mp3";
  request.withTakes = withTakes_ && !takes.isEmpty();
  request.countInBars = countInBars;
  request.beatsPerBar = beatsPerBar;
  request.beatQ = beatQ;
  request.bpm = bpm;
  request.baseGain = baseGain;
  for (const QVariant& v : takes) {
    const QVariantMap t = v.toMap();
    request.takes.push_back({t.value("uri").toString().toStdString(), numberIn(t, "gain"), numberIn(t, "takeStartSec"),
                             numberIn(t, "originSec"), numberIn(t, "durationSec")});
  }
  busy_ = true;
  lastProgress_.clear();
  // The phase has to be set before the render starts, because onScoreProgress ignores updates in
  // any other phase.
  progress(QStringLiteral("render"), 0);
  auto alive = alive_;
  if (!audio_.render) audio_ = engineSheetAudio();
  engineProgress_ = audio::TarvelloAudio::instance().addListener("onExportProgress", [this, alive](const Json& p) {
    // Engine events count only while this export is encoding. An error event just stores its text,
    // since the outcome itself arrives through the exportSheetAudio callback.
    if (!*alive || !busy_ || phase_ != QLatin1String("encode")) return;
    const std::string phase = p.value("phase", std::string());
    if (phase == "error") {
      lastProgress_ = QString::fromStdString(p.value("message", std::string()));
      return;
    }
    const double f = p.contains("fraction") && p["fraction"].is_number() ? p["fraction"].get<double>() : 0;
    // Encoding fills the second half of the bar, so an engine fraction of 0.5 shows as 0.75.
    progress(QStringLiteral("encode"), 0.5 + 0.5 * std::clamp(f, 0.0, 1.0));
  });
  // The view store is known here only as a QObject, so its signals are bound by name and their
  // signatures must match exactly. Both connections and pending_ have to be in place before
  // renderAudio is invoked, or a render that finishes within that call would be missed.
  progressConn_ = connect(viewStore, SIGNAL(renderProgress(double)), this, SLOT(onScoreProgress(double)));
  finishedConn_ = QObject::connect(viewStore, SIGNAL(renderFinished(QVariantMap)), this, SLOT(onScoreFinished(QVariantMap)));
  pending_ = request;
  QMetaObject::invokeMethod(viewStore, "renderAudio");
}

void SheetExportStore::onScoreProgress(double fraction) {
  if (busy_ && phase_ == QLatin1String("render")) progress(QStringLiteral("render"), 0.5 * std::clamp(fraction, 0.0, 1.0));
}

void SheetExportStore::onScoreFinished(const QVariantMap& result) {
  // Disconnected first, so a later render by the same view store does not feed this export.
  disconnect(progressConn_);
  disconnect(finishedConn_);
  if (!busy_) return;
  scoreRendered(result, pending_);
}

void SheetExportStore::scoreRendered(const QVariantMap& result, SheetAudioRequest request) {
  if (result.contains("error")) {
    finish({{"ok", false}, {"message", scoreRenderMessage(result.value("error").toString())}});
    return;
  }
  const QString base = result.value("uri").toString();
  request.baseUri = base.toStdString();
  request.baseDurationSec = result.value("durationSec").toDouble();
  progress(QStringLiteral("encode"), 0.5);
  auto alive = alive_;
  const QString fileName = QString::fromStdString(request.name);
  exportSheetAudio(request, audio_, [this, alive, base, fileName](SheetAudioResult r) {
    const foundation::AppFiles& files = files_ ? *files_ : foundation::appFiles();
    (void)files.deleteAsync(base);  // the score's own render is only a step on the way
    if (!*alive) return;
    if (r.error != SheetAudioError::none) {
      finish({{"ok", false}, {"message", sheetAudioMessage(r.error, lastProgress_)}});
      return;
    }
    const QString uri = QString::fromStdString(r.uri);
    // The encoded file is the source of this save, so its deletion has to come after. The take
    // count and duration are added whether or not the save succeeded.
    QVariantMap saved = saveExport(uri, cleanPdfName(fileName) + QStringLiteral(".mp3"), folders_ ? folders_ : exportFolders());
    (void)files.deleteAsync(uri);
    saved["takeCount"] = r.takeCount;
    saved["durationSec"] = r.durationSec;
    finish(saved);
  });
}

void registerScorePrintTypes() {
  // The initialiser of a function-local static runs once, so calling this again registers nothing
  // twice.
  static const bool once = [] {
    const char* uri = "Tarvello.ScorePrint";
    qmlRegisterType<ScorePrintSource>(uri, 1, 0, "ScorePrintSource");
    qmlRegisterType<ChartPrintSource>(uri, 1, 0, "ChartPrintSource");
    qmlRegisterType<ChartViewPrintSource>(uri, 1, 0, "ChartViewPrintSource");
    qmlRegisterType<PdfPreviewStore>(uri, 1, 0, "ScorePdfPreviewStore");
    qmlRegisterType<SheetExportStore>(uri, 1, 0, "SheetExportStore");
    qmlRegisterType<ScorePageFit>(uri, 1, 0, "ScorePageFit");
    qmlRegisterUncreatableType<PrintSource>(uri, 1, 0, "PrintSource", QStringLiteral("a source a screen makes"));
    return true;
  }();
  (void)once;
}

}  // namespace tq::scoreprint
