#pragma once
// The repository: the typed functions through which features create and change practice rows.
// Each applies the row conventions (text UUID keys, epoch-millisecond stamps, soft deletion, the
// dirty flag), keeps the running practice session's timeline, and binds every value; column names
// come from this code or from the column registry, never from callers. Main thread only; every
// function is synchronous and throws DbError on engine errors (a take without a name, for one).
//
// Rows answered by reads are keyed by camel-case column keys (takeName for take_name). Patches are
// JSON objects keyed the same way; a key that names no column is a programming error
// (std::invalid_argument).

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/plan_blocks.h"

namespace tq::db {

using Id = std::string;
using Patch = tq::Json;
template <class T>
using Opt = std::optional<T>;

struct ActivePracticeSession {
  Id sessionId;
  Opt<Id> pieceId;
  bool operator==(const ActivePracticeSession&) const = default;
};

// Analytics: an event name in snake case with its properties. Fire and forget.
using TrackFn = std::function<void(const std::string& event, const tq::Json& properties)>;

struct NewPiece {
  Opt<QString> title, composer, phase;
  Opt<long long> targetBpm;
};
struct NewProject {
  Opt<QString> title, notes;
  Opt<Id> pieceId;
};
struct NewSession {
  Opt<Id> pieceId, sectionId, planId;
  Opt<std::int64_t> startedAt;
  Opt<long long> durationSec, bpmReached, planBlockIndex;
  Opt<QString> phaseAtSession, notes;
};
struct PlanExercise {
  double durationSec = 0;
  Opt<QString> label;
  Opt<std::int64_t> startedAt;
  Opt<Id> planId;
  Opt<long long> planBlockIndex;
};
struct SessionOptions {
  Opt<Id> sectionId, planId;
  Opt<long long> planBlockIndex;
};
struct NewSessionEvent {
  Id sessionId;
  Opt<Id> pieceId, refId;
  Opt<std::int64_t> at;
  std::string type;
  Opt<std::string> refTable;
  Opt<QString> label;
};
struct NewTask {
  Opt<QString> title, description, fromTeacher;
  Opt<Id> pieceId, studentId, lessonEventId, reviewOfId;
  Opt<long long> targetBpm;
  Opt<std::int64_t> rangeStart, rangeEnd;
};
struct NewRecording {
  QString takeName;
  long long bpm = 0;
  double durationSec = 0;
  QString filePath;
  Opt<Id> pieceId, sectionId, sessionId, projectId, backingTrackId, scoreId;
  Opt<double> latencyOffsetMs, takeOffsetSec, takeStartSec;
  Opt<std::string> origin, accompaniment, takeKind, sourceType;
  Opt<bool> withClick;
  Opt<QString> scoreUri;
  Opt<long long> startMeasure, countInBars;
};
struct NewScore {
  std::string kind;
  Opt<QString> title;
  QString fileName, filePath;
  Opt<Id> pieceId, projectId;
  Opt<long long> pageCount;
  Opt<QString> sourceUri;
};
struct NewBacking {
  Opt<QString> name;
  QString fileName, filePath;
  Opt<Id> projectId, pieceId;
  Opt<QString> sourceUri, contentHash;
  Opt<double> durationSec;
  Opt<std::string> source;
};
struct NewGroove {
  Opt<QString> name;
  tq::Json pattern;
  Opt<long long> stepsPerBeat, beatsPerBar, denominator;
};
struct NewClickSample {
  Opt<QString> name;
  QString fileName, filePath;
};
struct SessionPlan {
  Id id;
  QString name;
  Blocks blocks;
};
struct BackingRef {
  QString uri, name;
  Opt<Id> backingId, recordingId;
};
// The table's row as callers see it: camel-case keys, undeclared columns left out.
Row keyedRow(const std::string& table, const Row& row);

class Repository {
 public:
  explicit Repository(Database& db, TrackFn track = {});
  Database& database() { return db_; }

  void setActivePracticeSession(Opt<ActivePracticeSession> session) { active_ = std::move(session); }
  const Opt<ActivePracticeSession>& getActivePracticeSession() const { return active_; }

  // Songs
  Id createPiece(const NewPiece& piece);
  void updatePiece(const Id& id, const Patch& patch);
  void setStudyLevel(const Id& id, double level);
  void softDeletePiece(const Id& id);
  void archivePiece(const Id& id);
  void unarchivePiece(const Id& id);
  void touchOpened(const Id& id);
  void logBpm(const Id& pieceId, long long bpm, Opt<std::int64_t> at = {}, bool silentEvent = false);
  Opt<Row> getPiece(const Id& id);

  // Notes and sections
  Opt<Id> createPieceNote(const Id& pieceId, const QString& body, const Opt<Id>& sectionId = {});
  void softDeletePieceNote(const Id& id);
  Opt<Id> createPieceSection(const Id& pieceId, const QString& name);
  void updatePieceSection(const Id& id, const Patch& patch);
  void setPieceSectionLevel(const Id& id, double level);
  void setPieceSectionPreset(const Id& id, const Opt<std::string>& presetJson);
  void swapPieceSectionOrder(const Id& idA, long long orderA, const Id& idB, long long orderB);
  void softDeletePieceSection(const Id& id);

