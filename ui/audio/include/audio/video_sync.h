#pragma once
// Keeps the attached video elements on the player's transport: while it plays each element takes
// the player's rate and is started, and is seeked when forced or when the transport jumped more
// than 0.5 s from it; otherwise its clock is retimed once the drift, smoothed over about a third of
// a second, passes 0.04 s of the wall clock, or once the drift smoothed over about a second and a
// half passes half that (a clock that started a little off would otherwise stay off while it
// plays). The position arrives in steps (the output renders its queue in bursts of up to a fifth of
// a second): following each step would seek, and decode from a key frame, several times a second
// and stop the picture between steps. While the transport is stopped each element is paused (and
// seeked when forced); at a pause, whose place lies ahead of what is heard by the output's queue, a
// running element runs on to that place with the queued sound and holds there. After a seek it
// waits until the transport moves on (nothing is heard yet).
// An element that refused to start is not asked again until a forced sync. Control thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tq::audio {

// What the sync needs of one video element (the studio's video view).
class VideoElement {
 public:
  virtual ~VideoElement() = default;
  virtual bool hasSource() const = 0;
  virtual std::optional<double> durationSec() const = 0;  // none until known
  virtual double currentTime() const = 0;
  virtual void seek(double sec) = 0;
  // Moves the element's clock a little without starting its picture over; a seek unless the
  // element can do better.
  virtual void retime(double sec) { seek(sec); }
  virtual double playbackRate() const = 0;
  virtual void setPlaybackRate(double rate) = 0;
  virtual bool paused() const = 0;
  virtual std::optional<std::string> play() = 0;  // the error when the start is refused
  virtual void pause() = 0;
  // Runs on to `sec` at its rate and holds there; paused from the call. A pause and a seek unless
  // the element can do better.
  virtual void pauseAt(double sec) {
    pause();
    seek(sec);
  }
};

struct VideoTransport {
  double positionSec = 0;  // what is heard: the picture shows that, not what was rendered
  bool playing = false;
  double rate = 1;
};

class VideoSync {
 public:
  using Warn = std::function<void(const std::string& name, const std::string& detail)>;
  explicit VideoSync(std::function<VideoTransport()> transport, Warn warn = {});

  void mount(VideoElement* element);
  void unmount(VideoElement* element);  // and paused
  void setHasSource(bool on) { hasSource_ = on; }
  // The player calls this on every position update: forced on play, pause, stop, seek, a loop wrap
  // and a start at an exact time.
  void sync(bool force);
  bool startRefused() const { return refused_; }

 private:
  struct Follow {
    VideoElement* element;
    double driftSec = 0;  // the transport less the element, smoothed
    double settleDriftSec = 0;  // the same, smoothed longer
    std::optional<double> waitAt;  // where a seek left it, until the transport moves on
    std::optional<double> holdAt;  // a pause's place it runs on to
  };
  std::function<VideoTransport()> transport_;
  Warn warn_;
  std::vector<Follow> elements_;
  bool hasSource_ = false;
  bool refused_ = false;
};

inline constexpr double kVideoJumpSec = 0.5;
inline constexpr double kVideoRetimeSec = 0.04;  // of the wall clock: a frame of 25 fps video
inline constexpr double kVideoDriftSmoothing = 0.05;  // per sync; the player syncs about every 16 ms
// A smaller drift that lasts, smoothed over about a second and a half, is taken up at half a frame.
inline constexpr double kVideoSettleSec = 0.02;
inline constexpr double kVideoSettleSmoothing = 0.01;
inline constexpr double kVideoRateSlack = 0.01;

}  // namespace tq::audio
