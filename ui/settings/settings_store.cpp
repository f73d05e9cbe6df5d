/*
 * Moves preferences between the settings row, the key-value store and the in-memory state.
 * Row-backed setters share one path: bring the input into range, pass it to write(), return early
 * on failure, then update the state and emit. Reminder setters finish by asking for a reschedule.
 * The audio preferences go the other way round, merging into the state first and then queueing the
 * whole set as one JSON text. Values read back are checked by type, so a damaged field falls back
 * to a default instead of failing the load.
 */
#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "db/plan_blocks.h"
#include "webview/key_value_store.h"

namespace tq::settings {
namespace {

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double jsRound(double v) { return std::floor(v + 0.5); }

// Rounds before clamping, so 24.4 with a limit of 23 becomes 24 and then 23. NaN and both
// infinities give the lower bound; the check has to come first because std::clamp would pass NaN
// through, and callers cast the result to int.
double clampRound(double v, double lo, double hi) {
  if (!std::isfinite(v)) return lo;
  return std::clamp(jsRound(v), lo, hi);
}

// An absent key, a null and a value of another type all come back empty, which lets hydrate() name
// the default for each field with value_or.
std::optional<double> number(const db::Row& row, const char* key) {
  if (row.contains(key) && row[key].is_number()) return row[key].get<double>();
  return std::nullopt;
}
std::optional<QString> text(const db::Row& row, const char* key) {
  if (row.contains(key) && row[key].is_string()) return QString::fromStdString(row[key].get<std::string>());
  return std::nullopt;
}
// An empty optional becomes JSON null, so the patch still carries the key and clears the field.
tq::Json optionalText(const std::optional<QString>& t) { return t ? tq::Json(t->toStdString()) : tq::Json(nullptr); }

std::string weekdaysJson(const QList<int>& days) {
  tq::Json list = tq::Json::array();
  for (int d : days) list.push_back(d);
  return tq::toJsJson(list);
}

}  // namespace

// A positive fraction counts as one bar: 0.5 and 1.9 both give 1, and 3 gives 2. Non-finite input
// gives 0, positive infinity included, because that test runs before the upper limit.
int normalizeCountInBars(double bars) {
  if (!std::isfinite(bars) || bars <= 0) return 0;
  if (bars >= 2) return 2;
  return 1;
}

QList<int> parseWeekdays(const std::optional<QString>& text) {
  const QList<int> all = {1, 2, 3, 4, 5, 6, 7};
  if (!text || text->isEmpty()) return all;
  // With the last argument false, malformed text yields a discarded value instead of an exception.
  tq::Json json = tq::Json::parse(text->toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return all;
  // The set both removes duplicates and sorts, so [7,1,1,9] ends as 1, 7.
  std::set<int> days;
  for (const tq::Json& v : json) {
    if (!v.is_number()) continue;
    double d = v.get<double>();
    // Whole numbers written as 3.0 are accepted and 3.5 is dropped. Comparing as double keeps the
    // cast to int within range.
    if (d == std::floor(d) && d >= 1 && d <= 7) days.insert(static_cast<int>(d));
  }
  // A list with no usable day counts as every day, so the reminder days are never empty.
  if (days.empty()) return all;
  return QList<int>(days.begin(), days.end());
}

SettingsStore::SettingsStore(SettingsDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.repository) throw std::invalid_argument("the settings store needs the repository");
}

// Turns exceptions from the repository into a failed status, which the setters return before
// touching the state.
tq::Status SettingsStore::write(const db::Patch& patch) {
  try {
    deps_.repository->updateSettings(patch);
    return {};
  } catch (const std::exception& e) {
    return tq::fail(e.what());
  }
}

// Called after the write and the signals, so the reminder service finds the new values in both the
// row and the state.
void SettingsStore::reschedule() {
  if (deps_.rescheduleReminders) deps_.rescheduleReminders();
}

// Fetches the row before assigning anything, so a read error leaves the state and the hydrated
// flag as they were. May be called again to pick up a changed row; the audio fields are not
// touched.
tq::Status SettingsStore::hydrate() {
  std::optional<db::Row> row;
  try {
    row = deps_.repository->getSettings();
  } catch (const std::exception& e) {
    return tq::fail(e.what());
  }
  const db::Row r = row.value_or(db::Row::object());
  SettingsState& s = state_;
  s.tuningRefHz = number(r, "tuningRefHz").value_or(440);
  s.haptics = number(r, "haptics").value_or(0) != 0;
  s.weeklyGoalMinutes = static_cast<long long>(number(r, "weeklyGoalMinutes").value_or(0));
  s.weeklyGoalDays = static_cast<int>(number(r, "weeklyGoalDays").value_or(0));
  s.scoreSort = text(r, "scoreSort").value_or("manual");
  s.journalSongSort = text(r, "journalSongSort").value_or("recent");
  // The row keeps one number for two fields: 2 means two bars and on, 0 means off.
  s.recordCountInBars = normalizeCountInBars(number(r, "recordCountIn").value_or(0));
  s.recordCountIn = s.recordCountInBars > 0;
  // A stored 0 says nothing about the preferred length, so the remembered count is kept.
  if (s.recordCountInBars > 0) rememberedBars_ = s.recordCountInBars;
  auto lesson = number(r, "nextLessonAt");
  s.nextLessonAt = lesson ? std::optional<qint64>(static_cast<qint64>(*lesson)) : std::nullopt;
  s.lessonRepeatDays = static_cast<long long>(number(r, "lessonRepeatDays").value_or(7));
  // Sync is on when there is no row at all, but off when a row exists and its value is 0, null or
  // absent.
  s.syncEnabled = !row || number(r, "syncEnabled").value_or(0) != 0;
  s.activePieceId = text(r, "activePieceId");
  s.activeSectionId = text(r, "activeSectionId");
  s.planBlockKinds = db::parseCustomBlockKinds(text(r, "planBlockKinds"));
  s.reminderEnabled = number(r, "reminderEnabled").value_or(0) != 0;
  s.reminderHour = static_cast<int>(number(r, "reminderHour").value_or(19));
  s.reminderMinute = static_cast<int>(number(r, "reminderMinute").value_or(0));
  s.reminderWeekdays = parseWeekdays(text(r, "reminderWeekdays"));
  auto backup = number(r, "lastBackupAt");
  s.lastBackupAt = backup ? std::optional<qint64>(static_cast<qint64>(*backup)) : std::nullopt;
  // Taken before the flag is set, so that hydratedChanged is emitted on the first success only.
  const bool first = !s.hydrated;
  s.hydrated = true;
  // Signals go out after all fields are assigned; a slot that reads several properties then sees
  // one consistent row. They are emitted even for fields whose value did not change.
  for (auto signal : {&SettingsStore::tuningRefHzChanged, &SettingsStore::hapticsChanged,
                      &SettingsStore::weeklyGoalMinutesChanged, &SettingsStore::weeklyGoalDaysChanged,
                      &SettingsStore::scoreSortChanged, &SettingsStore::journalSongSortChanged,
                      &SettingsStore::recordCountInChanged, &SettingsStore::lessonChanged,
                      &SettingsStore::syncEnabledChanged, &SettingsStore::activePieceIdChanged,
                      &SettingsStore::activeSectionIdChanged, &SettingsStore::planBlockKindsChanged,
                      &SettingsStore::reminderChanged, &SettingsStore::lastBackupAtChanged})
    emit(this->*signal)();
  if (first) emit hydratedChanged();
  emit stateChanged();
  return {};
}

// The frequency is stored as given, without rounding or limits.
tq::Status SettingsStore::setTuningRef(double hz) {
  if (auto s = write({{"tuningRefHz", hz}}); !s) return s;
  state_.tuningRefHz = hz;
  emit tuningRefHzChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setHaptics(bool on) {
  if (auto s = write({{"haptics", on ? 1 : 0}}); !s) return s;
  state_.haptics = on;
  emit hapticsChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setWeeklyGoalMinutes(double minutes) {
  // Negative minutes become 0 and 150.6 becomes 151; NaN and infinities give 0, since casting them
  // to an integer would be undefined. Unlike the days, the minutes have no upper limit.
  const long long m = std::isfinite(minutes) ? static_cast<long long>(std::max(0.0, jsRound(minutes))) : 0;
  if (auto s = write({{"weeklyGoalMinutes", m}}); !s) return s;
  state_.weeklyGoalMinutes = m;
  emit weeklyGoalMinutesChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setWeeklyGoalDays(double days) {
  // Bounded by the length of a week: 9 is stored as 7.
  const int d = static_cast<int>(clampRound(days, 0, 7));
  if (auto s = write({{"weeklyGoalDays", d}}); !s) return s;
  state_.weeklyGoalDays = d;
  emit weeklyGoalDaysChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setScoreSort(const QString& sort) {
  if (auto s = write({{"scoreSort", sort.toStdString()}}); !s) return s;
  state_.scoreSort = sort;
  emit scoreSortChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setJournalSongSort(const QString& sort) {
  if (auto s = write({{"journalSongSort", sort.toStdString()}}); !s) return s;
  state_.journalSongSort = sort;
  emit journalSongSortChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setRecordCountIn(bool on) {
  // Turning count-in on restores the last non-zero length, so 2, off, on gives 2 again.
  const int bars = on ? rememberedBars_ : 0;
  if (auto s = write({{"recordCountIn", bars}}); !s) return s;
  state_.recordCountInBars = bars;
  state_.recordCountIn = bars > 0;
  emit recordCountInChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setRecordCountInBars(double bars) {
  const int n = normalizeCountInBars(bars);
  if (auto s = write({{"recordCountIn", n}}); !s) return s;
  // Remembered only after a successful write, and never as 0, which would make turning count-in on
  // have no effect.
  if (n > 0) rememberedBars_ = n;
  state_.recordCountInBars = n;
  state_.recordCountIn = n > 0;
  emit recordCountInChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setLesson(std::optional<qint64> at, long long repeatDays) {
  tq::Json when = at ? tq::Json(static_cast<long long>(*at)) : tq::Json(nullptr);
  // Date and interval travel in one patch, so the row is updated with both in a single call. An
  // empty date is written as null.
  if (auto s = write({{"nextLessonAt", when}, {"lessonRepeatDays", repeatDays}}); !s) return s;
  state_.nextLessonAt = at;
  state_.lessonRepeatDays = repeatDays;
  emit lessonChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setSyncEnabled(bool on) {
  if (auto s = write({{"syncEnabled", on ? 1 : 0}}); !s) return s;
  state_.syncEnabled = on;
  emit syncEnabledChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setActivePiece(const std::optional<QString>& id) {
  // Choosing the active piece again keeps the section, and two empty ids count as equal. The write
  // and the signals still happen.
  if (id == state_.activePieceId) {
    if (auto s = write({{"activePieceId", optionalText(id)}}); !s) return s;
    emit activePieceIdChanged();
    emit stateChanged();
    return {};
  }
  // A section belongs to the piece it was chosen in, so a change of piece clears it in the same
  // patch; the row then does not pair the new piece with the old section.
  if (auto s = write({{"activePieceId", optionalText(id)}, {"activeSectionId", nullptr}}); !s) return s;
  state_.activePieceId = id;
  state_.activeSectionId.reset();
  emit activePieceIdChanged();
  emit activeSectionIdChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setActiveSection(const std::optional<QString>& id) {
  if (auto s = write({{"activeSectionId", optionalText(id)}}); !s) return s;
  state_.activeSectionId = id;
  emit activeSectionIdChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::addPlanBlockKind(const QString& label) {
  const QStringList next = db::addCustomBlockKind(state_.planBlockKinds, label);
  // An unchanged length is taken to mean that the label was not added: nothing is written, nothing
  // is emitted, and the call still succeeds.
  if (next.size() == state_.planBlockKinds.size()) return {};
  if (auto s = write({{"planBlockKinds", db::serializeCustomBlockKinds(next).toStdString()}}); !s) return s;
  state_.planBlockKinds = next;
  emit planBlockKindsChanged();
  emit stateChanged();
  return {};
}

// Has no such shortcut: removing a label that is not in the list still writes the row and emits.
tq::Status SettingsStore::removePlanBlockKind(const QString& label) {
  const QStringList next = db::removeCustomBlockKind(state_.planBlockKinds, label);
  if (auto s = write({{"planBlockKinds", db::serializeCustomBlockKinds(next).toStdString()}}); !s) return s;
  state_.planBlockKinds = next;
  emit planBlockKindsChanged();
  emit stateChanged();
  return {};
}

tq::Status SettingsStore::setReminderEnabled(bool on) {
  if (auto s = write({{"reminderEnabled", on ? 1 : 0}}); !s) return s;
  state_.reminderEnabled = on;
  emit reminderChanged();
  emit stateChanged();
  reschedule();
  return {};
}

// Hour and minute are limited separately, with no carry: 24.4 and 61 become 23 and 59, not a later
// hour.
tq::Status SettingsStore::setReminderTime(double hour, double minute) {
  const int h = static_cast<int>(clampRound(hour, 0, 23));
  const int m = static_cast<int>(clampRound(minute, 0, 59));
  if (auto s = write({{"reminderHour", h}, {"reminderMinute", m}}); !s) return s;
  state_.reminderHour = h;
  state_.reminderMinute = m;
  emit reminderChanged();
  emit stateChanged();
  reschedule();
  return {};
}

tq::Status SettingsStore::setReminderWeekdays(const QList<double>& days) {
  // Same filter as parseWeekdays, so what is written reads back unchanged: 7, 1, 1, 9 is stored as
  // [1,7], and an empty choice as all seven days.
  std::set<int> kept;
  for (double d : days)
    if (std::isfinite(d) && d == std::floor(d) && d >= 1 && d <= 7) kept.insert(static_cast<int>(d));
  QList<int> list = kept.empty() ? QList<int>{1, 2, 3, 4, 5, 6, 7} : QList<int>(kept.begin(), kept.end());
  if (auto s = write({{"reminderWeekdays", weekdaysJson(list)}}); !s) return s;
  state_.reminderWeekdays = list;
  emit reminderChanged();
  emit stateChanged();
  reschedule();
  return {};
}

tq::Status SettingsStore::setLastBackupAt(qint64 at) {
  if (auto s = write({{"lastBackupAt", static_cast<long long>(at)}}); !s) return s;
  state_.lastBackupAt = at;
  emit lastBackupAtChanged();
  emit stateChanged();
  return {};
}

// With no storage, no stored text or text that is not a JSON object, it returns before changing
// the state, emitting or calling the MIDI function.
void SettingsStore::loadAudioPrefs() {
  if (!deps_.keyValue) return;
  std::optional<QString> stored = deps_.keyValue->get(kAudioPrefsKey);
  if (!stored || stored->isEmpty()) return;
  tq::Json json = tq::Json::parse(stored->toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return;
  // A missing or non-text entry becomes an empty string, replacing whatever the state held.
  auto textOf = [&](const char* key) {
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>()) : QString();
  };
  state_.audioInputId = textOf("audioInputId");
  state_.audioOutputId = textOf("audioOutputId");
  const bool pairOk = json.contains("audioOutputPair") && json["audioOutputPair"].is_number() &&
                      std::isfinite(json["audioOutputPair"].get<double>());
  state_.audioOutputPair = pairOk ? json["audioOutputPair"].get<double>() : 0;
  const QString midi = textOf("midiInputId");
  // Only ids beginning with "wm:" are kept; "usb-1" becomes empty, which selects all inputs.
  state_.midiInputId = midi.startsWith("wm:") ? midi : QString();
  emit audioPrefsChanged();
  emit stateChanged();
  if (deps_.setMidiInput) {
    try {
      deps_.setMidiInput(state_.midiInputId);
    } catch (...) {
      // An engine without a MIDI choice is ignored.
    }
  }
}

// Merges before writing because writeAudioPrefs() saves the whole state, not the patch. Slots on
// audioPrefsChanged run before the write is queued. The MIDI function in the dependencies is not
// called here; a caller that wants the engine switched does that itself.
void SettingsStore::setAudioPrefs(const AudioPrefsPatch& patch) {
  if (patch.audioInputId) state_.audioInputId = *patch.audioInputId;
  if (patch.audioOutputId) state_.audioOutputId = *patch.audioOutputId;
  if (patch.audioOutputPair) state_.audioOutputPair = *patch.audioOutputPair;
  if (patch.midiInputId) state_.midiInputId = *patch.midiInputId;
  emit audioPrefsChanged();
  emit stateChanged();
  writeAudioPrefs();
}

// Saves all four values under the one key, so a change to one field carries the others along.
void SettingsStore::writeAudioPrefs() {
  if (!deps_.keyValue) return;
  tq::Json prefs = {{"audioInputId", state_.audioInputId.toStdString()},
                    {"audioOutputId", state_.audioOutputId.toStdString()},
                    {"audioOutputPair", state_.audioOutputPair},
                    {"midiInputId", state_.midiInputId.toStdString()}};
  // Fired in order and not awaited; the last write wins and a failure is ignored.
  (void)deps_.keyValue->setAsync(kAudioPrefsKey, QString::fromStdString(tq::toJsJson(prefs)));
}

// A null variant reaches QML as null rather than undefined, so a binding can test for "no lesson".
QVariant SettingsStore::nextLessonAt() const {
  return state_.nextLessonAt ? QVariant::fromValue(*state_.nextLessonAt) : QVariant::fromValue(nullptr);
}
QVariant SettingsStore::activePieceId() const {
  return state_.activePieceId ? QVariant(*state_.activePieceId) : QVariant::fromValue(nullptr);
}
QVariant SettingsStore::activeSectionId() const {
  return state_.activeSectionId ? QVariant(*state_.activeSectionId) : QVariant::fromValue(nullptr);
}
QVariantList SettingsStore::reminderWeekdaysVariant() const {
  QVariantList list;
  for (int d : state_.reminderWeekdays) list.push_back(d);
  return list;
}
QVariant SettingsStore::lastBackupAt() const {
  return state_.lastBackupAt ? QVariant::fromValue(*state_.lastBackupAt) : QVariant::fromValue(nullptr);
}

}  // namespace tq::settings
