#pragma once
// A QML fixture for the kit's tests: one application, a fresh engine per test with the kit's
// module, and a window to show what a test loads.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "kit/kit.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"

namespace tq::kit {

class KitControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    tour::registerTourTypes();
    registerKitTypes();
    tour::TourStore::instance().reset();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/tq"));
  }
  void TearDown() override { tour::TourStore::instance().reset(); }
  QQuickItem* load(const QByteArray& qml, QSize size = {800, 600}) {
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Tarvello.Kit\n" + qml, QUrl::fromLocalFile("/tmp/tq-kit.qml"));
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
  // By the visual tree, which also holds the items that repeaters make.
  static QQuickItem* search(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = search(child, name)) return hit;
    return nullptr;
  }
  // The shown control of that name (a sheet's content sits in the overlay layer while it shows).
  static QQuickItem* shown(QQuickItem* root, const QString& name) {
    if (!root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = shown(child, name)) return hit;
    return nullptr;
  }
  QQuickItem* find(QQuickItem* root, const QString& name) {
    QQuickItem* item = search(root, name);
    EXPECT_TRUE(item) << name.toStdString();
    return item;
  }
  void click(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
  }
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQmlEngine> engine_;
};

}  // namespace tq::kit
