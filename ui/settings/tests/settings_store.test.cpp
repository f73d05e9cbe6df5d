/*
 * Runs the store against a test database and a real key-value file, and checks both the state and
 * the raw row after an action. The fixture builds a fresh store for each test without hydrating
 * it, so tests begin from the struct's initial values unless they call hydrate() themselves.
 * Callbacks passed in as dependencies count the reschedules and record the MIDI choices.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "db_testing/test_database.h"
#include "settings/settings_store.h"
#include "test_support/fake_clock.h"
#include "webview/key_value_store.h"

namespace tq::settings {
namespace {

namespace fs = std::filesystem;

struct Store : ::testing::Test {
  // Declared first because the members below take references and pointers out of it during
  // initialisation; it is also destroyed last.
  db::testing::TestDatabase data{"settings"};
  test_support::FakeClock& clock = data.clock;
  db::Database* database = data.database.get();
  db::Repository* repo = data.repo.get();
  std::unique_ptr<webview::KeyValueStore> kv;
  int reschedules = 0;
  std::vector<QString> midiChoices;
  std::unique_ptr<SettingsStore> store;

  void SetUp() override {
    ASSERT_TRUE(data.opened);
    kv = std::move(webview::KeyValueStore::open(data.dir / "kv.json").value());
    store = std::make_unique<SettingsStore>(SettingsDeps{repo, kv.get(), [this] { ++reschedules; },
                                                         [this](const QString& id) { midiChoices.push_back(id); }});
  }
  // The store goes first, as it holds a raw pointer to the key-value store.
  void TearDown() override {
    store.reset();
    kv.reset();
  }
  // Reads the table directly, by column name, so the checks do not depend on the store's own
  // state.
  db::Row row() { return database->getFirstSync("SELECT * FROM settings WHERE id = 'default'").value(); }
};

TEST_F(Store, StartsWithItsDefaultsAndHydratesFromTheRow) {
  EXPECT_FALSE(store->hydrated());
  EXPECT_EQ(store->state().recordCountInBars, 1);
  EXPECT_TRUE(store->state().syncEnabled);
  // The list holds one label twice, differing in case and spaces, and should load as one trimmed
  // entry. The weekday text is not JSON and should load as all seven days.
  database->runSync("UPDATE settings SET tuning_ref_hz = 442.5, record_count_in = 2, plan_block_kinds = ?, "
                "reminder_weekdays = 'oops', active_piece_id = 'p1'",
                {R"([" Scales ","scales","Etudes"])"});
  ASSERT_TRUE(store->hydrate().ok());
  EXPECT_TRUE(store->hydrated());
  EXPECT_EQ(store->tuningRefHz(), 442.5);
  EXPECT_EQ(store->recordCountInBars(), 2);
  EXPECT_EQ(store->planBlockKinds(), (QStringList{"Scales", "Etudes"}));
  EXPECT_EQ(store->state().reminderWeekdays, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(store->activePieceId().toString(), "p1");
  EXPECT_FALSE(store->syncEnabled());  // the seeded row says 0
}

// Without a row, count-in reads as 0 and off, while sync reads as on. Turning count-in on then
// gives 1, the initial remembered length, since hydrating a 0 did not replace it.
TEST_F(Store, AMissingRowHydratesAsAFreshInstall) {
  database->runSync("DELETE FROM settings");
  ASSERT_TRUE(store->hydrate().ok());
  EXPECT_FALSE(store->haptics());
  EXPECT_FALSE(store->reminderEnabled());
  EXPECT_FALSE(store->recordCountIn());
  EXPECT_EQ(store->recordCountInBars(), 0);
  EXPECT_TRUE(store->syncEnabled());
  ASSERT_TRUE(store->setRecordCountIn(true).ok());
  EXPECT_EQ(store->recordCountInBars(), 1);
}

TEST_F(Store, CountInBarsAreNormalisedAndRemembered) {
  struct Case { double bars; int stored; };
  // Covers both sides of each limit: a fraction above 0 counts as one bar, 1.9 is cut to 1 rather
  // than rounded to 2, and NaN counts as off.
  const Case cases[] = {{0.5, 1}, {1, 1}, {1.9, 1}, {3, 2}, {2, 2}, {-1, 0}, {0, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(store->setRecordCountInBars(c.bars).ok());
    EXPECT_EQ(store->recordCountInBars(), c.stored) << c.bars;
    EXPECT_EQ(row()["record_count_in"], c.stored) << c.bars;
    EXPECT_EQ(store->recordCountIn(), c.stored > 0);
  }
  // The cases above end on 0, so 2 is set anew before the off and on steps show that it is
  // remembered.
  ASSERT_TRUE(store->setRecordCountInBars(2).ok());
  ASSERT_TRUE(store->setRecordCountIn(false).ok());
  ASSERT_TRUE(store->setRecordCountIn(true).ok());
  EXPECT_EQ(store->recordCountInBars(), 2);
}

TEST_F(Store, RemindersAreCleanedStoredAndRescheduled) {
  ASSERT_TRUE(store->setReminderWeekdays({}).ok());
  EXPECT_EQ(row()["reminder_weekdays"], "[1,2,3,4,5,6,7]");
  ASSERT_TRUE(store->setReminderWeekdays({7, 1, 1, 9}).ok());
  EXPECT_EQ(row()["reminder_weekdays"], "[1,7]");
  EXPECT_EQ(store->state().reminderWeekdays, (QList<int>{1, 7}));
  // 24.4 rounds to 24 and is limited to 23; 61 is limited to 59 without moving the hour.
  ASSERT_TRUE(store->setReminderTime(24.4, 61).ok());
  EXPECT_EQ(row()["reminder_hour"], 23);
  EXPECT_EQ(row()["reminder_minute"], 59);
  ASSERT_TRUE(store->setReminderTime(-1, -5).ok());
  EXPECT_EQ(store->reminderHour(), 0);
  EXPECT_EQ(store->reminderMinute(), 0);
  ASSERT_TRUE(store->setReminderEnabled(true).ok());
  // Two weekday changes, two time changes and one switch, each asking for a reschedule once.
  EXPECT_EQ(reschedules, 5);
}

TEST_F(Store, ChangingTheSongClearsItsSectionButReselectingKeepsIt) {
  ASSERT_TRUE(store->setActivePiece(QString("a")).ok());
  ASSERT_TRUE(store->setActiveSection(QString("s")).ok());
  // The same id again must leave the section alone, in the state and in the row.
  ASSERT_TRUE(store->setActivePiece(QString("a")).ok());
  EXPECT_EQ(store->activeSectionId().toString(), "s");
  EXPECT_EQ(row()["active_section_id"], "s");
  ASSERT_TRUE(store->setActivePiece(std::nullopt).ok());
  EXPECT_TRUE(store->activeSectionId().isNull());
  EXPECT_TRUE(row()["active_section_id"].is_null());
  ASSERT_TRUE(store->setActiveSection(QString("t")).ok());
  // Two empty ids compare equal, so this takes the path that keeps the section.
  ASSERT_TRUE(store->setActivePiece(std::nullopt).ok());  // none active, none given: section stays
  EXPECT_EQ(store->activeSectionId().toString(), "t");
}

TEST_F(Store, PlanBlockKindsWriteOnlyWhenTheListChanges) {
  ASSERT_TRUE(store->addPlanBlockKind("Scales").ok());
  const auto stamped = row()["updated_at"];
  // Moves the clock so that a write would show as a new updated_at; the equal stamp afterwards
  // shows that the duplicate label was not written.
  clock.advance(10);
  ASSERT_TRUE(store->addPlanBlockKind(" scales ").ok());
  EXPECT_EQ(row()["updated_at"], stamped);
  // Removing an unknown label writes all the same: the stamp changes while the list stays as it
  // was.
  ASSERT_TRUE(store->removePlanBlockKind("nothing").ok());
  EXPECT_NE(row()["updated_at"], stamped);
  EXPECT_EQ(row()["plan_block_kinds"], R"(["Scales"])");
  EXPECT_NE(row()["shared_updated_at"], 0);
}

TEST_F(Store, AFailedWriteLeavesTheStateAsItWas) {
  ASSERT_TRUE(store->setHaptics(true).ok());
  // Without its table the update throws, which the store must return as a failed status.
  database->execSync("DROP TABLE settings");
  tq::Status s = store->setHaptics(false);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(store->haptics());
  EXPECT_FALSE(store->setWeeklyGoalDays(3).ok());
  // Still 0, the initial value, because the state is assigned only after a successful write.
  EXPECT_EQ(store->weeklyGoalDays(), 0);
}

// -5 is raised to 0, 150.6 rounds to 151, and 9 days are cut to 7.
TEST_F(Store, GoalsAreRoundedAndBounded) {
  ASSERT_TRUE(store->setWeeklyGoalMinutes(-5).ok());
  EXPECT_EQ(store->weeklyGoalMinutes(), 0);
  ASSERT_TRUE(store->setWeeklyGoalMinutes(150.6).ok());
  EXPECT_EQ(row()["weekly_goal_minutes"], 151);
  ASSERT_TRUE(store->setWeeklyGoalDays(9).ok());
  EXPECT_EQ(store->weeklyGoalDays(), 7);
}

TEST_F(Store, AudioPreferencesRoundTripThroughKeyValueStorage) {
  // Two entries are unusable on purpose: the output id is a number, and the MIDI id lacks the
  // "wm:" prefix. Both should load as empty while the other two survive.
  ASSERT_TRUE(kv->set(kAudioPrefsKey, R"({"audioInputId":"mic","audioOutputId":7,"audioOutputPair":2,"midiInputId":"usb-1"})").ok());
  store->loadAudioPrefs();
  EXPECT_EQ(store->audioInputId(), "mic");
  EXPECT_EQ(store->audioOutputId(), "");
  EXPECT_EQ(store->audioOutputPair(), 2);
  EXPECT_EQ(store->midiInputId(), "");
  // Loading passes the cleaned MIDI id on exactly once, even when it is empty.
  EXPECT_EQ(midiChoices, std::vector<QString>{""});
  // The third position is the MIDI id and the last the output pair. The fields left out, "mic" and
  // 2, must still appear in the saved text.
  store->setAudioPrefs({std::nullopt, QString("speakers"), QString("wm:keys"), std::nullopt});
  // The save is only queued, so the test waits for a read queued behind it before looking at the
  // result.
  kv->getAsync(kAudioPrefsKey).waitForFinished();  // after the write queued before it
  EXPECT_EQ(kv->get(kAudioPrefsKey).value_or(""),
            R"({"audioInputId":"mic","audioOutputId":"speakers","audioOutputPair":2,"midiInputId":"wm:keys"})");
  // Text that does not parse must leave the loaded choices in place instead of clearing them.
  ASSERT_TRUE(kv->set(kAudioPrefsKey, "not json").ok());
  store->loadAudioPrefs();
  EXPECT_EQ(store->audioOutputId(), "speakers");
}

}  // namespace
}  // namespace tq::settings
