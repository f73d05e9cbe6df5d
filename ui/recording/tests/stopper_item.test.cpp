// The QML recording stopper: it joins the program's stoppers while it exists, answers with its
// `active` flag, and a stop reaches QML as `stopRequested`.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "recording/stopper_item.h"
#include "recording/stoppers.h"
#include "test_support/qt_app.h"

using namespace tq;
using namespace tq::recording;

TEST(RecordingStopperItem, RegistersWhileItLivesAndReachesQmlOnStop) {
  test_support::qtApp();
  registerRecordingTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Tarvello.Recording\nRecordingStopper { property int stops: 0; onStopRequested: { stops += 1; active = false } }",
                    QUrl());
  const std::size_t before = recordingStoppers().size();
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_EQ(recordingStoppers().size(), before + 1);
  EXPECT_FALSE(recordingStoppers().anyActive());

  item->setProperty("active", true);
  EXPECT_TRUE(recordingStoppers().anyActive());
  EXPECT_TRUE(recordingStoppers().spaceStops());
  EXPECT_EQ(item->property("stops").toInt(), 1);
  EXPECT_FALSE(recordingStoppers().anyActive());

  item.reset();
  EXPECT_EQ(recordingStoppers().size(), before);
}