  // Session plans
  Id createSessionPlan(const Opt<QString>& name, const Blocks& blocks = {});
  void updateSessionPlan(const Id& id, const Opt<QString>& name, const Opt<Blocks>& blocks);
  void markSessionPlanUsed(const Id& id);
  void softDeleteSessionPlan(const Id& id);
  Opt<SessionPlan> getSessionPlan(const Id& id);

  // Projects and the current song
  Id createProject(const NewProject& project);
  void updateProject(const Id& id, const Patch& patch);
  void softDeleteProject(const Id& id);
  void assignRecordingToProject(const Id& id, const Opt<Id>& projectId);
  Opt<Id> resolveCurrentProject(std::int64_t windowMs = 21'600'000);
  Opt<Id> resolveCurrentSong();

  // Practice sessions and their timeline
  Id logSession(const NewSession& session);
  Id logPlanExerciseSession(const PlanExercise& exercise);
  Opt<Id> startPracticeSession(const Id& pieceId, const SessionOptions& options = {});
  void endPracticeSession(const Id& id, Opt<std::int64_t> at = {}, std::int64_t pausedMs = 0);
  void finalizeStaleSession(const Id& id, std::int64_t pausedMs = 0);
  void foldMetronomeRun(const Id& sessionId, double sec, long long bpm);
  void linkRecordingsToSession(const Id& sessionId, std::int64_t from, std::int64_t to);
  Id logSessionEvent(const NewSessionEvent& event);
  void discardSession(const Id& id);
  void updateSessionNotes(const Id& id, const Opt<QString>& notes);

  // Homework tasks
  Id createTask(const NewTask& task);
  void updateTask(const Id& id, const Patch& patch);
  void softDeleteTask(const Id& id);
  void toggleTask(const Id& id, bool wasDone);
  void applyTaskRollover(const Opt<Id>& studentId, Opt<std::int64_t> newEnd);
  void rolloverTasks(Opt<std::int64_t> newEnd) { applyTaskRollover(std::nullopt, newEnd); }

  // Takes
  Id logRecording(const NewRecording& take);
  static std::string recordingOrigin(const Row& row);
  Rows listTakesForBacking(const Id& backingId);
  long long countTakesForBacking(const Id& backingId);
  Rows listScoreTakes(const Opt<Id>& scoreId, const Opt<QString>& scoreUri);
  Opt<BackingRef> findBackingByKey(const Id& key);
  void softDeleteRecording(const Id& id);
  void softDeleteRecordings(const std::vector<Id>& ids);
  void renameRecording(const Id& id, const QString& takeName);
  void assignRecording(const Id& id, const Opt<Id>& pieceId);
  void updateRecordingNotes(const Id& id, const Opt<QString>& notes);
  void updateRecordingFile(const Id& id, const QString& filePath, double durationSec);

  // Scores
  Id createScore(const NewScore& score);
  void renameScore(const Id& id, const QString& title);
  void setScoreOrder(const Id& id, long long sortOrder);
  void updateScoreNotes(const Id& id, const Opt<QString>& notes);
  void assignScoreToProject(const Id& id, const Opt<Id>& projectId);
  void softDeleteScore(const Id& id);
  void touchScoreOpened(const Id& id);
  bool scoreExists(const Id& id);

  // Backing tracks
  Id createBacking(const NewBacking& backing);
  void renameBacking(const Id& id, const QString& name);
  void assignBackingToProject(const Id& id, const Opt<Id>& projectId);
  void updateBackingDuration(const Id& id, const Opt<double>& durationSec);
  // The backing's audio found again under another stored file.
  void updateBackingFile(const Id& id, const QString& fileName, const QString& filePath);
  void softDeleteBacking(const Id& id);
  void touchBackingOpened(const Id& id);

  // Grooves and click samples
  Id createGroove(const NewGroove& groove);
  void updateGroovePattern(const Id& id, const tq::Json& pattern);
  void renameGroove(const Id& id, const QString& name);
  void updateGrooveImage(const Id& id, const Opt<QString>& imagePath);
  void softDeleteGroove(const Id& id);
  Id createClickSample(const NewClickSample& sample);
  void renameClickSample(const Id& id, const QString& name);
  void softDeleteClickSample(const Id& id);

  // Settings and player state
  Opt<Row> getSettings();
  void updateSettings(const Patch& patch);
  Opt<Row> getBackingSettings(const Id& id);
  void upsertBackingSettings(const Id& id, const Patch& patch);

  // Row writes with the row conventions, for the data layers of features that own further tables.
  // Column names are snake case and come from the caller's code, never from input.
  using Cols = std::vector<std::pair<std::string, Value>>;
  Id insert(const std::string& table, Cols cols);
  // The row stamped as every row is: creation and update times and, outside settings, the sync columns.
  void insertWithId(const std::string& table, const Id& id, Cols cols);
  // Whether an update marks the row edited (updated_at, and is_dirty for the sync) or leaves both.
  enum class Stamp { edited, untouched };
  void update(const std::string& table, const Id& id, Cols cols, Stamp stamp = Stamp::edited);
  Cols patchColumns(const std::string& table, const Patch& patch) const;
  void softDelete(const std::string& table, const Id& id);

 private:
  void noteSessionEvent(const std::string& type, const Opt<std::string>& refTable, const Opt<Id>& refId,
                        const Opt<QString>& label);
  void track(const std::string& event, const tq::Json& properties);

  Database& db_;
  TrackFn track_;
  Opt<ActivePracticeSession> active_;
  std::int64_t lastScoreOrder_ = 0;
};

}  // namespace tq::db
