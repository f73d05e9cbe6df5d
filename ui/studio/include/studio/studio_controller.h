#pragma once
// The play-along studio's controller (`StudioScreen` binds to it as `app.studio`): the one backing on
// player slot 1 (or its stem set), loaded through `loadBacking` with one queued request, its settings
// row restored and kept on every change, the transport copy with speed, pitch, correction, the A-B
// loop, markers and the visible window, the split into stems with its mix, and the import of files
// as backings. Its parts live in their own files: loading (studio_loading.cpp), transport
// (studio_transport.cpp), stems (studio_stems.cpp), import (studio_import.cpp).
//
// Every awaited step answers through a callback that checks three guards before it acts: the mount
// epoch (the screen left or came back), the current `backingKey` (another backing took its place)
// and, for the player's answer to a load, the load's generation (a load that timed out after 15 s
// is over, whatever the player answers later). Main thread only.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/events.h"
#include "audio/player.h"
#include "base/clock.h"
#include "base/js_json.h"
#include "studio/backing_import.h"
#include "studio/backing_settings.h"
#include "studio/transport_rules.h"

namespace tq::audio {
class PlayerWrapper;
}
namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
}
namespace tq::webview {
class KeyValueStore;
}
namespace tq::waves {
struct DecodedPeaks;
}
namespace tq::stemsplit {
class StemLibrary;
class StemJobStore;
struct StemSong;
}

