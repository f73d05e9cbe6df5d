// The Settings screen's model on real databases, real key-value files and real folders: a backup
// written into the backup folder restores into a fresh database with the same rows; a busy chip
// ignores a second press; deleting the sample that is the current sound returns to the click.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "../../metronome/tests/fakes.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/local_host_files.h"
#include "journal/notification_client.h"
#include "journal/reminders.h"
#include "metronome/transport.h"
#include "settings/settings_store.h"
#include "settingsscreen/settings_screen.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq;
using namespace tq::settingsscreen;
namespace fs = std::filesystem;

namespace {

// The shell: files within the test's folder, and a dialog that answers what the test chose.
class Shell final : public foundation::HostFileServices {
 public:
  explicit Shell(fs::path root) : local_({root}) {}
  // What the next dialog returns; nullopt stands for a cancelled one.
  std::optional<QStringList> answer;
  Status writeFile(const QString& p, const QByteArray& b) override { return local_.writeFile(p, b); }
  Status writeTextFile(const QString& p, const QString& t) override { return local_.writeTextFile(p, t); }
  Result<bool> writeNewFile(const QString& p, const QByteArray& b) override { return local_.writeNewFile(p, b); }
  Result<QString> readTextFile(const QString& p) override { return local_.readTextFile(p); }
  Result<TextStream> openTextFile(const QString& p) override { return local_.openTextFile(p); }
  Status makeFolder(const QString& p) override { return local_.makeFolder(p); }
  Result<bool> exists(const QString& p) override { return local_.exists(p); }
  // The options of the latest dialog, kept so that a test can check its title and starting folder.
  foundation::DialogOptions seen;
  void openDialog(const foundation::DialogOptions& options, std::function<void(std::optional<QStringList>)> done) override {
    seen = options;
    // The answer is delivered before openDialog returns, so any waiting in the tests is for the
    // model's own work and not for the dialog.
    done(answer);
  }
  // Revealing an item and opening a URL succeed without doing anything, so no test starts a
  // program on the desktop.
  Status revealItemInDir(const QString&) override { return {}; }
  Status openUrl(const QString&) override { return {}; }
  // No system folder resolves here, so the tests that write a backup name their folder through
  // setBackupFolder.
  std::optional<QString> resolveDirectory(foundation::SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString& p) override { local_.grantFolder(p); }

