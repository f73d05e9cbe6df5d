/*
 * Brings a list of files into a playlist one at a time, copying only those whose content the app
 * does not hold yet. Each file is hashed and looked up among this run's files, the stored hashes
 * and the backings not hashed so far; a match is reused, anything else is copied, probed and filed
 * as a new backing. Slow work goes through the background hook, and its answers move the run on.
 * Once the last file is done, the collected ids are added to the playlist in batches and the
 * result is reported.
 */
#include "playlists/track_import.h"

#include <QFileInfo>
#include <QUrl>
#include <map>
#include <memory>

#include "foundation/app_files.h"
#include "webview/digest.h"
#include "webview/private_files.h"

namespace tq::playlists {

// Turns an app-file address, a file: URL or an absolute path into a path on disk. An empty answer
// is normal for other addresses: the file then goes without a digest, and a known backing is not
// recognised by content.
std::optional<std::filesystem::path> hostPathOf(webview::PrivateFileSystem* fs, const QString& uri) {
  if (uri.startsWith(QLatin1String(foundation::OPFS_SCHEME))) {
    if (!fs) return std::nullopt;
    const auto segments = foundation::appFileSegments(uri);
    if (!segments || segments->isEmpty()) return std::nullopt;
    auto path = fs->hostPath(*segments);
    if (!path.ok()) return std::nullopt;
    return path.value();
  }
  if (uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QString local = QUrl(uri).toLocalFile();
    if (local.isEmpty()) return std::nullopt;
    return std::filesystem::path(local.toStdString());
  }
  if (QFileInfo(uri).isAbsolute()) return std::filesystem::path(uri.toStdString());
  return std::nullopt;
}

// Gives nothing for a missing, unreadable or non-regular file, which the import treats as "content
// unknown" and not as a failure.
std::optional<FileDigest> digestOfFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto hex = webview::sha256HexOfFile(file);
  if (!hex.ok()) return std::nullopt;
  return FileDigest{hex.value(), static_cast<qint64>(size)};
}

namespace {

struct Unhashed {
  Id id;
  std::optional<std::filesystem::path> path;
};

// Background jobs can hand back only Json, so a digest travels as an object and a missing one as
// null. digestFromJson turns anything but an object back into "no digest".
Json digestJson(const std::optional<FileDigest>& d) {
  if (!d) return Json();
  return Json{{"hex", d->hex.toStdString()}, {"size", d->size}};
}

std::optional<FileDigest> digestFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  return FileDigest{QString::fromStdString(j.value("hex", std::string())), j.value("size", qint64(0))};
}

// The callbacks hold shared pointers to the run, which keep it alive after
// importTracksIntoPlaylist has returned. Files are handled strictly one after another, so a single
// index_ and digest_ are enough; a step must not touch them after it has called doneWithFile.
class ImportRun : public std::enable_shared_from_this<ImportRun> {
 public:
  ImportRun(TrackImportDeps deps, Id playlistId, std::vector<TrackFile> files, TrackImportOptions options,
            std::function<void(TrackImportResult)> done)
      : deps_(std::move(deps)), playlistId_(std::move(playlistId)), files_(std::move(files)),
        options_(std::move(options)), done_(std::move(done)) {
    result_.files = static_cast<int>(files_.size());
  }

  void start() {
    try {
      if (auto playlist = deps_.playlists->getPlaylist(playlistId_)) {
        auto it = playlist->find("pieceId");
        if (it != playlist->end() && it->is_string()) pieceId_ = it->get<std::string>();
      }
    } catch (const std::exception&) {
      // Filed under no song.
    }
    nextFile();
  }

 private:
  // Valid only while index_ is below the number of files, so not from finish or report.
  const TrackFile& file() const { return files_[index_]; }

  // Without a hook both functions run at once, and the answer has come before this returns. The
  // run's state has no lock, so a hook must not deliver answers while other code of the run is
  // working.
  void background(std::function<Json()> work, std::function<void(Json)> answer) {
    if (deps_.background) return deps_.background(std::move(work), std::move(answer));
    answer(work());
  }

  void nextFile() {
    const int total = static_cast<int>(files_.size());
    if (index_ >= files_.size()) {
      if (options_.onProgress) options_.onProgress(total, total);
      return finish();
    }
    // Reports the files finished so far: three files give 0, 1 and 2 of 3 here, and 3 of 3 once
    // the index reaches the end.
    if (options_.onProgress) options_.onProgress(static_cast<int>(index_), total);
    if (!isMediaFileName(file().name)) return failed();
    const auto source = hostPathOf(deps_.fs, file().uri);
    if (!source) return afterDigest(std::nullopt);
    auto self = shared_from_this();
    background([path = *source] { return digestJson(digestOfFile(path)); },
               [self](Json j) { self->guarded([&] { self->afterDigest(digestFromJson(j)); }); });
  }

  // Any error in a step counts the file failed and the import goes on.
  template <class F>
  void guarded(F&& step) {
    try {
      step();
    } catch (const std::exception&) {
      failed();
    }
  }

