// The Recordings screen's store on a real database and real files: the list newest first with the
// practised song on top, a row's actions with the file removed only through the recordings folder,
// the bulk selection pruned to what is listed, and bulk shares rendered by the real engine and
// copied into a downloads folder under unique names.
#include <gtest/gtest.h>

#include "takes_rig.h"

using namespace tq;
using namespace tq::recording;

using tq::recording::testing::TakesRig;

// Every take lands in a card, and listed() is read across the cards in order, so this test checks
// both the grouping and the order inside each group. Without a practised song there is a single
// untitled card, and a take's piece shows only in its meta line.
TEST(RecordingsStore, ListsTakesNewestFirstWithThePractisedSongOnTop) {
  TakesRig rig;
  EXPECT_TRUE(rig.store->empty());
  db::NewPiece song;
  song.title = QString("Blue Bossa");
  const std::string piece = rig.db.repo->createPiece(song);
  const QString a = rig.take("first", "opfs://Documents/recordings/a.wav", piece);
  const QString b = rig.take("second", "opfs://Documents/recordings/b.wav");
  const QString c = rig.take("third", "opfs://Documents/recordings/c.wav", piece);
  EXPECT_EQ(rig.listed(), (QStringList{c, b, a}));
  ASSERT_EQ(rig.store->cards().size(), 1);
  EXPECT_EQ(rig.store->cards()[0].toMap().value("title").toString(), "");
  const QVariantMap row = rig.store->row(c);
  // Only the end of the meta is checked. The rig's default take is shorter than half a second, so
  // its length reads 0:00, and the title of the linked piece follows it.
  EXPECT_TRUE(row.value("meta").toString().endsWith(" · 0:00 · Blue Bossa")) << row.value("meta").toString().toStdString();
  EXPECT_EQ(row.value("accessibilityLabel").toString(), "third — Free time");
  // A length reads to the nearest second, as the saved card reads it.
  const QString longer = rig.take("fourth", "opfs://Documents/recordings/d.wav", std::nullopt, true, 5.81);
  // 5.81 seconds rounds up to 0:06, where cutting off the fraction would give 0:05. This take has
  // no piece, so the length ends the line.
  EXPECT_TRUE(rig.store->row(longer).value("meta").toString().endsWith(" · 0:06")) << rig.store->row(longer).value("meta").toString().toStdString();
  // The fourth take is deleted so that the order checked at the end holds only a, b and c. The
  // deletion goes straight to the repository, hence the refresh after it.
  rig.db.repo->softDeleteRecording(longer.toStdString());
  rig.store->refresh();

  rig.session.setProperty("pieceId", QString::fromStdString(piece));
  rig.session.setProperty("pieceTitle", "Blue Bossa");
  // The session's song splits the list in two: c and a belong to it and come first, still newest
  // first, and b falls into the second card. The order changes from c, b, a to c, a, b although no
  // take changed.
  rig.store->refresh();
  ASSERT_EQ(rig.store->cards().size(), 2);
  EXPECT_EQ(rig.store->cards()[0].toMap().value("title").toString(), "Practicing · Blue Bossa");
  EXPECT_EQ(rig.listed(), (QStringList{c, a, b}));
}

