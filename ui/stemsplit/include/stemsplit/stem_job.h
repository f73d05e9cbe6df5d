#pragma once
// The stem job store (`useStemJob`): the one split of the whole program. It checks the model and
// downloads it first when needed, runs the split, and publishes its phase, the progress of that
// phase and the time left, keeps the last finished song and the last error, and sends the split's
// analytics. A cancel is remembered in every phase: during the model download (which the host
// cannot stop) the model is still checked and kept, and no separation follows. Only a cancel asked
// for here ends without an error; any other end short of a song is a failure with its text and
// "stem_split_failed". Main thread; it never throws.

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/js_json.h"
#include "stemsplit/eta.h"
#include "stemsplit/library.h"

namespace tq::stemsplit {

class StemModels;
class StemSeparation;
class SongSplitter;

struct StemJobDeps {
  StemModels* models = nullptr;
  SongSplitter* splitter = nullptr;
  StemSeparation* separation = nullptr;
  const Clock* clock = nullptr;                                         // none: the process clock
  std::function<void(const std::string& event, const Json& props)> track;  // none: the process analytics
};

class StemJobStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariant name READ nameValue NOTIFY changed)
  Q_PROPERTY(QVariant sourceKey READ sourceKeyValue NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QVariant etaSec READ etaValue NOTIFY changed)
  Q_PROPERTY(QVariant error READ errorValue NOTIFY changed)
  Q_PROPERTY(QVariant lastDone READ lastDoneValue NOTIFY changed)
  Q_PROPERTY(double doneAt READ doneAtValue NOTIFY changed)
 public:
  explicit StemJobStore(StemJobDeps deps, QObject* parent = nullptr);
  ~StemJobStore() override;

  // "idle", "model" or "separating".
  QString phase() const { return phase_; }
  const std::optional<QString>& name() const { return name_; }
  const std::optional<QString>& sourceKey() const { return sourceKey_; }
  double progress() const { return progress_; }
  std::optional<double> etaSec() const { return etaSec_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<StemSong>& lastDone() const { return lastDone_; }
  std::int64_t doneAt() const { return doneAt_; }

  // The new song, or nothing when the split failed, was cancelled or another one runs.
  QCoro::Task<std::optional<StemSong>> start(QString songUri, QString name, std::optional<QString> sourceKey = {},
                                             std::optional<double> durationSec = {});
  Q_INVOKABLE void startSplit(const QString& songUri, const QString& name, const QVariant& sourceKey,
                              const QVariant& durationSec);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void clearError();

 Q_SIGNALS:
  void changed();

 private:
  QVariant nameValue() const { return name_ ? QVariant(*name_) : QVariant(); }
  QVariant sourceKeyValue() const { return sourceKey_ ? QVariant(*sourceKey_) : QVariant(); }
  QVariant etaValue() const { return etaSec_ ? QVariant(*etaSec_) : QVariant(); }
  QVariant errorValue() const { return error_ ? QVariant(*error_) : QVariant(); }
  QVariant lastDoneValue() const { return lastDone_ ? QVariant(lastDone_->toVariant()) : QVariant(); }
  double doneAtValue() const { return static_cast<double>(doneAt_); }
  void backToIdle();
  void track(const std::string& event, const Json& props) const;

  StemJobDeps deps_;
  QString phase_ = QStringLiteral("idle");
  std::optional<QString> name_, sourceKey_;
  double progress_ = 0;
  std::optional<double> etaSec_;
  std::optional<QString> error_;
  std::optional<StemSong> lastDone_;
  std::int64_t doneAt_ = 0;
  bool cancelRequested_ = false;
  StemEtaTracker tracker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::stemsplit
