#pragma once
// A QML fixture for the sound visuals' tests: one application, a fresh engine per test with the
// kit's and this module's types, and a window to show what a test loads.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "kit/kit.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "waves/waves.h"

namespace tq::waves {

class WavesQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    tour::registerTourTypes();
    kit::registerKitTypes();
    registerWavesTypes();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/tq"));
  }
  void TearDown() override {
    window_.reset();
    engine_.reset();
  }
  QQuickItem* load(const QByteArray& qml, QSize size = {800, 400}) {
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Tarvello.Waves\n" + qml, QUrl::fromLocalFile("/tmp/tq-waves.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    item->setParentItem(window_->contentItem());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return item;
  }
  // The first item of that name among those shown, by the visual tree (repeaters' items too).
  static QQuickItem* search(QQuickItem* root, const QString& name) {
    if (!root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = search(child, name)) return hit;
    return nullptr;
  }
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace tq::waves
