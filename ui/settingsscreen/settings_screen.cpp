/*
 * Joins the rows of the settings screen to the stores and services behind them. A press calls an
 * invokable method, which writes to a store or starts a dialog; the change comes back through a
 * signal that makes the screen read its properties again. Most dependencies may be null, and the
 * methods then do nothing or return a plain default. Answers that come later check a QPointer or
 * the alive_ token before touching the model. A restore takes two steps, pickRestore and then
 * applyRestore or cancelRestore, with picked_ holding the file in between; restoring_ marks both
 * the reading and the writing as busy.
 */
#include "settingsscreen/settings_screen.h"

#include <QDateTime>
#include <QTimer>
#include <cstdlib>

#include "base/settings_program.h"

#include "backup/app_backup.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/links.h"
#include "foundation/strings.h"
#include "journal/reminders.h"
#include "kit/field_editors.h"
#include "metronome/click_preview.h"
#include "rhythm/sound_assets.h"
#include "metronome/transport.h"
#include "settings/settings_store.h"
#include "settingsscreen/rules.h"
#include "telemetry/analytics.h"
#include "telemetry/build_info.h"

namespace tq::settingsscreen {

using foundation::t;

namespace {

// Two clicks a second, the pace of 120 beats per minute.
constexpr int kPreviewEveryMs = 500;

// The English names are the fallback for the translation key; an id that isn't in the table serves
// as its own name.
QString builtInName(const QString& id) {
  static const QVariantMap names{{"click", "Click"}, {"wood", "Wood"},   {"main", "Main"},  {"digital", "Digital"},
                                 {"hihat", "Hi-hat"}, {"kick", "Kick"}, {"sticks", "Sticks"}};
  return t("metronome.sounds." + id, names.value(id, id).toString());
}

}  // namespace

SettingsScreenModel::SettingsScreenModel(SettingsScreenDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), preview_(std::make_unique<metronome::ClickPreview>()) {
  previewTimer_ = new QTimer(this);
  previewTimer_->setInterval(kPreviewEveryMs);
  connect(previewTimer_, &QTimer::timeout, this, [this] { playPreview(); });
  // Any transport change is passed on as soundChanged, so choosing a sound needs no signal of its
  // own here.
  if (deps_.transport) connect(deps_.transport, &metronome::TransportStore::changed, this, &SettingsScreenModel::soundChanged);
  if (deps_.settings)
    connect(deps_.settings, &settings::SettingsStore::lastBackupAtChanged, this, &SettingsScreenModel::lastBackupChanged);
  if (deps_.database) {
    // The sample list follows the table through this listener; renameSample and deleteSample don't
    // read it again themselves.
    samplesWatch_ = deps_.database->addDatabaseChangeListener([this](const db::DatabaseChangeEvent& e) {
      if (e.tableName == "click_samples") readSamples();
    });
  }
  // The listener only reports later changes, so the list is filled once here.
  readSamples();
}

// Stops the timer and the sound while preview_ still exists.
SettingsScreenModel::~SettingsScreenModel() { setPreviewing(false); }

std::int64_t SettingsScreenModel::now() const {
  // A clock passed in the dependencies takes precedence over the system's.
  return deps_.nowMs ? deps_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void SettingsScreenModel::tell(const QString& kind, const QString& title, const QString& message, const QString& detail,
                               const QString& path) {
  // All five keys are present in every notice, with empty text where the caller gave none, so the
  // screen can read them without testing.
  emit notice(QVariantMap{{"kind", kind}, {"title", title}, {"message", message}, {"detail", detail}, {"path", path}});
}

QObject* SettingsScreenModel::settingsObject() const { return deps_.settings; }

bool SettingsScreenModel::soundSettingsAvailable() const {
  // The PATH is searched anew on each call; nothing is cached here.
  return !findSettingsProgram(soundSettingsPrograms(), std::getenv("PATH")).empty();
}

void SettingsScreenModel::openSoundSettings() {
  if (!startSettingsProgram(soundSettingsPrograms(), "No sound settings program found").ok())
    tell("alert", "Tarvello", t("audio.noSoundSettings", "No sound settings program was found on this computer."));
}

// Metronome sound

QString SettingsScreenModel::soundName() const {
  // Without a transport store the name shown is that of "click", the same sound that deleteSample
  // falls back to.
  if (!deps_.transport) return builtInName("click");
  const auto& m = deps_.transport->metronome();
  if (m.soundId == "custom") {
    // The record carries its own copy of the sample's name, so no lookup in samples_ is needed; an
    // absent or empty name shows the general word.
    if (m.customSoundName && !m.customSoundName->empty()) return QString::fromStdString(*m.customSoundName);
    return t("metronome.sounds.custom", "Custom");
  }
  return builtInName(QString::fromStdString(m.soundId));
}

QVariantList SettingsScreenModel::builtInSounds() const {
  QVariantList out;
  for (auto id : rhythm::BUILT_IN_SOUNDS) {
    // The length is passed along, so the id's characters need no terminating null.
    const QString sid = QString::fromUtf8(id.data(), static_cast<int>(id.size()));
    out << QVariantMap{{"id", sid}, {"name", builtInName(sid)}};
  }
  return out;
}

void SettingsScreenModel::readSamples() {
  // Cleared before the database is looked at, so a closed or absent one leaves an empty list, and
  // the signal below still reports it.
  samples_.clear();
  if (deps_.database && deps_.database->isOpen()) {
    // Rows marked as deleted are left out, and the sample added last comes first.
    for (const auto& row : deps_.database->getAllSync(
             "SELECT id, name, file_path FROM click_samples WHERE deleted_at IS NULL ORDER BY added_at DESC, created_at DESC")) {
      samples_ << QVariantMap{{"id", QString::fromStdString(row.at("id").get<std::string>())},
                              {"name", QString::fromStdString(row.at("name").get<std::string>())},
                              {"path", QString::fromStdString(row.at("file_path").get<std::string>())}};
    }
  }
  emit samplesChanged();
}

void SettingsScreenModel::chooseSound(const QString& soundId) {
  if (!deps_.transport) return;
  // Only soundId is sent; playPreview ignores a custom path while a built-in sound is chosen.
  deps_.transport->setMetronome(Json{{"soundId", soundId.toStdString()}});
  // Plays the new sound at once instead of leaving the user to wait up to 500 ms for the next
  // tick.
  if (previewing_) playPreview();
}

// The path and name come from samples_, not from the screen; an id that isn't in the list changes
// nothing.
void SettingsScreenModel::chooseSample(const QString& id) {
  if (!deps_.transport) return;
  for (const QVariant& v : samples_) {
    const QVariantMap s = v.toMap();
    if (s.value("id").toString() != id) continue;
    // The three fields go in one call, so listeners don't see the new sound with the old path or
    // name.
    deps_.transport->setMetronome(Json{{"soundId", "custom"},
                                       {"customSoundPath", s.value("path").toString().toStdString()},
                                       {"customSoundName", s.value("name").toString().toStdString()}});
    if (previewing_) playPreview();
    return;
  }
}

// The metronome record holds a path and no sample id, so the sample counts as current when its
// path equals the stored one and the sound is "custom".
bool SettingsScreenModel::isCurrentSample(const QString& id) const {
  if (!deps_.transport) return false;
  const auto& m = deps_.transport->metronome();
  if (m.soundId != "custom" || !m.customSoundPath) return false;
  for (const QVariant& v : samples_)
    if (v.toMap().value("id").toString() == id) return v.toMap().value("path").toString().toStdString() == *m.customSoundPath;
  return false;
}

bool SettingsScreenModel::renameSample(const QString& id, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || !deps_.repository) return false;
  // Asked before the rename, because the table change can rebuild samples_, which isCurrentSample
  // searches.
  const bool current = isCurrentSample(id);
  deps_.repository->renameClickSample(id.toStdString(), trimmed);
  // The metronome's copy of the name has to follow, or soundName would go on showing the old one.
  if (current && deps_.transport) deps_.transport->setMetronome(Json{{"customSoundName", trimmed.toStdString()}});
  return true;
}

void SettingsScreenModel::deleteSample(const QString& id) {
  if (!deps_.repository) return;
  // The path and the current test are both taken before the row is marked deleted. Afterwards the
  // listener may have rebuilt samples_ without this sample, and neither could be found.
  QString path;
  for (const QVariant& v : samples_)
    if (v.toMap().value("id").toString() == id) path = v.toMap().value("path").toString();
  const bool current = isCurrentSample(id);
  deps_.repository->softDeleteClickSample(id.toStdString());
  // The row is gone already; a file that cannot be deleted is left behind.
  if (!path.isEmpty()) (void)foundation::appFiles().deleteAsync(foundation::resolveAppFile(path), true);
  // The metronome goes back to "click" and the nulls clear the path and name, so it doesn't keep
  // pointing at the deleted file.
  if (current && deps_.transport)
    deps_.transport->setMetronome(Json{{"soundId", "click"}, {"customSoundPath", nullptr}, {"customSoundName", nullptr}});
}

void SettingsScreenModel::playPreview() {
  if (!deps_.transport) return;
  // The record is read on each tick, so a sound changed elsewhere is heard from the next click on.
  const auto& m = deps_.transport->metronome();
  // The path goes along only for "custom"; one left over from an earlier choice must not reach a
  // built-in sound.
  preview_->playClickPreview(m.soundId, m.soundId == "custom" ? m.customSoundPath : std::nullopt);
}

void SettingsScreenModel::setPreviewing(bool on) {
  // A repeated call changes nothing, so it neither restarts the timer nor adds a click.
  if (on == previewing_) return;
  previewing_ = on;
  if (on) {
    // The timer's first tick comes after a full interval, so the first click is played directly.
    playPreview();
    previewTimer_->start();
  } else {
    // The timer stops first, so no further tick starts a click after the sound is stopped.
    previewTimer_->stop();
    preview_->stopClickPreview();
  }
  emit previewChanged();
}

// Recording, practice, reminder

void SettingsScreenModel::setRecordCountIn(bool on) {
  if (deps_.settings) (void)deps_.settings->setRecordCountIn(on);
}

QVariantMap SettingsScreenModel::goalSheetStart() const {
  // The namespace is needed: inside the class the plain name finds the method itself, not the free
  // function. Without a settings store the sheet starts at 0 h 0 min.
  const GoalEdit e = settingsscreen::goalSheetStart(deps_.settings ? deps_.settings->weeklyGoalMinutes() : 0);
  return {{"hours", e.hours}, {"minutes", e.minutes}};
}
int SettingsScreenModel::stepHours(int hours, int delta) const { return stepGoalHours(hours, delta); }
int SettingsScreenModel::stepMinutes(int minutes, int delta) const { return stepGoalMinutes(minutes, delta); }

void SettingsScreenModel::saveWeeklyGoal(int hours, int minutes) {
  // 2 h 15 min become 135 minutes. Saving 0 h 0 min passes 0, the value that goalSummary words as
  // "Not set".
  if (deps_.settings) (void)deps_.settings->setWeeklyGoalMinutes(60.0 * hours + minutes);
}

QString SettingsScreenModel::goalSummary() const {
  const qint64 goal = deps_.settings ? deps_.settings->weeklyGoalMinutes() : 0;
  // Zero and below both mean that there is no goal.
  if (goal <= 0) return t("settings.weeklyGoalOff", "Not set");
  return t("settings.weeklyGoalSummaryMin", "{{span}} / week", {{"span", kit::fmtMinutes(static_cast<int>(goal))}});
}

QString SettingsScreenModel::fmtMinutes(int minutes) const { return kit::fmtMinutes(minutes); }

// Switching off needs no permission and is stored directly. Switching on first asks for the
// permission state, and the setting is written only once that is granted; the other outcomes emit
// a signal and leave the switch as it was.
void SettingsScreenModel::switchReminder(bool on) {
  if (!deps_.settings) return;
  if (!on) {
    (void)deps_.settings->setReminderEnabled(false);
    // With reminders now off, this clears any problem line still showing.
    checkReminders();
    return;
  }
  if (!deps_.reminders) return;
  // The answer may come after the screen is closed, so the callback holds a guarded pointer
  // instead of this.
  QPointer<SettingsScreenModel> self(this);
  deps_.reminders->getReminderPermission([self](std::string state) {
    if (!self || !self->deps_.settings) return;
    // Tested before the named states, so a desktop that lacks something is told what to do instead
    // of being reported as a refusal.
    if (const QString missing = journal::reminderUnavailableText(state); !missing.isEmpty()) {
      emit self->reminderUnavailable(missing);
    } else if (state == "granted") {
      (void)self->deps_.settings->setReminderEnabled(true);
    } else if (state == "undetermined") {
      // A refused request leaves the switch off and says why, as a denied permission does.
      self->deps_.reminders->requestReminderPermission([self](bool granted) {
        // Checked again, because the user may leave the request open while the model goes away.
        if (!self || !self->deps_.settings) return;
        if (granted) (void)self->deps_.settings->setReminderEnabled(true);
        else emit self->reminderDenied();
      });
    } else {
      // Every state not handled above counts as denied.
      emit self->reminderDenied();
    }
  });
}

void SettingsScreenModel::checkReminders() {
  // Signals only when the text differs, so repeated checks don't redraw the row. It uses this
  // unguarded, so a delayed caller must test self first, as the callback below does.
  auto show = [this](const QString& problem) {
    if (problem == reminderProblem_) return;
    reminderProblem_ = problem;
    emit reminderProblemChanged();
  };
  // Reminders that are off have no problem to show, so the text is emptied without asking the
  // service.
  if (!deps_.reminders || !deps_.settings || !deps_.settings->state().reminderEnabled) return show({});
  QPointer<SettingsScreenModel> self(this);
  // show is captured by copy, because this method has returned by the time a delayed answer
  // arrives.
  deps_.reminders->getReminderPermission([self, show](std::string state) {
    if (self) show(journal::reminderUnavailableText(state));
  });
}

void SettingsScreenModel::openNotificationSettings() {
  if (deps_.reminders) deps_.reminders->openNotificationSettings();
}

int SettingsScreenModel::shownHour(int storedHour) const { return settingsscreen::shownHour(storedHour); }
bool SettingsScreenModel::shownPm(int storedHour) const { return settingsscreen::shownPm(storedHour); }

void SettingsScreenModel::setReminderFromWheels(int shown, int minute, bool pm) {
  // The wheels give 1 to 12 and a half of the day; the store gets 0 to 23. 12 AM with minute 30 is
  // stored as 0:30.
  if (deps_.settings) (void)deps_.settings->setReminderTime(hourFromWheels(shown, pm), minute);
}

void SettingsScreenModel::toggleWeekday(int day) {
  if (!deps_.settings) return;
  const QList<int> current = deps_.settings->state().reminderWeekdays;
  const QList<int> next = settingsscreen::toggleWeekday(current, day);
  // An unchanged list means that the press would have removed the last day; nothing is written
  // then.
  if (next == current) return;
  // The store hands the days out as whole numbers but is given them back as doubles, hence the
  // copy.
  QList<double> days;
  for (int d : next) days << d;
  (void)deps_.settings->setReminderWeekdays(days);
}

// Privacy

bool SettingsScreenModel::analyticsEnabled() const { return deps_.analytics ? deps_.analytics->isAnalyticsEnabled() : false; }

void SettingsScreenModel::setAnalyticsEnabled(bool on) {
  if (deps_.analytics) deps_.analytics->setAnalyticsEnabled(on);
  // Emitted even without an analytics service, so a switch the user has just moved reads the real
  // state again and returns to off.
  emit analyticsChanged();
}

// Files

bool SettingsScreenModel::canChooseFolders() const { return deps_.folders && deps_.folders->canChooseFolders(); }

void SettingsScreenModel::readFolders() {
  if (!deps_.folders) return;
  const auto e = deps_.folders->folderInUse(foundation::FolderKind::exportFolder);
  const auto b = deps_.folders->folderInUse(foundation::FolderKind::backupFolder);
  // The ellipsis stands in for a folder that isn't known, the same text the fields start with.
  exportFolder_ = e.value_or(QString(QChar(0x2026)));
  backupFolder_ = b.value_or(QString(QChar(0x2026)));
  emit foldersChanged();
}

void SettingsScreenModel::changeFolder(const QString& kind) {
  if (!deps_.folders) return;
  // Any kind other than "export" means the backup folder.
  const bool isExport = kind == "export";
  QPointer<SettingsScreenModel> self(this);
  deps_.folders->chooseFolder(isExport ? foundation::FolderKind::exportFolder : foundation::FolderKind::backupFolder,
                              [self, isExport](std::optional<QString> chosen) {
                                // The model may also be gone by the time the dialog closes.
                                if (!self || !chosen) return;  // a cancel changes nothing
                                (isExport ? self->exportFolder_ : self->backupFolder_) = *chosen;
                                // The chosen path is shown straight away, without asking for the
                                // folder in use again.
                                emit self->foldersChanged();
                              });
}

QString SettingsScreenModel::shortPath(const QString& path, int max) const { return shortenMiddle(path, max); }

// Backup and restore

QString SettingsScreenModel::lastBackupLine() const {
  const QVariant at = deps_.settings ? deps_.settings->lastBackupAt() : QVariant();
  // Both an invalid and a null value mean that no backup has been made yet.
  if (!at.isValid() || at.isNull()) return t("settings.backupNever", "Last backup: never");
  return t("settings.backupLast", "Last backup: {{when}}", {{"when", lastBackupText(at.toLongLong())}});
}

void SettingsScreenModel::backUp() {
  // While a restore runs, a backup would hold neither what was there nor what comes.
  if (backingUp_ || restoring_) return;
  // Set before the work is queued, so a second press in the same turn is refused by the test
  // above.
  backingUp_ = true;
  emit busyChanged();
  std::weak_ptr<char> alive = alive_;
  // On the next turn, so that the chip's "…" is drawn first.
  QTimer::singleShot(0, this, [this, alive] {
    if (alive.expired()) return;
    backup::ExportResult r;
    // A missing database or folder service takes the same path as a failed export, so the busy
    // flag is cleared and the user gets the alert.
    if (!deps_.database || !deps_.folders) {
      r.reason = "failed";
      r.message = "no database is open";
    } else {
      r = backup::exportBackup(*deps_.database, backup::appBackupTarget(*deps_.folders, deps_.host),
                               telemetry::getAppBuildInfo().versionLabel, QDateTime::currentDateTime());
    }
    // Cleared before the result is looked at, so success and failure both end the busy state.
    backingUp_ = false;
    emit busyChanged();
    if (!r.ok) {
      tell("alert", "Tarvello", t("settings.backupFailed", "Couldn't write the backup file. Free up some space and try again."));
      return;
    }
    // Only a written backup moves the date; the store's own signal then refreshes the last backup
    // line.
    if (deps_.settings) (void)deps_.settings->setLastBackupAt(now());
    const QString message = t("settings.backupDone", "Backup saved: {{songs}} · {{sessions}} · {{notes}}.", countPhrases(r.counts));
    // With a known path a toast carries it, both as the detail line and as the path to reveal;
    // without one a plain alert has to do.
    if (r.path)
      tell("toast", message, {}, *r.path, *r.path);
    else
      tell("alert", "Tarvello", message);
  });
}

void SettingsScreenModel::revealPath(const QString& path) {
  if (deps_.folders) deps_.folders->revealPath(path);
}

// Where the backups are: the backup folder in use, else the folder of the last backup written.
QString SettingsScreenModel::restoreStartFolder() const {
  if (!deps_.folders) return {};
  if (auto folder = deps_.folders->folderInUse(foundation::FolderKind::backupFolder)) return *folder;
  if (auto last = deps_.folders->lastBackupFile()) {
    // Either kind of separator may end the folder part, so the later of the two counts.
    const int slash = std::max(last->lastIndexOf('/'), last->lastIndexOf('\\'));
    // "/home/u/b.json" gives "/home/u". A bare file name (-1) or a file directly under the root
    // (0) falls through to the picker's own start folder.
    if (slash > 0) return last->left(slash);
  }
  return deps_.folders->folderPickerStart(foundation::FolderKind::backupFolder).value_or(QString());
}

void SettingsScreenModel::pickRestore() {
  if (restoring_) return;
  // The same flag covers picking and applying, so neither a second dialog nor a backup can start
  // while the file is being read.
  restoring_ = true;
  emit busyChanged();
  QPointer<SettingsScreenModel> self(this);
  auto reading = [self](double share) {
    // A share that arrives after the pick has ended is dropped; otherwise the bar would come back
    // after being set to -1.
    if (self && self->restoring_) self->setRestoreProgress(share);
  };
  backup::pickBackupFile(deps_.host, [self](backup::PickResult picked) {
    if (!self) return;
    // Reset before the confirmation is asked for, because applyRestore refuses to run while the
    // flag is set.
    self->restoring_ = false;
    self->setRestoreProgress(-1);
    emit self->busyChanged();
    if (!picked.ok) {
      const QString text = restoreFailureText(picked.reason);
      // Empty text means the dialog was canceled, which ends the pick without a message.
      if (!text.isEmpty()) self->tell("alert", "Tarvello", text);
      return;
    }
    const Json& at = picked.backup.contains("exportedAt") ? picked.backup["exportedAt"] : Json();
    // A missing or non-numeric date becomes 0, and backupDateText then shows the file name.
    const auto exportedAt = at.is_number() ? static_cast<std::int64_t>(at.get<double>()) : std::int64_t{0};
    QVariantMap values = countPhrases(picked.counts);
    values.insert("date", backupDateText(exportedAt, picked.fileName));
    QString body = t("settings.backupRestoreConfirmBody", "", values);
    // A file of session events or tempo log alone would read as an empty one.
    const long long others = picked.counts.total - picked.counts.pieces - picked.counts.sessions - picked.counts.notes;
    // With 10 rows in total, of them 2 pieces, 3 sessions and 1 note, others is 4. The sentence
    // goes at the end of the first paragraph; a text without a blank line is left as it is.
    if (const qsizetype end = body.indexOf(QStringLiteral("\n\n")); others > 0 && end > 0)
      body.insert(end, u' ' + t("settings.backupRestoreConfirmOther", "", {{"count", others}}));
    // Stored before the signal, so a handler that calls applyRestore at once finds it. It replaces
    // any earlier pick still waiting, and picked must not be read after this.
    self->picked_ = std::move(picked);
    emit self->restoreConfirm(t("settings.backupRestoreConfirmTitle", "Restore this backup?"), body);
  }, std::move(reading), restoreStartFolder());
}

void SettingsScreenModel::setRestoreProgress(double share) {
  // Equal shares are not signaled again, including the idle value -1.
  if (share == restoreProgress_) return;
  restoreProgress_ = share;
  emit restoreProgressChanged();
}

// Drops the file that was read; applyRestore then does nothing until another pick.
void SettingsScreenModel::cancelRestore() { picked_.reset(); }

void SettingsScreenModel::applyRestore() {
  // Needs a confirmed pick, and refuses a second press while the first restore runs.
  if (!picked_ || restoring_) return;
  restoring_ = true;
  setRestoreProgress(0);
  emit busyChanged();
  // Taken out of the member, so one confirmation restores once; after a failure the user has to
  // pick the file again.
  backup::PickResult picked = std::move(*picked_);
  picked_.reset();
  std::weak_ptr<char> alive = alive_;
  // The restore counts the rows it wrote; the file tells which piece is no song.
  auto finished = [this, alive, catchAll = picked.counts.catchAll](backup::RestoreResult r) {
    // Bounded by the pieces really written: if the file marks 1 but no piece was restored, the
    // value is 0.
    r.counts.catchAll = std::min(catchAll, r.counts.pieces);
    // The callbacks hold a plain this, so the token is tested before any member is used.
    if (alive.expired()) return;
    // The busy state ends before the alert, for success and failure alike.
    restoring_ = false;
    setRestoreProgress(-1);
    emit busyChanged();
    if (!r.ok) {
      tell("alert", "Tarvello",
           t("settings.backupRestoreFailed", "Nothing was changed — the backup could not be applied. ({{message}})",
             {{"message", QString::fromStdString(r.message)}}));
      return;
    }
    tell("alert", "Tarvello", restoreDoneText(r.counts, r.discards));
  };
  if (!deps_.database) {
    backup::RestoreResult r;
    r.message = "no database is open";
    // Reported on the next turn through the same handler, so the caller sees the usual order: busy
    // first, result later.
    QTimer::singleShot(0, this, [finished, r] { finished(r); });
    return;
  }
  // The rows are written off the main thread, so a large backup never holds the window.
  backup::restoreBackupInBackground(
      *deps_.database, std::make_shared<backup::BackupFile>(std::move(picked.backup)), picked.discards, now(),
      [this, alive] {
        if (!alive.expired() && deps_.settings) (void)deps_.settings->hydrate();
      },
      [this, alive](double share) {
        // As in pickRestore, a share that arrives late must not bring the bar back.
        if (!alive.expired() && restoring_) setRestoreProgress(share);
      },
      std::move(finished));
}

// About

void SettingsScreenModel::replayTour() {
  // Calling an empty std::function throws, so a shell that gave no action makes this press do
  // nothing.
  if (deps_.replayTour) deps_.replayTour();
}
void SettingsScreenModel::openShortcuts() {
  if (deps_.openShortcuts) deps_.openShortcuts();
}

void SettingsScreenModel::openLink(const QString& url, const QString& fallbackTitle, const QString& fallbackText) {
  // Without an opener the link counts as not opened, which leads to the fallback.
  const bool opened = deps_.openExternal ? deps_.openExternal(url) : false;
  // An empty title means the caller wants no message; the privacy and terms rows use that.
  if (!opened && !fallbackTitle.isEmpty()) tell("alert", fallbackTitle, fallbackText);
}

void SettingsScreenModel::openUserGuide() {
  const QString url = QString::fromLatin1(foundation::GUIDE_URL);
  // The address is written out in the alert, so the user can still copy it when no browser opens.
  openLink(url, t("settings.userGuide", "User guide"), t("settings.userGuideOpen", "Open this link in your browser:") + "\n\n" + url);
}

void SettingsScreenModel::contactSupport() {
  // The same line goes into the prepared mail and into the fallback text, so a message written by
  // hand can carry it too.
  const QString line = QString::fromStdString(telemetry::getAppBuildInfo().diagnosticLine);
  openLink(foundation::supportMailto("support", line), t("settings.contactSupport", "Contact support"),
           t("settings.mailFallback", "Write to:") + "\n\n" + QString::fromLatin1(foundation::SUPPORT_EMAIL) + "\n\n" + line);
}

void SettingsScreenModel::openPrivacy() { openLink(QString::fromLatin1(foundation::PRIVACY_URL), {}, {}); }
void SettingsScreenModel::openTerms() { openLink(QString::fromLatin1(foundation::TERMS_URL), {}, {}); }

QString SettingsScreenModel::versionLabel() const { return QString::fromStdString(telemetry::getAppBuildInfo().versionAndBuiltLabel); }

QString SettingsScreenModel::supportHint() const {
  return t("settings.supportHint", "Opens a mail to {{email}} with your version and build already filled in.",
           {{"email", QString::fromLatin1(foundation::SUPPORT_EMAIL)}});
}

QVariantList SettingsScreenModel::licenseSections() const {
  QVariantList out;
  // Each section becomes a map, because QML can't read the members of a plain struct.
  for (const auto& s : currentLicenseSections()) out << QVariantMap{{"heading", s.heading}, {"text", s.text}};
  return out;
}

QString SettingsScreenModel::lgplNote() const { return currentLgplNote(); }

}  // namespace tq::settingsscreen
