// The studio's pure rules: the settings row read with its defaults and clamps, markers read from
// stored text, the transport clamps and windows, marker ids, the stem and lane mixes, the Space rule.
#include <gtest/gtest.h>

#include "studio/backing_settings.h"
#include "studio/backing_videos.h"
#include "studio/lane_mix.h"
#include "studio/stem_mix.h"
#include "studio/studio_panels.h"
#include "studio/transport_rules.h"

using namespace tq;
using namespace tq::studio;

// Small functions of the studio are called with literal values and their results compared, with no
// controller, engine or database. They cover reading stored settings and markers, clamping and
// windowing the transport, mixing stems and lanes, and choosing panels and the Space action. Mixes
// and marker lists go in as arguments and come back as new values, so a test carries its state
// from call to call itself.
TEST(BackingSettingsRow, ReadsWithDefaultsAndClamps) {
  // Without a stored row the defaults apply, here the original speed.
  EXPECT_EQ(readBackingSettings(std::nullopt).speedPercent, 100);
  const BackingSettings s = readBackingSettings(Json{{"volumeBacking", 5.0}, {"volumeTake", -1.0}, {"takeNudgeMs", -400.4},
                                                     {"loopStartSec", 4.0}, {"loopEndSec", nullptr}, {"loopEnabled", 1},
                                                     {"detectedBpm", 97.5}, {"detectedBpmConfidence", nullptr}});
  // The ceiling is +12 dB as a linear gain, 10^(12/20), so the stored 5.0 comes down to it.
  EXPECT_DOUBLE_EQ(s.volumeBacking, 3.9810717055349722);
  EXPECT_DOUBLE_EQ(s.volumeTake, 0);
  // The nudge is held at -250 ms at the low end and rounded to whole milliseconds, as 12.6
  // becoming 13 shows below.
  EXPECT_DOUBLE_EQ(s.takeNudgeMs, -250);
  // The row says the loop is on, but without an end it can't be; the start is still kept.
  EXPECT_FALSE(s.loopEnabled);
  EXPECT_EQ(s.loopStartSec, 4.0);
  EXPECT_EQ(s.detectedBpm, 97.5);
  EXPECT_DOUBLE_EQ(s.detectedBpmConfidence, 0);
  EXPECT_DOUBLE_EQ(readBackingSettings(Json{{"takeNudgeMs", 12.6}}).takeNudgeMs, 13);
  EXPECT_TRUE(readBackingSettings(Json{{"loopStartSec", 1.0}, {"loopEndSec", 2.0}, {"loopEnabled", 1}}).loopEnabled);
}

TEST(BackingSettingsRow, ReadsMarkersFromStoredText) {
  const auto one = parseMarkers(R"([{"timeSec":3}])");
  ASSERT_EQ(one.size(), 1u);
  // A marker without an id gets its index in the stored list, here "0", and a missing label reads
  // as empty.
  EXPECT_EQ(one[0], (StudioMarker{"0", 3, ""}));
  // Broken text gives an empty list instead of an error, the same as no text at all.
  EXPECT_TRUE(parseMarkers("{not json").empty());
  EXPECT_TRUE(parseMarkers(std::nullopt).empty());
  const auto sorted = parseMarkers(R"([{"id":"b","timeSec":9,"label":"Solo"},{"id":"a","timeSec":1}])");
  ASSERT_EQ(sorted.size(), 2u);
  // Markers come back ordered by time, whatever their stored order.
  EXPECT_EQ(sorted[0].id, "a");
  EXPECT_EQ(parseMarkers(markersText(sorted)), sorted);
  // Two markers stored under one id (a list kept before ids were unique) come back apart.
  const auto twins = parseMarkers(R"([{"id":"12000","timeSec":12},{"id":"12000","timeSec":12,"label":"B"},{"timeSec":13},{"id":"2","timeSec":14}])");
  ASSERT_EQ(twins.size(), 4u);
  EXPECT_EQ(twins[0].id, "12000");
  EXPECT_EQ(twins[1].id, "12000-2");
  // The third marker has no id and takes its index, 2. The fourth was stored as "2", so it is the
  // one that gets a suffix.
  EXPECT_EQ(twins[2].id, "2");
  EXPECT_EQ(twins[3].id, "2-2");
}

// The first id present wins, and the path serves only when there is neither a recording nor a
// backing id.
TEST(BackingKey, IsTheRecordingThenTheBackingThenThePath) {
  EXPECT_EQ(backingKeyOf({"opfs://x.wav", "x", QString("rec"), QString("bk"), false}), "rec");
  EXPECT_EQ(backingKeyOf({"opfs://x.wav", "x", std::nullopt, QString("bk"), false}), "bk");
  EXPECT_EQ(backingKeyOf({"opfs://x.wav", "x", std::nullopt, std::nullopt, false}), "opfs://x.wav");
}

