#pragma once
// How the small keyboard strip plays: touches at the bottom edge of a white key wait 80 ms (a quick
// tap there plays a short note, a move upwards plays nothing), other touches sound at once, a
// vertical swipe opens the full piano (or closes the sheet), MIDI notes only light their keys, and
// the voice is set up on show and freed when idle. Timers come from `makeTimer`, so tests run it on
// a fake clock. Interface thread only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tq::foundation {
class OneShotTimer;
}

namespace tq::piano {

inline constexpr int kStripEdgePx = 14;
inline constexpr int kStripEdgeHoldMs = 80;
inline constexpr int kStripTapMs = 120;
inline constexpr int kStripTapCancelPx = 10;
inline constexpr int kStripVelocity = 96;
inline constexpr int kStripIdleMs = 1500;
inline constexpr int kStripWarmMs = 1200;
inline constexpr double kSwipeTakeOverPx = 8;
inline constexpr double kSwipeCommitPx = 36;
inline constexpr double kSwipeSlope = 1.4;

struct StripVoice {
  std::function<void()> setUp;  // the voice loaded, its A4 and the strip's program set
  std::function<void(int note, int velocity)> on;
  std::function<void(int note)> off;
  std::function<void()> stopIfIdle;
  std::function<void()> teardown;
};

struct StripEvents {
  std::function<void()> played;    // a note started here or on MIDI (the tour's "pianoPlayed")
  std::function<void()> swiped;    // the swipe went far enough: expand, or collapse in the sheet
  std::function<void()> litChanged;
};

class StripPlayer {
 public:
  using TimerFactory = std::function<std::unique_ptr<foundation::OneShotTimer>()>;
  StripPlayer(StripVoice voice, StripEvents events, TimerFactory makeTimer);
  ~StripPlayer();
  StripPlayer(const StripPlayer&) = delete;
  StripPlayer& operator=(const StripPlayer&) = delete;

  // In the sheet the swipe goes downwards.
  void setSheet(bool sheet) { sheet_ = sheet; }
  void shown();
  void hidden();

  // A touch point (`bottomEdge`: it landed in the bottom strip of a white key). Coordinates are the
  // strip's; y grows downwards.
  void touchStart(int point, int note, double x, double y, bool bottomEdge);
  void touchMove(int point, double x, double y);
  void touchEnd(int point);
  void touchCancel(int point);
  // The mouse: the key under it sounds at once and stops on lift or when the pointer leaves.
  void mouseDown(int note);
  void mouseUp();

  void midiNote(int note, bool on);
  // The tour's beat that listens for playing has ended: taps waiting are dropped, notes released.
  void dropAll();

  bool lit(int note) const { return held_.count(note) > 0 || midi_.count(note) > 0; }
  bool voiceSetUp() const { return setUp_; }
  int pendingTaps() const;

 private:
  struct Touch {
    int note = -1;
    double x0 = 0, y0 = 0, y = 0;
    bool pending = false;   // waiting out the 80 ms at the bottom edge
    bool sounding = false;  // this touch started `note`
    bool swiping = false;
    foundation::OneShotTimer* timer = nullptr;
  };
  void ensureSetUp();
  void start(int note);
  void release(int note);
  void afterRelease();
  void endTouch(int point, bool allowTap);
  foundation::OneShotTimer* borrowTimer();
  void returnTimer(foundation::OneShotTimer* timer);

  StripVoice voice_;
  StripEvents events_;
  TimerFactory makeTimer_;
  bool sheet_ = false;
  bool setUp_ = false;
  std::set<int> held_;  // notes this strip sounds (touch, mouse or a tap)
  std::set<int> midi_;
  std::map<int, Touch> touches_;
  int mouseNote_ = -1;
  std::unique_ptr<foundation::OneShotTimer> idle_, warm_;
  std::vector<std::unique_ptr<foundation::OneShotTimer>> timers_;  // pending edges and tap ends
  std::vector<foundation::OneShotTimer*> free_;
};

}  // namespace tq::piano