 private:
  foundation::LocalHostFiles local_;
};

// One device: its database, settings, folders and the screen's model.
struct Device {
  explicit Device(const std::string& name, const fs::path& root)
      : db(name), kv(std::move(webview::KeyValueStore::open(db.dir / "kv.json").value())), shell(root),
        files(nullptr), folders(&shell, *kv, files) {
    settings = std::make_unique<settings::SettingsStore>(settings::SettingsDeps{db.repo.get(), kv.get(), {}, {}});
    (void)settings->hydrate();
    // The transport runs on a fake engine; the tests read the chosen sound from the transport's
    // state.
    metronome::TransportDeps t;
    t.engine = &engine;
    transport = std::make_unique<metronome::TransportStore>(std::move(t));
    SettingsScreenDeps deps;
    deps.settings = settings.get();
    deps.transport = transport.get();
    deps.database = db.database.get();
    deps.repository = db.repo.get();
    deps.folders = &folders;
    deps.host = &shell;
    // A fixed clock keeps whatever the model derives from the time the same from run to run.
    deps.nowMs = [] { return 1'750'000'000'000; };
    model = std::make_unique<SettingsScreenModel>(std::move(deps));
  }
  // The order of these members matters. The key-value file is opened inside the database's folder,
  // and `folders` is built from the shell, the key-value store and the files, so each must be
  // declared before its users. The model comes last and is therefore destroyed first, while the
  // objects behind its raw pointers are still alive.
  db::testing::TestDatabase db;
  std::unique_ptr<webview::KeyValueStore> kv;
  Shell shell;
  foundation::AppFiles files;
  foundation::AppFolders folders;
  metronome::test::FakeEngine engine;
  std::unique_ptr<settings::SettingsStore> settings;
  std::unique_ptr<metronome::TransportStore> transport;
  std::unique_ptr<SettingsScreenModel> model;
};

// Takes the first notice off the spy and returns its map, so a later size of 0 means that no
// second notice came. The spy is checked before waiting because wait() reacts to new signals and
// would miss one already recorded. After 30 seconds without a notice the map is empty, and the
// caller's checks on its values fail.
QVariantMap waitForNotice(QSignalSpy& spy) {
  if (spy.isEmpty()) spy.wait(30000);
  return spy.isEmpty() ? QVariantMap() : spy.takeFirst().at(0).toMap();
}

class SettingsScreenTest : public ::testing::Test {
 protected:
  // The tests use this folder as their backup folder, so it has to exist before any device is
  // built.
  void SetUp() override { fs::create_directories(root / "backups"); }
  test_support::TempDir dir{"tq-settingsscreen"};
  // A reference to the path held by `dir`, which must therefore be declared first.
  const fs::path& root = dir.path();
};

TEST_F(SettingsScreenTest, ABackupRestoresIntoAFreshDataFolderWithTheSameRows) {
  // Both devices work under the same root with databases of their own, so the file written by the
  // first can be read through the second one's shell.
  Device a("settings-a", root);
  a.folders.setBackupFolder(QString::fromStdString((root / "backups").string()));
  const auto piece = a.db.repo->createPiece({QString("Autumn Leaves"), QString("Kosma"), std::nullopt, 120});
  // One piece, one session and one note are enough to check all three counts, and their singular
  // forms, in the texts below.
  db::NewSession s;
  s.pieceId = piece;
  s.durationSec = 600;
  (void)a.db.repo->logSession(s);
  (void)a.db.repo->createPieceNote(piece, "Bridge needs work");

  QSignalSpy notices(a.model.get(), &SettingsScreenModel::notice);
  a.model->backUp();
  // The flag is already set when backUp returns, while the result comes later as a notice. That
  // gap is what the second press below falls into.
  EXPECT_TRUE(a.model->backingUp());
  a.model->backUp();  // a press while it runs does nothing
  const QVariantMap saved = waitForNotice(notices);
  EXPECT_FALSE(a.model->backingUp());
  ASSERT_EQ(saved.value("kind").toString(), "toast");
  EXPECT_EQ(saved.value("title").toString(), "Backup saved: 1 song · 1 session · 1 diary entry.");
  const QString path = saved.value("path").toString();
  ASSERT_TRUE(fs::exists(path.toStdString()));
  EXPECT_EQ(fs::path(path.toStdString()).parent_path(), root / "backups");
  // waitForNotice has removed the first notice, so anything left here would come from the second
  // press.
  EXPECT_EQ(notices.size(), 0);  // one backup only
  EXPECT_TRUE(a.model->lastBackupLine().startsWith("Last backup: "));
  EXPECT_NE(a.model->lastBackupLine(), "Last backup: never");

  Device b("settings-b", root);
  b.shell.answer = QStringList{path};
  QSignalSpy confirm(b.model.get(), &SettingsScreenModel::restoreConfirm);
  QSignalSpy bNotices(b.model.get(), &SettingsScreenModel::notice);
  // Picking a file ends in a question; applyRestore is the separate step that carries the restore
  // out. The question may have been recorded before pickRestore returns, hence the check before
  // waiting.
  b.model->pickRestore();
  if (confirm.isEmpty()) confirm.wait(2000);
  // If no question came, the model's own notice is printed to show why the file was refused.
  ASSERT_EQ(confirm.size(), 1) << (bNotices.isEmpty() ? "" : bNotices.first().at(0).toMap().value("message").toString().toStdString());
  EXPECT_EQ(confirm.first().at(0).toString(), "Restore this backup?");
  EXPECT_TRUE(confirm.first().at(1).toString().contains("holds 1 song, 1 session and 1 diary entry"));
  b.model->applyRestore();
  const QVariantMap restored = waitForNotice(bNotices);
  EXPECT_EQ(restored.value("message").toString(), "Restored 1 song · 1 session · 1 diary entry.");
  // Lists the chosen columns of three tables as text. The ids are among them, so the comparison
  // also requires the restore to keep the original ids, and sorting by id makes the order the same
  // in both databases.
  auto titles = [](db::testing::TestDatabase& d) {
    std::vector<std::string> out;
    for (const auto& r : d.database->getAllSync("SELECT id, title, composer FROM pieces ORDER BY id"))
      out.push_back(r.dump());
    for (const auto& r : d.database->getAllSync("SELECT id, piece_id, duration_sec FROM sessions ORDER BY id"))
      out.push_back(r.dump());
    for (const auto& r : d.database->getAllSync("SELECT id, body FROM piece_notes ORDER BY id")) out.push_back(r.dump());
    return out;
  };
  EXPECT_EQ(titles(b.db), titles(a.db));

  b.shell.answer = std::nullopt;  // a cancelled dialog says nothing
  b.model->pickRestore();
  // The absence of a signal cannot be waited for, so the event loop gets a short time in which a
  // wrong notice could still arrive.
  QTest::qWait(20);
  EXPECT_TRUE(bNotices.isEmpty());
  EXPECT_FALSE(b.model->restoring());
}

// The host's notification permission: what it answers to the question and to the request.
struct Permission final : journal::NotificationHost {
  // `asked` answers the plain question about the permission, and `requested` answers the call
  // whose arguments carry request = true. A test can change either between two calls.
  tq::Json asked, requested;
  void call(const std::string& command, tq::Json args, Done done) override {
    if (command == "notification_permission") return done(args.value("request", false) ? requested : asked);
    // Other commands are answered at once with a null value, so a caller waiting for its reply
    // still goes on.
    done(tq::Json());
  }
  // Accepts the subscription and never calls it: no host event is simulated.
  tq::Status listen(const std::string&, std::function<void()>) override { return {}; }
};

// A settings screen whose reminders ask `host`.
struct ReminderScreen {
  ReminderScreen(const std::string& name, const fs::path& root) : d(name, root) {}
  // Each member is built from pointers to those above it: the client uses the host, the reminders
  // use the client and the repository, and the model uses the reminders. Reordering them would
  // hand out pointers to objects not yet constructed. This model is separate from the one inside
  // the device, which was built without reminders.
  Device d;
  Permission host;
  journal::NotificationClient client{{&host, nullptr, {}}};
  journal::PracticeReminders reminders{{&client, d.db.repo.get(), [](const std::string&, const tq::Json&) {}, {}, {}}};
  SettingsScreenModel model{[this] {
    SettingsScreenDeps deps;
    deps.settings = d.settings.get();
    deps.reminders = &reminders;
    return deps;
  }()};
};

TEST_F(SettingsScreenTest, TheReminderSwitchThatCannotTurnOnSaysWhy) {
  // `asked` and `requested` are the host's two answers; `requested` stays null in the rows where
  // no request is expected. The other three are outcomes: `on` is the stored setting, `told` the
  // denied signal and `lacking` the unavailable signal. Exactly one of them is true in each row,
  // so a switch that fails to turn on must give one reason and not two.
  struct Case {
    const char* what;
    tq::Json asked, requested;
    bool on, told;
    bool lacking = false;  // told what this desktop lacks, with nothing else to press
  } cases[] = {
      {"granted", {{"granted", true}}, {}, true, false},
      {"asked and allowed", {{"granted", false}, {"canAskAgain", true}}, {{"granted", true}}, true, false},
      {"asked and refused", {{"granted", false}, {"canAskAgain", true}}, {{"granted", false}}, false, true},
      {"denied", {{"granted", false}, {"canAskAgain", false}}, {}, false, true},
      {"no notification service", {{"granted", false}, {"canAskAgain", false}, {"missing", "notifications"}}, {}, false, false, true},
      {"no systemd user manager", {{"granted", false}, {"canAskAgain", false}, {"missing", "scheduler"}}, {}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new device with a database named after it, so a reminder switched on in
    // one row cannot carry over into the next.
    ReminderScreen screen(std::string("settings-reminder-") + c.what, root);
    Device& d = screen.d;
    SettingsScreenModel& model = screen.model;
    screen.host.asked = c.asked;
    screen.host.requested = c.requested;
    QSignalSpy told(&model, &SettingsScreenModel::reminderDenied);
    QSignalSpy lacking(&model, &SettingsScreenModel::reminderUnavailable);
    model.switchReminder(true);
    QTest::qWait(20);
    // The setting itself is checked as well as the signals: a refusal must leave the switch off in
    // the store.
    EXPECT_EQ(d.settings->state().reminderEnabled, c.on);
    EXPECT_EQ(told.size(), c.told ? 1 : 0);
    // This has to be an ASSERT because the next line reads the first recorded signal.
    ASSERT_EQ(lacking.size(), c.lacking ? 1 : 0);
    // The reason is the host's "missing" value behind a prefix, for example
    // "unavailable:scheduler". The key is read just for the rows that have it.
    if (c.lacking) EXPECT_EQ(lacking.front().front().toString(), journal::reminderUnavailableText("unavailable:" + c.asked["missing"].get<std::string>()));
  }
}

// Reminders switched on earlier on a desktop that has since lost its notification service: the
// screen says they cannot ring rather than showing them on as if they would.
TEST_F(SettingsScreenTest, RemindersThatCannotRingSaySoUnderTheSwitch) {
  ReminderScreen screen("settings-reminder-problem", root);
  Device& d = screen.d;
  Permission& host = screen.host;
  SettingsScreenModel& model = screen.model;
  host.asked = {{"granted", true}};
  model.switchReminder(true);
  QTest::qWait(20);
  ASSERT_TRUE(d.settings->state().reminderEnabled);
  // With the permission still granted the check leaves the problem empty, which gives the later
  // text something to differ from.
  model.checkReminders();
  QTest::qWait(20);
  EXPECT_EQ(model.reminderProblem(), "");
  // The stored switch stays on and the host's answer changes, so it takes another check for the
  // model to notice.
  host.asked = {{"granted", false}, {"canAskAgain", false}, {"missing", "notifications"}};
  model.checkReminders();
  QTest::qWait(20);
  EXPECT_EQ(model.reminderProblem(), journal::reminderUnavailableText("unavailable:notifications"));
  // Switching off clears the problem with no further check, even though the host still lacks the
  // service.
  model.switchReminder(false);
  QTest::qWait(20);
  EXPECT_EQ(model.reminderProblem(), "");
}

TEST_F(SettingsScreenTest, TheRestoreDialogOpensWhereTheBackupsAre) {
  Device a("settings-restore-start", root);
  const QString backups = QString::fromStdString((root / "backups").string());
  a.folders.setBackupFolder(backups);
  // Cancelling is enough here, since the options are recorded before the answer is given.
  a.shell.answer = std::nullopt;
  a.model->pickRestore();
  QTest::qWait(20);
  EXPECT_EQ(a.shell.seen.title, "Choose a backup");
  // The dialog starts in the backup folder set above.
  EXPECT_EQ(a.shell.seen.defaultPath, backups);
  EXPECT_FALSE(a.model->restoring());
}

// Every value the restore's progress took, in order.
struct ProgressLog {
  explicit ProgressLog(SettingsScreenModel& model) {
    // The model is the context object, so the connection ends with the model and not with this
    // log. The handler writes through `this`: the log must stay where it was created, and the
    // model must not report progress once the log is gone.
    QObject::connect(&model, &SettingsScreenModel::restoreProgressChanged, &model,
                     [this, &model] { values.push_back(model.restoreProgress()); });
  }
  std::vector<double> values;
};

// A backup of `pieces` songs written by a device of its own; answers its path.
QString backupWith(const fs::path& root, int pieces) {
  // The device lives just for this call. The backup stays behind in the shared folder after its
  // database and model are gone.
  Device a("settings-source", root);
  a.folders.setBackupFolder(QString::fromStdString((root / "backups").string()));
  // A single transaction around the inserts avoids a commit per song, which matters with thousands
  // of them.
  a.db.database->withTransactionSync([&] {
    for (int i = 0; i < pieces; ++i) (void)a.db.repo->createPiece({QString("Etude %1").arg(i)});
  });
  QSignalSpy notices(a.model.get(), &SettingsScreenModel::notice);
  a.model->backUp();
  // Waiting also keeps the device alive until the backup has finished. If no notice comes the path
  // is empty, which the caller asserts against.
  return waitForNotice(notices).value("path").toString();
}

TEST_F(SettingsScreenTest, ARestoreShowsItsProgressWithTheControlsHeldAndEndsWithItsAlert) {
  // The number of songs is large enough for applying them to report several shares between start
  // and end.
  const QString path = backupWith(root, 3000);
  ASSERT_FALSE(path.isEmpty());
  // The same file is restored twice, first into a device that accepts it and then into one that
  // refuses, so both endings are held to the same rules on progress.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    Device b(fails ? "settings-refuses" : "settings-restores", root);
    // An injected failure: this device refuses new songs, so applying the file fails.
    if (fails) b.db.database->execSync("CREATE TRIGGER refuse BEFORE INSERT ON pieces BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    b.shell.answer = QStringList{path};
    // -1 means that nothing is in progress; running work reports a share from 0 to 1.
    EXPECT_EQ(b.model->restoreProgress(), -1);
    ProgressLog log(*b.model);
    QSignalSpy confirm(b.model.get(), &SettingsScreenModel::restoreConfirm);
    QSignalSpy notices(b.model.get(), &SettingsScreenModel::notice);
    b.model->pickRestore();
    if (confirm.isEmpty()) confirm.wait(5000);
    ASSERT_EQ(confirm.size(), 1);
    ASSERT_FALSE(log.values.empty()) << "reading the file reports its share";
    EXPECT_EQ(log.values.back(), -1) << "and ends once the file is read";
    // The closing -1 is left out, as it would break the ascending order. The assertion above
    // guarantees that there is a last element to leave out.
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end() - 1));
    EXPECT_EQ(b.model->restoreProgress(), -1);
    // Reading the file and applying it each run their own progress, so the log is emptied to look
    // at the second alone.
    log.values.clear();

    b.model->applyRestore();
    EXPECT_TRUE(b.model->restoring());
    // Progress stands at 0 as soon as applyRestore returns, before any row has been reported, so
    // the screen can show it at once.
    EXPECT_EQ(b.model->restoreProgress(), 0);
    b.model->backUp();  // held while the restore runs
    EXPECT_FALSE(b.model->backingUp());
    b.model->pickRestore();
    // The dialog would still answer with the same file, so a count of one shows that the model
    // ignored the press.
    EXPECT_EQ(confirm.size(), 1);
    const QVariantMap end = waitForNotice(notices);
    EXPECT_FALSE(b.model->restoring());
    EXPECT_EQ(b.model->restoreProgress(), -1);
    // A complete run has at least the opening 0 and the closing -1. Checking this first keeps
    // front(), back() and the range below valid.
    ASSERT_GE(log.values.size(), 2u);
    EXPECT_EQ(log.values.front(), 0);
    EXPECT_EQ(log.values.back(), -1);
    // The shares without the closing -1, so that order and upper bound can be checked on real
    // progress alone.
    const std::vector<double> shares(log.values.begin(), log.values.end() - 1);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_LE(shares.back(), 1);
    EXPECT_EQ(end.value("kind").toString(), "alert");
    if (fails) {
      EXPECT_TRUE(end.value("message").toString().startsWith("Nothing was changed — the backup could not be applied. ("))
          << end.value("message").toString().toStdString();
      // The message says nothing was changed, and the empty table confirms it.
      EXPECT_EQ(b.db.row("SELECT COUNT(*) AS n FROM pieces")["n"], 0);
    } else {
      EXPECT_GT(shares.size(), 2u) << "the rows report their share as they are written";
      // Reaching 1 is required of a successful restore alone; a failed one may stop at any share.
      EXPECT_EQ(shares.back(), 1);
      EXPECT_EQ(end.value("message").toString(), "Restored 3000 songs · 0 sessions · 0 diary entries.");
      EXPECT_EQ(b.db.row("SELECT COUNT(*) AS n FROM pieces")["n"], 3000);
    }
    EXPECT_EQ(notices.size(), 0) << "one alert only";
  }
}

