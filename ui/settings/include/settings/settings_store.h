/*
 * Declares the preferences as one plain state struct and a QObject that exposes its fields to QML
 * as read-only properties. No property has a WRITE accessor, so a change has to go through an
 * action, which then emits the signal of its field or group followed by stateChanged. Two sources
 * fill the state and are loaded separately: hydrate() covers the settings row, loadAudioPrefs()
 * the four audio fields, and neither calls the other. Until they run, readers see the initial
 * values written in the struct.
 */
#pragma once
// useSettings: the one store through which screens read and change the user's preferences. It
// mirrors the settings row "default" and, beside it, four device-local audio preferences under the
// key "tq_audioPrefs_v1". Every action writes its store of record first and changes the state only
// after that write succeeded, so the state never claims a value that was not written. Main thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "base/result.h"
#include "db/repository.h"

namespace tq::webview {
class KeyValueStore;
}

namespace tq::settings {

// Loading and saving share this key; under a different one, choices saved earlier would no longer
// be found.
inline constexpr const char* kAudioPrefsKey = "tq_audioPrefs_v1";

// These initial values hold until hydrate() succeeds and differ in places from what a missing row
// gives. Count-in starts here at 1 bar and on, whereas hydrating without a row sets it to 0 bars
// and off.
struct SettingsState {
  double tuningRefHz = 440;
  bool haptics = false;
  long long weeklyGoalMinutes = 0;
  int weeklyGoalDays = 0;
  QString scoreSort = "manual";
  QString journalSongSort = "recent";
  int recordCountInBars = 1;
  // True exactly when recordCountInBars is above 0. Both come from one stored number, so they must
  // be assigned together.
  bool recordCountIn = true;
  // Empty means no lesson is set, and it is written to the row as null.
  std::optional<qint64> nextLessonAt;
  long long lessonRepeatDays = 7;
  bool syncEnabled = true;
  std::optional<QString> activePieceId;
  std::optional<QString> activeSectionId;
  QStringList planBlockKinds;
  bool reminderEnabled = false;
  int reminderHour = 19;
  int reminderMinute = 0;
  QList<int> reminderWeekdays = {1, 2, 3, 4, 5, 6, 7};
  std::optional<qint64> lastBackupAt;
  QString audioInputId;
  QString audioOutputId;
  double audioOutputPair = 0;
  QString midiInputId;
  // Covers the settings row only; loadAudioPrefs() leaves it alone.
  bool hydrated = false;
};

// Fields left empty keep their present value, while an empty string is a real value that replaces
// the old one. Callers fill this by position, and the MIDI id comes before the output pair
// although it is declared after the output id; reordering the members would silently swap the
// meaning of those calls.
struct AudioPrefsPatch {
  std::optional<QString> audioInputId, audioOutputId, midiInputId;
  std::optional<double> audioOutputPair;
};

// The store keeps the two pointers without owning what they point to, so both objects must outlive
// it. Either function may be left empty and is then skipped.
struct SettingsDeps {
  db::Repository* repository = nullptr;       // required
  webview::KeyValueStore* keyValue = nullptr;  // none: the audio preferences stay in memory
  std::function<void()> rescheduleReminders;   // the reminder service; not awaited
  std::function<void(const QString&)> setMidiInput;  // the audio engine's MIDI choice ("" = all)
};

// Count-in bars as stored: 0, 1 or 2.
int normalizeCountInBars(double bars);
// The reminder days in a JSON text: 1..7, unique, ascending; all seven for anything else or none.
QList<int> parseWeekdays(const std::optional<QString>& text);

// Fields that change together share a signal: reminderChanged covers the switch, the time and the
// weekdays, and lessonChanged the date and the repeat interval. A new field needs a place in the
// state, in hydrate() and in a signal, or bound screens will not refresh.
class SettingsStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(double tuningRefHz READ tuningRefHz NOTIFY tuningRefHzChanged)
  Q_PROPERTY(bool haptics READ haptics NOTIFY hapticsChanged)
  Q_PROPERTY(qint64 weeklyGoalMinutes READ weeklyGoalMinutes NOTIFY weeklyGoalMinutesChanged)
  Q_PROPERTY(int weeklyGoalDays READ weeklyGoalDays NOTIFY weeklyGoalDaysChanged)
  Q_PROPERTY(QString scoreSort READ scoreSort NOTIFY scoreSortChanged)
  Q_PROPERTY(QString journalSongSort READ journalSongSort NOTIFY journalSongSortChanged)
  Q_PROPERTY(int recordCountInBars READ recordCountInBars NOTIFY recordCountInChanged)
  Q_PROPERTY(bool recordCountIn READ recordCountIn NOTIFY recordCountInChanged)
  Q_PROPERTY(QVariant nextLessonAt READ nextLessonAt NOTIFY lessonChanged)
  Q_PROPERTY(qint64 lessonRepeatDays READ lessonRepeatDays NOTIFY lessonChanged)
  Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY syncEnabledChanged)
  Q_PROPERTY(QVariant activePieceId READ activePieceId NOTIFY activePieceIdChanged)
  Q_PROPERTY(QVariant activeSectionId READ activeSectionId NOTIFY activeSectionIdChanged)
  Q_PROPERTY(QStringList planBlockKinds READ planBlockKinds NOTIFY planBlockKindsChanged)
  Q_PROPERTY(bool reminderEnabled READ reminderEnabled NOTIFY reminderChanged)
  Q_PROPERTY(int reminderHour READ reminderHour NOTIFY reminderChanged)
  Q_PROPERTY(int reminderMinute READ reminderMinute NOTIFY reminderChanged)
  Q_PROPERTY(QVariantList reminderWeekdays READ reminderWeekdaysVariant NOTIFY reminderChanged)
  Q_PROPERTY(QVariant lastBackupAt READ lastBackupAt NOTIFY lastBackupAtChanged)
  Q_PROPERTY(QString audioInputId READ audioInputId NOTIFY audioPrefsChanged)
  Q_PROPERTY(QString audioOutputId READ audioOutputId NOTIFY audioPrefsChanged)
  Q_PROPERTY(double audioOutputPair READ audioOutputPair NOTIFY audioPrefsChanged)
  Q_PROPERTY(QString midiInputId READ midiInputId NOTIFY audioPrefsChanged)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY hydratedChanged)

 public:
  // Throws std::invalid_argument when the repository is null, since the row-backed actions use it
  // unchecked.
  explicit SettingsStore(SettingsDeps deps, QObject* parent = nullptr);

  const SettingsState& state() const { return state_; }

  // Reads the row (absent: the defaults of a missing row) into every row-backed field.
  tq::Status hydrate();
  tq::Status setTuningRef(double hz);
  tq::Status setHaptics(bool on);
  tq::Status setWeeklyGoalMinutes(double minutes);
  tq::Status setWeeklyGoalDays(double days);
  tq::Status setScoreSort(const QString& sort);
  tq::Status setJournalSongSort(const QString& sort);
  tq::Status setRecordCountIn(bool on);
  tq::Status setRecordCountInBars(double bars);
  tq::Status setLesson(std::optional<qint64> at, long long repeatDays);
  tq::Status setSyncEnabled(bool on);
  tq::Status setActivePiece(const std::optional<QString>& id);
  tq::Status setActiveSection(const std::optional<QString>& id);
  tq::Status addPlanBlockKind(const QString& label);
  tq::Status removePlanBlockKind(const QString& label);
  tq::Status setReminderEnabled(bool on);
  tq::Status setReminderTime(double hour, double minute);
  tq::Status setReminderWeekdays(const QList<double>& days);
  tq::Status setLastBackupAt(qint64 at);
  void loadAudioPrefs();
  // Returns nothing because the write is queued and its outcome is not reported. State and signals
  // change before that write is queued.
  void setAudioPrefs(const AudioPrefsPatch& patch);

  double tuningRefHz() const { return state_.tuningRefHz; }
  bool haptics() const { return state_.haptics; }
  qint64 weeklyGoalMinutes() const { return state_.weeklyGoalMinutes; }
  int weeklyGoalDays() const { return state_.weeklyGoalDays; }
  QString scoreSort() const { return state_.scoreSort; }
  QString journalSongSort() const { return state_.journalSongSort; }
  int recordCountInBars() const { return state_.recordCountInBars; }
  bool recordCountIn() const { return state_.recordCountIn; }
  QVariant nextLessonAt() const;
  qint64 lessonRepeatDays() const { return state_.lessonRepeatDays; }
  bool syncEnabled() const { return state_.syncEnabled; }
  QVariant activePieceId() const;
  QVariant activeSectionId() const;
  QStringList planBlockKinds() const { return state_.planBlockKinds; }
  bool reminderEnabled() const { return state_.reminderEnabled; }
  int reminderHour() const { return state_.reminderHour; }
  int reminderMinute() const { return state_.reminderMinute; }
  QVariantList reminderWeekdaysVariant() const;
  QVariant lastBackupAt() const;
  QString audioInputId() const { return state_.audioInputId; }
  QString audioOutputId() const { return state_.audioOutputId; }
  double audioOutputPair() const { return state_.audioOutputPair; }
  QString midiInputId() const { return state_.midiInputId; }
  bool hydrated() const { return state_.hydrated; }
  // The bar count that setRecordCountIn(true) would bring back, 1 or 2, even while count-in is
  // off.
  int rememberedCountInBars() const { return rememberedBars_; }

 signals:
  void tuningRefHzChanged();
  void hapticsChanged();
  void weeklyGoalMinutesChanged();
  void weeklyGoalDaysChanged();
  void scoreSortChanged();
  void journalSongSortChanged();
  void recordCountInChanged();
  void lessonChanged();
  void syncEnabledChanged();
  void activePieceIdChanged();
  void activeSectionIdChanged();
  void planBlockKindsChanged();
  void reminderChanged();
  void lastBackupAtChanged();
  void audioPrefsChanged();
  void hydratedChanged();
  // After every change of any field.
  void stateChanged();

 private:
  tq::Status write(const db::Patch& patch);
  void reschedule();
  void writeAudioPrefs();

  SettingsDeps deps_;
  SettingsState state_;
  // Held in memory only, because the row stores 0 while count-in is off. With 2 bars chosen, then
  // off, a new store that hydrates from that row starts again from 1.
  int rememberedBars_ = 1;
};

}  // namespace tq::settings
