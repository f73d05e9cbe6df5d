#pragma once
// The dormant cloud sync and the import of a previous desktop release's library. Every row writer
// keeps the bookkeeping a sync needs (is_dirty, version, last_synced_at); no cloud record service
// exists on this platform, so the sync operations only set the sync store's phase and the legacy
// import finds nothing. Main thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace tq::db {

inline const std::vector<std::string> SYNCED_TABLES = {
    "pieces", "tasks", "sessions", "session_events", "bpm_progress", "piece_notes", "piece_sections",
    "session_plans", "projects", "grooves", "scores", "recordings", "backings", "students", "lessons",
    "lesson_events", "repertoire", "teacher_prefs", "payments", "custom_fields", "custom_values", "closures",
    "terms", "lesson_groups", "group_members", "teaching_places", "teaching_rates"};
inline const std::vector<std::string> ENGINE_COLUMNS = {"is_dirty", "last_synced_at", "version"};
inline const std::vector<std::string> SHARED_SETTINGS_COLUMNS = {
    "weekly_goal_minutes", "weekly_goal_days", "next_lesson_at", "lesson_repeat_days", "plan_block_kinds"};
inline constexpr const char* SHARED_SETTINGS_TABLE = "shared_settings";
inline constexpr const char* SHARED_SETTINGS_ID = "default";
inline constexpr const char* CLOUDKIT_CONTAINER = "com.vantrelle.quorvia.sync";

// useSyncStore.
class SyncStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString account READ account NOTIFY changed)
  Q_PROPERTY(QString errorCode READ errorCode NOTIFY changed)
  Q_PROPERTY(QString lastErrorMessage READ lastErrorMessage NOTIFY changed)
 public:
  using QObject::QObject;
  QString phase() const { return phase_; }
  QString account() const { return account_; }
  std::optional<std::int64_t> lastSyncAt() const { return lastSyncAt_; }
  QString errorCode() const { return errorCode_; }
  QString lastErrorMessage() const { return lastErrorMessage_; }
  void setPhase(const QString& phase);

 Q_SIGNALS:
  void changed();

 private:
  QString phase_ = "off";
  QString account_ = "unknown";
  std::optional<std::int64_t> lastSyncAt_;
  QString errorCode_, lastErrorMessage_;
};

// The cloud record module as present here: present, never supported.
class SyncModule {
 public:
  explicit SyncModule(LogSink log = {}) : log_(std::move(log)) {}
  bool isSupported();
  std::string getAccountStatus();
  void stop();

 private:
  void warnOnce();
  LogSink log_;
  bool warned_ = false;
};

class Sync {
 public:
  Sync(Database& db, SyncStore& store, SyncModule& module) : db_(db), store_(store), module_(module) {}
  void startSyncIfEnabled();
  void syncNow();
  std::string enableSync();
  // switchOff turns the settings row's sync switch off (through the settings store).
  void disableSync(const std::function<void()>& switchOff);
  bool syncLinked() const { return true; }
  bool syncSupported() { return module_.isSupported(); }
  bool engineStarted() const { return false; }
  // The plain-text report; syncEnabled is the settings store's switch.
  std::string syncDiagnosticsText(bool syncEnabled);

 private:
  Database& db_;
  SyncStore& store_;
  SyncModule& module_;
};

struct LegacyImportResult {
  std::string status;  // "nothingToImport" here
  std::optional<std::string> detail;
};
LegacyImportResult maybeImportLegacyMacData();
bool legacyImportOffered();
LegacyImportResult runLegacyMacImport();

}  // namespace tq::db
