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
#include <algorithm>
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
#include "studio/lane_mix.h"
#include "studio/transport_rules.h"

namespace tq::audio {
class PlayerWrapper;
class RenderWrapper;
}
namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
class AppFolders;
}
namespace tq::webview {
class KeyValueStore;
}
namespace tq::waves {
struct DecodedPeaks;
}
namespace tq::recording {
class TakeRecorder;
struct TakeCapture;
}
namespace tq::stemsplit {
class StemLibrary;
class StemJobStore;
struct StemSong;
}

namespace tq::studio {

class BackingVideosStore;
class StudioTabs;
class StudioIntentStore;

// Where a take starts on the backing's timeline: the engine's measured offset when it is a number
// above -0.5, else the playhead at the start less the latency; never below 0.
double takeOffsetFor(const std::optional<double>& captured, double startSec, std::optional<double> latencyMs);

// The take shown in the lane over the backing (player slot 0).
struct TakeLane {
  QString id, name, uri;
  double durationSec = 0;
  double baseOffsetSec = 0;
  std::optional<double> latencyMs;
  double offsetSec(double nudgeMs) const { return std::max(0.0, baseOffsetSec + nudgeMs / 1000); }
};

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
  // A completed practice session counted for activation.
  std::function<void()> noteSessionForActivation;
  std::function<bool()> tourRunning;
  // Seeds the tour's demo backing, forced (studio/demo_backing.h); true when it is live.
  std::function<bool()> seedDemoBacking;
  // Sets a named signal of the guided tour; called only while the tour runs.
  std::function<void(const QString& name, const QVariant& value)> tourSignal;
  StudioIntentStore* intent = nullptr;
  ImportDeps import;
  // Whether the player decodes a stored file (answered on the main thread); none: it does.
  std::function<void(const QString& uri, std::function<void(bool)> done)> probeDecodable;
  // Renders, the export folder and the engine's render progress ("onExportProgress": a listener in,
  // its remover out); without renders nothing is exported, rendered or trimmed.
  audio::RenderWrapper* renders = nullptr;
  foundation::AppFolders* folders = nullptr;
  std::function<std::function<void()>(std::function<void(const Json&)>)> exportProgress;
  // Takes: the recorder (none: no record control), the output route {output, outputUid?,
  // isBluetooth, isWired, wiredUnknown} with its changes (none: a speaker; this system's engine never
  // says wired), the count-in setting, the running session's id, the microphone alert of a failed
  // start and the first-artifact note.
  recording::TakeRecorder* recorder = nullptr;
  std::function<QVariantMap()> getRoute;
  std::function<std::function<void()>(std::function<void()> changed)> subscribeRoute;
  std::function<bool()> recordCountIn;
  std::function<std::optional<std::string>()> sessionId;
  std::function<void(const QString& text, bool blamesPermission)> micAlert;
  std::function<void(const std::string& kind)> noteFirstArtifact;
  // The song being practised now (resolveCurrentSong) and the running session's piece.
  std::function<std::optional<std::string>()> currentSong, sessionPiece;
  // The open backings as tabs; none: no tabs are kept.
  StudioTabs* tabs = nullptr;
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
  // The strips' names in order: changes only with the stem song, so the sheet keeps its strips
  // (and a slider under the pointer) while the mix changes.
  Q_PROPERTY(QStringList stemNames READ stemNames NOTIFY stemNamesChanged)
  // "stems" (a song is shown), "running" (a split of this backing), "busy" (of another), "split".
  Q_PROPERTY(QString splitState READ splitState NOTIFY stemsChanged)
  Q_PROPERTY(QString splitLabel READ splitLabel NOTIFY stemsChanged)
  Q_PROPERTY(QString splitError READ splitError NOTIFY stemsChanged)
  Q_PROPERTY(double splitProgress READ splitProgress NOTIFY stemsChanged)
  Q_PROPERTY(QString splitPhase READ splitPhase NOTIFY stemsChanged)
  Q_PROPERTY(QString splitName READ splitName NOTIFY stemsChanged)
  Q_PROPERTY(QString splitEta READ splitEta NOTIFY stemsChanged)
  // Renders: the export with its progress, the render before a take, the trim to the loop.
  Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
  Q_PROPERTY(QString exportPhase READ exportPhase NOTIFY exportChanged)
  Q_PROPERTY(double exportFraction READ exportFraction NOTIFY exportChanged)
  Q_PROPERTY(bool exportProgressSeen READ exportProgressSeen NOTIFY exportChanged)
  Q_PROPERTY(bool rendering READ rendering NOTIFY exportChanged)
  Q_PROPERTY(bool trimming READ trimming NOTIFY exportChanged)
  Q_PROPERTY(bool trimOffered READ trimOffered NOTIFY changed)
  Q_PROPERTY(QStringList exportFormats READ exportFormats CONSTANT)
  Q_PROPERTY(QString defaultExportFormat READ defaultExportFormat CONSTANT)
  Q_PROPERTY(bool takeLaneShown READ takeLaneShown NOTIFY changed)
  // Takes: the record control's state ("idle", "armed", "countIn", "starting", "recording"), busy,
  // the count-in number (2, 1; 0 none), the reminder for the output route, the card after a take.
  // The status area: the route's chip with its tone ("warn", "dim" or ""), and whether the input
  // meter shows (armed, nothing pending, not on a Bluetooth output other than a known speaker).
  Q_PROPERTY(bool recordOffered READ recordOffered CONSTANT)
  Q_PROPERTY(QString recState READ recStateName NOTIFY recordChanged)
  Q_PROPERTY(bool recBusy READ recBusy NOTIFY recordChanged)
  Q_PROPERTY(int countIn READ countIn NOTIFY recordChanged)
  Q_PROPERTY(QString routeReminder READ routeReminder NOTIFY recordChanged)
  Q_PROPERTY(QString routeChip READ routeChip NOTIFY recordChanged)
  Q_PROPERTY(QString routeChipTone READ routeChipTone NOTIFY recordChanged)
  Q_PROPERTY(bool inputMeterShown READ inputMeterShown NOTIFY recordChanged)
  Q_PROPERTY(QVariant takeCard READ takeCard NOTIFY takeCardChanged)
  Q_PROPERTY(int takeNudgeMs READ takeNudgeMs NOTIFY changed)
  // The two lanes: {backingVolume, takeVolume, backingDb, takeDb (readouts), backingMute, backingSolo,
  // takeMute, takeSolo, backingDim, takeDim, takeId, takeName, takeLabel, takeDurationSec, takeOffsetSec}.
  Q_PROPERTY(QVariantMap lanes READ lanesVariant NOTIFY changed)
  Q_PROPERTY(QObject* takePeaks READ takePeaksObject NOTIFY peaksChanged)
  Q_PROPERTY(bool takesHidden READ takesHidden NOTIFY changed)
  // The panel bar's tabs, [{id, label}], the plain studio first.
  Q_PROPERTY(QVariantList panelTabs READ panelTabs CONSTANT)
  // The open backings as tabs (`useStudioTabs`); null when none are kept.
  Q_PROPERTY(QObject* tabs READ tabsObject CONSTANT)
  // The program runs on the desktop host, where panels and the playlist are offered.
  Q_PROPERTY(bool desktopHost READ desktopHost CONSTANT)
  // The pre-record dialog's "Don't show again", read when the screen mounts, kept at once.
  Q_PROPERTY(bool speakerInfoHidden READ speakerInfoHidden WRITE setSpeakerInfoHidden NOTIFY recordChanged)

