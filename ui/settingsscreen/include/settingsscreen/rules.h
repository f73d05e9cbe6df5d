#pragma once
// The Settings screen's own rules, apart from the stores: the goal sheet's starting hours and
// minutes and its steppers, the reminder time wheels, the weekday chips, the audio section's
// channel pairs and its "names known" test, folders shortened in the middle, the backup and
// restore messages, and the open-source notices. Pure; any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup.h"

namespace tq::settingsscreen {

struct GoalEdit {
  int hours = 0;
  int minutes = 0;
};
// min(24, whole hours) and the minutes past the hour clamped to 0..55.
GoalEdit goalSheetStart(long long goalMinutes);
int stepGoalHours(int hours, int delta);      // by 1 within 0..24
int stepGoalMinutes(int minutes, int delta);  // by 5 within 0..55

// The reminder wheels: the stored hour 0..23 shows as 1..12 with AM/PM.
int shownHour(int storedHour);  // 0 -> 12, 13 -> 1
bool shownPm(int storedHour);
int hourFromWheels(int shownHour, bool pm);  // (shown mod 12) + 12 for PM

// A chip pressed: its day removed when selected, else added; none left is refused (unchanged).
QList<int> toggleWeekday(const QList<int>& days, int day);

// The channel pairs an output offers: first channels 0, 2, 4 ... floor(channels / 2) of them.
QList<int> outputPairs(int channels);
QString pairLabel(int first);  // 0 -> "1 / 2"
// Some input has a non-empty name not of the form "Microphone <n>".
bool inputNamesKnown(const QVariantList& inputs);

// One line, shortened in the middle with "…" when longer than `max` characters.
QString shortenMiddle(const QString& text, int max);

// "{{name}}" placeholders filled.
QString fill(QString text, const QVariantMap& values);

// The backup's date as the confirmation shows it (numeric day, short month, year, hh:mm).
QString backupDateText(std::int64_t exportedAtMs, const QString& fileName);
QString lastBackupText(std::int64_t atMs);  // numeric day, short month, hh:mm
// The reason of a failed pick as the alert says it; empty for "canceled".
QString restoreFailureText(const std::string& reason);
// The lines of the alert after a restore.
QString restoreDoneText(const backup::Counts& counts, const backup::Discards& discards);
// "songs", "sessions" and "notes": each count with its noun, singular for one ("1 diary entry").
QVariantMap countPhrases(const backup::Counts& counts);

struct LicenseSection {
  QString heading;
  QString text;
};
const std::vector<LicenseSection>& currentLicenseSections();
QString currentLgplNote();

}  // namespace tq::settingsscreen