// A file of tempo log rows alone does not read as an empty one: the question names what else it holds.
TEST_F(SettingsScreenTest, TheRestoreQuestionNamesTheRowsThatAreNotSongsSessionsOrNotes) {
  const fs::path file = root / "tempo-only.json";
  std::string rows;
  // Builds b0 to b319, with a comma before each row but the first to keep the JSON valid. The rows
  // point to a piece "p" that the file does not hold, and the question must count them all the
  // same.
  for (int i = 0; i < 320; ++i)
    rows += std::string(i ? "," : "") + R"({"id":"b)" + std::to_string(i) + R"(","piece_id":"p","bpm":90,"logged_at":1})";
  // The file has just one table, so the counts of songs, sessions and notes must come out as 0 and
  // not as an error.
  std::ofstream(file) << R"({"format":"tq-backup","schemaVersion":1,"exportedAt":0,"tables":{"bpm_progress":[)" + rows + "]}}";
  Device b("settings-others", root);
  b.shell.answer = QStringList{QString::fromStdString(file.string())};
  QSignalSpy confirm(b.model.get(), &SettingsScreenModel::restoreConfirm);
  b.model->pickRestore();
  if (confirm.isEmpty()) confirm.wait(5000);
  ASSERT_EQ(confirm.size(), 1);
  const QString body = confirm.first().at(1).toString();
  // The 320 are all tempo rows, yet the sentence lists every kind that the other entries may
  // cover, not just those found in this file.
  EXPECT_TRUE(body.startsWith("This backup is from tempo-only.json and holds 0 songs, 0 sessions and 0 diary entries. "
                              "It also holds 320 other entries: session events, tempo log, song sections, plans and "
                              "homework.\n\nEverything in it is written back"))
      << body.toStdString();
}

