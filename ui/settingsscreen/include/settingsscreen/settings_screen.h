#pragma once
// The Settings screen's model: what the screen's rows read and the actions behind its chips,
// switches and sheets. It reads and writes the settings store, the transport store's metronome
// record, the click samples, the export and backup folders, the backup functions, the reminder
// service and the analytics consent. Answers that need an alert or a toast come back as `notice`
// ({kind: "alert" or "toast", title, message, detail, path}), which the screen shows; a restore
// asks first through `restoreConfirm`. Main thread.

#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "backup/backup.h"
#include "db/database.h"

namespace tq::settings {
class SettingsStore;
}
namespace tq::metronome {
class TransportStore;
class ClickPreview;
}
namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFolders;
class HostFileServices;
}
namespace tq::journal {
class PracticeReminders;
}
namespace tq::telemetry {
class Analytics;
}

namespace tq::settingsscreen {

struct SettingsScreenDeps {
  settings::SettingsStore* settings = nullptr;
  metronome::TransportStore* transport = nullptr;
  db::Database* database = nullptr;
  db::Repository* repository = nullptr;
  foundation::AppFolders* folders = nullptr;        // none: the Files card is hidden
  foundation::HostFileServices* host = nullptr;     // the shell's files and dialogs
  journal::PracticeReminders* reminders = nullptr;  // none: no reminder card
  telemetry::Analytics* analytics = nullptr;
  std::function<void()> replayTour;     // the tuner off, the tour offered again, then Home
  std::function<void()> openShortcuts;  // the keyboard shortcuts sheet
  std::function<bool(const QString& url)> openExternal;
  std::function<std::int64_t()> nowMs;
};

class SettingsScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString soundName READ soundName NOTIFY soundChanged)
  Q_PROPERTY(QVariantList builtInSounds READ builtInSounds CONSTANT)
  Q_PROPERTY(QVariantList clickSamples READ clickSamples NOTIFY samplesChanged)
  Q_PROPERTY(QString exportFolder READ exportFolder NOTIFY foldersChanged)
  Q_PROPERTY(QString backupFolder READ backupFolder NOTIFY foldersChanged)
  Q_PROPERTY(bool canChooseFolders READ canChooseFolders CONSTANT)
  Q_PROPERTY(bool backingUp READ backingUp NOTIFY busyChanged)
  Q_PROPERTY(bool restoring READ restoring NOTIFY busyChanged)
  Q_PROPERTY(double restoreProgress READ restoreProgress NOTIFY restoreProgressChanged)
  Q_PROPERTY(QString lastBackupLine READ lastBackupLine NOTIFY lastBackupChanged)
  // Why reminders that are on cannot ring on this desktop; empty when they can.
  Q_PROPERTY(QString reminderProblem READ reminderProblem NOTIFY reminderProblemChanged)
  Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled NOTIFY analyticsChanged)
  Q_PROPERTY(bool remindersSupported READ remindersSupported CONSTANT)
  Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)
  Q_PROPERTY(QString supportHint READ supportHint CONSTANT)
  Q_PROPERTY(QVariantList licenseSections READ licenseSections CONSTANT)
  Q_PROPERTY(QString lgplNote READ lgplNote CONSTANT)
  Q_PROPERTY(bool previewing READ previewing NOTIFY previewChanged)
  Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
  Q_PROPERTY(bool soundSettingsAvailable READ soundSettingsAvailable CONSTANT)

 public:
  explicit SettingsScreenModel(SettingsScreenDeps deps, QObject* parent = nullptr);
  ~SettingsScreenModel() override;

  QObject* settingsObject() const;
  // The desktop's sound settings program, in place of the other system's settings page.
  bool soundSettingsAvailable() const;
  Q_INVOKABLE void openSoundSettings();

  // Metronome sound
  QString soundName() const;
  QVariantList builtInSounds() const;
  QVariantList clickSamples() const { return samples_; }
  Q_INVOKABLE void chooseSound(const QString& soundId);
  Q_INVOKABLE void chooseSample(const QString& id);
  Q_INVOKABLE bool renameSample(const QString& id, const QString& name);
  Q_INVOKABLE void deleteSample(const QString& id);
  Q_INVOKABLE bool isCurrentSample(const QString& id) const;
  // The preview: the current sound at once and every 500 ms while on.
  bool previewing() const { return previewing_; }
  Q_INVOKABLE void setPreviewing(bool on);

  // Recording, practice and reminder rows
  Q_INVOKABLE void setRecordCountIn(bool on);
  Q_INVOKABLE QVariantMap goalSheetStart() const;
  Q_INVOKABLE int stepHours(int hours, int delta) const;
  Q_INVOKABLE int stepMinutes(int minutes, int delta) const;
  Q_INVOKABLE void saveWeeklyGoal(int hours, int minutes);
  Q_INVOKABLE QString goalSummary() const;
  Q_INVOKABLE QString fmtMinutes(int minutes) const;
  bool remindersSupported() const { return deps_.reminders != nullptr; }
  // Switching on asks the reminder service; "denied" comes back as `reminderDenied`, a desktop
  // that lacks what reminders need as `reminderUnavailable` with what to do, the switch left off.
  Q_INVOKABLE void switchReminder(bool on);
  // Looks again at whether reminders that are on can ring here (`reminderProblem`).
  Q_INVOKABLE void checkReminders();
  QString reminderProblem() const { return reminderProblem_; }
  Q_INVOKABLE void openNotificationSettings();
  Q_INVOKABLE int shownHour(int storedHour) const;
  Q_INVOKABLE bool shownPm(int storedHour) const;
  Q_INVOKABLE void setReminderFromWheels(int shownHour, int minute, bool pm);
  Q_INVOKABLE void toggleWeekday(int day);

  // Privacy
  bool analyticsEnabled() const;
  Q_INVOKABLE void setAnalyticsEnabled(bool on);

  // Files
  bool canChooseFolders() const;
  QString exportFolder() const { return exportFolder_; }
  QString backupFolder() const { return backupFolder_; }
  Q_INVOKABLE void readFolders();
  Q_INVOKABLE void changeFolder(const QString& kind);  // "export" or "backup"
  Q_INVOKABLE QString shortPath(const QString& path, int max) const;

  // Backup and restore
  bool backingUp() const { return backingUp_; }
  bool restoring() const { return restoring_; }
  // The share of the backup file read, then of its rows written, 0 to 1; -1 while neither runs.
  double restoreProgress() const { return restoreProgress_; }
  QString lastBackupLine() const;
  Q_INVOKABLE void backUp();
  Q_INVOKABLE void pickRestore();
  Q_INVOKABLE void applyRestore();
  Q_INVOKABLE void cancelRestore();
  Q_INVOKABLE void revealPath(const QString& path);

  // About
  Q_INVOKABLE void replayTour();
  Q_INVOKABLE void openShortcuts();
  Q_INVOKABLE void openUserGuide();
  Q_INVOKABLE void contactSupport();
  Q_INVOKABLE void openPrivacy();
  Q_INVOKABLE void openTerms();
  QString versionLabel() const;
  QString supportHint() const;
  QVariantList licenseSections() const;
  QString lgplNote() const;

 signals:
  void soundChanged();
  void samplesChanged();
  void foldersChanged();
  void busyChanged();
  void restoreProgressChanged();
  void lastBackupChanged();
  void analyticsChanged();
  void previewChanged();
  void notice(const QVariantMap& notice);
  void reminderDenied();
  void reminderUnavailable(const QString& text);
  void reminderProblemChanged();
  void restoreConfirm(const QString& title, const QString& body);

 private:
  void readSamples();
  void tell(const QString& kind, const QString& title, const QString& message, const QString& detail = {},
            const QString& path = {});
  void playPreview();
  void setRestoreProgress(double share);
  QString restoreStartFolder() const;
  void openLink(const QString& url, const QString& fallbackTitle, const QString& fallbackText);
  std::int64_t now() const;
  SettingsScreenDeps deps_;
  QVariantList samples_;
  db::ChangeSubscription samplesWatch_;
  QString exportFolder_ = QString(QChar(0x2026));
  QString backupFolder_ = QString(QChar(0x2026));
  bool backingUp_ = false;
  bool restoring_ = false;
  double restoreProgress_ = -1;
  std::optional<backup::PickResult> picked_;
  bool previewing_ = false;
  QString reminderProblem_;
  std::unique_ptr<metronome::ClickPreview> preview_;
  QTimer* previewTimer_ = nullptr;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace tq::settingsscreen
