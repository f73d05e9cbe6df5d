#pragma once
// The notation view's store (`ScoreNotationView`'s model, QML "NotationViewStore"): it reads the
// Guitar Pro or MusicXML file at `uri`, hands the score to the engraving and to the score player,
// and keeps the view's state: status and its watchdog, the play fallback, tempo and speed, bars per
// row (kept under "tq_score_bars"), the tracks with their mute, solo, volume and instrument, the
// tracks shown, the bar being heard and the cursor over it, and the scroll mode. Every change comes
// in as a `sendCommand` record. The score's own audio renders to a WAV among the render files.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "audio/sf2_bank.h"
#include "notation/score.h"
#include "scoreplayer/score_player.h"

namespace tq::webview {
class KeyValueStore;
}
namespace tq::engraving {
class ScoreEngraving;
}
namespace tq::metronome {
class TransportStore;
}

namespace tq::scoreplayer {

inline constexpr const char* SCORE_BARS_KEY = "tq_score_bars";
// The instruments chosen for a score's tracks, kept so they come back when the score is opened
// again: {"<score id, else its uri>": {"<track index>": program}}.
inline constexpr const char* SCORE_PROGRAMS_KEY = "tq_score_programs";
inline constexpr int SCORE_WATCHDOG_MS = 9000;
inline constexpr int SCORE_PLAY_FALLBACK_MS = 2500;
inline constexpr int SCORE_FADE_STEP_MS = 25;
inline constexpr int SCORE_CURSOR_MS = 30;
inline constexpr int SPEED_PCT_MIN = 25, SPEED_PCT_MAX = 150;
inline constexpr int TEMPO_MIN = 10, TEMPO_MAX = 400;

class NotationViewStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY uriChanged)
  Q_PROPERTY(QString scoreId READ scoreId WRITE setScoreId NOTIFY uriChanged)
  Q_PROPERTY(QString context READ context WRITE setContext NOTIFY uriChanged)
  Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY barsChanged)
  // The engraving the score is drawn by: the score body's own when it has one (the store then
  // drives its bars per row, tracks and scale, and leaves the score in it to the body), else one
  // the store makes and fills.
  Q_PROPERTY(QObject* engraving READ engravingObject WRITE setEngravingObject NOTIFY engravingChanged)
  Q_PROPERTY(QObject* transport READ transportObject WRITE setTransportObject NOTIFY tempoChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY statusChanged)
  Q_PROPERTY(QString title READ title NOTIFY scoreChanged)
  Q_PROPERTY(bool playable READ playable NOTIFY playableChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool looping READ looping NOTIFY playingChanged)
  // The range dragged over the score: one box per bar it covers, in the systems' coordinates.
  Q_PROPERTY(QVariantList selection READ selection NOTIFY playingChanged)
  Q_PROPERTY(QString scrollMode READ scrollMode NOTIFY playingChanged)
  Q_PROPERTY(double scoreTempo READ scoreTempo NOTIFY tempoChanged)
  Q_PROPERTY(double userTempo READ userTempo NOTIFY tempoChanged)
  Q_PROPERTY(double effectiveTempo READ effectiveTempo NOTIFY tempoChanged)
  Q_PROPERTY(int speedPercent READ speedPercent WRITE setSpeedPercent NOTIFY tempoChanged)
  Q_PROPERTY(double speed READ speed NOTIFY tempoChanged)
  Q_PROPERTY(int barCount READ barCount NOTIFY scoreChanged)
  Q_PROPERTY(QVariant scoreMeter READ scoreMeter NOTIFY scoreChanged)
  Q_PROPERTY(QVariantList meterChanges READ meterChanges NOTIFY scoreChanged)
  Q_PROPERTY(int startBar READ startBar NOTIFY positionChanged)
  Q_PROPERTY(int currentBar READ currentBar NOTIFY positionChanged)
  Q_PROPERTY(QVariantMap cursor READ cursor NOTIFY positionChanged)
  Q_PROPERTY(QVariantList tracks READ tracks NOTIFY tracksChanged)
  Q_PROPERTY(QVariantList tracksShown READ tracksShown NOTIFY tracksChanged)
  Q_PROPERTY(int barsPerRow READ barsPerRow NOTIFY barsChanged)
  Q_PROPERTY(int loadCounter READ loadCounter NOTIFY scoreChanged)
  Q_PROPERTY(bool rendering READ rendering NOTIFY renderingChanged)

 public:
  explicit NotationViewStore(QObject* parent = nullptr);
  ~NotationViewStore() override;

  // Wiring; the defaults reach the program's storage, engine and bank.
  void setStorage(webview::KeyValueStore* storage);
  using BankLoader = std::function<Result<std::shared_ptr<audio::Sf2Bank>>()>;
  void setBankLoader(BankLoader loader);  // blocking; run on a worker
  void setPlayerWiring(ScorePlayer::Wiring wiring);
  void setWatchdogMs(int ms) { watchdog_.setInterval(ms); }
  void setPlayFallbackMs(int ms) { fallback_.setInterval(ms); }
  void setTourRunning(std::function<bool()> running) { tourRunning_ = std::move(running); }

  QString uri() const { return uri_; }
  void setUri(const QString& uri);
  QString scoreId() const { return scoreId_; }
  void setScoreId(const QString& id);
  QString context() const { return context_; }
  void setContext(const QString& c);
  bool desktop() const { return desktop_; }
  void setDesktop(bool on);
  QObject* engravingObject() const;
  void setEngravingObject(QObject* e);
  engraving::ScoreEngraving* engraving() const { return engraving_; }
  QObject* transportObject() const;
  void setTransportObject(QObject* t);

  QString status() const { return status_; }
  QString errorMessage() const { return error_; }
  QString title() const { return title_; }
  bool playable() const { return bankReady_ || playFallback_; }
  bool playing() const { return playing_; }
  bool looping() const { return player_->loop().has_value(); }
  QString scrollMode() const { return scrollContinuous_ ? QStringLiteral("continuous") : QStringLiteral("off"); }
  double scoreTempo() const { return scoreTempo_; }
  double userTempo() const { return userTempo_; }
  double effectiveTempo() const { return userTempo_ > 0 ? userTempo_ : scoreTempo_; }
  int speedPercent() const { return speedPercent_; }
  void setSpeedPercent(int pct);
  double speed() const;
  int barCount() const { return score_ ? static_cast<int>(score_->masterBars.size()) : 0; }
  QVariant scoreMeter() const;
  QVariantList meterChanges() const;
  int startBar() const { return startBar_; }
  int currentBar() const { return currentBar_; }
  QVariantMap cursor() const { return cursor_; }
  QVariantList tracks() const { return tracks_; }
  QVariantList tracksShown() const;
  int barsPerRow() const { return barsPerRow_; }
  int loadCounter() const { return loadCounter_; }
  bool rendering() const { return rendering_; }

  // The view's one entry: {cmd, ...fields}. Answers whether the command was taken.
  Q_INVOKABLE bool sendCommand(const QVariantMap& command);
  // The play button, the stop button, the tempo sheet, a click on the score.
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void stopPressed();
  Q_INVOKABLE void commitTempo(const QVariant& value);
  Q_INVOKABLE void stepBars(int delta);
  Q_INVOKABLE void clickScore(double x, double y);
  // A drag from one point of the engraved systems to another selects the beats between them, which
  // then play in a loop until the selection is cleared.
  Q_INVOKABLE void selectRange(double x0, double y0, double x1, double y1);
  Q_INVOKABLE void clearRange();
  QVariantList selection() const { return selection_; }
  // Plays from a master bar (the bar clicked, a take's start).
  Q_INVOKABLE void seekBar(int bar);
  // For takes recorded over the score: the meter of every bar ("N/D"), a start of the score's own
  // sound at an audio time from the bar last sought, and the bridge a take's synth source plays through.
  Q_INVOKABLE QStringList barMeters() const;
  Q_INVOKABLE void playAtAudio(double audioTime);
  // Where a start from here plays from: {bar (master bar), fraction (0..1 of it)}; a pause keeps it.
  Q_INVOKABLE QVariantMap resumePosition() const;
  Q_INVOKABLE QVariant recordingBridge();
  // The score's own synth to a WAV: answers through renderFinished({uri, durationSec} or {error}).
  Q_INVOKABLE void renderAudio();
  // The display name of a track's program, and the instrument the second toolbar offers.
  Q_INVOKABLE QString gmNameOf(int program) const;
  Q_INVOKABLE QString instrumentNameOf(int program) const;
  Q_INVOKABLE QVariantList curatedInstruments() const;

  // Where the systems' list scrolls to while it follows the cursor, from where it is (`contentY`)
  // and its size: unmoved while the cursor's system shows whole, else to that system's top, so the
  // marks over its staves (slurs, diagrams, ottavas, high notes) come into view with the cursor;
  // a system taller than the view, once the cursor leaves the view, from as high as keeps the cursor in it.
  Q_INVOKABLE double followScroll(double contentY, double viewHeight, double contentHeight) const;

  // Tests and the cursor timer: reads the player's position now.
  void followPlayback();
  double masterVolume() const { return player_->masterVolume(); }
  const ScorePlayer& player() const { return *player_; }
  const notation::Score* score() const { return score_.get(); }

 Q_SIGNALS:
  void uriChanged();
  void engravingChanged();
  void statusChanged();
  void scoreChanged();
  void playableChanged();
  void playingChanged();
  void tempoChanged();
  void positionChanged();
  void tracksChanged();
  void barsChanged();
  void renderingChanged();
  void scrollToTopRequested();
  void renderProgress(double fraction);
  void renderFinished(const QVariantMap& result);

 private:
  void load();
  void fail(const QString& message);
  void onLaidOut();
  void startPlayer();
  void ensureBank();
  void rebuildTracks();
  void applySpeed();
  void applyBars();
  void publishMeter();
  void readBarsPref();
  void writeBarsPref();
  void setPlaying(bool on);
  void masterFade(const QVariant& to, const QVariant& ms);
  void renderTracks(const QVariant& idx);
  void setTrackVolume(int i, const QVariant& pct);
  void setProgram(int i, int program);
  QString programsKey() const { return scoreId_.isEmpty() ? uri_ : scoreId_; }
  std::map<int, int> storedPrograms() const;
  void storeProgram(int i, int program);
  void applyPrograms(const std::map<int, int>& programs);
  webview::KeyValueStore& prefs() const;
  bool tourRunning() const { return tourRunning_ && tourRunning_(); }

  webview::KeyValueStore* storage_ = nullptr;
  BankLoader bankLoader_;
  std::function<bool()> tourRunning_;
  std::unique_ptr<engraving::ScoreEngraving> ownEngraving_;
  engraving::ScoreEngraving* engraving_ = nullptr;  // the own one, or the body's (QPointer'd below)
  QPointer<engraving::ScoreEngraving> external_;
  QPointer<metronome::TransportStore> transport_;
  std::unique_ptr<ScorePlayer> player_;
  std::shared_ptr<audio::Sf2Bank> bank_;
  bool bankLoading_ = false;
  bool bankReady_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QString uri_, scoreId_, context_ = QStringLiteral("score");
  bool desktop_ = true;
  QString status_ = QStringLiteral("loading"), error_, title_;
  std::shared_ptr<const notation::Score> score_;
  bool playerLoaded_ = false;
  bool playFallback_ = false;
  bool playing_ = false;
  bool scrollContinuous_ = false;
  double scoreTempo_ = 0, userTempo_ = 0;
  int speedPercent_ = 100;
  int startBar_ = 0, currentBar_ = -1;
  QVariantMap cursor_;
  std::optional<std::pair<int, int>> range_;  // score ticks, end exclusive
  QVariantList selection_;
  void applyRange();
  QVariantList tracks_;
  std::vector<int> shown_ = {0};
  std::map<int, int> volumePct_;
  int barsPerRow_ = 4;
  bool barsRead_ = false;
  int loadCounter_ = 0;
  std::optional<double> savedVolume_;
  std::uint64_t endingsSeen_ = 0;
  bool rendering_ = false;
  QTimer watchdog_, fallback_, cursorTimer_;
};

// Registers the view's types with QML, once (the score body registers the engraving's).
void registerScoreViewTypes();

}  // namespace tq::scoreplayer
