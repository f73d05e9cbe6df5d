#pragma once
// The guided tour's pace: every wait, fade and camera move of the tour reads these. Transitions run
// at double speed, so the fades are half of their nominal length.

namespace tq::tour {

constexpr double tourTransitionMs(double ms) { return ms / 2; }
// One bar at `bpm`, rounded to whole milliseconds.
double barMs(double bpm, int beats = 4);

constexpr double POLL_MS = 60;
constexpr double STABLE_POLL_MS = 120;
constexpr double STABLE_WAIT_MS = 2500;
constexpr double ANCHOR_WAIT_MS = 4000;
constexpr double LINE_ANCHOR_WAIT_MS = 1500;
constexpr double NAV_ANCHOR_WAIT_MS = 12000;
constexpr double NAV_BLACK_MAX_MS = tourTransitionMs(325);
constexpr double MEASURE_BUDGET_MS = 520;
constexpr double FOLLOW_MS = 250;
constexpr double SETTLE_MS = tourTransitionMs(273);
constexpr double FADE_MS = tourTransitionMs(360);
constexpr double XFADE_MS = tourTransitionMs(260);
constexpr double TAP_FADE_MS = tourTransitionMs(200);
constexpr double SNAP_MS = 1;
constexpr double LINE_GAP_MS = tourTransitionMs(312);
constexpr double MANUAL_LINE_MAX_MS = 600000;
constexpr double NEXT_REVEAL_MS = tourTransitionMs(480);
constexpr double NEXT_HINT_DELAY_MS = 2200;
constexpr double NEXT_HINT_OUT_MS = 280;
constexpr double NEXT_HINT_BACK_MS = 420;
constexpr double ACK_GRACE_MS = 3000;
constexpr int SIGNAL_DEAD_ACKS = 2;
constexpr double SIGNAL_LOST_MS = 10000;
constexpr double AUDIO_FADE_MS = 600;
constexpr double ROOM_OFF_MS = 1600;
constexpr double TOUR_SHEET_CLOSE_MS = tourTransitionMs(900);
constexpr double MOCK_BLOCKS_DELAY_MS = 600;
constexpr double HOME_VEIL_IN_MS = tourTransitionMs(300);
constexpr double HOME_VEIL_HOLD_MS = tourTransitionMs(195);
constexpr double HOME_VEIL_OUT_MS = tourTransitionMs(600);
constexpr double OFFER_AFTER_VEIL_MS = tourTransitionMs(400);
constexpr double CAMERA_MS = tourTransitionMs(700);

constexpr double HOME_BPM = 120;
constexpr double GP_DEMO_BPM = 130;

// After-times of the tour script.
struct AfterTimes {
  double oneBar, accents, drumsIntro, play3s, hold2s, solo3s, score3bars, save15, brief, tiny;
};
const AfterTimes& AFTER();

}  // namespace tq::tour