  void afterDigest(std::optional<FileDigest> digest) {
    digest_ = std::move(digest);
    if (!digest_) return copyFile();
    // The cheapest lookup comes first: a file dropped twice in one import is found here without
    // asking the store.
    if (auto it = seen_.find(digest_->hex); it != seen_.end()) return reuse(it->second);
    if (auto row = deps_.playlists->findBackingByHash(digest_->hex)) return reuse(row->value("id", std::string()));
    // The list is loaded once, at the first file whose hash is unknown, and shrinks for the rest
    // of the run as entries are hashed or dropped.
    if (!unhashed_) {
      unhashed_.emplace();
      for (const Row& r : deps_.playlists->listUnhashedBackings())
        unhashed_->push_back({r.value("id", std::string()), hostPathOf(deps_.fs, QString::fromStdString(r.value("filePath", std::string())))});
    }
    walkUnhashed(static_cast<int>(unhashed_->size()) - 1);
  }

  // From the last to the first: only a backing of the same size is hashed (and leaves the list).
  void walkUnhashed(int i) {
    // Going downwards keeps the index right across erasures, since erasing entry i moves only
    // those above it. If entry 3 is taken out for hashing, the walk resumes at 2 and skips
    // nothing.
    for (; i >= 0; --i) {
      Unhashed& u = (*unhashed_)[static_cast<std::size_t>(i)];
      std::error_code ec;
      const auto size = u.path ? std::filesystem::file_size(*u.path, ec) : 0;
      // A backing with no path on disk or no readable size cannot be compared, so it is dropped
      // for this run.
      if (!u.path || ec) {
        unhashed_->erase(unhashed_->begin() + i);
        continue;
      }
      // Another size means other content, so the entry is left unhashed for later files.
      if (static_cast<qint64>(size) != digest_->size) continue;
      // The copy is needed because the erase invalidates u, while the id and path are used after
      // it.
      const Unhashed candidate = u;
      unhashed_->erase(unhashed_->begin() + i);
      auto self = shared_from_this();
      return background([path = *candidate.path] { return digestJson(digestOfFile(path)); },
                        [self, candidate, i](Json j) {
                          self->guarded([&] {
                            const auto d = digestFromJson(j);
                            // The hash is saved even when it does not match, as the entry has left
                            // the list and later files can find it only by hash.
                            if (d) self->deps_.playlists->setBackingHash(candidate.id, d->hex);
                            if (d && d->hex == self->digest_->hex) return self->reuse(candidate.id);
                            self->walkUnhashed(i - 1);
                          });
                        });
    }
    copyFile();
  }

  // The id is listed again even if this run has it already; the playlist then counts the repeat as
  // already present.
  void reuse(const Id& backingId) {
    ++result_.reused;
    result_.backingIds.push_back(backingId);
    if (digest_) seen_[digest_->hex] = backingId;
    doneWithFile();
  }

  // Videos are handed to the studio's importer by address, while audio is copied here and needs a
  // path on disk at both ends.
  void copyFile() {
    const QString ext = studio::importExtension(file().name);
    auto self = shared_from_this();
    if (studio::isVideoExtension(ext)) {
      return studio::importBackingFromUri(deps_.import, file().uri, file().name, {}, [self](studio::ImportResult r) {
        if (r.reason == studio::ImportFailure::diskFull) return self->failedForSpace();
        self->guarded([&] { self->afterCopy(r); });
      });
    }
    if (studio::isRefusedAudioExtension(ext) || !deps_.import.files) return failed();
    const QString folder = QString::fromLatin1(studio::kBackingsFolder);
    (void)deps_.import.files->makeDirectory(folder);
    // The name is the time in milliseconds plus the cleaned file name, and the stamp is raised
    // until the name is free: if 1000_a.mp3 exists, 1001_a.mp3 is tried.
    std::int64_t stamp = (deps_.clock ? *deps_.clock : processClock()).nowMs();
    studio::ImportResult r;
    r.name = file().name;
    for (;; ++stamp) {
      r.fileName = QString::number(stamp) + u'_' + studio::safeFileName(file().name);
      r.uri = folder + r.fileName;
      if (!deps_.import.files->getInfo(r.uri).exists) break;
    }
    const auto from = hostPathOf(deps_.fs, file().uri);
    const auto to = hostPathOf(deps_.fs, r.uri);
    if (!from || !to) return failed();
    background([from = *from, to = *to] { return Json(static_cast<int>(studio::copyFileInto(from, to))); },
               [self, r](Json outcome) mutable {
                 // The outcome crosses the background hook as a number; an answer of another kind
                 // counts as a failed copy.
                 const auto copied = outcome.is_number_integer() ? static_cast<studio::CopyOutcome>(outcome.get<int>())
                                                                 : studio::CopyOutcome::failed;
                 if (copied == studio::CopyOutcome::diskFull) return self->failedForSpace();
                 r.ok = copied == studio::CopyOutcome::copied;
                 self->guarded([&] { self->afterCopy(r); });
               });
  }

