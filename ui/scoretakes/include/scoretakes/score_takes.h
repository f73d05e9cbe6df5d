#pragma once
// The takes of the open score in the engine's player (`useScoreTakes`): each take a track of the
// take bus (tracks 100, 101, ...), offset so that every take plays the same musical time at once,
// only the active take heard, gated with the score's own sound by mute and solo, and the bus gain
// the recording fader times the active take's auto-gain. A load counter voids every older pending
// load (file loading, offset retries). Interface thread only.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/timers.h"
#include "scoretakes/alignment.h"

namespace tq::audio {
class PlayerWrapper;
}

namespace tq::scoretakes {

struct TakeTransport {
  double positionSec = 0;
  double durationSec = 0;
  bool isPlaying = false;
};

// The engine's player as the takes use it.
class TakePlayerPort {
 public:
  virtual ~TakePlayerPort() = default;
  virtual bool available() const = 0;
  // Clears slot 0, then loads the files as the take bus's tracks; answers the longest duration
  // (0 when none loaded).
  virtual void load(const std::vector<QString>& uris, std::function<void(double)> done) = 0;
  virtual void setOffset(int index, double sec) = 0;
  // Null: the engine has no checked form; false: it refused.
  virtual std::optional<bool> setOffsetChecked(int index, double sec) = 0;
  virtual void setGain(int index, double gain) = 0;
  virtual void setBusGain(double gain) = 0;
  virtual void play() = 0;
  virtual bool playAt(double positionSec, double atAudioTime) = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void seek(double sec) = 0;
  // While playing: the transport at `sec` at audio time `atAudioTime`.
  virtual void seekAt(double sec, double atAudioTime) = 0;
  // The transport time of what is rendered now on the audio clock (what is heard is a queue behind).
  virtual double renderedPositionSec() const = 0;
  // How far ahead of the audio clock a start must be asked for to begin when asked (a deep output
  // queue makes it longer).
  virtual double startLeadSec() = 0;
  virtual std::function<void()> subscribe(std::function<void(const TakeTransport&)> callback) = 0;
  virtual void clear() = 0;
};
// The program's one port over the engine's player, made on first use.
TakePlayerPort& takePlayerPort();
std::unique_ptr<TakePlayerPort> makeTakePlayerPort(audio::PlayerWrapper& wrapper);

struct ScoreTake {
  QString id, uri, name;
  double durationSec = 0;
  double takeStartSec = 0;
  double originSec = 0;
  double bpm = 0;
  QString sourceType, recordedAt;
};

inline constexpr int OFFSET_RETRIES = 5;
inline constexpr int OFFSET_RETRY_MS = 40;
inline constexpr double OFFSET_ZERO_SLOP_SEC = 0.005;
inline constexpr double TAKE_SYNC_DRIFT_SEC = 0.35;

class ScoreTakes {
 public:
  struct State {
    std::optional<QString> scoreKey;
    std::vector<ScoreTake> takes;  // newest first
    std::vector<MixEntry> mix;     // in the order of `takes`
    MixEntry base{QString::fromLatin1(BASE_TAKE_ID)};
    double baseGain = 1;
    std::optional<QString> activeId;
    bool loaded = false, loadError = false;
    double musicalZeroSec = 0;
    TakeTransport transport;
  };
  ScoreTakes(TakePlayerPort& port, std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer = {});
  ~ScoreTakes();
  ScoreTakes(const ScoreTakes&) = delete;
  ScoreTakes& operator=(const ScoreTakes&) = delete;

  const State& state() const { return s_; }
  std::function<void()> onChange;

  void setTakes(const std::optional<QString>& scoreKey, std::vector<ScoreTake> takes);
  void load(std::function<void(bool)> done = {});
  void setActive(const QString& id);
  void toggleMute(const QString& id);
  void toggleSolo(const QString& id);
  void play();
  void pause();
  bool playAtMusical(double musicalSec, double atAudioTime);
  // Beside music already under way: the takes at `musicalSec` at `atAudioTime` even when the
  // player cannot start that soon (they start further on in their music).
  bool playAtMusicalInStep(double musicalSec, double atAudioTime);
  double startLeadSec() { return port_.startLeadSec(); }
  void seekMusical(double musicalSec);
  void seekMusicalAt(double musicalSec, double atAudioTime);
  // Beside music at `musicalSec` at audio time `nowSec`: takes playing further off than
  // TAKE_SYNC_DRIFT_SEC in what they render are sought to where the music is when the new run
  // starts. Answers the drift when it sought.
  std::optional<double> syncMusical(double musicalSec, double nowSec);
  void reset();
  void setTakeAutoGain(const QString& id, double gain);
  void setTakeBusGain(double gain);
  double musicalPositionSec() const { return s_.transport.positionSec - s_.musicalZeroSec; }
  double transportSecOf(double musicalSec) const;
  double busGain() const;

 private:
  void applyOffsets(std::uint64_t load, int attempt, std::vector<double> offsets, double zero, std::function<void(bool)> done);
  void confirmed(std::uint64_t load, double zero, std::function<void(bool)> done);
  void applyGains();
  void applyBusGain();
  void changed();
  MixEntry* entry(const QString& id);
  TakePlayerPort& port_;
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer_;
  std::unique_ptr<foundation::OneShotTimer> retry_;
  State s_;
  std::map<QString, double> autoGain_;
  double faderGain_ = 1;
  std::uint64_t loads_ = 0;
  std::function<void()> unsubscribe_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::scoretakes