 public:
  explicit StudioController(StudioDeps deps, QObject* parent = nullptr);
  ~StudioController() override;

  bool mounted() const { return mounted_; }
  bool hasBacking() const { return backing_.has_value(); }
  QString backingName() const { return backing_ ? backing_->name : QString(); }
  QString backingUri() const { return backing_ ? backing_->uri : QString(); }
  QString backingKey() const { return key_; }
  // The backing row on screen, when the track came from one (not a recording or a bare file).
  QString loadedBackingId() const {
    return backing_ && lastRequest_ && lastRequest_->backingId && !lastRequest_->recordingId ? *lastRequest_->backingId : QString();
  }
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
  QStringList stemNames() const;
  QString splitState() const;
  QString splitLabel() const;
  QString splitError() const;
  double splitProgress() const;
  QString splitPhase() const;
  QString splitName() const;
  QString splitEta() const;
  bool exporting() const { return exporting_; }
  QString exportPhase() const { return exportPhase_; }
  double exportFraction() const { return exportFraction_; }
  bool exportProgressSeen() const { return exportProgressSeen_; }
  bool rendering() const { return rendering_; }
  bool trimming() const { return trimming_; }
  bool trimOffered() const;
  QStringList exportFormats() const;
  QString defaultExportFormat() const;
  bool takeLaneShown() const { return lane_.has_value(); }
  const std::optional<TakeLane>& takeLane() const { return lane_; }
  bool recordOffered() const;
  QString recStateName() const;
  bool recording() const { return recState_ == RecState::recording; }
  bool recBusy() const { return recBusy_; }
  int countIn() const { return countIn_; }
  QString routeReminder() const;
  QString routeChip() const;
  QString routeChipTone() const;
  bool inputMeterShown() const;
  QVariant takeCard() const { return takeCard_; }
  int takeNudgeMs() const { return static_cast<int>(nudgeMs_); }
  bool speakerInfoHidden() const { return speakerInfoHidden_; }
  QVariantMap lanesVariant() const;
  QObject* takePeaksObject() const { return takePeaksObject_; }
  bool takesHidden() const { return takesHidden_; }
  QVariantList panelTabs() const;
  QObject* tabsObject() const;
  bool desktopHost() const;
  // The window mode and heights for the screen's window and measures (studio_layout.h).
  Q_INVOKABLE QVariantMap layoutOf(const QVariantMap& window) const;
  const LaneSwitches& laneSwitches() const { return switches_; }
  LaneMix laneMixNow() const { return laneMix(switches_, volumeBacking_, volumeTake_, lane_.has_value()); }
  double volumeBacking() const { return volumeBacking_; }
  double volumeTake() const { return volumeTake_; }
  void setSpeakerInfoHidden(bool hidden);
  const Json& stemGains() const { return stemGains_; }
  const QSet<QString>& soloSet() const { return solo_; }
  std::uint64_t loadGeneration() const { return loadGeneration_; }
  bool playRequested() const { return playRequested_; }