// Checks are read from the database row rather than from the store, so they prove that each action
// was written and not just shown.
TEST(RecordingsStore, RowActionsRenameMoveAndDeleteWithTheFile) {
  TakesRig rig;
  const QString a = rig.take("take", "opfs://Documents/recordings/a.wav");
  // This file lies outside the recordings folder and must outlive the removal of the take that
  // points to it.
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Documents/scores/song.gp", "keep").ok());
  // A restored row may point anywhere: its record goes, the file elsewhere stays.
  const QString b = rig.take("restored", "opfs://Documents/scores/song.gp", std::nullopt, false);
  // A name of spaces alone counts as empty and is refused; any other name is trimmed before it is
  // stored.
  EXPECT_FALSE(rig.store->rename(a, "   "));
  EXPECT_TRUE(rig.store->rename(a, "  Etude "));
  EXPECT_EQ(rig.db.row("SELECT take_name FROM recordings WHERE id = ?", {a.toStdString()})["take_name"], "Etude");
  db::NewPiece song;
  song.title = QString("Song");
  const std::string piece = rig.db.repo->createPiece(song);
  rig.store->move(a, QString::fromStdString(piece));
  EXPECT_EQ(rig.db.row("SELECT piece_id FROM recordings WHERE id = ?", {a.toStdString()})["piece_id"], piece);
  // A null variant takes the take out of its song, which leaves piece_id NULL instead of an empty
  // string.
  rig.store->move(a, QVariant());
  EXPECT_TRUE(rig.db.row("SELECT piece_id FROM recordings WHERE id = ?", {a.toStdString()})["piece_id"].is_null());

  rig.store->setOpenTakeId(a);
  EXPECT_EQ(rig.store->openTake().toMap().value("id").toString(), a);
  // Removing the take that is open also closes it, so openTakeId never keeps the id of a deleted
  // row.
  rig.store->remove(a);
  EXPECT_TRUE(rig.store->openTakeId().isEmpty());
  EXPECT_FALSE(rig.files.getInfo("opfs://Documents/recordings/a.wav").exists);
  // The row is dropped although its file is kept: the final check finds the list empty.
  rig.store->remove(b);
  EXPECT_TRUE(rig.files.getInfo("opfs://Documents/scores/song.gp").exists);
  rig.store->refresh();
  EXPECT_TRUE(rig.store->empty());
}

// Selection works only in bulk mode, and entering that mode closes the open take.
TEST(RecordingsStore, BulkSelectionFollowsTheListAndDeletesInOneGo) {
  TakesRig rig;
  const QString a = rig.take("a", "opfs://Documents/recordings/a.wav");
  const QString b = rig.take("b", "opfs://Documents/recordings/b.wav");
  const QString c = rig.take("c", "opfs://Documents/recordings/c.wav");
  rig.store->toggleId(a);  // not in bulk mode: nothing
  EXPECT_EQ(rig.store->selectedCount(), 0);
  rig.store->setOpenTakeId(a);
  rig.store->toggleMode();
  EXPECT_TRUE(rig.store->openTakeId().isEmpty());
  // In bulk mode a press on a row selects it and reports "toggle". The press has an effect of its
  // own: a is never toggled again, yet allSelected holds once b and c are added.
  EXPECT_EQ(rig.store->pressRow(a).value("action"), "toggle");
  rig.store->toggleId(b);
  rig.store->toggleId(c);
  EXPECT_TRUE(rig.store->allSelected());
  // Deleted elsewhere: two stay selected.
  rig.db.repo->softDeleteRecording(b.toStdString());
  rig.store->refresh();
  // The ids come back in list order, newest first, and not in the order of selection: a was picked
  // before c.
  EXPECT_EQ(rig.store->selectedIds(), (QStringList{c, a}));
  rig.store->deleteSelected();
  EXPECT_FALSE(rig.store->bulkActive());
  EXPECT_FALSE(rig.files.getInfo("opfs://Documents/recordings/a.wav").exists);
  EXPECT_FALSE(rig.files.getInfo("opfs://Documents/recordings/c.wav").exists);
  // The file of b is still there because deleting the row in the repository leaves files alone,
  // and the refresh had dropped b from the selection before deleteSelected ran.
  EXPECT_TRUE(rig.files.getInfo("opfs://Documents/recordings/b.wav").exists);
  rig.store->refresh();
  EXPECT_TRUE(rig.store->empty());
}

