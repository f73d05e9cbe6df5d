#pragma once
// The rules behind everything drawn above a screen: where a popover hangs, how tall sheets may be,
// the sheet's drag-to-dismiss gesture and its spring, the keypad's typing rules, the keyboard
// claim and the portal keys. Pure or self-contained; main thread.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace tq::kit {

inline constexpr double POPOVER_WIDTH = 340;
inline constexpr double CENTRED_CARD_WIDTH = 460;
inline constexpr double PHONE_SHEET_MAX_WIDTH = 560;
inline constexpr double WINDOW_MARGIN = 12;
inline constexpr double ANCHOR_GAP = 6;

struct PopoverPlacement {
  bool below = true;
  double left = 0;
  // Below: the panel's top. Above: the panel's bottom edge.
  double edge = 0;
  double maxHeight = 0;
  double width = 0;
};
// None when the anchor has neither width nor height: the sheet then opens as a centred card. With
// the panel's `natural` height: a panel the chosen side cuts short opens on the other side when it
// fits there whole, else as a centred card when that shows it whole, so its foot stays in view.
std::optional<PopoverPlacement> placePopover(const QRectF& anchor, const QSizeF& window,
                                             std::optional<double> width = std::nullopt,
                                             std::optional<double> natural = std::nullopt);
double centredCardMaxHeight(double windowHeight, std::optional<double> maxHeightPct);
double phoneSheetMaxHeight(double windowHeight, double insetTop, std::optional<double> maxHeightPct);

// A unit mass on a damped spring pulled to 0, stepped in whole milliseconds so a frame of any
// length integrates the same way.
class Spring {
 public:
  static constexpr double DAMPING = 18;
  static constexpr double STIFFNESS = 220;
  void start(double position, double velocityPerSec = 0);
  // Advances by dtMs; answers whether it is still moving.
  bool step(double dtMs);
  double position() const { return x_; }
  double velocity() const { return v_; }
  bool moving() const { return moving_; }
  void stop() {
    moving_ = false;
    x_ = 0;
    v_ = 0;
  }

 private:
  double x_ = 0;
  double v_ = 0;
  double carryMs_ = 0;
  bool moving_ = false;
};

// Drag to dismiss: active after 12 px down (never up), failed by more than 20 px sideways first;
// released past 90 px or faster than 700 px/s downwards it dismisses.
class SheetDrag {
 public:
  enum class State { idle, pending, active, failed };
  static constexpr double ACTIVATE_PX = 12;
  static constexpr double FAIL_SIDEWAYS_PX = 20;
  static constexpr double DISMISS_PX = 90;
  static constexpr double DISMISS_SPEED = 700;  // px per second
  void begin(double x, double y, double tMs);
  void move(double x, double y, double tMs);
  // Answers whether the release dismisses; the state returns to idle.
  bool release(double tMs);
  void cancel() { state_ = State::idle; }
  State state() const { return state_; }
  bool active() const { return state_ == State::active; }
  // Follows the drag while active, never above the resting place.
  double offset() const { return state_ == State::active ? std::max(0.0, dy_) : 0; }
  double velocity() const { return velocity_; }

 private:
  State state_ = State::idle;
  double x0_ = 0, y0_ = 0;
  double dy_ = 0;
  double lastY_ = 0, lastT_ = 0;
  double velocity_ = 0;  // px per second, downwards positive
};

struct KeypadOptions {
  bool decimal = false;
  int maxLen = 6;
  std::optional<int> intDigits;    // maxLen without it
  std::optional<int> maxDecimals;  // 6 with `decimal`, else 0, without it
  bool replaceOnType = false;
};

// The entered text of the numeric keypad; a key that would break the digit limits leaves it as it was.
class KeypadInput {
 public:
  explicit KeypadInput(KeypadOptions options = {}) : o_(options) {}
  void setOptions(const KeypadOptions& options) { o_ = options; }
  void open(const QString& initial);
  void digit(int d);
  void point();
  void backspace();
  const QString& text() const { return text_; }
  QString readout() const { return text_.isEmpty() ? QStringLiteral("0") : text_; }
  bool acceptable(const QString& text) const;

 private:
  int intDigits() const { return o_.intDigits.value_or(o_.maxLen); }
  int maxDecimals() const { return o_.maxDecimals.value_or(o_.decimal ? 6 : 0); }
  KeypadOptions o_;
  QString text_;
  bool fresh_ = false;
};

// One counter for the whole interface, never below 0; each claim is released once.
class KeyboardClaim {
 public:
  int claim();
  void release(int token);
  bool claimed() const { return count_ > 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
  int nextToken_ = 1;
  QList<int> held_;
};

// Portal keys count from 1 within a run and are never reused; entries stay in mount order.
class PortalKeys {
 public:
  QString next() { return QStringLiteral("portal-%1").arg(++last_); }
  // Replaces the entry where it stands, or appends it.
  void mount(const QString& key);
  void unmount(const QString& key) { keys_.removeAll(key); }
  const QStringList& keys() const { return keys_; }
  int count() const { return static_cast<int>(keys_.size()); }

 private:
  int last_ = 0;
  QStringList keys_;
};

}  // namespace tq::kit