TEST(TransportRules, ClampSpeedPitchAndCents) {
  // One input runs through all three clamps: speed 20 to 200, pitch -12 to 12, cents -50 to 50,
  // each as a whole number. So 19.6 gives 20, 12 and 20.
  const struct {
    double in;
    int speed, pitch, cents;
  } cases[] = {{250, 200, 12, 50}, {19.6, 20, 12, 20}, {-13, 20, -12, -13}, {57, 57, 12, 50}, {0.4, 20, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(clampSpeed(c.in), c.speed) << c.in;
    EXPECT_EQ(clampPitch(c.in), c.pitch) << c.in;
    EXPECT_EQ(clampCents(c.in), c.cents) << c.in;
  }
  // NaN has no nearest limit, so the result is empty and the caller must check it.
  EXPECT_FALSE(clampSpeed(std::nan("")).has_value());
  // 40 ms is too short for a loop, while ends given in reverse order are accepted below.
  EXPECT_FALSE(loopIsValid(1.0, 1.04));
  EXPECT_FALSE(loopIsValid(1.0, std::nullopt));
  EXPECT_TRUE(loopIsValid(2.0, 1.0));
}

TEST(TransportRules, WindowsForLoopsZoomAndFollowing) {
  const ViewWindow loop = loopPlayWindow(12, 20, 60);
  // The 8 s loop gets a tenth of its length on each side: 12 - 0.8 and 20 + 0.8.
  EXPECT_NEAR(loop.start, 11.2, 1e-9);
  EXPECT_NEAR(loop.end, 20.8, 1e-9);
  // Zooming in on a 2 s loop stops at 2.4 s, centred on it.
  ViewWindow w{0, 60};
  // Eight halvings of 60 s would reach about 0.23 s, so the limit set by the loop is surely met.
  for (int i = 0; i < 8; ++i) w = zoomWindow(w, 0.5, 60, 0, std::pair{30.0, 32.0});
  EXPECT_NEAR(w.end - w.start, 2.4, 1e-9);
  EXPECT_NEAR((w.start + w.end) / 2, 31, 1e-9);
  // Zooming out of the full view changes nothing, since a window can't be wider than the song.
  EXPECT_EQ(zoomWindow({0, 60}, 2, 60, 10, std::nullopt), (ViewWindow{0, 60}));
  // The 0.1 s asked for is widened to 0.5 s, and the window is moved back to end at 60.
  EXPECT_EQ(setViewWindow({0, 60}, 59.8, 59.9, 60), (ViewWindow{59.5, 60}));
  EXPECT_EQ(toStartWindow(0, 60), (ViewWindow{0, 45}));
  // Past the right edge with following off: paged so the playhead sits a tenth in.
  FollowInput in;
  in.window = {10, 20};
  in.totalSec = 60;
  in.positionSec = 20.5;
  in.playing = true;
  in.following = false;
  auto paged = followPlayhead(in);
  ASSERT_TRUE(paged.window);
  // The window is 10 s wide, so a tenth is 1 s and 20.5 - 1 = 19.5.
  EXPECT_NEAR(paged.window->start, 19.5, 1e-9);
  in.positionSec = 15;
  EXPECT_FALSE(followPlayhead(in).window);
  in.following = true;
  in.positionSec = 18;
  ASSERT_TRUE(followPlayhead(in).window);
  // While following, the playhead is kept in the middle: 18 - 5 = 13.
  EXPECT_NEAR(followPlayhead(in).window->start, 13, 1e-9);
  in.playing = false;
  EXPECT_FALSE(followPlayhead(in).window) << "paused: nothing moves";
}

TEST(TransportRules, MarkerIdsStayUniqueAtOnePosition) {
  std::vector<StudioMarker> markers;
  // Each id is made against the markers already in the list: 1.2344 s gives 1234 ms, and later
  // ones get -2 and -3.
  for (int i = 0; i < 3; ++i) markers.push_back({newMarkerId(markers, 1.2344), 1.2344, {}});
  EXPECT_EQ(markers[0].id, "1234");
  EXPECT_EQ(markers[1].id, "1234-2");
  EXPECT_EQ(markers[2].id, "1234-3");
  // Seconds are cut, not rounded, and minutes run past 59 with no hours part.
  EXPECT_EQ(mmss(75.9), "1:15");
  EXPECT_EQ(mmss(3600), "60:00");
}

TEST(StemMix, SoloAndMuteDecideWhatEachStemPlays) {
  Json gains = withStemGain(Json::object(), "bass", 0.35);
  gains = withStemMute(gains, "bass", true);
  EXPECT_EQ(effectiveStemGain("bass", gains, {}), 0);
  gains = withStemMute(gains, "bass", false);
  // Muting sets only the "m" flag, so the 0.35 is still there after unmuting.
  EXPECT_EQ(gains["bass"], (Json{{"v", 0.35}, {"m", false}}));
  EXPECT_DOUBLE_EQ(effectiveStemGain("bass", gains, {}), 0.35);
  // Two soloed: both at their gains; a muted one silent even while soloed.
  gains = withStemMute(gains, "drums", true);
  const QSet<QString> solo{"bass", "drums"};
  EXPECT_DOUBLE_EQ(effectiveStemGain("bass", gains, solo), 0.35);
  EXPECT_EQ(effectiveStemGain("drums", gains, solo), 0);
  EXPECT_EQ(effectiveStemGain("vocals", gains, solo), 0);
  // A stem without an entry plays at full gain.
  EXPECT_EQ(effectiveStemGain("other", gains, {}), 1);
  EXPECT_EQ(stemLabel("guitar"), "Guitar");
  EXPECT_EQ(stemIcon("vocals"), "micSing");
  EXPECT_EQ(stemIcon("kazoo"), "waveform");
  // The tour reads the mix in stem order, soloing aside.
  EXPECT_EQ(stemGainsText({"vocals", "drums", "bass", "other"}, gains), "vocals:1.00,drums:1.00M,bass:0.35,other:1.00");
  EXPECT_EQ(stemGainsText({}, gains), "");
}

// The first argument is the count-in and wins even when the second, recording, is also true.
TEST(SpaceBar, CountInFirstThenRecordingThenTransport) {
  EXPECT_EQ(spaceActionName(spaceBarAction(true, true)), "cancel-count-in");
  EXPECT_EQ(spaceActionName(spaceBarAction(false, true)), "stop-recording");
  EXPECT_EQ(spaceActionName(spaceBarAction(false, false)), "toggle-transport");
}

// Each expected mix lists the backing volume, the take volume, then whether the backing and the
// take are faded. The lanes' own volumes are 0.5 and 2, so a silenced lane shows as 0.
TEST(LaneMix, SoloAndMuteDecideWhatEachLanePlaysAndWhichIsFaded) {
  struct Case {
    LaneSwitches s;
    bool takeShown;
    LaneMix want;
  } cases[] = {
      {{}, true, {0.5, 2, false, false}},
      {{.takeMute = true}, true, {0.5, 0, false, true}},
      {{.backingMute = true}, true, {0, 2, true, false}},
      // Soloing the backing while the take is muted plays only the backing.
      {{.backingSolo = true, .takeMute = true}, true, {0.5, 0, false, true}},
      // Both soloed: both at their volumes, a mute no longer counts.
      {{.backingMute = true, .backingSolo = true, .takeSolo = true}, true, {0.5, 2, false, false}},
      {{.takeSolo = true}, true, {0, 2, true, false}},
      // A take solo without a take in the lane is no solo.
      {{.takeSolo = true}, false, {0.5, 2, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(laneMix(c.s, 0.5, 2, c.takeShown), c.want);
}

// Steps are half a dB: 3.25 goes up to 3.5 dB, or 1.4962, and -3.25 up to -3 dB, or 0.7079. Near
// zero the fader sticks, so -0.7 and 0.79 both store 1. From -24 dB down it stores silence.
TEST(LaneMix, AFaderStoresTheSnappedStepAsALinearGain) {
  struct Case {
    double db, volume;
  } cases[] = {{-24, 0}, {-30, 0}, {-0.7, 1}, {0.79, 1}, {3.25, 1.4962}, {-3.25, 0.7079}, {-6, 0.5012},
               {12, GAIN_MAX_LINEAR}, {40, GAIN_MAX_LINEAR}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(faderVolume(c.db), c.volume) << c.db;
  EXPECT_EQ(takeLabel("Song.wav \u2014 take 3"), "take 3");
  // The label is what follows the last dash, so a song name with a dash of its own doesn't leak
  // into it.
  EXPECT_EQ(takeLabel("A \u2014 B \u2014 take 1"), "take 1");
  EXPECT_EQ(takeLabel("Verse try"), "Verse try");
}

TEST(StudioPanels, EveryPanelNeedsATabAndTheTabsKeepTheirOrder) {
  QStringList labels;
  for (const PanelTab& t : STUDIO_PANEL_TABS()) labels << t.label;
  EXPECT_EQ(labels, (QStringList{"Play Along", "Score", "Recordings", "Journal", "Metronome"}));
  EXPECT_EQ(missingPanelTab({"score", "recordings", "journal", "metronome"}), std::nullopt);
  // The answer names the panel without a tab, while null means that every panel asked about has
  // one.
  EXPECT_EQ(missingPanelTab({"score", "mixer"}), "StudioPanelBar: il pannello \u00abmixer\u00bb non ha una linguetta");
}
