// The practice banner over a session store stand-in: shown only while a session on a song runs, its
// time without pauses, the pause button, the way to the session, and an end that asks first.
#include "../../kit/tests/kit_fixture.h"

namespace tq::kit {
namespace {

class PracticeBanner : public KitControlsTest {
 protected:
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
  static QString text(QQuickItem* root, const char* name) { return search(root, QString::fromLatin1(name))->property("text").toString(); }
};

TEST_F(PracticeBanner, ShowsTheRunningSessionAndEndsItOnlyAfterAsking) {
  QQuickItem* root = banner();
  ASSERT_TRUE(root);
  QObject* session = root->property("session").value<QObject*>();
  QQuickItem* band = find(root, "banner");
  EXPECT_FALSE(band->isVisible());
  EXPECT_EQ(band->height(), 0);
  session->setProperty("sessionId", "s1");  // a session without a song shows nothing
  EXPECT_FALSE(band->isVisible());

  session->setProperty("pieceId", "p1");
  session->setProperty("pieceTitle", "Spain");
  session->setProperty("elapsed", 65'400);
  EXPECT_TRUE(band->isVisible());
  EXPECT_EQ(band->height(), 38);
  EXPECT_EQ(text(root, "label:practice-banner"), QString::fromUtf8("Practicing \u00b7 Spain"));
  EXPECT_EQ(text(root, "label:practice-banner-time"), "1:05");

  click(find(root, "tap:pause"));
  EXPECT_TRUE(session->property("paused").toBool());
  ASSERT_NE(search(root, "tap:resume"), nullptr) << "the button now resumes";

  click(find(root, "tap:open-session"));
  EXPECT_EQ(root->property("nav").value<QObject*>()->property("opened").toStringList(), (QStringList{"SessionDetail", "s1"}));

  click(find(root, "tap:end-session"));
  QTest::qWait(0);
  EXPECT_EQ(session->property("ends").toInt(), 0) << "ending asks first";
  QQuickItem* confirm = search(window_->contentItem(), "tap:end-and-save");
  ASSERT_NE(confirm, nullptr);
  click(confirm);
  EXPECT_EQ(session->property("ends").toInt(), 1);
  EXPECT_FALSE(band->isVisible());
}

class PlanBanner : public PracticeBanner {
 protected:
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
  EXPECT_TRUE(run->property("hydrated").toBool()) << "the banner restores the run when it first shows";
  QQuickItem* band = find(root, "banner");
  EXPECT_FALSE(band->isVisible());
  run->setProperty("blocks", QVariantList{QVariantMap{}, QVariantMap{}});
  run->setProperty("left", 605);
  run->setProperty("planId", "p1");
  EXPECT_TRUE(band->isVisible());
  EXPECT_EQ(band->height(), 38);
  EXPECT_EQ(text(root, "label:practice-banner"), QString::fromUtf8("Block 1/2 \u00b7 Warm up"));
  EXPECT_EQ(text(root, "label:practice-banner-time"), "10:05");
  QQuickItem* pause = search(root, "tap:pause");
  EXPECT_TRUE(!pause || !pause->isVisible()) << "no pause without a session";
  click(find(root, "tap:open-session-plan"));
  EXPECT_EQ(root->property("nav").value<QObject*>()->property("opened").toStringList(), (QStringList{"SessionPlan", "p1"}));

  run->setProperty("done", true);
  EXPECT_EQ(band->height(), 68);
  EXPECT_EQ(text(root, "label:plan-block-done"), QString::fromUtf8("Block done \u00b7 10 min on Warm up"));
  EXPECT_EQ(text(root, "label:plan-next"), QString::fromUtf8("Next: Song \u00b7 Spain \u00b7 15 min"));
  click(find(root, "btn:5-min"));
  click(find(root, "btn:start"));
  run->setProperty("index", 1);
  EXPECT_EQ(text(root, "label:plan-next"), "Session complete");
  ASSERT_NE(search(root, "btn:done"), nullptr) << "the last block's button is Done";
  click(find(root, "tap:close-plan-done"));
  QTest::qWait(0);
  EXPECT_EQ(run->property("calls").toStringList(), (QStringList{"hydrate", "extend", "advance", "stop"}));
  EXPECT_FALSE(band->isVisible());
}

}  // namespace
}  // namespace tq::kit
