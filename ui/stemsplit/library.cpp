/*
 * Keeps the split songs in one list in memory, stored as a single JSON array under one key, while
 * the audio of each song lies in its own folder below stems/ in the document directory. The first
 * call that needs the list reads it from storage; each later change rewrites the whole array and
 * emits songsChanged. Folders are handled apart from the list: deleteSong and addSong drop entries
 * and store first, then remove the folders on a worker, so a listed song does not lose its files
 * halfway. Song ids tie the two together, since a folder's path is built from the id alone.
 */
#include "stemsplit/library.h"

#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "foundation/app_files.h"
#include "webview/key_value_store.h"
#include "webview/workers.h"

namespace tq::stemsplit {

namespace {

// A missing key and a value of another type give the same nullopt, so a stored null reads back as
// absent.
std::optional<QString> textField(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// An absent sourceKey is written as null, while absent gains and chordTrack are left out; fromJson
// reads both forms back as absent.
Json StemSong::toJson() const {
  Json stemList = Json::array();
  for (const auto& s : stems) stemList.push_back(s.toStdString());
  Json j{{"id", id.toStdString()},         {"name", name.toStdString()}, {"stems", stemList},
         {"durationSec", durationSec},     {"createdAt", createdAt}};
  j["sourceKey"] = sourceKey ? Json(sourceKey->toStdString()) : Json();
  if (gains) j["gains"] = *gains;
  if (chordTrack) j["chordTrack"] = *chordTrack;
  return j;
}

// Only the id is required. Another field that is missing or of the wrong type keeps its default,
// so one bad field does not lose the song.
std::optional<StemSong> StemSong::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto id = textField(j, "id");
  if (!id || id->isEmpty()) return std::nullopt;
  StemSong s;
  s.id = *id;
  s.name = textField(j, "name").value_or(QString());
  if (auto it = j.find("stems"); it != j.end() && it->is_array())
    for (const auto& stem : *it)
      if (stem.is_string()) s.stems << QString::fromStdString(stem.get<std::string>());
  if (auto it = j.find("durationSec"); it != j.end() && it->is_number()) s.durationSec = it->get<double>();
  // Reading through double accepts whole and fractional numbers alike; a millisecond time near
  // 1.7e12 is far below 2^53 and stays exact.
  if (auto it = j.find("createdAt"); it != j.end() && it->is_number()) s.createdAt = static_cast<std::int64_t>(it->get<double>());
  s.sourceKey = textField(j, "sourceKey");
  if (auto it = j.find("gains"); it != j.end() && it->is_object()) s.gains = *it;
  if (auto it = j.find("chordTrack"); it != j.end() && !it->is_null()) s.chordTrack = *it;
  return s;
}

// Leaves out gains and chordTrack, so a consumer of the variant cannot tell whether a song has
// them.
QVariantMap StemSong::toVariant() const {
  QVariantMap m{{QStringLiteral("id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("stems"), stems},
                {QStringLiteral("durationSec"), durationSec},
                {QStringLiteral("createdAt"), static_cast<qint64>(createdAt)},
                {QStringLiteral("sourceKey"), sourceKey ? QVariant(*sourceKey) : QVariant()}};
  return m;
}

QString songStemDir(const QString& id) {
  return QLatin1String(foundation::documentDirectory) + QStringLiteral("stems/") + id + QLatin1Char('/');
}

QString stemPath(const StemSong& song, const QString& stem) { return songStemDir(song.id) + stem + QStringLiteral(".mp3"); }

// The time and the tail are written in base 36, and the tail keeps at most the last four digits
// without padding. For example, nowMs 1000 and random 35 give "local-rs-z".
QString makeStemSongId(std::int64_t nowMs, std::uint32_t random) {
  QString tail = QString::number(random % (36u * 36 * 36 * 36), 36).right(4);
  return QStringLiteral("local-") + QString::number(static_cast<qlonglong>(nowMs), 36) + QLatin1Char('-') + tail;
}

StemLibrary::StemLibrary(LibraryDeps deps, QObject* parent) : QObject(parent), deps_(deps) {
  if (!deps_.storage) deps_.storage = &webview::localStorage();
  if (!deps_.files) deps_.files = &foundation::appFiles();
}

// Coroutines hold their own reference to this flag, so they can still read it after the library is
// gone.
StemLibrary::~StemLibrary() { *alive_ = false; }

void StemLibrary::hydrate() {
  // The flag is set before reading, so missing or unreadable text is not tried again and the list
  // stays empty.
  if (std::exchange(hydrated_, true)) return;
  auto text = deps_.storage->get(QString::fromLatin1(kStemSongsKey));
  if (!text) return;
  // With exceptions off, bad text yields a discarded value, which the array test below turns away.
  const Json list = Json::parse(text->toStdString(), nullptr, false);
  if (!list.is_array()) return;
  for (const auto& entry : list)
    if (auto song = StemSong::fromJson(entry)) songs_.push_back(std::move(*song));
}

void StemLibrary::store() {
  Json list = Json::array();
  for (const auto& s : songs_) list.push_back(s.toJson());
  // Records only the latest write. The signal follows even when the write failed, because the list
  // in memory has changed.
  storeFailed_ = !deps_.storage->set(QString::fromLatin1(kStemSongsKey), QString::fromStdString(toJsJson(list))).ok();
  Q_EMIT songsChanged();
}

// The reference is to the live list: adding or removing a song can invalidate its elements, so
// copy what must last across a co_await.
const std::vector<StemSong>& StemLibrary::listSongs() {
  hydrate();
  return songs_;
}

// The first match in list order wins and is returned as a copy. Songs without a key match nothing,
// not even an empty argument.
std::optional<StemSong> StemLibrary::findSongForSource(const QString& sourceKey) {
  hydrate();
  for (const auto& s : songs_)
    if (s.sourceKey && *s.sourceKey == sourceKey) return s;
  return std::nullopt;
}

QVariant StemLibrary::songForSource(const QString& sourceKey) {
  auto song = findSongForSource(sourceKey);
  return song ? QVariant(song->toVariant()) : QVariant();
}

QVariantList StemLibrary::songsValue() {
  QVariantList list;
  for (const auto& s : listSongs()) list.push_back(s.toVariant());
  return list;
}

// An unknown id changes nothing: no write and no signal.
void StemLibrary::saveSongGains(const QString& id, const Json& gains) {
  hydrate();
  for (auto& s : songs_)
    if (s.id == id) {
      s.gains = gains;
      return store();
    }
}

void StemLibrary::saveSongChords(const QString& id, const Json& chordTrack) {
  hydrate();
  for (auto& s : songs_)
    if (s.id == id) {
      s.chordTrack = chordTrack;
      return store();
    }
}

QCoro::Task<> StemLibrary::deleteFolder(QString id) {
  auto* files = deps_.files;
  const QString dir = songStemDir(id);
  // The job captures the files pointer and the path, not this, so it can finish after the library
  // is destroyed; the files object must outlive it. A failed delete is ignored.
  auto remove = [files, dir] { (void)files->deleteAsync(dir); };
  QFuture<void> done = webview::runOnWorker(std::move(remove));
  co_await done;
}

void StemLibrary::removeEmptyFolders() {
  auto* files = deps_.files;
  const QString root = QLatin1String(foundation::documentDirectory) + QStringLiteral("stems/");
  for (const QString& name : files->listDirectory(root)) {
    const QString dir = root + name + QLatin1Char('/');
    // Plain files and folders with content are left alone.
    if (!files->getInfo(dir).isDirectory || !files->listDirectory(dir).isEmpty()) continue;
    (void)files->deleteAsync(dir);
  }
}

// Adds at the end, where addSong adds at the front, and does not look for songs with the same
// source.
bool StemLibrary::appendSongIfAbsent(StemSong song) {
  hydrate();
  if (std::any_of(songs_.begin(), songs_.end(), [&](const StemSong& s) { return s.id == song.id; })) return false;
  songs_.push_back(std::move(song));
  store();
  return true;
}

// Drops only the list entry; unlike deleteSong it leaves the folder on disk.
bool StemLibrary::forgetSong(const QString& id) {
  hydrate();
  if (std::erase_if(songs_, [&](const StemSong& s) { return s.id == id; }) == 0) return false;
  store();
  return true;
}

// Stores and removes the folder even when no entry had this id. The id is taken by value because
// it is needed after suspension.
QCoro::Task<> StemLibrary::deleteSong(QString id) {
  hydrate();
  std::erase_if(songs_, [&](const StemSong& s) { return s.id == id; });
  store();
  co_await deleteFolder(id);
}

// A new song takes the place of those with the same non-empty source key. If A and B carry key k
// and C arrives with k, the list keeps C in front and the folders of A and B are deleted.
QCoro::Task<> StemLibrary::addSong(StemSong song) {
  hydrate();
  std::vector<QString> replaced;
  if (song.sourceKey && !song.sourceKey->isEmpty()) {
    // An entry with the new song's own id leaves the list, but its folder is spared because the
    // new song uses the same one.
    for (const auto& s : songs_)
      if (s.sourceKey == song.sourceKey && s.id != song.id) replaced.push_back(s.id);
    std::erase_if(songs_, [&](const StemSong& s) { return s.sourceKey == song.sourceKey; });
  }
  songs_.insert(songs_.begin(), std::move(song));
  store();
  auto alive = alive_;
  for (const auto& id : replaced) {
    co_await deleteFolder(id);
    // The next round would call through this, so the loop ends once the library is gone.
    if (!*alive) co_return;
  }
}

}  // namespace tq::stemsplit