  // Loading (Part of the studio that puts a backing on screen).
  void loadBacking(LoadRequest request);
  Q_INVOKABLE void loadBacking(const QString& uri, const QString& name, const QVariant& recordingId = {},
                               const QVariant& backingId = {}, bool silent = false);
  Q_INVOKABLE void unloadStudio();
  // The add control while the tour runs: seeds the demo backing and loads it instead of offering
  // files. False outside the tour (the control offers its choices) and when the demo is not there.
  Q_INVOKABLE bool addTourBacking();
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
  // The marker removed ({id, timeSec, label}), empty when there was none; `restoreMarker` puts it back.
  Q_INVOKABLE QVariantMap deleteMarker(const QString& id);
  Q_INVOKABLE void restoreMarker(const QVariantMap& marker);
  Q_INVOKABLE void playFromMarker(const QString& id);
  Q_INVOKABLE void setViewWindow(double start, double end);
  // The scroll bar under the waveform: the window it asks for, following off.
  Q_INVOKABLE void setWindowFromBar(double start, double end);
  // A pinch or Ctrl+wheel: the span divided by the scale, the time under the focus fraction kept.
  Q_INVOKABLE void zoomBy(double scale, double focus);
  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void fit();
  Q_INVOKABLE void pan(double fraction);
  Q_INVOKABLE void setDragging(bool on);
  Q_INVOKABLE void useTempoAsMetronome();
  Q_INVOKABLE void redetectTempo();
  Q_INVOKABLE void detectTuning();
  // Every lane and stem gain falls to silence over `ms`, then returns 120 ms after the end.
  void fadeOut(int ms);
  // The screen gained or lost focus: the opening event and the play time's report.
  Q_INVOKABLE void setFocused(bool focused);
  // The last-known status pushed by the transport events; tests may feed it.
  void onTransport(const audio::TransportStatus& s);

  // Stems.
  // Asks for the model first: `modelDialogWanted` when it must be downloaded.
  Q_INVOKABLE void startSplit();
  Q_INVOKABLE void cancelSplit();
  Q_INVOKABLE void setStemMute(const QString& stem, bool muted);
  Q_INVOKABLE void setStemGain(const QString& stem, double v);
  Q_INVOKABLE void toggleSolo(const QString& stem);
  // The stems sheet opened or closed, for the tour.
  Q_INVOKABLE void noteStemsSheet(bool open);
  // The tour may have started or ended: a tour that starts while the studio is mounted hears its
  // state at once rather than at its next change.
  void tourStateChanged();
  Q_INVOKABLE void deleteStems();

