/*
 * Turns one song file into a library entry: it checks the host and the disk space, makes a new
 * folder, has the stems written there and records the result. The folder comes before the entry,
 * so the library lists a song only once its stems exist. If making the folder or separating fails,
 * the folder is removed and the reason becomes text for display. The coroutine checks that the
 * splitter still exists before using its members after a suspension.
 */
#include "stemsplit/song_splitter.h"

#include <random>

#include <qcoro/qcorofuture.h>

#include "foundation/app_files.h"
#include "foundation/strings.h"
#include "stemsplit/error_texts.h"
#include "stemsplit/models.h"
#include "webview/workers.h"

namespace tq::stemsplit {

SongSplitter::SongSplitter(SplitterDeps deps) : deps_(std::move(deps)) {
  if (!deps_.files) deps_.files = &foundation::appFiles();
  // The default generator is static, so all splitters without their own source draw from one
  // sequence.
  if (!deps_.random) deps_.random = [] {
    static std::mt19937 rng{std::random_device{}()};
    return static_cast<std::uint32_t>(rng());
  };
}

SongSplitter::~SongSplitter() { *alive_ = false; }

QCoro::Task<Result<StemSong>> SongSplitter::separateSong(QString songUri, QString name, std::optional<QString> sourceKey,
                                                          StemSeparation::OnProgress onProgress) {
  auto alive = alive_;
  auto env = co_await deps_.models->environment();
  if (!*alive) co_return fail("cancelled");
  if (!env || !env->sidecar) co_return fail(stemErrorText(QStringLiteral("sidecar_missing")).toStdString());
  // Zero free bytes means the host gave no figure, so the check is skipped rather than failed.
  if (env->freeBytes > 0 && env->freeBytes < kFreeSpaceFloorBytes)
    co_return fail(foundation::t(QStringLiteral("studio.stems.err.noSpace"), QStringLiteral("Not enough free disk space to split this song."))
                       .toStdString());

  const Clock& clock = deps_.clock ? *deps_.clock : processClock();
  // The id is chosen first because it names the folder; the song must later carry the same id for
  // stemPath to find its files.
  const QString id = makeStemSongId(clock.nowMs(), deps_.random());
  const QString dir = songStemDir(id);
  auto* files = deps_.files;
  // (No temporary with a destructor stands in an await's expression: GCC 12 may destroy it twice.)
  auto makeFolder = [files, dir] { return files->makeDirectory(dir); };
  QFuture<Status> making = webview::runOnWorker(std::move(makeFolder));
  Status made = co_await making;
  if (!*alive) co_return fail("cancelled");

  const QString modelPath = QStringLiteral("model.bin");
  // Starts out as the folder's failure, so a failed makeDirectory takes the same clean-up path as
  // a failed separation.
  Result<SeparationAnswer> answer = fail(made ? std::string() : made.reason());
  if (made) answer = co_await deps_.separation->separate(songUri, modelPath, dir, true, onProgress);
  if (!*alive) co_return fail("cancelled");
  if (!answer) {
    co_await deps_.library->deleteFolder(id);
    const QString message = QString::fromStdString(answer.reason());
    co_return fail(stemFailureText(message).toStdString());
  }
  StemSong song;
  song.id = id;
  song.name = name;
  song.stems = answer->stems;
  song.durationSec = answer->durationSec;
  // Read again after the separation, so it is the time of completion and later than the one in the
  // id.
  song.createdAt = clock.nowMs();
  song.sourceKey = sourceKey;
  // This also removes older songs with the same source key. The song is copied because it is
  // returned as well.
  co_await deps_.library->addSong(song);
  co_return song;
}

}  // namespace tq::stemsplit