// Both takes are called N, so the second copy needs a suffix to keep from overwriting the first.
TEST(RecordingsStore, BulkShareCopiesTwoTakesNamedAlikeAsNAndN2) {
  TakesRig rig;
  const QString a = rig.take("N", "opfs://Documents/recordings/a.wav");
  const QString b = rig.take("N", "opfs://Documents/recordings/b.wav");
  // The edit is stored beside the take and the recorded file stays as it is. The share has to
  // apply it while rendering.
  rig.edits->write(a, "opfs://Documents/recordings/a.wav", {{"rate", 0.5}});
  rig.store->toggleMode();
  rig.store->toggleAll();
  std::optional<QVariantMap> outcome;
  // The signal is connected before the share starts, so the outcome can't be missed.
  QObject::connect(rig.store.get(), &RecordingsStore::shareFinished, [&](const QVariantMap& o) { outcome = o; });
  rig.store->shareSelected();
  // The call returns while the share is still under way, so the test has to pump until the outcome
  // arrives.
  EXPECT_TRUE(rig.store->sharing());
  rig.pumpUntil([&] { return outcome.has_value(); });
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->contains("alert")) << outcome->value("alert").toString().toStdString();
  EXPECT_EQ(outcome->value("toast").toMap().value("title"), "Copied to Downloads");
  const auto downloads = rig.db.dir / "Downloads";
  ASSERT_TRUE(std::filesystem::exists(downloads / "N.mp3"));
  ASSERT_TRUE(std::filesystem::exists(downloads / "N (2).mp3"));
  // The newest take (b) is first in the list; the older one was slowed down to half speed.
  auto first = rig.engine->loader().loadAndDecode((downloads / "N.mp3").string(), 48000);
  auto second = rig.engine->loader().loadAndDecode((downloads / "N (2).mp3").string(), 48000);
  ASSERT_TRUE(first && second);
  // At rate 0.5 a take of d seconds lasts d / 0.5 = 2d, so the ratio should be 2. The tolerance
  // accepts 1.7 to 2.3, since encoded lengths are not exact.
  EXPECT_NEAR(second->durationSec() / first->durationSec(), 2.0, 0.3);
  EXPECT_FALSE(rig.store->bulkActive());
}

// The last argument of take() keeps the rig from writing the file, which leaves a row without
// audio behind it.
TEST(RecordingsStore, BulkShareOfMissingFilesSaysSoAndKeepsTheMode) {
  TakesRig rig;
  rig.take("gone", "opfs://Documents/recordings/gone.wav", std::nullopt, false);
  rig.store->toggleMode();
  rig.store->toggleAll();
  std::optional<QVariantMap> outcome;
  QObject::connect(rig.store.get(), &RecordingsStore::shareFinished, [&](const QVariantMap& o) { outcome = o; });
  rig.store->shareSelected();
  rig.pumpUntil([&] { return outcome.has_value(); });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value("alert").toString(), "Nothing could be shared — those files are missing.");
  // A share that copied nothing leaves the mode and the selection as they were, unlike a
  // successful one, which ends the mode.
  EXPECT_TRUE(rig.store->bulkActive());
  EXPECT_EQ(rig.store->selectedCount(), 1);
}

// The status picks the wording. Only "saved" shows the path it was given; "downloaded" answers
// with a fixed sentence, and "failed" needs no path at all.
TEST(ExportNotice, TellsWhereTheFileWentOrWhyNot) {
  const QVariantMap saved = reportSaveOutcome("saved", "/home/u/Music/Tarvello/a.mp3");
  EXPECT_EQ(saved.value("title"), "Export complete");
  EXPECT_EQ(saved.value("detail"), "/home/u/Music/Tarvello/a.mp3");
  EXPECT_EQ(saved.value("actionLabel"), "Reveal in file manager");
  EXPECT_EQ(reportSaveOutcome("downloaded", "a.mp3").value("detail"), "Saved to Downloads.");
  const QVariantMap failed = reportSaveOutcome("failed", "");
  EXPECT_EQ(failed.value("tone"), "bad");
  EXPECT_EQ(failed.value("title"), "Export failed.");
  EXPECT_EQ(failed.value("detail"), "Couldn't write to the export folder. You can change it in Settings.");
}