  // Takes.
  // The record control (button, R, the route's `rec`, Space and the recording stopper).
  Q_INVOKABLE void pressRecord();
  // Space: a running recording anywhere stops first (the studio's own take and count-in too);
  // otherwise, with a backing shown, the transport toggles.
  Q_INVOKABLE void pressSpace();
  // The Bluetooth question's answer for the route's device: "speaker" or "headphones".
  Q_INVOKABLE void answerBluetooth(const QString& kind);
  // The pre-record dialog: "Start recording", or dismissed.
  Q_INVOKABLE void confirmPreRecord();
  Q_INVOKABLE void disarm();
  Q_INVOKABLE void changeNudge(double ms);
  // The card after a take closes: a non-empty name renames the take; "Done" on a single take opens it
  // in Recordings (`openRecordingsWanted`).
  Q_INVOKABLE void closeTakeCard(const QString& name, bool done);
  bool loadTakeIntoLane(const TakeLane& lane, const QString& guardKey, bool cue);
  void clearTakeLane();
  // The lane heads ("backing" or "take"): mute, solo and the fader in dB (kept in the settings row).
  Q_INVOKABLE void toggleLaneMute(const QString& lane);
  Q_INVOKABLE void toggleLaneSolo(const QString& lane);
  Q_INVOKABLE void setLaneFader(const QString& lane, double gainDb);
  // The takes over the backing, newest first: [{id, label, meta, active}].
  Q_INVOKABLE QVariantList takeMenuRows() const;
  Q_INVOKABLE void chooseTake(const QString& id);
  // Removes the take from Recordings and its file; the lane then shows the newest one left.
  Q_INVOKABLE void deleteTake(const QString& id);
  Q_INVOKABLE void hideTakes();
  Q_INVOKABLE void showTakes();

  // Renders.
  Q_INVOKABLE QString defaultExportName(bool withTake, bool loopOnly) const;
  // Writes what is heard into the export folder as "<typed name>.<ext>"; `toast` tells where.
  Q_INVOKABLE void runExport(const QString& typedName, const QString& format, bool withTake, bool loopOnly);
  // Bakes speed and pitch into a new backing and loads it; `recordWanted` follows 350 ms after.
  Q_INVOKABLE void renderAndRecord();
  // The loop's audio as a new backing "<name> — trim m:ss", loaded.
  Q_INVOKABLE void trimToLoop();
  // What the trim is about to do, said before it does it; empty without a loop to trim.
  Q_INVOKABLE QString trimQuestion() const;
  // Shows an exported file in the file manager.
  Q_INVOKABLE void reveal(const QString& path);

  // Import.
  Q_INVOKABLE void importFile(const QUrl& picked);
  // The file picked for a backing whose own file went missing: copied in, the backing's row pointed
  // at the copy, and loaded as that backing again.
  Q_INVOKABLE void relocateBacking(const QUrl& picked);
  // A file the program was handed (opened with it or dropped): imported and filed as a backing;
  // `done` gets the new backing's id, or nothing after the failure was told.
  void importForRouter(const QString& url, const QString& name, std::function<void(std::optional<QString>)> done);
  // The user's recordings to offer as a backing (6 at most, the running session's piece first).
  Q_INVOKABLE QVariantList recordingChoices() const;
  Q_INVOKABLE void loadRecording(const QString& recordingId);

  // Tabs: a press loads its backing unless it is the one shown; closing the shown one loads its
  // successor silently, or empties the studio when none is left.
  Q_INVOKABLE void selectTab(const QString& key);
  Q_INVOKABLE void closeTab(const QString& key);

