// The journal's session page plays the takes recorded in the session with the Recordings screen's
// take player: one open at a time, on the store's engine, and a take deleted from it leaves the page.
#include <QQmlContext>

#include "../../kit/tests/kit_fixture.h"
#include "db/view_model.h"
#include "devices/qml_types.h"
#include "foundation/action_id.h"
#include "journal/journal_views.h"
#include "recording/stopper_item.h"
#include "recording/take_player.h"
#include "takes_rig.h"
#include "waves/waves.h"

namespace tq::kit {
namespace {

// Each test puts one session with one take into a TakesRig database, loads the session screen into
// a small QML scene and clicks items found by their ids. QML reaches the rig's store through a
// context property, so a click can be followed into the engine, the files and the table. session()
// has to run before page(), because page() writes sessionId into the QML text.
class SessionTakesTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    recording::registerRecordingTypes();
    waves::registerWavesTypes();
    devices::registerDevicesTypes();
    journal::registerJournalTypes();
    rig = std::make_unique<recording::testing::TakesRig>();
    db::installScreenDatabase(rig->db.database.get());
    // The context property takes no ownership: the store stays the rig's and must outlive the QML
    // engine.
    engine_->rootContext()->setContextProperty("recordingsStore", rig->store.get());
  }
  void TearDown() override {
    // The order matters: the window and engine go first because their QML still points at the
    // rig's store, and the screen database is unhooked before the rig that owns it is destroyed.
    window_.reset();
    engine_.reset();
    db::installScreenDatabase(nullptr);
    rig.reset();
    KitControlsTest::TearDown();
  }
  // A session of ten minutes and a take recorded in it.
  void session() {
    db::NewSession s;
    s.startedAt = rig->db.clock.nowMs();
    s.durationSec = 600;
    sessionId = rig->db.repo->logSession(s);
    takeId = rig->take("in the session", takePath);
    // The link to the session is written straight to the table, past the store, so the refresh
    // after it is needed for the store to take it in.
    rig->db.database->runSync("UPDATE recordings SET session_id = ? WHERE id = ?", {sessionId, takeId.toStdString()});
    rig->store->refresh();
  }
  QQuickItem* page() {
    return load("import Tarvello.Journal\nItem {\n anchors.fill: parent\n"
                " QtObject { id: fakeApp; property QtObject recordings: recordingsStore }\n"
                " SessionDetailScreen { anchors.fill: parent; app: fakeApp; params: ({ sessionId: \"" +
                    QByteArray::fromStdString(sessionId) + "\" }) }\n"
                " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                {390, 760});
  }
  std::unique_ptr<recording::testing::TakesRig> rig;
  std::string sessionId;
  QString takeId;
  QString takePath = "opfs://Documents/recordings/take-7.wav";
};

TEST_F(SessionTakesTest, ATakeOfTheSessionOpensInTheTakePlayerAndPlays) {
  session();
  QQuickItem* root = page();
  ASSERT_TRUE(root);
  const QString row = foundation::tbId("tap", "take-" + takeId);
  rig->pumpUntil([&] { return shown(root, row) != nullptr; });
  ASSERT_TRUE(shown(root, row));
  EXPECT_FALSE(shown(root, "view:take-player")) << "closed until its row is tapped";
  click(shown(root, row));
  QQuickItem* player = shown(root, "view:take-player");
  ASSERT_TRUE(player);
  auto* model = qobject_cast<recording::TakePlayerModel*>(player->property("model").value<QObject*>());
  ASSERT_TRUE(model);
  // Waiting for the end of loading, not for `ready`, lets an unplayable take show up as a wrong
  // status in the next check.
  rig->pumpUntil([&] { return model->status() != recording::TakeStatus::loading; });
  EXPECT_EQ(model->status(), recording::TakeStatus::ready);
  EXPECT_TRUE(rig->player->transportCarries(0, takePath.toStdString())) << "the take is on the store's engine";
  click(shown(root, "tap:take-play"));
  rig->pumpUntil([&] { return model->playing(); });
  EXPECT_TRUE(model->playing());
  // Tapping the row again closes the player and gives the slot up.
  click(shown(root, row));
  EXPECT_FALSE(shown(root, "view:take-player"));
  EXPECT_FALSE(rig->player->transportCarries(0, takePath.toStdString()));
}

TEST_F(SessionTakesTest, ATakeDeletedFromThePlayerLeavesTheSessionPage) {
  session();
  QQuickItem* root = page();
  ASSERT_TRUE(root);
  const QString row = foundation::tbId("tap", "take-" + takeId);
  rig->pumpUntil([&] { return shown(root, row) != nullptr; });
  ASSERT_TRUE(shown(root, row));
  click(shown(root, row));
  ASSERT_TRUE(shown(root, "tap:take-delete"));
  click(shown(root, "tap:take-delete"));
  QQuickItem* card = shown(root, "view:confirm-card");
  ASSERT_TRUE(card);
  QQuickItem* confirm = shown(card, foundation::tbId("tap", "Delete"));
  ASSERT_TRUE(confirm);
  click(confirm);
  rig->pumpUntil([&] { return shown(root, row) == nullptr; });
  EXPECT_FALSE(shown(root, row));
  EXPECT_FALSE(shown(root, "view:take-player"));
  EXPECT_FALSE(rig->files.getInfo(takePath).exists);
  // The row survives its deletion with deleted_at set. The query needs no WHERE because session()
  // made the only recording.
  EXPECT_FALSE(rig->db.row("SELECT deleted_at FROM recordings")["deleted_at"].is_null());
}

}  // namespace
}  // namespace tq::kit
