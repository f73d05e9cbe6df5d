#pragma once
// Keeps the attached video elements on the player's transport: while it plays each element is
// seeked when forced or more than 0.12 s away, retimed when more than 0.04 s of the wall clock away
// (a seek's tolerance alone would leave the picture up to 0.24 s off at half speed), takes the
// player's rate and is started; while it is stopped each is paused (and seeked when forced). An
// element that refused to start is not asked again until a forced sync. Control thread only.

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
  std::function<VideoTransport()> transport_;
  Warn warn_;
  std::vector<VideoElement*> elements_;
  bool hasSource_ = false;
  bool refused_ = false;
};

inline constexpr double kVideoDriftSec = 0.12;
inline constexpr double kVideoRetimeSec = 0.04;  // of the wall clock: a frame of 25 fps video
inline constexpr double kVideoRateSlack = 0.01;

}  // namespace tq::audio