 Q_SIGNALS:
  void changed();
  void positionChanged();
  void viewChanged();
  void peaksChanged();
  void stemsChanged();
  void stemNamesChanged();
  void alert(const QString& title, const QString& message);
  // A backing whose file is not there any more; the screen offers to locate it (relocateBacking).
  void backingMissing(const QString& message);
  // A tuning estimate not clear enough to apply unasked.
  void tuningUnclear(const QString& message, int correction);
  void stemsSheetWanted(bool open);
  void modelDialogWanted();
  void exportChanged();
  // The export is over (the dialog closes), and the notice of where it went.
  void exportFinished();
  void toast(const QVariantMap& toast);
  // A rendered backing is on screen: record over it.
  void recordWanted();
  void recordChanged();
  void takeCardChanged();
  // Speed or pitch is not neutral: ask to render before recording.
  void renderAskWanted();
  void preRecordWanted();
  // A Bluetooth output not yet known as speaker or headphones: ask, naming the device.
  void bluetoothQuestionWanted(const QString& device);
  void openRecordingsWanted(const QString& takeId);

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
  static TakeLane laneOf(const Json& row);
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
  // The gains slot 1 (the backing or its stem bus) and each stem play at, times a fade factor.
  void applyGains(double factor);
  void notePlaying();
  void stopPlayClock();
  // studio_stems.cpp
  std::vector<std::string> stemPaths() const;
  void loadStemsForBacking(const stemsplit::StemSong& song, const QString& key);
  void applyStemGains();
  void noteStemNames();  // stemNamesChanged when the song's names changed
  void onJobChanged();
  // studio_takes.cpp
  enum class RecState { idle, armed, countIn, starting, recording };
  struct SavedStudioTake {
    QString id, name;
    double offsetSec = 0;
    std::optional<std::string> pieceId;
  };
  void setRecState(RecState s);
  void setRecBusy(bool on);
  void cancelCountIn();
  void startTake();
  void failStart(const QString& error, bool microphone = false);
  void stopTake();
  void saveOrphanTake();
  SavedStudioTake saveStudioTake(const recording::TakeCapture& capture);
  std::optional<std::string> takePiece() const;
  std::optional<std::string> takeSection(const std::optional<std::string>& piece) const;
  void restoreLoopAfterTake();
  void applyLaneOffset();
  // The output route read again; a change reaches the status area.
  void readRoute();
  // "ok", "blocked" or "ask" for the route with the stored Bluetooth kinds.
  QString routeVerdict() const;
  void refuseBluetooth();
  // studio_lanes.cpp
  void resetLaneSwitches();
  void buildTakePeaks(const QString& uri, const QString& id);
  std::vector<Json> takeRows() const;
  // studio_renders.cpp
  // Sorted by time, stored and shown.
  void storeMarkers();
  // One export, render or trim: its busy flag on and its progress followed until `end`.
  struct RenderRun {
    std::shared_ptr<QString> reason;  // the engine's last error text
    std::function<void()> end;
  };
  RenderRun beginRender(bool StudioController::*busy);
  std::vector<double> effectiveStemGains() const;
  std::function<void()> followRenderProgress(std::shared_ptr<QString> reason);
  void failRender(std::shared_ptr<QString> reason, const QString& fallback, std::function<void()> finally);
  void landRender(const QString& resultUri, const QString& path, const QString& fileName, const QString& name,
                  const QString& source, const QString& failText, std::function<void(bool)> done);
  void whenLoaded(std::function<void()> then);
  QString newBackingPath(const QString& name, const QString& ext, QString* fileName) const;
  // studio_import.cpp
  void land(const ImportResult& result);
  void fileBacking(const ImportResult& result, const QString& source, std::function<void(std::optional<QString>)> done);

  void later(int ms, std::function<void()> fn);
  std::int64_t nowMs() const;
  bool tourRunning() const { return deps_.tourRunning && deps_.tourRunning(); }
  // The studio's state as the tour reads it, each signal sent again only when it changed.
  void publishTourSignals();
  void tellImportFailure(const ImportResult& result);
  void sendTourSignal(const QString& name, const QVariant& value);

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
  std::optional<LoadRequest> missing_;      // the backing whose file was not found, until relocated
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
  std::uint64_t fade_ = 0;
  // Analytics of the screen's focus and of the time played.
  bool focused_ = false;
  std::uint64_t focusGen_ = 0;
  std::int64_t openedSentMs_ = -1'000'000;
  std::optional<std::int64_t> playSinceMs_;
  std::int64_t playedMs_ = 0;
  bool sessionStartedSent_ = false;
  // Stems.
  std::unique_ptr<stemsplit::StemSong> stemSong_;
  Json stemGains_ = Json::object();
  QStringList shownStemNames_;
  QSet<QString> solo_;
  QVariantMap tourSent_;  // the tour signals last sent; emptied when no tour runs
  bool tourWasRunning_ = false;
  bool stemsSheetOpen_ = false;
  std::int64_t seenDoneAt_ = 0;
  // Renders.
  bool exporting_ = false, rendering_ = false, trimming_ = false;
  QString exportPhase_ = QStringLiteral("decode");
  double exportFraction_ = 0;
  bool exportProgressSeen_ = false;
  // Takes.
  RecState recState_ = RecState::idle;
  bool recBusy_ = false;
  int countIn_ = 0;
  std::uint64_t countInGen_ = 0;
  bool overdub_ = false, loopWasOn_ = false;
  double recStartSec_ = 0;
  QVariant takeCard_;
  std::optional<TakeLane> lane_;
  bool takesHidden_ = false;
  LaneSwitches switches_;
  QPointer<QObject> takePeaksObject_;
  std::uint64_t takePeaksGen_ = 0;
  bool speakerInfoHidden_ = false;
  std::function<void()> removeStopper_;
  QVariantMap outputRoute_;
  std::function<void()> unsubscribeRoute_;
  std::optional<QString> routePiece_, routeSection_;
  // Run once no load runs or waits.
  std::vector<std::function<void()>> afterLoads_;
};

}  // namespace tq::studio
