/*
 * Holds the arithmetic and small state machines behind overlays: placing and sizing panels, the
 * sheet's spring and drag, keypad text, and the keyboard claims and mounted portals. It reads no
 * clock and sends no signals; callers pass in times in milliseconds and read the results back. A
 * drag goes through begin, move and release in that order.
 */
#include "kit/overlay.h"

#include <cmath>

namespace tq::kit {

// Prefers the space below if it is at least 260 or no smaller than the space above. Say 200 below,
// 450 above, a window 800 high and a natural height of 500: above is chosen, neither side fits,
// but a centred card may be 640 high, so no placement is given.
std::optional<PopoverPlacement> placePopover(const QRectF& anchor, const QSizeF& window, std::optional<double> width,
                                             std::optional<double> natural) {
  if (anchor.width() == 0 && anchor.height() == 0) return std::nullopt;
  PopoverPlacement p;
  p.width = width.value_or(POPOVER_WIDTH);
  const double below = window.height() - anchor.bottom() - ANCHOR_GAP - WINDOW_MARGIN;
  const double above = anchor.top() - ANCHOR_GAP - WINDOW_MARGIN;
  p.below = below >= 260 || below >= above;
  if (natural && *natural > (p.below ? below : above)) {
    if (*natural <= (p.below ? above : below)) p.below = !p.below;
    else if (*natural <= centredCardMaxHeight(window.height(), std::nullopt)) return std::nullopt;
  }
  p.maxHeight = std::clamp(p.below ? below : above, 120.0, 520.0);
  // The lower bound wins when the window is too narrow for the panel.
  p.left = std::max(WINDOW_MARGIN, std::min(anchor.left(), window.width() - p.width - WINDOW_MARGIN));
  p.edge = p.below ? anchor.bottom() + ANCHOR_GAP : anchor.top() - ANCHOR_GAP;
  return p;
}

double centredCardMaxHeight(double windowHeight, std::optional<double> maxHeightPct) {
  const double pct = maxHeightPct.value_or(80);
  // The floor of 160 wins in a low window: 200 high gives min(160, 152) = 152, raised to 160.
  return std::max(160.0, std::min(std::round(windowHeight * pct / 100), windowHeight - 48));
}

double phoneSheetMaxHeight(double windowHeight, double insetTop, std::optional<double> maxHeightPct) {
  const double cap = windowHeight - insetTop - 12;
  return maxHeightPct ? std::min(windowHeight * *maxHeightPct / 100, cap) : cap;
}

void Spring::start(double position, double velocityPerSec) {
  x_ = position;
  v_ = velocityPerSec;
  carryMs_ = 0;
  moving_ = true;
}

// Runs in fixed steps of 1 ms, so the motion hardly depends on the frame rate; a 16.7 ms frame
// makes 16 steps and carries 0.7 over.
bool Spring::step(double dtMs) {
  if (!moving_) return false;
  carryMs_ += dtMs;
  while (carryMs_ >= 1 && moving_) {
    carryMs_ -= 1;
    const double dt = 0.001;
    v_ += (-STIFFNESS * x_ - DAMPING * v_) * dt;
    x_ += v_ * dt;
    if (std::abs(x_) < 0.1 && std::abs(v_) < 1) stop();
  }
  return moving_;
}

void SheetDrag::begin(double x, double y, double tMs) {
  state_ = State::pending;
  x0_ = x;
  y0_ = y;
  dy_ = 0;
  lastY_ = y;
  lastT_ = tMs;
  velocity_ = 0;
}

void SheetDrag::move(double x, double y, double tMs) {
  if (state_ == State::idle || state_ == State::failed) return;
  // Samples with the same time are skipped to avoid dividing by zero; their distance counts in the
  // next sample.
  if (tMs > lastT_) {
    const double sample = (y - lastY_) / (tMs - lastT_) * 1000;
    velocity_ = 0.6 * sample + 0.4 * velocity_;
    lastY_ = y;
    lastT_ = tMs;
  }
  dy_ = y - y0_;
  if (state_ == State::pending) {
    // Sideways is tested first, so a move past both limits fails and stays failed until the next
    // press.
    if (std::abs(x - x0_) > FAIL_SIDEWAYS_PX) state_ = State::failed;
    else if (dy_ > ACTIVATE_PX) state_ = State::active;
  }
}

bool SheetDrag::release(double tMs) {
  const bool wasActive = state_ == State::active;
  state_ = State::idle;
  if (!wasActive) return false;
  // A pointer that rested before lifting carries no speed.
  const double speed = tMs - lastT_ > 100 ? 0 : velocity_;
  return dy_ > DISMISS_PX || speed > DISMISS_SPEED;
}

void KeypadInput::open(const QString& initial) {
  text_ = initial;
  fresh_ = true;
}

bool KeypadInput::acceptable(const QString& text) const {
  const qsizetype dot = text.indexOf(u'.');
  const qsizetype whole = dot < 0 ? text.size() : dot;
  const qsizetype decimals = dot < 0 ? 0 : text.size() - dot - 1;
  return whole <= intDigits() && decimals <= maxDecimals();
}

void KeypadInput::digit(int d) {
  const QString candidate = (o_.replaceOnType && fresh_ ? QString() : text_) + QString::number(d);
  // The first key ends the replacing, even when its digit is refused.
  fresh_ = false;
  if (acceptable(candidate)) text_ = candidate;
}

void KeypadInput::point() {
  const QString base = o_.replaceOnType && fresh_ ? QString() : text_;
  fresh_ = false;
  if (base.contains(u'.') || maxDecimals() < 1) text_ = base;
  else text_ = (base.isEmpty() ? QStringLiteral("0") : base) + u'.';
}

void KeypadInput::backspace() {
  fresh_ = false;
  text_.chop(1);
}

int KeyboardClaim::claim() {
  ++count_;
  held_.append(nextToken_);
  return nextToken_++;
}

void KeyboardClaim::release(int token) {
  // Releasing a token twice does nothing, so it cannot drop another holder's claim.
  if (!held_.removeOne(token)) return;
  count_ = std::max(0, count_ - 1);
}

void PortalKeys::mount(const QString& key) {
  if (!keys_.contains(key)) keys_.append(key);
}

}  // namespace tq::kit
