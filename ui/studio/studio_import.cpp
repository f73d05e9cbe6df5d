// Files becoming backings in the studio: the picked file landed on screen, a file handed to the
// program filed for the studio to open, and the user's own recordings offered as backings.
#include <QFileInfo>
#include <QUrl>

#include "db/repository.h"
#include "foundation/app_files.h"
#include "studio/backing_videos.h"
#include "studio/studio_controller.h"

namespace tq::studio {
namespace {

// A missing, null or non-text column gives none.
std::optional<std::string> rowText(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

}  // namespace

// Runs in two callbacks: the first raises extracting_ while the import works, the second lowers it
// and hands the result to land(), which files a row and then loads it.
void StudioController::importFile(const QUrl& picked) {
  if (picked.isEmpty()) return;  // cancelled: nothing to say
  const QString url = picked.toString();
  QString name = QFileInfo(picked.isLocalFile() ? picked.toLocalFile() : url).fileName();
  if (name.isEmpty()) name = QStringLiteral("backing");
  // The callbacks carry their own copy of the flag, since they may run after the controller is
  // gone; each must test it before touching a member.
  auto alive = alive_;
  importBackingFromUri(
      deps_.import, url, name,
      [this, alive] {
        if (!*alive) return;
        extracting_ = true;
        Q_EMIT changed();
      },
      [this, alive](ImportResult r) {
        if (!*alive) return;
        // Lowered before the result is judged, so a failed or cancelled import clears it too.
        extracting_ = false;
        Q_EMIT changed();
        land(r);
      });
}

// A cancel says nothing.
void StudioController::tellImportFailure(const ImportResult& result) {
  if (result.reason == ImportFailure::unsupported) Q_EMIT alert(QStringLiteral("Tarvello"), unsupportedFormatText());
  else if (result.reason != ImportFailure::canceled) Q_EMIT alert(QStringLiteral("Tarvello"), importFailureText(result.reason));
}

// Gives a backing whose file is missing a newly picked file, keeping its row id and name. It acts
// only while missing_ holds a request with a backing id.
void StudioController::relocateBacking(const QUrl& picked) {
  if (picked.isEmpty() || !missing_ || !missing_->backingId) return;
  // Copied because missing_ may change before the import ends.
  const LoadRequest lost = *missing_;
  const QString url = picked.toString();
  QString name = QFileInfo(picked.isLocalFile() ? picked.toLocalFile() : url).fileName();
  if (name.isEmpty()) name = QStringLiteral("backing");
  auto alive = alive_;
  importBackingFromUri(deps_.import, url, name, {}, [this, alive, lost](ImportResult r) {
    if (!*alive) return;
    if (!r.ok) return tellImportFailure(r);
    // The order matters: the file must prove decodable, then the row is updated, and only then is
    // the backing loaded. If either of the first two steps fails, the row isn't relinked, so the
    // imported file is deleted again.
    auto relink = [this, alive, lost, r](bool decodable) {
      if (!*alive) return;
      if (!decodable || !deps_.repository) {
        if (deps_.files) deleteBackingFile(*deps_.files, r.uri);
        Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(decodable ? kImportFailedText : kLoadFailedText));
        return;
      }
      try {
        deps_.repository->updateBackingFile(lost.backingId->toStdString(), r.fileName, r.uri);
      } catch (const std::exception&) {
        if (deps_.files) deleteBackingFile(*deps_.files, r.uri);
        Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(kImportFailedText));
        return;
      }
      // Another backing may have gone missing meanwhile; its request must stay.
      if (missing_ && missing_->backingId == lost.backingId) missing_.reset();
      // Loads under the lost backing's name, not the picked file's.
      loadBacking(LoadRequest{r.uri, lost.name, std::nullopt, lost.backingId, false});
    };
    // With no probe supplied, the file is taken as decodable.
    if (deps_.probeDecodable) deps_.probeDecodable(r.uri, relink);
    else relink(true);
  });
}

void StudioController::land(const ImportResult& result) {
  // No id means that filing failed and the user has already been told, so there is nothing to load
  // or say.
  fileBacking(result, QStringLiteral("file"), [this, alive = alive_, result](std::optional<QString> id) {
    if (!*alive || !id) return;
    loadBacking(LoadRequest{result.uri, result.name, std::nullopt, *id, false});
  });
}

