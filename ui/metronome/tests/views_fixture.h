/*
 * Builds a fresh store, practice timer and QML engine for each test and takes them down after it,
 * with the process clock and the beat source pointed at fakes in between. A test calls load first,
 * because that creates the window which the lookups by name and the taps work on. Clicks are sent
 * to that window in scene coordinates, so they pass through normal item delivery.
 */
#pragma once
// What the views' tests share: a window over the real transport store and a recording engine, QML
// loaded from text with the overlay layer, and lookups and taps by object name.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "fakes.h"
#include "kit/kit.h"
#include "metronome/console_views.h"
#include "metronome/practice_timer.h"
#include "metronome/transport.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"

namespace tq::metronome {

using test_support::qtApp;

class ConsoleViews : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    tour::registerTourTypes();
    kit::registerKitTypes();
    registerMetronomeTypes();
    // Both fakes go in before any QML is loaded: a DialGesture fetches the process clock in its
    // constructor, and a drum kit subscribes to the beat source when its transport is set.
    setProcessClock(&clock);
    BeatFeed::setSourceForTesting(&engine);
    TransportDeps d;
    d.engine = &engine;
    d.saveTimer = std::make_unique<test::HandTimer>(std::make_shared<test::HandTimer::Log>());
    d.clock = &clock;
    store = std::make_unique<TransportStore>(std::move(d));
    qmlEngine = std::make_unique<QQmlEngine>();
    qmlEngine->addImportPath(QStringLiteral("qrc:/tq"));
    qmlEngine->rootContext()->setContextProperty(QStringLiteral("transportStore"), store.get());
    timer = std::make_unique<PracticeTimer>(PracticeTimerDeps{store.get()});
    qmlEngine->rootContext()->setContextProperty(QStringLiteral("timerStore"), timer.get());
  }
  void TearDown() override {
    // Users go before what they use: the QML engine before the two objects in its root context,
    // the timer before the store it points to. The process-wide pointers are cleared last, so they
    // do not outlive this fixture's members.
    window.reset();
    qmlEngine.reset();
    timer.reset();
    store.reset();
    BeatFeed::setSourceForTesting(nullptr);
    setProcessClock(nullptr);
  }

  QQuickItem* load(const QByteArray& body, QSize size = {900, 700}) {
    QQmlComponent component(qmlEngine.get());
    component.setData(
        "import QtQuick\nimport Tarvello.Kit\nimport Tarvello.Metronome\nItem {\n anchors.fill: parent\n" +
            body + "\n OverlayHost { anchors.fill: parent; z: 150 }\n}",
        QUrl::fromLocalFile("/tmp/tq-console.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    // A fatal assertion cannot be used in a function that returns a value, so a QML error is
    // reported here and the caller gets null.
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (!root) return nullptr;
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    root->setParentItem(window->contentItem());
    root->setSize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return root;
  }
  // Depth first through the visual tree, the item itself before its children. With duplicate names
  // the first hit wins; no hit gives null.
  static QQuickItem* find(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = find(child, name)) return hit;
    return nullptr;
  }
  QQuickItem* find(const QString& name) { return find(window->contentItem(), name); }
  QPoint at(QQuickItem* item, QPointF p) { return item->mapToScene(p).toPoint(); }
  void tap(QQuickItem* item, QPointF p) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, at(item, p)); }
  void tapCentre(QQuickItem* item) { tap(item, {item->width() / 2, item->height() / 2}); }
  // A press at a share of a slider's track (the thumb's centre runs from 11 to width - 11).
  void tapTrack(QQuickItem* slider, double share) { tap(slider, {11 + share * (slider->width() - 22), slider->height() / 2}); }

  // Declared first so that the clock and the engine outlive the objects below that hold their
  // addresses.
  test_support::FakeClock clock;
  test::FakeEngine engine;
  std::unique_ptr<TransportStore> store;
  std::unique_ptr<PracticeTimer> timer;
  std::unique_ptr<QQmlEngine> qmlEngine;
  std::unique_ptr<QQuickWindow> window;
};

}  // namespace tq::metronome
