// The take-saved card in the overlay layer: it shows while it has a take, offers the first six songs
// after the add chip, unfiles the take when the chosen chip is tapped again, and asks before a
// discard.
#include <functional>

#include "../../kit/tests/kit_fixture.h"
#include "recording/stopper_item.h"

namespace tq::kit {
namespace {

class TakeSavedCardTest : public KitControlsTest {
 protected:
  QQuickItem* card() {
    return load(R"(
      import Tarvello.Recording
      Item {
        anchors.fill: parent
        property var picked: "none"
        property int discards: 0
        property var closed: null
        OverlayHost { anchors.fill: parent; z: 150 }
        TakeSavedCard {
          objectName: "card"
          take: ({ id: "t1", uri: "opfs://Documents/recordings/take-1.webm", name: "Take", durationSec: 12 })
          songs: [1, 2, 3, 4, 5, 6, 7, 8].map(n => ({ id: "p" + n, title: "Song " + n }))
          songId: "p2"
          formatDuration: (sec) => "0:" + sec
          onPickSong: (id) => picked = id
          onDiscard: discards += 1
          onClose: (done) => closed = done
        }
      })");
  }
  static void chips(QQuickItem* root, QList<QQuickItem*>& out) {
    if (root->property("selected").isValid() && root->property("label").isValid() && root->isVisible()) out << root;
    for (QQuickItem* child : root->childItems()) chips(child, out);
  }
};

TEST_F(TakeSavedCardTest, OffersSixSongsAndUnfilesOnASecondTap) {
  QQuickItem* root = card();
  ASSERT_TRUE(root);
  QList<QQuickItem*> found;
  chips(window_->contentItem(), found);
  ASSERT_EQ(found.size(), 7);  // the add chip and six songs
  EXPECT_EQ(found[0]->property("label").toString(), "+ Add song");
  QQuickItem* chosen = nullptr;
  for (QQuickItem* c : found)
    if (c->property("selected").toBool()) chosen = c;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->property("label").toString(), "Song 2");
  click(chosen);
  EXPECT_TRUE(root->property("picked").isNull());
  click(found[3]);
  EXPECT_EQ(root->property("picked").toString(), "p3");
}

TEST_F(TakeSavedCardTest, DiscardsOnlyAfterTheConfirmation) {
  QQuickItem* root = card();
  ASSERT_TRUE(root);
  QQuickItem* trash = find(window_->contentItem(), "tap:take-discard");
  ASSERT_TRUE(trash);
  // Drawn with the kit's own outline: a text glyph shows as a box where no font has it.
  bool outlined = false;
  std::function<void(QQuickItem*)> look = [&](QQuickItem* at) {
    if (at->property("name").toString() == "trash") outlined = true;
    for (QQuickItem* c : at->childItems()) look(c);
  };
  look(trash);
  EXPECT_TRUE(outlined);
  click(trash);
  EXPECT_EQ(root->property("discards").toInt(), 0);
  QQuickItem* card = find(window_->contentItem(), "card");
  EXPECT_TRUE(card->property("confirming").toBool());
  QMetaObject::invokeMethod(card, "discard");
  EXPECT_EQ(root->property("discards").toInt(), 1);
}

// Without a format of the host's, a take's length reads as every list reads it: 5.81 s is 0:06.
TEST_F(TakeSavedCardTest, ReadsATakesLengthToTheNearestSecondAsTheListsDo) {
  recording::registerRecordingTypes();
  QQuickItem* root = load(R"(
      import Tarvello.Recording
      Item {
        anchors.fill: parent
        OverlayHost { anchors.fill: parent; z: 150 }
        TakeSavedCard {
          objectName: "card"
          take: ({ id: "t1", uri: "opfs://Documents/recordings/take-1.webm", name: "Take", durationSec: 5.81 })
        }
      })");
  ASSERT_TRUE(root);
  QStringList texts;
  std::function<void(QQuickItem*)> look = [&](QQuickItem* at) {
    if (at->isVisible() && at->property("text").isValid()) texts << at->property("text").toString();
    for (QQuickItem* c : at->childItems()) look(c);
  };
  look(window_->contentItem());
  EXPECT_TRUE(texts.contains("0:06")) << texts.join(" | ").toStdString();
}

}  // namespace
}  // namespace tq::kit