namespace tq::studio {

class BackingVideosStore;
class StudioIntentStore;

inline constexpr const char* kLastBackingKey = "tq_lastBacking";
inline constexpr int kLoadTimeoutMs = 15000;
inline constexpr int kSlowLoadMs = 400;
inline constexpr int kPeaksTimeoutMs = 10000;
inline constexpr const char* kLoadFailedText = "Couldn\u2019t load this audio \u2014 the format may be unsupported.";
inline constexpr const char* kImportFailedText = "Could not import that file.";

using PeaksPtr = std::shared_ptr<const waves::DecodedPeaks>;

struct StudioDeps {
  audio::PlayerWrapper* player = nullptr;
  db::Repository* repository = nullptr;     // none: nothing is kept
  webview::KeyValueStore* storage = nullptr;  // none: no last backing
  const foundation::AppFiles* files = nullptr;
  const Clock* clock = nullptr;  // none: the process clock
  // A one-shot timer on the clock above; none: Qt timers.
  std::function<void(int ms, std::function<void()>)> after;
  // Blocking work off the main thread, answered on it; none: run at once.
  std::function<void(std::function<Json()> work, std::function<void(Json)> answer)> background;
  // Blocking analyses of a file: {bpm, confidence} and {a4Hz, centsOffset, confidence, peaks}.
  std::function<std::optional<Json>(const std::string& uri)> detectTempo, detectTuning;
  // The peaks of a file built off the main thread; none: the waves module's builder.
  std::function<void(const QString& uri, QObject* context, std::function<void(PeaksPtr)> done)> peaks;
  // Stems are offered only with both.
  stemsplit::StemLibrary* library = nullptr;
  stemsplit::StemJobStore* job = nullptr;
  // Whether the separation model is in place, answered on the main thread.
  std::function<void(std::function<void(bool)> answer)> modelReady;
  BackingVideosStore* videos = nullptr;
  std::function<void(const QString& video)> videoAttach;
  std::function<void()> videoDetach;
  std::function<bool()> metronomeRunning;
  std::function<void()> stopMetronome;
  std::function<void(int bpm)> setMetronomeBpm;
  std::function<void(const std::string& event, const Json& props)> track;
  std::function<bool()> tourRunning;
  StudioIntentStore* intent = nullptr;
  ImportDeps import;
  // Whether the player decodes a stored file (answered on the main thread); none: it does.
  std::function<void(const QString& uri, std::function<void(bool)> done)> probeDecodable;
  // The song being practised now (resolveCurrentSong) and the running session's piece.
  std::function<std::optional<std::string>()> currentSong, sessionPiece;
};

class StudioController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool mounted READ mounted NOTIFY changed)
  Q_PROPERTY(bool hasBacking READ hasBacking NOTIFY changed)
  Q_PROPERTY(QString backingName READ backingName NOTIFY changed)
  Q_PROPERTY(QString backingUri READ backingUri NOTIFY changed)
  Q_PROPERTY(QString backingKey READ backingKey NOTIFY changed)
  Q_PROPERTY(double durationSec READ durationSec NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool slowLoad READ slowLoad NOTIFY changed)
  Q_PROPERTY(bool extracting READ extracting NOTIFY changed)
  Q_PROPERTY(double positionSec READ positionSec NOTIFY positionChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY positionChanged)
  Q_PROPERTY(QString timecode READ timecode NOTIFY positionChanged)
  Q_PROPERTY(int speedPercent READ speedPercent NOTIFY changed)
  Q_PROPERTY(int pitchSemitones READ pitchSemitones NOTIFY changed)
  Q_PROPERTY(int pitchCents READ pitchCents NOTIFY changed)
  Q_PROPERTY(QVariant loop READ loopVariant NOTIFY changed)
  Q_PROPERTY(bool loopEnabled READ loopEnabled NOTIFY changed)
  Q_PROPERTY(QString cycleText READ cycleText NOTIFY changed)
  Q_PROPERTY(QVariantList markers READ markersVariant NOTIFY changed)
  Q_PROPERTY(QVariantList markerTimes READ markerTimes NOTIFY changed)
  Q_PROPERTY(double viewStart READ viewStart NOTIFY viewChanged)
  Q_PROPERTY(double viewEnd READ viewEnd NOTIFY viewChanged)
  Q_PROPERTY(QObject* peaks READ peaksObject NOTIFY peaksChanged)
  Q_PROPERTY(QVariant tempo READ tempoVariant NOTIFY changed)
  Q_PROPERTY(QString tempoChipText READ tempoChipText NOTIFY changed)
  Q_PROPERTY(bool tuningBusy READ tuningBusy NOTIFY changed)
  Q_PROPERTY(int takeCount READ takeCount NOTIFY changed)
  Q_PROPERTY(bool stemsOffered READ stemsOffered CONSTANT)
  Q_PROPERTY(bool hasStems READ hasStems NOTIFY stemsChanged)
  Q_PROPERTY(QVariantList stemStrips READ stemStrips NOTIFY stemsChanged)
  // "stems" (a song is shown), "running" (a split of this backing), "busy" (of another), "split".
  Q_PROPERTY(QString splitState READ splitState NOTIFY stemsChanged)
  Q_PROPERTY(QString splitLabel READ splitLabel NOTIFY stemsChanged)
  Q_PROPERTY(QString splitError READ splitError NOTIFY stemsChanged)
  Q_PROPERTY(double splitProgress READ splitProgress NOTIFY stemsChanged)
  Q_PROPERTY(QString splitPhase READ splitPhase NOTIFY stemsChanged)
  Q_PROPERTY(QString splitName READ splitName NOTIFY stemsChanged)
  Q_PROPERTY(QString splitEta READ splitEta NOTIFY stemsChanged)

 public:
  explicit StudioController(StudioDeps deps, QObject* parent = nullptr);
  ~StudioController() override;

  bool mounted() const { return mounted_; }
  bool hasBacking() const { return backing_.has_value(); }
  QString backingName() const { return backing_ ? backing_->name : QString(); }
  QString backingUri() const { return backing_ ? backing_->uri : QString(); }
  QString backingKey() const { return key_; }
  double durationSec() const { return backing_ ? backing_->durationSec : 0; }
  bool loading() const { return loading_; }
  bool slowLoad() const { return slowLoad_; }
  bool extracting() const { return extracting_; }
  double positionSec() const { return shown_.positionSec; }
  bool playing() const { return shown_.isPlaying; }
  QString timecode() const;
  int speedPercent() const { return speed_; }
  int pitchSemitones() const { return semitones_; }
  int pitchCents() const { return cents_; }
  std::optional<double> loopStart() const { return loopStart_; }
  std::optional<double> loopEnd() const { return loopEnd_; }
  bool loopEnabled() const { return loopOn_; }
  QVariant loopVariant() const;
  QString cycleText() const;
  const std::vector<StudioMarker>& markers() const { return markers_; }
  QVariantList markersVariant() const;
  QVariantList markerTimes() const;
  ViewWindow view() const { return view_; }
  double viewStart() const { return view_.start; }
  double viewEnd() const { return view_.end == 0 ? totalSec() : view_.end; }
  QObject* peaksObject() const { return peaksObject_; }
  bool hasPeaks() const { return peaksObject_ != nullptr; }
  QVariant tempoVariant() const;
  QString tempoChipText() const;
  bool tuningBusy() const { return tuningBusy_; }
  int takeCount() const { return takeCount_; }
  bool stemsOffered() const;
  bool hasStems() const { return stemSong_ != nullptr; }
  QVariantList stemStrips() const;
  QString splitState() const;
  QString splitLabel() const;
  QString splitError() const;
  double splitProgress() const;
  QString splitPhase() const;
  QString splitName() const;
  QString splitEta() const;
  const Json& stemGains() const { return stemGains_; }
  const QSet<QString>& soloSet() const { return solo_; }
  std::uint64_t loadGeneration() const { return loadGeneration_; }
  bool playRequested() const { return playRequested_; }

  // Loading (Part of the studio that puts a backing on screen).
  void loadBacking(LoadRequest request);
  Q_INVOKABLE void loadBacking(const QString& uri, const QString& name, const QVariant& recordingId = {},
                               const QVariant& backingId = {}, bool silent = false);
  Q_INVOKABLE void unloadStudio();
  Q_INVOKABLE void mount();
  Q_INVOKABLE void unmount();
  // The route's parameters (backingKey, backingId, takeId, pieceId) when the screen mounts or they change.
  Q_INVOKABLE void enterRoute(const QVariantMap& params);

  // Transport.
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void seekTo(double sec, bool smooth = false);
  Q_INVOKABLE void toStart();
  Q_INVOKABLE void skip(double deltaSec);
  Q_INVOKABLE void changeSpeed(double percent);
  Q_INVOKABLE void changePitch(double semitones);
  Q_INVOKABLE void changeCents(double cents);
  void setLoopRegion(std::optional<double> start, std::optional<double> end, bool enable);
  Q_INVOKABLE void setLoop(double startSec, double endSec);
  Q_INVOKABLE void clearLoop();
  Q_INVOKABLE void toggleLoop();
  Q_INVOKABLE void setLoopStartHere();
  Q_INVOKABLE void setLoopEndHere();
  // The playhead at the moment of the press; the label is asked afterwards (`labelMarker`).
  Q_INVOKABLE QString addMarker();
  Q_INVOKABLE void labelMarker(const QString& id, const QVariant& label);
  Q_INVOKABLE void moveMarker(const QString& id, double timeSec, bool done = true);
  Q_INVOKABLE void deleteMarker(const QString& id);
  Q_INVOKABLE void playFromMarker(const QString& id);
  Q_INVOKABLE void setViewWindow(double start, double end);
  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void fit();
  Q_INVOKABLE void pan(double fraction);
  Q_INVOKABLE void setDragging(bool on);
  Q_INVOKABLE void useTempoAsMetronome();
  Q_INVOKABLE void redetectTempo();
  Q_INVOKABLE void detectTuning();
  // The last-known status pushed by the transport events; tests may feed it.
  void onTransport(const audio::TransportStatus& s);

  // Stems.
  // Asks for the model first: `modelDialogWanted` when it must be downloaded.
  Q_INVOKABLE void startSplit();
  Q_INVOKABLE void cancelSplit();
  Q_INVOKABLE void setStemMute(const QString& stem, bool muted);
  Q_INVOKABLE void setStemGain(const QString& stem, double v);
  Q_INVOKABLE void toggleSolo(const QString& stem);
  Q_INVOKABLE void deleteStems();

  // Import.
  Q_INVOKABLE void importFile(const QUrl& picked);
  // A file the program was handed (opened with it or dropped): imported and filed as a backing;
  // `done` gets the new backing's id, or nothing after the failure was told.
  void importForRouter(const QString& url, const QString& name, std::function<void(std::optional<QString>)> done);
  // The user's recordings to offer as a backing (6 at most, the running session's piece first).
  Q_INVOKABLE QVariantList recordingChoices() const;
  Q_INVOKABLE void loadRecording(const QString& recordingId);

 Q_SIGNALS:
  void changed();
  void positionChanged();
  void viewChanged();
  void peaksChanged();
  void stemsChanged();
  void alert(const QString& title, const QString& message);
  // A tuning estimate not clear enough to apply unasked.
  void tuningUnclear(const QString& message, int correction);
  void stemsSheetWanted(bool open);
  void modelDialogWanted();

 private:
  struct Backing {
    QString name, uri;
    double durationSec = 0;
  };
  struct LoadRun {
    std::uint64_t generation = 0;
    std::uint64_t epoch = 0;
    QString key;
    LoadRequest request;
  };
  // studio_loading.cpp
  void afterPlayerLoad(const LoadRun& run, double durationSec);
  void restoreSettings(const LoadRun& run);
  void listTakes(const LoadRun& run);
  void buildPeaks(const LoadRun& run);
  void finishLoad();
  bool current(const LoadRun& run) const { return run.epoch == epoch_ && run.key == key_; }
  void resetPlayer();
  void clearShownBacking();
  void writeLastBacking(const LoadRequest& r);
  void removeLastBacking();
  void enterLast(std::uint64_t effect);
  void runDetectTempo(const QString& key, const QString& uri);
  std::optional<LoadRequest> requestForBackingRow(const QString& id, bool silent) const;
  // studio_transport.cpp
  double totalSec() const;
  void setCopy(double positionSec, bool playing);
  void passOn();
  void startPlayback();
  void startStep();
  void rearmTransport(std::function<void(bool)> done);
  bool transportHolds() const;
  void applyLoopToPlayer();
  void follow();
  void persist(const Json& patch);
  void trackOnce(const std::string& kind, const std::string& event, const Json& props);
  void setView(ViewWindow w);
  void obeyIntent();
  // studio_stems.cpp
  std::vector<std::string> stemPaths() const;
  void loadStemsForBacking(const stemsplit::StemSong& song, const QString& key);
  void applyStemGains();
  void onJobChanged();
  // studio_import.cpp
  void land(const ImportResult& result);
  void fileBacking(const ImportResult& result, const QString& source, std::function<void(std::optional<QString>)> done);

  void later(int ms, std::function<void()> fn);
  std::int64_t nowMs() const;
  bool tourRunning() const { return deps_.tourRunning && deps_.tourRunning(); }

  StudioDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Load control.
  bool mounted_ = false;
  std::uint64_t epoch_ = 0;
  bool loading_ = false, slowLoad_ = false;
  std::optional<LoadRequest> queued_;
  bool playRequested_ = false;
  std::uint64_t loadGeneration_ = 0;
  std::uint64_t routeEffect_ = 0;
  std::optional<QString> backingPiece_;
  QSet<QString> oneShots_;
  bool extracting_ = false;
  // The backing on screen.
  std::optional<Backing> backing_;
  std::optional<LoadRequest> lastRequest_;  // the load that put it there
  QString key_;
  QPointer<QObject> peaksObject_;
  std::optional<std::pair<double, double>> tempo_;  // bpm, confidence
  bool tuningBusy_ = false;
  int takeCount_ = 0;
  // Settings.
  int speed_ = 100, semitones_ = 0, cents_ = 0;
  std::optional<double> loopStart_, loopEnd_;
  bool loopOn_ = false;
  std::vector<StudioMarker> markers_;
  double volumeBacking_ = 1, volumeTake_ = 1, nudgeMs_ = 0;
  // Transport.
  audio::TransportStatus latest_, shown_;
  std::int64_t lastPassMs_ = -1'000'000;
  std::uint64_t trailing_ = 0;
  bool trailingPending_ = false;
  bool following_ = true, dragging_ = false;
  std::optional<std::pair<double, std::int64_t>> smooth_;  // window start, started at
  ViewWindow view_;
  audio::Subscription transport_;
  // Stems.
  std::unique_ptr<stemsplit::StemSong> stemSong_;
  Json stemGains_ = Json::object();
  QSet<QString> solo_;
  std::int64_t seenDoneAt_ = 0;
};

}  // namespace tq::studio
