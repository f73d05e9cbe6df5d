#pragma once
// The chart view's store (`IrealChartView`'s model, QML "ChartViewStore"): it reads the chart file at
// `uri`, keeps the view state (transposition, start and current bar, loop, band choices, bars per row,
// bar numbers, zoom and fit), lays the grid out for its width, and plays the chart with the piano
// alone or with the band through a `BandPort`, after a count-in when one is set, following the bar
// being heard and keeping the metronome in phase with the chart's beats. Edits are saved whole
// 600 ms after the last change, and always to the file they were made in, even when the view has
// moved to another chart meanwhile. Main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "band/arranger.h"
#include "band/mixer.h"
#include "base/result.h"
#include "charts/chart_edit.h"
#include "charts/chart_file.h"
#include "charts/chart_layout.h"
#include "chartview/chart_playback.h"

namespace tq {
class Clock;
}
namespace tq::webview {
class KeyValueStore;
}
namespace tq::foundation {
class AppFiles;
}
namespace tq::metronome {
class TransportStore;
}
namespace tq::settings {
class SettingsStore;
}
namespace tq::bandplay {
class CountInRun;
}
namespace tq::foundation {
class OneShotTimer;
}

namespace tq::chartview {

inline constexpr int CHART_SAVE_DELAY_MS = 600;
// A save that failed (a full disk) is tried again this often until it lands.
inline constexpr int CHART_SAVE_RETRY_MS = 5000;
// A view re-made this soon after it went while playing, in the other layout, plays on where it was.
inline constexpr double CHART_RESUME_WINDOW_SEC = 2;
inline constexpr int CHART_UNDO_MAX = 100;
inline constexpr double CHART_BASE_WIDE = 28, CHART_BASE_NARROW = 22;
inline constexpr double CHART_WIDE_MIN_W = 900;
inline constexpr double CHART_TS_COLUMN = 30;
inline constexpr double CHART_GRID_PAD = 20;  // room above the first row for section boxes and numbers
inline constexpr double CHART_SCROLL_ROW_MARGIN = 120;
inline constexpr const char* CHART_BARS_KEY = "tq_ireal_bars";
inline constexpr const char* CHART_BARNUMS_KEY = "tq_ireal_barnums";
inline constexpr const char* CHART_FIT_KEY = "tq_score_fit";
inline constexpr const char* CHART_SCALE_KEY = "tq_score_scale";
inline constexpr const char* CHART_BARS_EDIT_KEY = "tq_ireal_bars_edit";
inline constexpr int EDITOR_BARS_PER_ROW = 2;
inline constexpr double PANEL_COMPACT_MAX_W = 600;

// How the view reaches the band's voices: prepared once per view, notes sent ahead on the audio clock.
struct BandPort {
  std::function<void(std::function<void(bool)>)> prepare;
  band::NoteSink* sink = nullptr;  // its now() is the audio clock
  std::function<void(bool)> holdClock;
  // The takes' mix gates the band: 0 when the chart's own sound is muted or another track soloed.
  std::function<void(double gain)> baseGate;
  // The mixer's recordings strip: the takes' fader gain, and a call on every change of the mix.
  std::function<double()> recordingsGain;
  std::function<QMetaObject::Connection(QObject* context, std::function<void()> changed)> watchMix;
};

// How the view counts in: clicks placed on the audio clock, cancelled when the count-in is.
struct CountInPort {
  std::function<double()> now;  // the audio clock, seconds
  std::function<void(int level, double atSec, double gain)> clickAt;
  std::function<void()> clickCancel;
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer;  // null: Qt timers
};
inline constexpr double CHART_COUNT_IN_LEAD_SEC = 0.35;

// How the view plays the takes recorded over the chart beside its own sound (the score-takes hook);
// musical seconds count from bar 1 at the chart's tempo. Every member may be empty.
struct TakesPort {
  std::function<bool()> loaded;
  std::function<bool()> recording;  // a take is being recorded
  std::function<void(double musicalSec, double atAudioSec)> playAt;
  std::function<void(double musicalSec)> play;
  std::function<void()> pause;
  std::function<void(double musicalSec, double nowSec)> sync;
  std::function<double()> baseGain;
  std::function<void(double gain)> setBusGain;  // the recordings fader
  std::function<std::vector<AudibleTake>()> mix;
};
inline constexpr double TAKES_SYNC_SEC = 0.5;
// A timed start of the takes lies at least this far ahead, so the engine is never asked for the past.
inline constexpr double TAKES_START_LEAD_SEC = 0.05;

// How the view reaches the piano voice; every call may do nothing.
struct PianoPort {
  std::function<bool()> setup;
  std::function<void(int note, int velocity)> noteOn;
  std::function<void(int note)> noteOff;
  std::function<void()> release;  // pending and held notes
};

class ChartViewStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY uriChanged)
  // "desktop" or "phone": a window resize that switches between them re-makes the view.
  Q_PROPERTY(QString layoutMode READ layoutMode WRITE setLayoutMode NOTIFY uriChanged)
  Q_PROPERTY(QString loadState READ loadState NOTIFY chartChanged)
  Q_PROPERTY(QString title READ title NOTIFY chartChanged)
  Q_PROPERTY(QString composer READ composer NOTIFY chartChanged)
  Q_PROPERTY(QString keyText READ keyText NOTIFY chartChanged)
  Q_PROPERTY(int transposition READ transposition WRITE setTransposition NOTIFY chartChanged)
  Q_PROPERTY(int barCount READ barCount NOTIFY chartChanged)
  Q_PROPERTY(int rowCount READ rowCount NOTIFY layoutChanged)
  Q_PROPERTY(QString meterText READ meterText NOTIFY chartChanged)
  Q_PROPERTY(int beatsPerBar READ beatsPerBar NOTIFY chartChanged)
  Q_PROPERTY(int noteValue READ noteValue NOTIFY chartChanged)
  Q_PROPERTY(int barsPerRow READ barsPerRow WRITE setBarsPerRow NOTIFY layoutChanged)
  Q_PROPERTY(QString barNumbers READ barNumbers NOTIFY layoutChanged)
  Q_PROPERTY(double gridWidth READ gridWidth WRITE setGridWidth NOTIFY layoutChanged)
  Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
  Q_PROPERTY(double scrollHeight READ scrollHeight WRITE setScrollHeight NOTIFY layoutChanged)
  Q_PROPERTY(double gridTop READ gridTop WRITE setGridTop NOTIFY layoutChanged)
  Q_PROPERTY(double scale READ scale NOTIFY layoutChanged)
  Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY layoutChanged)
  Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY layoutChanged)
  Q_PROPERTY(double gridHeight READ gridHeight NOTIFY layoutChanged)
  Q_PROPERTY(double rowPitch READ rowPitch NOTIFY layoutChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playChanged)
  Q_PROPERTY(bool countingIn READ countingIn NOTIFY playChanged)
  Q_PROPERTY(int currentBar READ currentBar NOTIFY positionChanged)
  Q_PROPERTY(int startBar READ startBar NOTIFY positionChanged)
  Q_PROPERTY(int loopFirst READ loopFirst NOTIFY positionChanged)
  Q_PROPERTY(int loopLast READ loopLast NOTIFY positionChanged)
  Q_PROPERTY(int cursorBar READ cursorBar NOTIFY positionChanged)
  Q_PROPERTY(QString styleId READ styleId NOTIFY bandChanged)
  Q_PROPERTY(QString styleLabel READ styleLabel NOTIFY bandChanged)
  Q_PROPERTY(bool styleFits READ styleFits NOTIFY bandChanged)
  // What plays: the chosen style's label while the band plays it, else "Piano only".
  Q_PROPERTY(QString heardStyleLabel READ heardStyleLabel NOTIFY bandChanged)
  Q_PROPERTY(bool bandActive READ bandActive NOTIFY bandChanged)
  Q_PROPERTY(bool bandAvailable READ bandAvailable NOTIFY bandChanged)
  Q_PROPERTY(bool loadingTrack READ loadingTrack NOTIFY playChanged)
  Q_PROPERTY(QVariantList styles READ styles CONSTANT)
  Q_PROPERTY(double tempo READ tempo NOTIFY tempoChanged)
  Q_PROPERTY(int countInBars READ countInBars WRITE setCountInBars NOTIFY playChanged)
  Q_PROPERTY(double scrollTarget READ scrollTarget NOTIFY scrollRequested)
  Q_PROPERTY(QObject* transport READ transportObject WRITE setTransportObject NOTIFY tempoChanged)
  // The recording count-in setting (0, 1 or 2 bars) is the chart's count-in too.
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY playChanged)
  Q_PROPERTY(QString grouping READ groupingText NOTIFY chartChanged)
  Q_PROPERTY(QString suggestedStyle READ suggestedStyle NOTIFY chartChanged)
  Q_PROPERTY(QString feel READ feel NOTIFY bandChanged)
  Q_PROPERTY(bool constantEighths READ constantEighths NOTIFY bandChanged)
  Q_PROPERTY(bool extensions READ extensions NOTIFY bandChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY chartChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY chartChanged)
  Q_PROPERTY(QString chartFont READ chartFont CONSTANT)
  // Edit mode: the cursor on its eighth, the bar's marks as the edit panel shows them.
  Q_PROPERTY(bool editing READ editing NOTIFY editChanged)
  Q_PROPERTY(bool userChart READ userChart NOTIFY chartChanged)
  Q_PROPERTY(bool narrowEdit READ narrowEdit NOTIFY layoutChanged)
  Q_PROPERTY(int cursorEighth READ cursorEighth NOTIFY positionChanged)
  Q_PROPERTY(QVariantMap cursorBarState READ cursorBarState NOTIFY positionChanged)
  // The takes over the chart (a "ScoreRecording"): played with the chart, their mix gating its sound.
  Q_PROPERTY(QObject* recording READ recordingObject WRITE setRecordingObject NOTIFY recordingChanged)


 public:
  explicit ChartViewStore(QObject* parent = nullptr);
  ~ChartViewStore() override;

  // Wiring; the defaults reach the program's storage, files, piano and band.
  void setStorage(webview::KeyValueStore* storage);
  void setClock(const Clock* clock);
  void setFiles(const foundation::AppFiles* files);
  void setPianoPort(PianoPort port);
  void setBandPort(std::optional<BandPort> port);
  void setCountInPort(std::optional<CountInPort> port);
  void setTakesPort(std::optional<TakesPort> port);
  // The frame tick while playing (animation frames); tests drive `frame()` themselves.
  void setFrameDriven(bool timerDriven);
  // The 600 ms edit-save timer; a Qt timer by default.
  void setSaveTimer(std::unique_ptr<foundation::OneShotTimer> timer);

  const QString& uri() const { return uri_; }
  void setUri(const QString& uri);
  QString layoutMode() const { return layoutMode_; }
  void setLayoutMode(const QString& mode);
  QString loadState() const { return loadState_; }
  QString title() const { return chart_ ? chart_->title : QString(); }
  QString composer() const { return chart_ ? chart_->composer : QString(); }
  QString keyText() const;
  int transposition() const { return transposition_; }
  void setTransposition(int semitones);
  int barCount() const { return static_cast<int>(shown_.size()); }
  int rowCount() const;
  QString meterText() const { return meter_; }
  int beatsPerBar() const;
  int noteValue() const;
  int barsPerRow() const { return barsPerRow_; }
  void setBarsPerRow(int bars);
  QString barNumbers() const { return barNumbers_; }
  double gridWidth() const { return gridWidth_; }
  void setGridWidth(double width);
  double viewWidth() const { return viewWidth_; }
  void setViewWidth(double width);
  double scrollHeight() const { return scrollHeight_; }
  void setScrollHeight(double height);
  double gridTop() const { return gridTop_; }
  void setGridTop(double top);
  double scale() const;
  double zoom() const { return zoom_; }
  void setZoom(double zoom);
  bool fit() const { return fit_; }
  void setFit(bool on);
  double gridHeight() const;
  double rowPitch() const { return (charts::BAR_ROW_H + charts::BAR_ROW_GAP) * scale(); }
  bool playing() const { return playing_; }
  bool countingIn() const { return countingIn_; }
  int currentBar() const { return currentBar_; }
  int startBar() const { return startBar_; }
  int loopFirst() const { return loop_ ? loop_->first : -1; }
  int loopLast() const { return loop_ ? loop_->second : -1; }
  int cursorBar() const { return cursorBar_; }
  bool cursorShown() const { return cursorShown_; }
  QString styleId() const { return style_.value_or(QString()); }
  QString styleLabel() const;
  bool styleFits() const;
  QString heardStyleLabel() const;
  bool bandActive() const;
  bool bandAvailable() const { return band_.has_value(); }
  bool loadingTrack() const { return loadingTrack_; }
  QVariantList styles() const;
  double tempo() const;
  int countInBars() const { return countInBars_; }
  void setCountInBars(int bars);
  double scrollTarget() const { return scrollTarget_; }
  QObject* transportObject() const;
  void setTransportObject(QObject* transport);
  QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  QString groupingText() const;
  QString suggestedStyle() const;
  QString feel() const;
  bool constantEighths() const { return constantEighths_; }
  band::Feel bandFeel() const;
  bool extensions() const { return extensions_; }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  QString chartFont() const;
  bool editing() const { return editing_; }
  bool userChart() const { return chart_ && chart_->userChart.value_or(false); }
  bool narrowEdit() const { return editing_ && viewWidth_ > 0 && viewWidth_ < PANEL_COMPACT_MAX_W; }
  int cursorEighth() const { return cursorEighth_; }
  // {bar, barCount, eighth, eighths, label, noChord, meter, grouping, declaresMeter, repeatStart,
  // repeatEnd, repeats, ending, section, segno, coda, codaBars, fine, nav}
  QVariantMap cursorBarState() const;
  const std::optional<charts::ChartFile>& chart() const { return chart_; }
  QObject* recordingObject() const { return recording_.data(); }
  void setRecordingObject(QObject* recording);
  // The takes as the export mixes them (none without takes).
  std::vector<AudibleTake> exportTakes() const;
  // The takes' mix changed: the chart's own sound follows its gate.
  void takesMixChanged();
  // A take being recorded is at `bar`: it is shown and scrolled to; -1 when the take ended.
  void followRecordingBar(int bar);

  // Edit mode. `requestEdit` answers "edit" when the chart is the user's own (edit mode is on), else
  // "ask": the view offers to edit the imported chart in place or a copy.
  Q_INVOKABLE QString requestEdit();
  // The imported chart becomes the user's own, is written, and edit mode starts.
  Q_INVOKABLE void editInPlace();
  // Edit mode at bar 1 with no transposition (a new chart, an edited copy).
  Q_INVOKABLE void enterEditAtStart();
  Q_INVOKABLE void leaveEdit();
  // Cursor steps in edit mode (by eighth, bar, row).
  Q_INVOKABLE void moveEighth(int direction);
  Q_INVOKABLE void moveBar(int direction);
  Q_INVOKABLE void moveRow(int direction);
  Q_INVOKABLE void placeCursor(int bar, int eighth);
  Q_INVOKABLE int eighthsOfBar(int bar) const { return eighthsAt(bar); }
  // A key pressed in edit mode, in the panel's state: the cursor steps, play and leaving are done
  // here; answers the action's name ("highlightUp", "insertHighlighted", "closeSuggestions",
  // "clearInput", "eighthBack", "playPause", "leave", ...) or "" when the key is not the editor's.
  Q_INVOKABLE QString editorKey(int qtKey, bool suggestionsShown, bool typedText, bool inputFocused, bool shift);
  // [{label, root, qual, bass}] for the typed text, in the chart's written key.
  Q_INVOKABLE QVariantList suggestions(const QString& text) const;
  // Inserts the text as read, else the suggestion at `highlight`, else the first; false when nothing was.
  Q_INVOKABLE bool insertTyped(const QString& text, int highlight);
  Q_INVOKABLE bool insertChord(const QVariantMap& chord);
  Q_INVOKABLE bool insertNoChord();
  Q_INVOKABLE bool clearAtCursor();
  Q_INVOKABLE bool toggleRepeatStart();
  Q_INVOKABLE bool toggleRepeatEnd();
  Q_INVOKABLE bool cycleRepeatCount();
  Q_INVOKABLE bool toggleEnding(const QString& label);
  Q_INVOKABLE bool toggleSection(const QString& letter);
  Q_INVOKABLE bool toggleSegno();
  Q_INVOKABLE bool toggleCoda();
  Q_INVOKABLE bool cycleNav();
  Q_INVOKABLE bool toggleFine();
  Q_INVOKABLE bool insertBarBefore();
  Q_INVOKABLE bool insertBarAfter();
  Q_INVOKABLE bool deleteCursorBar();
  // A null grouping writes none; a null meter removes the bar's meter and grouping.
  Q_INVOKABLE bool setBarMeter(const QVariant& meter, const QVariant& grouping);
  // The grouping choices of a meter: [{text, groups}], the default first.
  Q_INVOKABLE QVariantList groupingChoices(const QString& meter) const;
  // The twelve keys of the key picker: [{name, note, semitones}] from the written key.
  Q_INVOKABLE QVariantList keyRows() const;

  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void tapBar(int bar);
  Q_INVOKABLE void setLoop(int first, int last);
  Q_INVOKABLE void clearLoop();
  Q_INVOKABLE void stepBar(int delta);
  Q_INVOKABLE void stepRow(int delta);
  Q_INVOKABLE void resetTransposition() { setTransposition(0); }
  // The chart's key moved by `semitones`, as the key button shows it.
  Q_INVOKABLE QString keyAt(int semitones) const;
  Q_INVOKABLE void cycleBarNumbers();
  Q_INVOKABLE void setStyle(const QString& styleId);  // "" for piano only
  Q_INVOKABLE void setFeel(const QString& feel);      // "auto", "straight" or "swing"
  Q_INVOKABLE void setConstantEighths(bool on);
  Q_INVOKABLE void setExtensions(bool on);
  Q_INVOKABLE void setTempo(double bpm);
  Q_INVOKABLE void toggleFit() { setFit(!fit_); }
  // The bar under a point of the grid, or -1.
  Q_INVOKABLE int barAt(double x, double y) const;
  Q_INVOKABLE QVariantMap barRect(int bar) const;
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();
  // Flushes pending edits now (edit mode ends, the view goes). An edit whose write fails stays
  // pending and is tried again every CHART_SAVE_RETRY_MS, at Done and when the view goes.
  Q_INVOKABLE void saveNow();
  bool savePending() const { return !pending_.empty(); }
  // Writes a chart file; the app files unless a test stands in a failing disk.
  using ChartWriter = std::function<tq::Status(const QString& path, const charts::ChartFile& chart)>;
  void setChartWriter(ChartWriter writer) { writer_ = std::move(writer); }
  // The bars as shown, for the takes recorded over the chart.
  Q_INVOKABLE QVariant recordingMeasures() const;

  // The edit entry point of the editing operations: the chart takes these cells, a save is scheduled.
  void applyCells(std::vector<charts::ChartCell> cells);
  // An edit operation's answer: new cells are applied, an error changes nothing.
  bool applyEdit(const charts::EditResult& result);

  // What the grid draws.
  const std::vector<charts::ChartMeasure>& measures() const { return shown_; }
  const charts::ChordSizing& sizing() const;
  const charts::BarLayout& layoutOf(int bar) const;
  double barWidth() const;
  double timeSigColumn() const;
  QPointF barOrigin(int bar) const;  // top left in the grid
  int eighthsAt(int bar) const;
  // The eighths of the bar on which a beat starts (the edit grid draws them stronger).
  std::vector<int> beatEighthsAt(int bar) const;

  // One animation frame: follows the position, plays piano events.
  void frame();
  // One band pump (every 40 ms while the band plays).
  void pump();

 Q_SIGNALS:
  void uriChanged();
  void chartChanged();
  void layoutChanged();
  void playChanged();
  void positionChanged();
  void bandChanged();
  void tempoChanged();
  void scrollRequested();
  // The first failure of a run of failed saves, in words for the user.
  void saveFailed(const QString& message);
  void editChanged();
  void voicesPrepared();
  void paintChanged();
  void recordingChanged();
  // The edit panel's "r" and "t": the view's record handler, the metronome's tap.
  void recordWanted();
  void tapTempoWanted();

 private:
  struct PendingSave {
    QString path;
    charts::ChartFile chart;
  };
  void load();
  webview::KeyValueStore& prefsStore() const;
  // A preference that cannot be written is kept for this view only.
  void putPref(const char* key, const QString& value);
  void rebuildShown();
  charts::BarLayout computeLayout(int bar, const std::vector<charts::EndingGroup>& groups) const;
  void invalidateLayout();
  void readPrefs();
  void startPlayback();
  void stopPlayback(bool clearCurrent);
  void restartIfPlaying();
  void setCurrentBar(int bar);
  void scrollToBar(int bar);
  void startPiano();
  void startBand();
  void bandFrame();
  void pianoFrame();
  void scheduleSave();
  void scheduleSaveTimer(int delayMs = CHART_SAVE_DELAY_MS);
  void writePending();
  void saveBandChoices();
  void startCountIn();
  void cancelCountIn();
  double audioNow() const;
  void startTakes();
  void stopTakes();
  void syncTakesIfDue();
  double takesMusicalSecAt(double audioSec) const;
  double baseGain() const;
  void applyTakesBusGain();
  void watchMix();
  void noteBeat(double at, int beatInBar, bool frameClock);
  void installPhaseSource();
  void publishToTransport();
  double wallSec() const;
  double beatSec() const;
  int perRow() const { return narrowEdit() ? barsEdit_ : barsPerRow_; }
  void enterEdit();
  void cursorMoved();
  std::vector<charts::ChartMeasure> editMeasures() const;

  QString uri_;
  QString layoutMode_, madeInMode_;
  void maybeResume();
  void leaveResumePoint();
  // A view of the other layout may go only after this one came: it waits for its point so long.
  QMetaObject::Connection resumeWait_;
  double resumeWaitUntil_ = 0;
  QString loadState_ = QStringLiteral("loading");
  std::optional<charts::ChartFile> chart_;
  std::vector<charts::ChartMeasure> shown_;
  std::vector<QString> meters_;
  QString meter_ = QStringLiteral("4/4");
  std::optional<charts::Grouping> grouping_;
  int transposition_ = 0;
  int barsPerRow_ = 4;
  QString barNumbers_ = QStringLiteral("row");
  double gridWidth_ = 0, viewWidth_ = 0, scrollHeight_ = 0, gridTop_ = 0;
  double zoom_ = 1;
  bool fit_ = false;
  mutable std::optional<charts::ChordSizing> sizing_;
  // The layouts of the bars painted lately, made as they are first painted: a long chart's bars out
  // of view hold none.
  mutable std::unordered_map<int, charts::BarLayout> layouts_;
  mutable std::optional<std::vector<charts::EndingGroup>> endingGroups_;
  mutable std::size_t layoutsOf_ = 0;  // the bars the layouts were made for

  bool playing_ = false, countingIn_ = false, loadingTrack_ = false;
  int currentBar_ = -1, startBar_ = 0, cursorBar_ = -1;
  bool cursorShown_ = false;  // after keyboard stepping
  std::optional<std::pair<int, int>> loop_;
  int countInBars_ = 0;
  QPointer<settings::SettingsStore> settings_;
  std::optional<CountInPort> countInPort_;
  std::unique_ptr<bandplay::CountInRun> countIn_;
  std::optional<double> anchorAudio_;   // the count-in's zero on the audio clock
  std::optional<double> holdUntilWall_;  // the piano waits for the zero on the wall clock
  std::optional<band::ChartBeatPhase> lastBeat_;  // what the metronome keeps in phase with
  bool firstBeatNoted_ = false;
  int pianoBeat_ = -1;
  double scrollTarget_ = 0;
  std::optional<double> ownTempo_;

  std::optional<QString> style_;
  band::FeelChoice feel_ = band::FeelChoice::automatic;
  bool constantEighths_ = false, extensions_ = false;

  // Piano-only playback.
  PianoForm form_;
  double posQ_ = 0, lastFrameSec_ = 0;
  int formBar_ = -1;
  int nextEvent_ = 0;
  std::vector<int> held_;

  // Band playback.
  std::unique_ptr<band::ChartArranger> arranger_;
  double rangeStart_ = 0, rangeEnd_ = 0, bandPosQ_ = 0, nextBeatSec_ = 0;
  double anchorSec_ = 0, anchorQ_ = 0;
  bool bandPrepared_ = false;
  bool bandMode_ = false;
  int playGeneration_ = 0;

  bool editing_ = false;
  int cursorEighth_ = 0;
  int barsEdit_ = EDITOR_BARS_PER_ROW;
  std::unique_ptr<foundation::OneShotTimer> saveTimer_;
  std::vector<std::vector<charts::ChartCell>> undo_, redo_;
  std::vector<PendingSave> pending_;  // at most one a chart, oldest first
  ChartWriter writer_;
  bool saveAlerted_ = false;

  std::optional<TakesPort> takesPort_;
  QPointer<QObject> recording_;
  bool takesPlaying_ = false;
  bool followingTake_ = false;
  std::optional<double> busGainSent_;
  QMetaObject::Connection mixWatch_;
  double lastTakesSync_ = 0;
  double lastTakesMusical_ = 0;

  webview::KeyValueStore* storage_ = nullptr;
  const foundation::AppFiles* files_ = nullptr;
  const Clock* clock_ = nullptr;
  PianoPort piano_;
  std::optional<BandPort> band_;
  QPointer<metronome::TransportStore> transport_;
  QTimer frameTimer_, pumpTimer_;
  bool timerDriven_ = true;
};

// The QML types of the chart view ("Tarvello.ChartView"): the store, the grid and the paper.
void registerChartViewTypes();

// The resume point a playing view leaves when it goes (one for the program).
struct ChartResume {
  QString uri, layoutMode;
  int bar = 0;
  double atSec = 0;
};
void saveChartResume(const ChartResume& point);
// Tells the views waiting for a point that one was left.
class ChartResumeBoard : public QObject {
  Q_OBJECT
 public:
  static ChartResumeBoard& instance();
 Q_SIGNALS:
  void saved();
};
// The bar to play on from, once: only for the same chart, in another layout, within the window.
std::optional<int> takeChartResume(const QString& uri, const QString& layoutMode, double nowSec);
void clearChartResume();

}  // namespace tq::chartview
