// The home's takes on the real take recorder and a real database: what a take is written with, the
// alerts of a stop, and the takes whose screen went away while they recorded, were being stopped or
// were still starting, which are written all the same.
#include <gtest/gtest.h>

#include "foundation/date_formats.h"
#include "take_rig.h"

namespace tq::home {
namespace {

using testing::TakeRig;

std::string text(const db::Row& row, const char* key) { return row[key].is_string() ? row[key].get<std::string>() : ""; }

TEST(HomeTakes, AStoppedTakeIsWrittenWithTheClickItWasPlayedAgainstAndShownOnTheCard) {
  struct Case {
    const char* name;
    bool runsAtStart, drumsAtStart, runsAtStop;
    double bpmAtStop;
    bool withClick;
    int bpm;
    const char* accompaniment;
  };
  for (const Case& c : {
           Case{"never started", false, false, false, 100, false, 0, "none"},
           Case{"started during the take", false, false, true, 131.4, true, 131, "click"},
           Case{"ran at the start only", true, false, false, 100, true, 96, "click"},
           Case{"drums at the start", true, true, true, 140, true, 140, "drums"},
       }) {
    TakeRig rig;
    rig.flow->mount();
    rig.metronomeAt(96, c.runsAtStart, c.drumsAtStart);
    rig.flow->press();
    ASSERT_TRUE(rig.flow->recording()) << c.name;
    // The stop flow reads the metronome as the stop begins; what it was then decides the click.
    if (c.runsAtStop) rig.metronomeAt(c.bpmAtStop, true, c.drumsAtStart);
    else if (rig.transport->isMetronomeRunning()) rig.transport->toggleMetronome();
    rig.flow->press();  // a second press stops
    rig.flow->press();  // pressing during the stop does nothing
    ASSERT_TRUE(rig.flow->busy()) << c.name;
    ASSERT_EQ(rig.stopAnswers.size(), 1u) << c.name;
    rig.engineStops();
    EXPECT_FALSE(rig.flow->busy()) << c.name;
    EXPECT_FALSE(rig.flow->recording()) << c.name;
    EXPECT_FALSE(rig.transport->isMetronomeRunning()) << "a stop always stops the metronome: " << c.name;
    const db::Rows rows = rig.takes();
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0]["with_click"].get<int>() != 0, c.withClick) << c.name;
    EXPECT_EQ(rows[0]["bpm"].get<int>(), c.bpm) << c.name;
    EXPECT_EQ(text(rows[0], "accompaniment"), c.accompaniment) << c.name;
    EXPECT_EQ(rows[0]["duration_sec"].get<double>(), 4) << c.name;
    EXPECT_EQ(rows[0]["latency_offset_ms"].get<double>(), 12) << c.name;
    const QVariantMap card = rig.flow->lastTake().toMap();
    EXPECT_EQ(card.value("name").toString().toStdString(), text(rows[0], "take_name")) << c.name;
    EXPECT_EQ(card.value("uri").toString().toStdString(), text(rows[0], "file_path")) << c.name;
    EXPECT_EQ(rig.recorded, std::vector<double>{4}) << c.name;
    EXPECT_TRUE(rig.alerts.empty()) << c.name;
  }
}

TEST(HomeTakes, AStopsAlertsAndFailuresLeaveTheButtonIdle) {
  {
    TakeRig rig;
    rig.flow->mount();
    rig.flow->press();
    rig.flow->press();
    rig.engineStops(4, /*interrupted=*/false, /*none=*/true);
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts[0].first, "Tarvello");
    EXPECT_EQ(rig.alerts[0].second, "Recording error: no audio file");
    EXPECT_FALSE(rig.flow->busy());
    EXPECT_FALSE(rig.flow->recording());
    EXPECT_TRUE(rig.flow->lastTake().isNull());
    EXPECT_TRUE(rig.takes().empty());
  }
  {
    TakeRig rig;
    rig.flow->mount();
    rig.flow->press();
    rig.flow->press();
    rig.engineStops(4, /*interrupted=*/true);
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts[0].first, "Recording interrupted");
    EXPECT_EQ(rig.takes().size(), 1u) << "an interrupted take is still written";
  }
  {
    TakeRig rig;
    rig.startOk = false;
    rig.flow->mount();
    rig.flow->press();
    EXPECT_FALSE(rig.flow->recording()) << "a refused start never shows the recording state";
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts[0].first, "Tarvello");
    EXPECT_FALSE(rig.alerts[0].second.isEmpty());
    rig.startOk = true;
    rig.flow->press();
    EXPECT_TRUE(rig.flow->recording()) << "the button works again";
  }
}

TEST(HomeTakes, ATakeWhoseScreenGoesAwayIsWrittenWithoutCardOrAlert) {
  enum class When { recording, stopping, starting };
  for (When when : {When::recording, When::stopping, When::starting}) {
    TakeRig rig;
    const db::Id piece = rig.data.repo->createPiece({QStringLiteral("Spain"), {}, {}, 160});
    const auto session = rig.data.repo->startPracticeSession(piece, {});
    ASSERT_TRUE(session);
    rig.data.repo->setActivePracticeSession(db::ActivePracticeSession{*session, piece});
    rig.startAtOnce = when != When::starting;
    rig.flow->mount();
    rig.metronomeAt(88, true);
    const std::string startName = foundation::fmtDateTime(rig.data.clock.nowMs()).toStdString();
    rig.flow->press();
    if (when == When::stopping) rig.flow->press();  // the stop is in flight
    if (when == When::starting) rig.flow->press();  // a quick second press starts no second take
    rig.data.clock.advance(90'000);  // the stop's name would differ from the start's
    rig.flow->unmount();
    if (when == When::starting) {
      EXPECT_TRUE(rig.stopAnswers.empty());
      rig.startAnswer(true);  // the engine started after the screen had gone
    }
    ASSERT_EQ(rig.stopAnswers.size(), 1u) << int(when);
    rig.engineStops(7);
    const db::Rows rows = rig.takes();
    ASSERT_EQ(rows.size(), 1u) << int(when);
    // An orphan keeps the name made at its start; a stop already under way names it at the stop.
    EXPECT_EQ(text(rows[0], "take_name") == startName, when != When::stopping) << int(when);
    EXPECT_EQ(text(rows[0], "piece_id"), piece) << int(when);
    EXPECT_EQ(text(rows[0], "session_id"), *session) << int(when);
    EXPECT_EQ(rows[0]["bpm"].get<int>(), 88) << int(when);
    EXPECT_EQ(text(rows[0], "accompaniment"), "click") << int(when);
    EXPECT_EQ(rows[0]["duration_sec"].get<double>(), 7) << int(when);
    EXPECT_TRUE(rig.flow->lastTake().isNull()) << int(when);
    EXPECT_TRUE(rig.alerts.empty()) << int(when);
    EXPECT_FALSE(rig.flow->busy()) << int(when);
    EXPECT_FALSE(rig.flow->recording()) << int(when);
    EXPECT_FALSE(rig.transport->isMetronomeRunning()) << int(when);
  }
}

}  // namespace
}  // namespace tq::home
