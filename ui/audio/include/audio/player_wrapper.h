#pragma once
// What the screens use of the player: two numbered slots (0 the take, 1 the backing or stem set)
// whose loads are guarded against going stale, per-slot transport subscriptions that hear only
// their own file, and a start confirmed by the transport itself. Paths are resolved as app files
// ("file://" URIs become plain paths). Control thread only; answers arrive through callbacks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/events.h"
#include "audio/player.h"

namespace tq::audio {

class TarvelloAudio;

inline constexpr bool NATIVE_PLAYER_AVAILABLE = true;
inline constexpr bool STEM_BUS_AVAILABLE = true;
inline constexpr bool TRACK_GAIN_HEADROOM_AVAILABLE = true;
inline constexpr bool STUDIO_PLAYER_AVAILABLE = true;
inline constexpr int PLAY_CONFIRM_MS = 500;

// resolveAppFile, then a "file://" URI as a plain path.
std::string resolvePlayerPath(const std::string& uri);

class PlayerWrapper {
 public:
  using StatusCallback = std::function<void(const TransportStatus&)>;
  struct Wiring {
    Player* player = nullptr;
    std::function<Subscription(StatusCallback)> subscribe;  // "onTransport"
    std::function<bool()> resumeOutput;                      // whether anything was resumed
    std::function<void(int ms, std::function<void()>)> after;
  };
  explicit PlayerWrapper(Wiring wiring);
  ~PlayerWrapper() { *alive_ = false; }
  PlayerWrapper(const PlayerWrapper&) = delete;
  PlayerWrapper& operator=(const PlayerWrapper&) = delete;
  // The program's engine, with Qt timers.
  static PlayerWrapper& instance();

  void loadPlayerTrack(int slot, const std::string& uri, Player::Done done);
  void clearPlayerTrack(int slot);
  void loadPlayerStems(const std::vector<std::string>& uris, Player::Done done);
  void clearPlayerStems();
  void ensurePlayerTrack(int slot, const std::string& uri, std::function<void(bool)> done);
  void ensurePlayerStems(const std::vector<std::string>& uris, std::function<void(bool)> done);
  void ensureSlotFree(int slot);
  bool transportCarries(int slot, const std::string& uri) const;
  bool transportCarriesStems(const std::vector<std::string>& uris) const;
  std::string transportSource(int slot) const;

  void setTrackGain(int slot, double gain);
  Player& player() { return *w_.player; }

  Subscription subscribeTransport(StatusCallback cb);
  Subscription subscribeTransportFor(int slot, const std::string& uri, StatusCallback cb);

  bool wakeAudioOutput(bool deep = false);
  // Plays and waits for the transport to say so; once more after a deep wake while still wanted.
  void playTransportAwake(std::function<bool()> stillWanted, std::function<void(bool)> done);
  // This engine reports no output volume, so the low-volume hint never shows.
  std::optional<Json> getAudioSessionInfo() const { return std::nullopt; }
  void setScoreAudioActive(bool) {}
  void configureMacWindow() {}

 private:
  struct Slot {
    std::string key;
    std::uint64_t generation = 0;
  };
  struct Subscriber {
    int slot;
    std::string key;
    TransportStatus last;
    StatusCallback cb;
  };
  static std::string stemKey(const std::vector<std::string>& uris);
  Slot* slotAt(int slot);
  const Slot* slotAt(int slot) const;
  void setKey(int slot, const std::string& key);
  void offer(std::uint64_t id, const TransportStatus& s);
  void onStatus(const TransportStatus& s);
  void waitPlaying(int ms, std::function<void(bool)> done);
  Wiring w_;
  Slot slots_[2];
  std::uint64_t counter_ = 0;
  TransportStatus last_;
  std::map<std::uint64_t, Subscriber> subs_;
  std::uint64_t nextSub_ = 0;
  Subscription engineSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::audio
