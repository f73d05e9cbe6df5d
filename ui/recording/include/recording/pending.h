#pragma once
// Pending recordings: the side files that guard a take from before its first sample until the next
// start of the program, and the recovery at start that removes the side files of saved takes,
// rebuilds takes cut off by a crash from the recorder's partial files, and adopts take files no record
// points at. A take is keyed by its start path P; its files are P + ".pending-recording.json",
// ".pending-recording-state.json", ".partial" and ".partial.json" in "recordings/".
//
// Recovery keeps the only copy of a take: partial data that does not decode (or a missing decoder,
// or a rebuilt file that cannot be written) leaves every file of the take for the next start.
//
// Main thread; blocking file calls through the app files.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "base/clock.h"
#include "base/js_json.h"
#include "base/result.h"
#include "db/repository.h"

namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

struct PendingRecording {
  QString uri;
  std::int64_t startedAt = 0;
  Json context = Json::object();  // TakeContext
};

// The take record's fields from a TakeContext; the file, duration and name are the caller's.
db::NewRecording takeRecordFromContext(const Json& context);

struct RecoveryHooks {
  // The file path of every recordings row, deleted ones included.
  std::function<QStringList()> knownPaths;
  std::function<void(const db::NewRecording&)> logTake;
  // Decodes bytes and answers their duration in seconds; nothing when they do not decode. Empty: no
  // decoder on this platform.
  std::function<std::optional<double>(const QByteArray&)> decodeDurationSec;
  // The duration of an existing take file, nothing when it does not decode.
  std::function<std::optional<double>(const QString& uri)> probeDurationSec;
  // The records that name `from` (a take's start path) name the rebuilt file `to` with its duration.
  std::function<void(const QString& from, const QString& to, double durationSec)> relinkTake;
};

class PendingRecordings {
 public:
  PendingRecordings(foundation::AppFiles& files, const Clock& clock);

  // Writes the side file {"uri", "startedAt", "context"} and marks the take active.
  Status begin(const QString& startPath, const Json& context = Json::object());
  // Merges `patch` into the record's context and writes the whole record to the state file. Each
  // call reads the latest record first, so merges never overwrite one another. Failures are dropped.
  void updateContext(const QString& startPath, const Json& patch);
  // Forgets the take and deletes its four files; missing files are no error.
  void discard(const QString& startPath);
  bool isActive(const QString& startPath) const;

  // The side file with the state file's fields over it (uri from the side file); fails when the side
  // file is missing or unreadable.
  Result<PendingRecording> read(const QString& startPath) const;

  // Answers the number of takes recovered.
  int recover(const RecoveryHooks& hooks);

  struct Rebuilt {
    double durationSec = 0;
    QString finalUri;
  };
  enum class RebuildOutcome { rebuilt, nothingThere, undecodable, writeFailed };
  struct RebuildAnswer {
    RebuildOutcome outcome = RebuildOutcome::nothingThere;
    Rebuilt take;
  };
  // The longest prefix of P's partial data that ends on a slice boundary and decodes, written to P
  // with the extension of its MIME type.
  RebuildAnswer rebuild(const QString& startPath, const RecoveryHooks& hooks);

 private:
  void deleteFiles(const QString& startPath);
  foundation::AppFiles& files_;
  const Clock& clock_;
  QSet<QString> active_;
};

}  // namespace tq::recording