  void afterCopy(const studio::ImportResult& r) {
    // A result that still points at the source is refused too, because the backing would then
    // refer to the original file and not to a copy.
    if (!r.ok || r.uri.isEmpty() || r.uri == file().uri) return failed();
    auto self = shared_from_this();
    auto create = [self, r](std::optional<double> durationSec) {
      self->guarded([&] { self->fileBacking(r, durationSec); });
    };
    if (!deps_.probe) return create(std::nullopt);
    // A probe that finds no duration rejects the file, and the copy is deleted along with its
    // video so that no unlisted file stays behind. With no probe set, the backing is filed without
    // a duration.
    deps_.probe(r.uri, [self, r, create](std::optional<double> durationSec) {
      if (!durationSec) {
        self->guarded([&] {
          if (auto* files = self->deps_.import.files) {
            studio::deleteBackingFile(*files, r.uri);
            if (r.videoUri) studio::deleteBackingFile(*files, *r.videoUri);
          }
          self->failed();
        });
        return;
      }
      create(durationSec);
    });
  }

  void fileBacking(const studio::ImportResult& r, std::optional<double> durationSec) {
    db::NewBacking b;
    b.pieceId = pieceId_;
    b.name = r.name;
    b.fileName = r.fileName;
    b.filePath = r.uri;
    // A duration of zero or less passes the probe step but is left unset in the row.
    if (durationSec && *durationSec > 0) b.durationSec = durationSec;
    // Storing the hash with the row lets later imports find this backing without reading its file
    // again.
    if (digest_) b.contentHash = digest_->hex;
    b.source = r.videoUri ? std::string("video") : options_.door;
    const Id id = deps_.playlists->repository().createBacking(b);
    // The video can be attached only now, as it needs the id of the row just created.
    if (r.videoUri && deps_.attachVideo) deps_.attachVideo(QString::fromStdString(id), *r.videoUri);
    ++result_.copied;
    // Without a digest the size given with the file is used, or 0 if there is none.
    result_.copiedBytes += digest_ ? digest_->size : file().size.value_or(0);
    result_.backingIds.push_back(id);
    if (digest_) seen_[digest_->hex] = id;
    doneWithFile();
  }

  void failed() {
    ++result_.failed;
    doneWithFile();
  }

  // Counted in both fields, so diskFull is a part of failed and the notice can subtract it.
  void failedForSpace() {
    ++result_.diskFull;
    failed();
  }

  void doneWithFile() {
    // The release has to come before the index moves, since file() reads the current index.
    if (file().uri.startsWith(QLatin1String("blob:")) && deps_.release) deps_.release(file().uri);
    digest_.reset();
    ++index_;
    nextFile();
  }

  // Thousands of items in one write would hold the interface for a tenth of a second, so they go
  // in short writes with a turn of the loop between them.
  void finish(std::size_t from = 0) {
    const auto& ids = result_.backingIds;
    if (from < ids.size()) {
      const std::size_t to = std::min(ids.size(), from + ITEMS_A_WRITE);
      try {
        const AddOutcome added = deps_.playlists->addPlaylistItems(
            playlistId_, std::vector<Id>(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to)),
            options_.section);
        // Totals grow with each batch, so a later batch that throws still leaves the counts of
        // those already written.
        result_.added += added.added;
        result_.alreadyInPlaylist += added.already;
      } catch (const std::exception&) {
        // The backings are kept; the notice counts only the items that reached the playlist.
        return report();
      }
      if (to < ids.size()) {
        auto self = shared_from_this();
        return background([] { return Json(); }, [self, to](Json) { self->finish(to); });
      }
    }
    report();
  }

  void report() {
    // Moving the callback out first means it is called at most once and that what it captured is
    // released with this call.
    auto done = std::move(done_);
    if (done) done(result_);
  }

  TrackImportDeps deps_;
  Id playlistId_;
  std::vector<TrackFile> files_;
  TrackImportOptions options_;
  std::function<void(TrackImportResult)> done_;
  TrackImportResult result_;
  std::size_t index_ = 0;
  std::optional<Id> pieceId_;
  std::optional<FileDigest> digest_;
  std::map<QString, Id> seen_;
  // Unset means not loaded yet, while an empty list means that no candidates remain; the
  // difference keeps the store from being asked again.
  std::optional<std::vector<Unhashed>> unhashed_;
};

}  // namespace

void importTracksIntoPlaylist(const TrackImportDeps& deps, const Id& playlistId, std::vector<TrackFile> files,
                              TrackImportOptions options, std::function<void(TrackImportResult)> done) {
  // The run must be owned by a shared pointer before it starts, as its steps call
  // shared_from_this. With no background hook and steps that answer at once, done may be called
  // before this function returns.
  auto run = std::make_shared<ImportRun>(deps, playlistId, std::move(files), std::move(options), std::move(done));
  run->start();
}

}  // namespace tq::playlists