// Refusals and failures are told here; `done` gets the new backing row's id.
void StudioController::fileBacking(const ImportResult& result, const QString& source,
                                   std::function<void(std::optional<QString>)> done) {
  if (!result.ok) {
    tellImportFailure(result);
    return done(std::nullopt);
  }
  // Runs once the probe has answered. The row is created only for a decodable file, and `done`
  // gets its id only after the video, if there is one, is linked to it.
  auto create = [this, alive = alive_, result, source, done](bool decodable) {
    if (!*alive) return;
    if (!decodable) {
      // No row will refer to these files, so the import's audio and any video that came with it
      // are removed.
      if (deps_.files) {
        deleteBackingFile(*deps_.files, result.uri);
        if (result.videoUri) deleteBackingFile(*deps_.files, *result.videoUri);
      }
      Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(kLoadFailedText));
      return done(std::nullopt);
    }
    if (!deps_.repository) {
      Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(kImportFailedText));
      return done(std::nullopt);
    }
    QString id;
    try {
      db::NewBacking b;
      if (deps_.currentSong) b.pieceId = deps_.currentSong();
      b.name = result.name;
      b.fileName = result.fileName;
      b.filePath = result.uri;
      // A result that brought a video is filed as "video", whatever source the caller named.
      b.source = result.videoUri ? std::string("video") : source.toStdString();
      id = QString::fromStdString(deps_.repository->createBacking(b));
    } catch (const std::exception&) {
      Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(kImportFailedText));
      return done(std::nullopt);
    }
    // Must follow createBacking, because the video is stored under the new row's id.
    if (result.videoUri && deps_.videos) deps_.videos->setVideo(id, *result.videoUri);
    done(id);
  };
  if (deps_.probeDecodable) deps_.probeDecodable(result.uri, create);
  else create(true);
}

// Like importFile, but it stops once the row is filed: loading is left to the caller, who gets the
// new id through `done`.
void StudioController::importForRouter(const QString& url, const QString& name, std::function<void(std::optional<QString>)> done) {
  auto alive = alive_;
  importBackingFromUri(
      deps_.import, url, name,
      [this, alive] {
        if (!*alive) return;
        extracting_ = true;
        Q_EMIT changed();
      },
      [this, alive, done](ImportResult r) {
        // The caller still gets an answer when the controller is gone, so it isn't left waiting.
        if (!*alive) return done(std::nullopt);
        extracting_ = false;
        Q_EMIT changed();
        fileBacking(r, QStringLiteral("file"), done);
      });
}

// Offers at most six recordings: those of the session's piece first, then the others, each group
// newest first. With four of the piece and five others, the list holds the four and the two newest
// others. With no repository, or when the query fails, it is empty.
QVariantList StudioController::recordingChoices() const {
  QVariantList first, rest;
  if (!deps_.repository) return first;
  db::Rows rows;
  try {
    rows = deps_.repository->database().getAllSync(
        "SELECT id, take_name, file_path, piece_id FROM recordings WHERE deleted_at IS NULL ORDER BY recorded_at DESC");
  } catch (const std::exception&) {
    return first;
  }
  const auto piece = deps_.sessionPiece ? deps_.sessionPiece() : std::nullopt;
  for (const auto& r : rows) {
    const QVariantMap choice{{"id", QString::fromStdString(rowText(r, "id").value_or(""))},
                             {"name", QString::fromStdString(rowText(r, "take_name").value_or(""))},
                             {"uri", QString::fromStdString(rowText(r, "file_path").value_or(""))}};
    (piece && rowText(r, "piece_id") == piece ? first : rest) << choice;
  }
  first += rest;
  return first.mid(0, 6);
}

// Looks the id up in a freshly built list of choices, so an id that isn't among them does nothing.
// The request carries the recording's id and no backing id, as no backing row is created here.
void StudioController::loadRecording(const QString& recordingId) {
  for (const QVariant& v : recordingChoices()) {
    const QVariantMap c = v.toMap();
    if (c.value("id").toString() == recordingId)
      return loadBacking(LoadRequest{c.value("uri").toString(), c.value("name").toString(), recordingId, std::nullopt, false});
  }
}

}  // namespace tq::studio
