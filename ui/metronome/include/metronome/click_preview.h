#pragma once
// The click preview: plays a click sound's normal sample once per call, from its start, at a fixed
// level, outside the beat scheduler, so that the Settings screen can let the user hear a sound
// before choosing it, whether or not the metronome runs. One player is kept for the sound last
// previewed and replayed while the sound stays the same. The short-sound player is our own, on the
// audio graph's master bus. Also the practice timer's end chime, through a shared player.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tq::metronome {

inline constexpr double PREVIEW_GAIN = 0.82;
inline constexpr double TIMER_END_VOLUME = 0.225;

// A short sound made from a file or URL at a volume: seek to the start and play; released when
// destroyed.
class ShortSound {
 public:
  virtual ~ShortSound() = default;
  virtual void playFromStart() = 0;
  // From a point in the sound on; players that cannot seek play from the start.
  virtual void playFrom(double offsetSec) {
    (void)offsetSec;
    playFromStart();
  }
  virtual void pause() {}
};
// Nothing when the player cannot be made.
using MakeShortSound = std::function<std::unique_ptr<ShortSound>(const std::string& source, double volume)>;

// The real player: decodes the source on a worker and plays it through the master bus.
std::unique_ptr<ShortSound> makeGraphShortSound(const std::string& source, double volume);

double previewGain(std::string_view soundId);

class ClickPreview {
 public:
  explicit ClickPreview(MakeShortSound make = makeGraphShortSound);
  // `customPath` is used for "custom" (an app-file path of the custom clicks folder).
  void playClickPreview(const std::string& soundId, const std::optional<std::string>& customPath = std::nullopt);
  void stopClickPreview();
  // The sound the current player was made for ("custom:<path>" or the id); none at first.
  const std::optional<std::string>& tag() const { return tag_; }
  bool hasPlayer() const { return static_cast<bool>(player_); }

 private:
  MakeShortSound make_;
  std::unique_ptr<ShortSound> player_;
  std::optional<std::string> tag_;
};

// "timer_ting" at TIMER_END_VOLUME through one shared player, restarted from its start. Never throws.
void playTimerEnd();

}  // namespace tq::metronome
