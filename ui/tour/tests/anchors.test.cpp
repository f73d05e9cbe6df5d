/*
 * Tests the anchor registry, reveal scrolling, intent stores and the sharing of tour objects
 * between QML engines. The fixture makes a new engine for each test, and load() puts a QML tree
 * into a shown window so that positions can be measured. The registry and the tour stores belong
 * to the process and outlive a test, so the layout tests delete their root item and the engine
 * test compares sequence numbers with a starting value.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/tour_store.h"

namespace tq::tour {
namespace {

class TourAnchors : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    // Must come before a component that imports Tarvello.Tour is compiled. It runs again for each
    // test in the fixture.
    registerTourTypes();
    engine_ = std::make_unique<QQmlEngine>();
  }
  // A window whose QML content is `qml`.
  QQuickItem* load(const char* qml) {
    QQmlComponent component(engine_.get());
    // The URL serves as the base for error messages and relative paths; no such file has to exist.
    component.setData(qml, QUrl::fromLocalFile("/tmp/tq-tour-anchors.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
    // here and callers stop on the null result.
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(800, 600);
    // This sets the visual parent, not the owner: the window will not delete the item, so the
    // tests do.
    item->setParentItem(window_->contentItem());
    window_->show();
    return item;
  }
  QQuickItem* child(QQuickItem* root, const char* name) { return root->findChild<QQuickItem*>(name); }
  // Declared before engine_ and so destroyed after it; tests delete their root before either goes.
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQmlEngine> engine_;
};

TEST_F(TourAnchors, TheLaterRegistrationWinsAndSurvivesTheEarlierOnesRemoval) {
  QQuickItem* root = load(R"(
    import QtQuick
    import Tarvello.Tour
    Item {
      width: 800; height: 600
      Rectangle { objectName: "first"; x: 10; y: 20; width: 30; height: 40; Tour.anchor: "dial" }
      Rectangle { objectName: "second"; x: 100; y: 200; width: 30; height: 40; Tour.anchor: "dial" }
      Rectangle { objectName: "off"; width: 5; height: 5; Tour.anchor: "pillTs"; Tour.anchorEnabled: false }
    })");
  ASSERT_TRUE(root);
  auto& registry = AnchorRegistry::instance();
  EXPECT_EQ(registry.item("dial"), child(root, "second"));
  EXPECT_EQ(registry.item("pillTs"), nullptr) << "registered only while enabled";
  // Removing the earlier holder must not clear the name, as a removal by name alone would do.
  delete child(root, "first");
  EXPECT_EQ(registry.item("dial"), child(root, "second"));
  // The root sits at 0,0 in the window, so the item's own x and y are the expected position.
  EXPECT_EQ(registry.measure({"dial"}), std::optional<QRectF>(QRectF(100, 200, 30, 40)));
  EXPECT_FALSE(registry.measure({"dial", "pillTs"})) << "one unmeasurable member spoils the union";
  child(root, "off")->setProperty("visible", true);
  // An attached property needs the QML context to resolve the name Tour, which setProperty does
  // not take.
  QQmlProperty(child(root, "off"), "Tour.anchorEnabled", qmlContext(root)).write(true);
  // The union of (0, 0, 5, 5) and (100, 200, 30, 40) reaches right to 130 and down to 240.
  EXPECT_EQ(registry.measure({"dial", "pillTs"}), std::optional<QRectF>(QRectF(0, 0, 130, 240)));
  delete child(root, "second");
  EXPECT_EQ(registry.item("dial"), nullptr);
  delete root;
}

TEST_F(TourAnchors, RevealScrollsTheLastScrollerOnlyWhenNeeded) {
  QQuickItem* root = load(R"(
    import QtQuick
    import Tarvello.Tour
    Flickable {
      objectName: "list"; width: 800; height: 600; contentHeight: 3000
      Tour.scroller: true
      Rectangle { x: 10; y: 200; width: 50; height: 50; Tour.anchor: "inView" }
      Rectangle { x: 10; y: 1000; width: 50; height: 50; Tour.anchor: "below" }
    })");
  ASSERT_TRUE(root);
  // The item ends at 250, above the bottom limit of 370 worked out below.
  EXPECT_FALSE(revealAnchor("inView", 600)) << "already inside the band";
  EXPECT_FALSE(revealAnchor("missing", 600));
  // The list moves by 1050 - 370 = 680, well within its furthest offset of 3000 - 600 = 2400, so
  // the end of the content plays no part.
  EXPECT_TRUE(revealAnchor("below", 600));
  // Bottom limit max(230, 600 - 230) = 370: the anchor's bottom 1050 comes to 370.
  EXPECT_DOUBLE_EQ(scrollerY(), 680);
  scrollToTop();
  EXPECT_DOUBLE_EQ(scrollerY(), 0);
  delete root;
}

TEST(TourIntents, HomeRequestsCarryOnlyTheirFieldsThePlannerAddsUp) {
  IntentStore home(IntentStore::Requests::replaceFields);
  home.request({{"openSheet", "timesig"}});
  home.request({{"closeSheet", true}});
  // seq counts requests, not the fields that remain, so it is 2 although one field is left.
  EXPECT_EQ(home.seq(), 2);
  EXPECT_EQ(home.fields(), (QVariantMap{{"closeSheet", true}}));
  home.clear();
  EXPECT_TRUE(home.fields().isEmpty());
  IntentStore planner(IntentStore::Requests::addFields);
  planner.request({{"insertMockBlocks", true}});
  planner.request({{"openBlockSheet", false}});
  // Both keys survive here, where the home store kept only the last request's field.
  EXPECT_EQ(planner.fields().size(), 2);
  planner.clear();
  EXPECT_EQ(planner.fields().size(), 2) << "the planner's intent has no clear";
}

// The program has one engine, but a test process makes one for each screen it opens: every engine of
// the process sees the same stores, and the second one is not handed nothing.
TEST_F(TourAnchors, EveryEngineOfTheProcessSeesTheSameTourStores) {
  const char* qml = R"(
    import QtQuick
    import Tarvello.Tour
    Item {
      property string demoPlan: TourDemo.planId
      property int plannerSeq: PlannerIntent.seq
      property string phase: TourStore.phase
    })";
  // Other tests in the process may already have posted to this store, so the count starts from its
  // present value.
  const int seqBefore = intents().planner->seq();
  QQmlEngine second;
  for (QQmlEngine* engine : {engine_.get(), &second}) {
    QQmlComponent component(engine);
    component.setData(qml, QUrl::fromLocalFile("/tmp/tq-tour-engines.qml"));
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_EQ(item->property("demoPlan").toString(), QString(DEMO_PLAN_ID));
    EXPECT_EQ(item->property("phase").toString(), TourStore::instance().phaseText());
    // Posted after the item exists, so the next check shows that its binding follows the shared
    // store instead of holding a value read at creation.
    intents().planner->request({{"insertMockBlocks", true}});
    EXPECT_EQ(item->property("plannerSeq").toInt(), intents().planner->seq());
  }
  // One request for each of the two engines, both landing in the same store.
  EXPECT_EQ(intents().planner->seq(), seqBefore + 2);
}

}  // namespace
}  // namespace tq::tour
