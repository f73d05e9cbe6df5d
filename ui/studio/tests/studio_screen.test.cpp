// The studio's screen over a real controller: the empty state with its add control, a loaded
// backing with its waveform, speed, pitch, loop and markers driven by their controls, and the stems
// sheet's strips for a split backing.
#include <QQmlContext>

#include "../../kit/tests/kit_fixture.h"
#include "studio_rig.h"
#include "waves/waves.h"

namespace tq::kit {
namespace {

class StudioScreenTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    waves::registerWavesTypes();
    rig = std::make_unique<studio::testing::StudioRig>();
    rig->studio->unmount();  // the screen mounts it
    engine_->rootContext()->setContextProperty("studioController", rig->studio.get());
  }
  void TearDown() override {
    window_.reset();
    engine_.reset();
    rig.reset();
    KitControlsTest::TearDown();
  }
  QQuickItem* screen(QSize size) {
    return load("import Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                " QtObject { id: fakeApp; property QtObject studio: studioController }\n"
                " StudioScreen { objectName: \"under-test\"; anchors.fill: parent; app: fakeApp }\n"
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
  std::unique_ptr<studio::testing::StudioRig> rig;
};

TEST_F(StudioScreenTest, ShowsTheEmptyStateThenTheLoadedBackingWithItsControls) {
  QQuickItem* root = screen({1280, 800});
  ASSERT_TRUE(root);
  EXPECT_TRUE(rig->studio->mounted());
  EXPECT_TRUE(find(root, "view:studio-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("No backing track yet"));
  const QString uri = rig->wav("song.wav", 30);
  rig->studio->loadBacking(uri, "song.wav");
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-empty")->isVisible());
  EXPECT_TRUE(find(root, "view:studio-waveform")->isVisible());
  EXPECT_EQ(find(root, "label:studio-backing")->property("text").toString(), "song.wav");
  EXPECT_EQ(find(root, "label:studio-timecode")->property("text").toString(), "0:00 / 0:30");
  click(find(root, "chip:studio-pitch-up"));
  click(find(root, "chip:studio-pitch-up"));
  EXPECT_EQ(rig->studio->pitchSemitones(), 2);
  EXPECT_EQ(find(root, "chip:studio-pitch")->property("label").toString(), "+2 st");
  rig->studio->setLoop(12, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(find(root, "label:studio-cycle")->property("text").toString(), "0:12 \u2192 0:20");
  click(find(root, "tap:studio-play"));
  EXPECT_TRUE(rig->studio->playing());
  EXPECT_DOUBLE_EQ(rig->studio->positionSec(), 12);
  click(find(root, "tap:studio-play"));
  EXPECT_FALSE(rig->studio->playing());
  // The screen leaves: the controller resets the player.
  window_.reset();
  QCoreApplication::processEvents();
}

TEST_F(StudioScreenTest, TheLoopOffersTheTrimAndTheExportSheetWritesTheFile) {
  QQuickItem* root = screen({1280, 800});
  ASSERT_TRUE(root);
  const QString uri = rig->wav("song.wav", 4);
  rig->studio->loadBacking(uri, "song.wav");
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "btn:studio-trim")->isVisible());
  rig->studio->setLoop(1, 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "btn:studio-trim")->isVisible());
  EXPECT_TRUE(find(root, "tap:studio-record")->isVisible());
  click(find(root, "tap:studio-export"));
  QQuickItem* sheet = find(root, "view:studio-export");
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(sheet->property("title").toString(), "Export edited backing");
  EXPECT_EQ(find(root, "input:studio-export-name")->property("value").toString(), "song");
  click(find(root, "chip:studio-export-format-wav"));
  click(find(root, "btn:studio-export-run"));
  rig->pumpUntil([&] { return !rig->studio->exporting(); });
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-export")->isVisible()) << "the sheet closes when the export is done";
  EXPECT_TRUE(std::filesystem::exists(rig->db.dir / "exports" / "song.wav"));
}

TEST_F(StudioScreenTest, LeavingTheScreenUnmountsTheController) {
  QQuickItem* root = screen({390, 760});
  ASSERT_TRUE(root);
  rig->studio->loadBacking(rig->wav("a.wav", 1), "a");
  rig->settle();
  rig->studio->changeSpeed(70);
  delete root;
  EXPECT_FALSE(rig->studio->mounted());
  EXPECT_DOUBLE_EQ(rig->engine->player().rate(), 1);
}

}  // namespace
}  // namespace tq::kit
