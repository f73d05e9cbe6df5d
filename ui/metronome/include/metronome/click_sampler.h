#pragma once
// The custom click sampler's session behind the "ClickSample" screen: a short hit recorded with the
// take recorder or an imported audio file, trimmed so that it starts on the attack (automatically
// first, then by two handles), previewed, and saved as "clicks/click-<ms>.<ext>" with a
// click_samples row, after which it is the metronome's click. A recording this screen made is
// deleted once copied, and whenever the screen is left. The screen only draws it. Main thread; the
// source is decoded once, on a worker, while the screen goes on (busy), and a result that comes back
// after the screen was left is dropped.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "metronome/click_preview.h"
#include "metronome/editor_rules.h"

namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::metronome {

class TransportStore;

struct RecordedClip {
  QString uri;
  double durationSec = 0;
  // Deletes the recording with whatever the recorder keeps beside it; none: the file alone.
  std::function<void()> discard;
};

// What one decode of the sampler's source found.
struct ClickSourceAudio {
  // `refused`: longer than a click's source may be, or a header no real file has; `undecodable`:
  // nothing to show, though the file may still play.
  enum class Kind { decoded, undecodable, refused };
  Kind kind = Kind::undecodable;
  std::vector<double> wave;  // the 140 waveform values
  double durationSec = 0;
};

struct ClickSamplerDeps {
  TransportStore* transport = nullptr;
  db::Repository* repository = nullptr;   // none: the installed library
  foundation::AppFiles* files = nullptr;  // none: the program's app files
  // The take recorder: start answers whether recording began; stop answers its file, or nothing.
  std::function<void(std::function<void(bool)>)> startRecorder;
  std::function<void(std::function<void(std::optional<RecordedClip>)>)> stopRecorder;
  std::function<double()> recorderElapsedMs;
  // Decodes the source once, off the main thread; the task resumes on the main thread.
  std::function<QCoro::Task<ClickSourceAudio>(const QString& uri)> measure;
  bool trimAvailable = true;
  // A WAV of the cut at a temporary address, or nothing.
  std::function<void(const QString& uri, double startSec, double endSec, std::function<void(std::optional<QString>)>)> trim;
  MakeShortSound makePlayer;
  std::function<void(const QString& message)> alert;  // none: the `alert` signal
  // The answer, or nothing when the prompt was cancelled.
  std::function<void(const QString& title, const QString& prefill, std::function<void(std::optional<QString>)>)> promptName;
  // Runs `fn` after `ms` unless the session is gone; answers a cancel.
  std::function<std::function<void()>(int ms, std::function<void()> fn)> after;
  std::function<std::int64_t()> nowMs;
};

class ClickSamplerSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* transport READ transportObject WRITE setTransportObject NOTIFY changed)
  Q_PROPERTY(QString step READ step NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
  Q_PROPERTY(QVariantList waveform READ waveformList NOTIFY changed)
  Q_PROPERTY(double duration READ duration NOTIFY changed)
  Q_PROPERTY(double start READ selectionStart NOTIFY changed)
  Q_PROPERTY(double end READ selectionEnd NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(bool showsTrim READ showsTrim NOTIFY changed)
  Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
  Q_PROPERTY(int lengthMs READ lengthMs NOTIFY changed)
  Q_PROPERTY(double elapsedMs READ elapsedMs NOTIFY elapsedChanged)
 public:
  explicit ClickSamplerSession(QObject* parent = nullptr);
  ClickSamplerSession(ClickSamplerDeps deps, QObject* parent = nullptr);
  ~ClickSamplerSession() override;

  QObject* transportObject() const;
  void setTransportObject(QObject* store);
  QString step() const { return step_; }
  bool busy() const { return busy_; }
  QString sourceName() const { return name_; }
  const std::vector<double>& wave() const { return wave_; }
  QVariantList waveformList() const;
  double duration() const { return duration_; }
  TrimSelection selection() const { return sel_; }
  double selectionStart() const { return sel_.start; }
  double selectionEnd() const { return sel_.end; }
  bool playing() const { return playing_; }
  bool showsTrim() const { return deps_.trimAvailable && duration_ > 0; }
  QString rangeText() const;
  int lengthMs() const { return trimLengthMs(sel_); }
  double elapsedMs() const;
  const QString& source() const { return source_; }
  bool sourceIsRecording() const { return recorded_; }

  // "Record with the mic": stops a running metronome, waits 180 ms, starts the recorder.
  Q_INVOKABLE void record();
  // "Stop", or by itself at 10 s of recording.
  Q_INVOKABLE void stopRecording();
  // A file the user picked in the file-open dialog.
  Q_INVOKABLE void importFile(const QUrl& file);
  enum class Loaded { yes, refused, gone };
  // Decodes the source, then shows it on the trim step. `gone` when the screen was left meanwhile.
  QCoro::Task<Loaded> load(QString source, QString name, bool recording, double knownDurationSec);

  // The trim box's handles: a press at x of a box `width` wide picks the nearer handle.
  Q_INVOKABLE void pressTrim(double x, double width);
  Q_INVOKABLE void moveTrim(double x, double width);
  Q_INVOKABLE void releaseTrim();
  void setSelection(TrimSelection sel);

  Q_INVOKABLE void preview();
  Q_INVOKABLE void stopPreview();
  // "Use as click".
  Q_INVOKABLE void save();
  Q_INVOKABLE void startOver();
  // However the screen is left.
  Q_INVOKABLE void close();

 Q_SIGNALS:
  void changed();
  void elapsedChanged();
  // The sample is saved and selected: the screen goes back.
  void finished();
  // A failure to show in the alert titled with the product's name.
  void alert(const QString& message);

 private:
  void fillDefaults();
  db::Repository* repository() const;
  foundation::AppFiles& files() const;
  void fail(const char* key, const char* text);
  void setBusy(bool on);
  void deleteFile(const QString& uri);
  void releasePlayer();
  void finishSave(const QString& fileName, const QString& path);
  void watchRecording();
  QCoro::Task<> recordingStopped(std::optional<RecordedClip> clip);
  QCoro::Task<> importCopy(QString copy, QString name);
  // Stops the recorder and deletes what it wrote, whether or not the session is still there.
  void discardRecording();
  // Deletes the recording this session made and still holds, if any.
  void dropRecording();

  ClickSamplerDeps deps_;
  QString step_ = QStringLiteral("pick");
  bool busy_ = false;
  QString source_, name_;
  bool recorded_ = false;
  std::vector<double> wave_;
  double duration_ = 0;
  TrimSelection sel_;
  bool playing_ = false;
  std::unique_ptr<ShortSound> player_;
  int previewCounter_ = 0;
  std::function<void()> cancelPreviewStop_;
  std::function<void()> cancelWatch_;
  bool open_ = true;
  bool stopping_ = false;
  std::optional<RecordedClip> pendingDelete_;
  std::optional<bool> draggingStart_;
};

}  // namespace tq::metronome
