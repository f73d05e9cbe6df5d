#pragma once
// What the print and export sheets run on (QML module Tarvello.ScorePrint): the sources a preview
// prints (a notation score's engraving, a chord chart's file, or any `PrintSource` a screen makes),
// the preview's store (builds the PDF into the caches folder, then saves it into the export
// folder), and the notation score's export store (PDF or audio: the score's own render, mixed with
// its takes and a count-in, saved into the export folder). Saving answers a notice that says
// where the file went and offers to show it. Main thread.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "audio/events.h"
#include "scoreprint/print_document.h"
#include "scoreprint/sheet_audio.h"

namespace tq::foundation {
class AppFolders;
class AppFiles;
}
namespace tq::engraving {
class ScoreEngraving;
}

namespace tq::scoreprint {

inline constexpr const char* PRINT_EXPORTS_DIR = "opfs://Caches/exports/";

// The folders exports are saved into; the interface installs its own at start.
void installExportFolders(foundation::AppFolders* folders);
foundation::AppFolders* exportFolders();

// A sheet to print for a paper; nothing when there is nothing to print yet.
class PrintSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::optional<PrintDocument> printDocument(const Paper& paper) = 0;
};

class ScorePrintSource : public PrintSource {
  Q_OBJECT
  Q_PROPERTY(QObject* engraving READ engravingObject WRITE setEngravingObject NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title_ NOTIFY changed)
 public:
  using PrintSource::PrintSource;
  QObject* engravingObject() const;
  void setEngravingObject(QObject* e);
  std::optional<PrintDocument> printDocument(const Paper& paper) override;
 Q_SIGNALS:
  void changed();

 private:
  QPointer<engraving::ScoreEngraving> engraving_;
  QString title_;
};

// A chord chart's file (".ireal.json") printed as it reads.
class ChartPrintSource : public PrintSource {
  Q_OBJECT
  Q_PROPERTY(QString uri MEMBER uri_ NOTIFY changed)
  Q_PROPERTY(QString keyLabel MEMBER keyLabel_ NOTIFY changed)  // empty: the file's key
 public:
  using PrintSource::PrintSource;
  std::optional<PrintDocument> printDocument(const Paper& paper) override;
 Q_SIGNALS:
  void changed();

 private:
  QString uri_, keyLabel_;
};

// Saves a written file into the export folder under `fileName`: {ok, tone, title, detail,
// actionLabel, path} for the notice, or {ok: false, message}.
QVariantMap saveExport(const QString& uri, const QString& fileName, foundation::AppFolders* folders);

class PdfPreviewStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* source READ sourceObject WRITE setSourceObject NOTIFY sourceChanged)
  Q_PROPERTY(QString title MEMBER title_ NOTIFY sourceChanged)
  Q_PROPERTY(QString fileName MEMBER fileName_ NOTIFY sourceChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY stateChanged)
  Q_PROPERTY(QString paper READ paper WRITE setPaper NOTIFY stateChanged)
  Q_PROPERTY(QStringList paperOptions READ paperOptionList CONSTANT)
  Q_PROPERTY(bool working READ working NOTIFY stateChanged)
  Q_PROPERTY(QString pdfUri READ pdfUri NOTIFY stateChanged)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY stateChanged)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged)
 public:
  explicit PdfPreviewStore(QObject* parent = nullptr);
  void setFiles(const foundation::AppFiles* files) { files_ = files; }
  void setPdfWriter(PdfWriter write) { write_ = std::move(write); }

  QObject* sourceObject() const { return source_; }
  void setSourceObject(QObject* s);
  bool active() const { return active_; }
  void setActive(bool on);
  QString paper() const { return paper_; }
  void setPaper(const QString& id);
  QStringList paperOptionList() const { return paperOptions(); }
  bool working() const { return working_; }
  QString pdfUri() const { return result_.uri; }
  int pageCount() const { return result_.pages; }
  QString message() const { return message_; }
  // The name the PDF is written and saved under: the file name, else the title, else "score".
  Q_INVOKABLE QString pdfName() const;
  // Paper labels by id.
  Q_INVOKABLE QString paperLabel(const QString& id) const;
  Q_INVOKABLE QVariantMap savePdf(const QString& uri, const QString& name) const;
  // Shows a saved file in the file manager.
  Q_INVOKABLE void reveal(const QString& path) const;
  // Builds now instead of on the next turn (tests).
  void buildNow();

 Q_SIGNALS:
  void sourceChanged();
  void stateChanged();

 private:
  void startBuild();
  void clear();
  const foundation::AppFiles& files() const;

  QPointer<PrintSource> source_;
  const foundation::AppFiles* files_ = nullptr;
  PdfWriter write_;
  QString title_, fileName_;
  QString paper_ = QString::fromLatin1(PAPER_DEFAULT);
  bool active_ = false, working_ = false;
  int sequence_ = 0;
  PdfResult result_;
  QString message_;
};

