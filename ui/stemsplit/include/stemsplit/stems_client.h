#pragma once
// Everything the interface has for stem separation, made once for the program over the host
// channel: the bridge and its facade, the model manager, the stem library, the song splitter and
// the job store. The interface makes one at start and installs it (`setStemsClient`); the studio
// and the tour reach it through `stemsClient()` in C++ and as `app.stems` in QML, the job store
// (`useStemJob`) as `stems.job`, the split songs as `stems.library`. Main thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>

#include "stemsplit/bridge.h"
#include "stemsplit/library.h"
#include "stemsplit/models.h"
#include "stemsplit/song_splitter.h"
#include "stemsplit/stem_job.h"

namespace tq::stemsplit {

struct StemsClientDeps {
  StemsHost* host = nullptr;                  // none: separation is unavailable
  foundation::AppFiles* files = nullptr;      // none: the page's app files
  webview::KeyValueStore* storage = nullptr;  // none: the page's storage
  const Clock* clock = nullptr;               // none: the process clock
  std::function<void(const std::string& event, const Json& props)> track;  // none: the process analytics
  std::string modelServerBase;                // empty: the built server
  std::string expectedSha256;                 // empty: the built model's digest
};

class StemsClient : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool NATIVE_SEPARATION_AVAILABLE READ nativeSeparationAvailable CONSTANT)
  Q_PROPERTY(QObject* job READ jobObject CONSTANT)
  Q_PROPERTY(QObject* library READ libraryObject CONSTANT)
  // What the last `checkModel` found: whether the model is in place, and the host's work block
  // ({windowSec, ramGB}, or null when the host cannot tell).
  Q_PROPERTY(bool modelReady READ modelReadyValue NOTIFY modelChecked)
  Q_PROPERTY(QVariant windowInfo READ windowInfoValue NOTIFY modelChecked)
  Q_PROPERTY(QString modelInfoTitle READ modelInfoTitle CONSTANT)
  Q_PROPERTY(QString modelInfoText READ modelInfoText NOTIFY modelChecked)
 public:
  explicit StemsClient(StemsClientDeps deps, QObject* parent = nullptr);
  ~StemsClient() override;

  StemsBridge& bridge() { return bridge_; }
  StemSeparation& separation() { return separation_; }
  StemModels& models() { return models_; }
  StemLibrary& library() { return library_; }
  SongSplitter& splitter() { return splitter_; }
  StemJobStore& job() { return job_; }

  bool nativeSeparationAvailable() const { return separation_.NATIVE_SEPARATION_AVAILABLE; }
  // The song folders a split cut off by a kill made but never filled (the host takes its work
  // files itself). At start, before any split runs.
  void removeEmptySongFolders();
  // Asks the host again; `modelChecked` follows.
  Q_INVOKABLE void checkModel();
  Q_INVOKABLE void cancelSeparation() { separation_.cancelSeparation(); }
  // Null here: the studio shows its own model texts.
  Q_INVOKABLE QVariant modelInfoCopy() const { return {}; }

 Q_SIGNALS:
  void modelChecked();

 private:
  QObject* jobObject();
  QObject* libraryObject();
  bool modelReadyValue() const { return modelReady_; }
  QVariant windowInfoValue() const;
  QString modelInfoTitle() const;
  QString modelInfoText() const;
  QCoro::Task<> refreshModel();

  StemsBridge bridge_;
  StemSeparation separation_;
  StemModels models_;
  StemLibrary library_;
  SongSplitter splitter_;
  StemJobStore job_;
  bool modelReady_ = false;
  std::optional<WindowInfo> window_;
  std::uint64_t checks_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The program's client, or null before the interface has made one (and in tests that make none).
StemsClient* stemsClient();
void setStemsClient(StemsClient* client);

}  // namespace tq::stemsplit
