// The practice banner over a session store stand-in: shown only while a session on a song runs, its
// time without pauses, the pause button, the way to the session, and an end that asks first.
#include "../../kit/tests/kit_fixture.h"

namespace tq::kit {
namespace {

class PracticeBanner : public KitControlsTest {
 protected:
  // Loads the banner with plain QML objects behind the app properties it reads. The aliases on the
  // root let a test reach those objects from C++, and text(k, d) returns its default, so labels
  // can be compared with fixed English wording. This app has no planRun, which leaves the session
  // as the only thing to show.
  QQuickItem* banner() {
    return load(R"(
      import Tarvello.App
      Item {
        width: 800; height: 600
        property alias session: session
        property alias nav: nav
        QtObject {
          id: session
          property var sessionId: null
          property var pieceId: null
          property string pieceTitle: ""
          property bool paused: false
          property real elapsed: 0
          property int ends: 0
          function elapsedMs() { return elapsed }
          function togglePause() { paused = !paused }
          function end() { ends += 1; sessionId = null; pieceId = null }
        }
        QtObject { id: nav; property var opened: []; function navigate(route, params) { opened = [route, params.sessionId] } }
        QtObject { id: fakeApp; property QtObject practiceSession: session; property QtObject navigator: nav; function text(k, d) { return d } }
        OverlayHost { anchors.fill: parent; z: 150 }
        PracticeSessionBanner { objectName: "banner"; width: parent.width; app: fakeApp }
      })");
  }
  // The named item must exist, since the search result is used without a check.
  static QString text(QQuickItem* root, const char* name) { return search(root, QString::fromLatin1(name))->property("text").toString(); }
};

TEST_F(PracticeBanner, ShowsTheRunningSessionAndEndsItOnlyAfterAsking) {
  QQuickItem* root = banner();
  ASSERT_TRUE(root);
  QObject* session = root->property("session").value<QObject*>();
  QQuickItem* band = find(root, "banner");
  EXPECT_FALSE(band->isVisible());
  // The height is checked along with the visibility, because a hidden band must not keep an empty
  // strip at the top.
  EXPECT_EQ(band->height(), 0);
  session->setProperty("sessionId", "s1");  // a session without a song shows nothing
  EXPECT_FALSE(band->isVisible());

  session->setProperty("pieceId", "p1");
  session->setProperty("pieceTitle", "Spain");
  // In milliseconds: 65,400 is 65 whole seconds, shown as 1:05, with the remaining 400 dropped.
  session->setProperty("elapsed", 65'400);
  EXPECT_TRUE(band->isVisible());
  EXPECT_EQ(band->height(), 38);
  EXPECT_EQ(text(root, "label:practice-banner"), QString::fromUtf8("Practicing \u00b7 Spain"));
  EXPECT_EQ(text(root, "label:practice-banner-time"), "1:05");

  // The click goes through togglePause, which flips paused; the button is then found under a new
  // name, so the old one cannot be used to look it up again.
  click(find(root, "tap:pause"));
  EXPECT_TRUE(session->property("paused").toBool());
  ASSERT_NE(search(root, "tap:resume"), nullptr) << "the button now resumes";

  click(find(root, "tap:open-session"));
  EXPECT_EQ(root->property("nav").value<QObject*>()->property("opened").toStringList(), (QStringList{"SessionDetail", "s1"}));

  click(find(root, "tap:end-session"));
  // Lets queued events run first, so the zero below means that the banner is waiting for an answer
  // and not that the click is still pending.
  QTest::qWait(0);
  EXPECT_EQ(session->property("ends").toInt(), 0) << "ending asks first";
  // Searched from the window's content item, so the dialog is found wherever the overlay places
  // it.
  QQuickItem* confirm = search(window_->contentItem(), "tap:end-and-save");
  ASSERT_NE(confirm, nullptr);
  click(confirm);
  EXPECT_EQ(session->property("ends").toInt(), 1);
  EXPECT_FALSE(band->isVisible());
}

class PlanBanner : public PracticeBanner {
 protected:
  // The run only logs extend, advance and stop; of these, only stop changes any state, by clearing
  // planId. The test therefore moves index and done by itself. figures is a binding on left, so a
  // new value of left reaches whoever reads figures. With no practiceSession in this app, the
  // banner has only the plan to show.
  QQuickItem* planBanner() {
    return load(R"(
      import Tarvello.App
      Item {
        width: 800; height: 600
        property alias run: run
        property alias nav: nav
        QtObject {
          id: run
          property var planId: null
          property var blocks: []
          property int index: 0
          property bool done: false
          property bool hydrated: false
          property int left: 0
          property var figures: ({ remainingSec: left })
          property var calls: []
          function hydrate() { hydrated = true; calls = calls.concat(["hydrate"]) }
          function check() { calls = calls.concat(["check"]) }
          function remainingSec() { return left }
          function headline(i) { return ["Warm up", "Song \u00b7 Spain"][i] || "" }
          function blockMinutes(i) { return [10, 15][i] || 0 }
          function extend() { calls = calls.concat(["extend"]) }
          function advance() { calls = calls.concat(["advance"]) }
          function stop() { calls = calls.concat(["stop"]); planId = null }
        }
        QtObject { id: nav; property var opened: []; function navigate(route, params) { opened = [route, params.planId] } }
        QtObject { id: fakeApp; property QtObject planRun: run; property QtObject navigator: nav; function text(k, d) { return d } }
        OverlayHost { anchors.fill: parent; z: 150 }
        PracticeSessionBanner { objectName: "banner"; width: parent.width; app: fakeApp }
      })");
  }
};

TEST_F(PlanBanner, CountsTheBlockDownThenOffersTheNextAndClosesWithoutAsking) {
  QQuickItem* root = planBanner();
  ASSERT_TRUE(root);
  QObject* run = root->property("run").value<QObject*>();
  // hydrated starts as false and only hydrate() sets it, so loading the banner must have made the
  // call.
  EXPECT_TRUE(run->property("hydrated").toBool()) << "the banner restores the run when it first shows";
  QQuickItem* band = find(root, "banner");
  EXPECT_FALSE(band->isVisible());
  // Empty maps will do, because the titles and minutes come from headline() and blockMinutes() and
  // only the number of blocks matters. planId is set last, when the blocks and the time are
  // already in place.
  run->setProperty("blocks", QVariantList{QVariantMap{}, QVariantMap{}});
  run->setProperty("left", 605);
  run->setProperty("planId", "p1");
  EXPECT_TRUE(band->isVisible());
  EXPECT_EQ(band->height(), 38);
  // The index counts from zero, so index 0 of two blocks reads as 1/2.
  EXPECT_EQ(text(root, "label:practice-banner"), QString::fromUtf8("Block 1/2 \u00b7 Warm up"));
  // 605 seconds are 10 minutes and 5 seconds.
  EXPECT_EQ(text(root, "label:practice-banner-time"), "10:05");
  QQuickItem* pause = search(root, "tap:pause");
  // The button may be missing altogether or merely hidden; both are accepted.
  EXPECT_TRUE(!pause || !pause->isVisible()) << "no pause without a session";
  click(find(root, "tap:open-session-plan"));
  EXPECT_EQ(root->property("nav").value<QObject*>()->property("opened").toStringList(), (QStringList{"SessionPlan", "p1"}));

  run->setProperty("done", true);
  // The band grows from 38 to 68 to hold the line about the finished block and the next one.
  EXPECT_EQ(band->height(), 68);
  EXPECT_EQ(text(root, "label:plan-block-done"), QString::fromUtf8("Block done \u00b7 10 min on Warm up"));
  // Taken from index 1, one past the current block: headline(1) and blockMinutes(1), which is 15.
  // The line above it uses index 0 and its 10 minutes.
  EXPECT_EQ(text(root, "label:plan-next"), QString::fromUtf8("Next: Song \u00b7 Spain \u00b7 15 min"));
  click(find(root, "btn:5-min"));
  click(find(root, "btn:start"));
  run->setProperty("index", 1);
  EXPECT_EQ(text(root, "label:plan-next"), "Session complete");
  ASSERT_NE(search(root, "btn:done"), nullptr) << "the last block's button is Done";
  click(find(root, "tap:close-plan-done"));
  QTest::qWait(0);
  // The whole log is compared, so it also shows that closing stopped the run exactly once and that
  // nothing else was called in between.
  EXPECT_EQ(run->property("calls").toStringList(), (QStringList{"hydrate", "extend", "advance", "stop"}));
  EXPECT_FALSE(band->isVisible());
}

// At the tour's "end" beat the close button ends the run and the session itself, with no question
// and no recap, once the camera has reached the banner; outside that beat it behaves as ever.
class TourBanner : public PracticeBanner {
 protected:
  // The tour store is shared by the whole process, and the camera hook refers to local variables
  // of the test that has just returned. The hook is therefore removed before the reset, and the
  // next test starts from an idle tour.
  void TearDown() override {
    tour::TourStore::instance().setCameraFocus({});
    tour::TourStore::instance().reset();
  }
  // Run and session are both active from the start, as the close button has to end the two
  // together. The run has separate stop and stopWithoutRecap functions, so the log tells which way
  // it was ended. The app's tour is the real TourStore, the same instance the tests drive from
  // C++.
  QQuickItem* tourBanner() {
    return load(R"(
      import Tarvello.App
      import Tarvello.Tour
      Item {
        width: 800; height: 600
        property alias run: run
        property alias session: session
        QtObject {
          id: run
          property var planId: "p1"
          property var blocks: [{}, {}]
          property int index: 0
          property bool done: false
          property bool hydrated: true
          property var calls: []
          function hydrate() {}
          function check() {}
          function remainingSec() { return 60 }
          function headline(i) { return "Warm up" }
          function blockMinutes(i) { return 10 }
          function stop() { calls = calls.concat(["stop"]); planId = null }
          function stopWithoutRecap() { calls = calls.concat(["stopWithoutRecap"]); planId = null }
        }
        QtObject {
          id: session
          property var sessionId: "s1"
          property var pieceId: "p9"
          property string pieceTitle: "Spain"
          property bool paused: false
          property int ends: 0
          function elapsedMs() { return 1000 }
          function togglePause() {}
          function end() { ends += 1; sessionId = null; pieceId = null }
        }
        QtObject { id: fakeApp; property QtObject planRun: run; property QtObject practiceSession: session; property QtObject tour: TourStore; function text(k, d) { return d } }
        OverlayHost { anchors.fill: parent; z: 150 }
        PracticeSessionBanner { objectName: "banner"; width: parent.width; app: fakeApp }
      })");
  }
};

TEST_F(TourBanner, TheEndBeatEndsRunAndSessionAfterTheCameraWithoutAskingOrRecap) {
  auto& tour = tour::TourStore::instance();
  std::function<void()> arrive;
  QString focused;
  // Stands in for the camera: it keeps the arrival callback instead of calling it, so the test
  // decides when the camera gets there.
  tour.setCameraFocus([&](const QString& anchor, std::function<void()> done) {
    focused = anchor;
    arrive = std::move(done);
  });
  tour.requestStart();
  tour.begin(58);
  // The tour is brought to the "end" beat before the banner is loaded, so the banner finds it
  // there from its first evaluation.
  tour.setBeat(47, "end");
  QQuickItem* root = tourBanner();
  ASSERT_TRUE(root);
  QObject* run = root->property("run").value<QObject*>();
  QObject* session = root->property("session").value<QObject*>();

  click(find(root, "tap:end-session"));
  QTest::qWait(0);
  EXPECT_EQ(focused, "bannerClose");
  EXPECT_TRUE(run->property("calls").toStringList().isEmpty()) << "nothing ends before the camera is there";
  QQuickItem* confirm = search(window_->contentItem(), "tap:end-and-save");
  EXPECT_TRUE(!confirm || !confirm->isVisible()) << "the tour is not asked to confirm";
  // Calling an empty std::function would throw, so the test stops here if the banner never asked
  // for the camera.
  ASSERT_TRUE(arrive);
  arrive();
  // A single entry: the run ended once, without a recap, and the ordinary stop was not used as
  // well.
  EXPECT_EQ(run->property("calls").toStringList(), QStringList{"stopWithoutRecap"});
  EXPECT_EQ(session->property("ends").toInt(), 1);
}

TEST_F(TourBanner, TheEndBeatDoesNothingOnceTheTourMovedOnOrCannotClaimTheAction) {
  auto& tour = tour::TourStore::instance();
  std::function<void()> arrive;
  tour.setCameraFocus([&](const QString&, std::function<void()> done) { arrive = std::move(done); });
  tour.requestStart();
  tour.begin(58);
  tour.setBeat(47, "end");
  QQuickItem* root = tourBanner();
  ASSERT_TRUE(root);
  QObject* run = root->property("run").value<QObject*>();
  QObject* session = root->property("session").value<QObject*>();

  click(find(root, "tap:end-session"));
  // The click was made at the right beat, so this passes only if the beat is looked at again when
  // the camera arrives.
  tour.setBeat(48, "to-journal");  // the beat ended while the camera moved
  ASSERT_TRUE(arrive);
  arrive();
  EXPECT_TRUE(run->property("calls").toStringList().isEmpty());
  EXPECT_EQ(session->property("ends").toInt(), 0);

  // Nothing has ended so far, so the run and session are still active and the same button can be
  // clicked for the second case.
  tour.setBeat(47, "end");
  tour.skip();  // aborting: still at the beat, but the action is no longer the tour's
  // Emptied after the first case, so a callback found later can only come from the second click.
  arrive = nullptr;
  click(find(root, "tap:end-session"));
  QTest::qWait(0);
  EXPECT_FALSE(arrive) << "a refused claim does not even move the camera";
  // The refused click must not fall back to the ordinary ending either: the run's log stays empty
  // and the session keeps running.
  EXPECT_TRUE(run->property("calls").toStringList().isEmpty());
  EXPECT_EQ(session->property("ends").toInt(), 0);
}

}  // namespace
}  // namespace tq::kit