// "<title without extension, else score>", with " (+n)" when n takes are in it.
QString suggestSheetExportName(const QString& title, int takes);
// The export sheet's words for a failed render of the score's own audio, and of the mix.
QString scoreRenderMessage(const QString& error);
QString sheetAudioMessage(SheetAudioError error, const QString& lastProgress);

class SheetExportStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString format MEMBER format_ NOTIFY formatChanged)
  Q_PROPERTY(bool audioAvailable READ audioAvailable CONSTANT)
  Q_PROPERTY(bool withTakes MEMBER withTakes_ NOTIFY withTakesChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY stateChanged)
  Q_PROPERTY(bool nameTouched MEMBER nameTouched_ NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
  Q_PROPERTY(double fraction READ fraction NOTIFY stateChanged)
 public:
  explicit SheetExportStore(QObject* parent = nullptr);
  void setAudio(SheetAudioDeps deps) { audio_ = std::move(deps); }
  void setFolders(foundation::AppFolders* folders) { folders_ = folders; }
  void setFiles(const foundation::AppFiles* files) { files_ = files; }

  bool audioAvailable() const;
  QString name() const { return name_; }
  void setName(const QString& n);
  bool busy() const { return busy_; }
  QString phase() const { return phase_; }
  double fraction() const { return fraction_; }

  // Each opening starts afresh: the format, the takes in, the suggested name.
  Q_INVOKABLE void reset(const QString& title, int takeCount);
  Q_INVOKABLE QString suggestion() const;
  Q_INVOKABLE void reveal(const QString& path) const;
  // The score's view store renders the score's own audio (renderAudio, renderProgress,
  // renderFinished); `takes` are {uri, gain, takeStartSec, originSec, durationSec}. Ends with
  // `finished` ({ok, tone, title, detail, actionLabel, path} or {ok: false, message}).
  Q_INVOKABLE void exportAudio(QObject* viewStore, double countInBars, double beatsPerBar, double beatQ, double bpm,
                               const QVariantList& takes, double baseGain);

 Q_SIGNALS:
  void stateChanged();
  void formatChanged();
  void withTakesChanged();
  void finished(const QVariantMap& outcome);

 private Q_SLOTS:
  void onScoreProgress(double fraction);
  void onScoreFinished(const QVariantMap& result);

 private:
  void scoreRendered(const QVariantMap& result, SheetAudioRequest request);
  void finish(const QVariantMap& outcome);
  void progress(const QString& phase, double fraction);

  SheetAudioDeps audio_;
  foundation::AppFolders* folders_ = nullptr;
  const foundation::AppFiles* files_ = nullptr;
  QString title_, format_ = QStringLiteral("mp3"), name_;
  bool nameTouched_ = false, withTakes_ = true, busy_ = false;
  int takeCount_ = 0;
  QString phase_;
  double fraction_ = 0;
  QString lastProgress_;
  SheetAudioRequest pending_;
  QMetaObject::Connection progressConn_, finishedConn_;
  audio::Subscription engineProgress_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void registerScorePrintTypes();

}  // namespace tq::scoreprint