TEST_F(SettingsScreenTest, DeletingTheCurrentSampleReturnsToTheClick) {
  Device d("settings-samples", root);
  // Two samples are needed: deleting one that is not in use must behave differently from deleting
  // the current one.
  const auto keep = d.db.repo->createClickSample({QString("Rim"), "rim.wav", "clicks/click-1.wav"});
  const auto current = d.db.repo->createClickSample({QString("Clap"), "clap.wav", "clicks/click-2.wav"});
  ASSERT_EQ(d.model->clickSamples().size(), 2);
  d.model->chooseSample(QString::fromStdString(current));
  EXPECT_EQ(d.model->soundName(), "Clap");
  // The new name is trimmed before it is stored, and soundName follows the rename without the
  // sample being chosen again.
  EXPECT_TRUE(d.model->renameSample(QString::fromStdString(current), "  Big clap "));
  EXPECT_EQ(d.model->soundName(), "Big clap");
  // Nothing is left of this name after trimming, so the rename is refused and reports false.
  EXPECT_FALSE(d.model->renameSample(QString::fromStdString(current), "   "));
  d.model->deleteSample(QString::fromStdString(keep));
  EXPECT_EQ(d.transport->metronome().soundId, "custom");  // another sample: the sound stays
  d.model->deleteSample(QString::fromStdString(current));
  EXPECT_EQ(d.transport->metronome().soundId, "click");
  // The path has to go together with the sound id, or the transport would keep pointing at a
  // deleted sample.
  EXPECT_FALSE(d.transport->metronome().customSoundPath.has_value());
  EXPECT_TRUE(d.model->clickSamples().isEmpty());
  EXPECT_EQ(d.model->soundName(), "Click");
}

