// The Recordings screen on a real store: the empty state with its record button, the list in the
// phone and desktop layouts (the split view's placeholder until a take is open), the take player
// under an open row, and the bulk mode's bar with its count.
#include <QQmlContext>
#include <QRegularExpression>

#include "../../kit/tests/kit_fixture.h"
#include "recording/stopper_item.h"
#include "takes_rig.h"

namespace tq::kit {
namespace {

class ProjectsScreenTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    recording::registerRecordingTypes();
    rig = std::make_unique<recording::testing::TakesRig>();
    engine_->rootContext()->setContextProperty("recordingsStore", rig->store.get());
  }
  void TearDown() override {
    window_.reset();
    engine_.reset();
    rig.reset();
    KitControlsTest::TearDown();
  }
  QQuickItem* screen(bool desktop, QSize size) {
    const QByteArray flag = desktop ? "true" : "false";
    return load("import Tarvello.Recording\nItem {\n anchors.fill: parent\n"
                " QtObject { id: fakeApp; property QtObject recordings: recordingsStore }\n"
                " QtObject { id: fakeLayout; property bool isDesktop: " + flag + " }\n"
                " ProjectsScreen { objectName: \"under-test\"; anchors.fill: parent; app: fakeApp; layout: fakeLayout }\n"
                " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                size);
  }
  static QStringList texts(QQuickItem* root) {
    QStringList out;
    if (root->isVisible() && root->property("text").isValid()) out << root->property("text").toString();
    for (QQuickItem* child : root->childItems())
      if (child->isVisible()) out << texts(child);
    return out;
  }
  std::unique_ptr<recording::testing::TakesRig> rig;
};

TEST_F(ProjectsScreenTest, ShowsTheEmptyStateUntilATakeIsThere) {
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  EXPECT_TRUE(find(root, "view:recordings-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("No recordings yet. Press ● to record."));
  rig->take("Etude", "opfs://Documents/recordings/a.wav");
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:recordings-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("Etude"));
}

TEST_F(ProjectsScreenTest, OpensThePlayerUnderItsRowAndLeavesItForTheBulkMode) {
  const QString a = rig->take("first", "opfs://Documents/recordings/a.wav");
  const QString b = rig->take("second", "opfs://Documents/recordings/b.wav");
  QQuickItem* root = screen(false, {390, 760});
  ASSERT_TRUE(root);
  QStringList shown = texts(root);
  EXPECT_LT(shown.indexOf("second"), shown.indexOf("first"));  // newest first
  click(find(root, "row:take-" + b));
  EXPECT_EQ(rig->store->openTakeId(), b);
  EXPECT_TRUE(find(root, "view:take-player"));
  click(find(root, "chip:select"));
  EXPECT_TRUE(rig->store->bulkActive());
  EXPECT_TRUE(rig->store->openTakeId().isEmpty());
  click(find(root, "row:take-" + a));
  EXPECT_TRUE(find(root, "view:bulk-bar")->isVisible());
  EXPECT_EQ(find(root, "view:bulk-count")->property("text").toString(), "1 selected");
}

TEST_F(ProjectsScreenTest, TheDesktopLayoutShowsTheOpenTakeBesideTheList) {
  const QString a = rig->take("first", "opfs://Documents/recordings/a.wav");
  QQuickItem* root = screen(true, {1280, 800});
  ASSERT_TRUE(root);
  EXPECT_TRUE(find(root, "view:select-a-take"));
  EXPECT_TRUE(texts(root).contains("Pick a recording from the list to play or trim it here."));
  click(find(root, "row:take-" + a));
  EXPECT_EQ(rig->store->openTakeId(), a);
  QQuickItem* master = find(root, "view:split-master");
  ASSERT_TRUE(master);
  EXPECT_EQ(master->width(), 512);  // 40 % of the row
  EXPECT_TRUE(find(root, "view:take-player"));
  // Tapping the open row keeps it open beside the list.
  click(find(root, "row:take-" + a));
  EXPECT_EQ(rig->store->openTakeId(), a);
}

}  // namespace
}  // namespace tq::kit