TEST_F(SettingsScreenTest, TheGoalSheetAndTheWeekdays) {
  Device d("settings-goal", root);
  ASSERT_TRUE(d.settings->setWeeklyGoalMinutes(90).ok());
  EXPECT_EQ(d.model->goalSheetStart().value("hours").toInt(), 1);
  EXPECT_EQ(d.model->goalSheetStart().value("minutes").toInt(), 30);
  EXPECT_EQ(d.model->goalSummary(), "1h 30m / week");
  // Zero hours and zero minutes are a valid choice that removes the goal; the summary then says so
  // in words and does not show 0m.
  d.model->saveWeeklyGoal(0, 0);
  EXPECT_EQ(d.settings->weeklyGoalMinutes(), 0);
  EXPECT_EQ(d.model->goalSummary(), "Not set");
  ASSERT_TRUE(d.settings->setReminderWeekdays({2}).ok());
  // Tuesday or not, the day is the last one left, so the press must leave the stored list as it
  // was.
  d.model->toggleWeekday(2);
  EXPECT_EQ(d.settings->state().reminderWeekdays, QList<int>{2});
  // The arguments are shown hour, minute and PM. 12 with AM is stored as hour 0, and the same
  // wheels with PM as 12, while the minute passes through unchanged.
  d.model->setReminderFromWheels(12, 5, false);
  EXPECT_EQ(d.settings->reminderHour(), 0);
  d.model->setReminderFromWheels(12, 5, true);
  EXPECT_EQ(d.settings->reminderHour(), 12);
  EXPECT_EQ(d.settings->reminderMinute(), 5);
}

}  // namespace

int main(int argc, char** argv) {
  // QSignalSpy::wait and qWait run an event loop, which needs an application object, so it is
  // created before any test runs. The core variant is enough because the tests drive the model
  // without windows.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
