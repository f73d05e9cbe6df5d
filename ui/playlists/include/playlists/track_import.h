#pragma once
// Importing files into a playlist, each file once: its bytes are hashed (SHA-256, read in pieces off
// the main thread) and a file already in the app, by hash or by the lazily hashed bytes of an older
// backing of the same size, is reused instead of copied. Other media files are copied into the
// backings folder off the main thread (videos go through the studio's import, which keeps their
// sound), checked to decode, and filed as backings with their hash. A bad file never stops an import;
// it counts as failed. Main thread; every blocking file step runs through `background`.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "playlists/playlist_rules.h"
#include "studio/backing_import.h"

namespace tq::webview {
class PrivateFileSystem;
}

namespace tq::playlists {

struct TrackFile {
  QString uri;  // a local path, a "file://" URL or an "opfs://" path
  QString name;
  std::optional<qint64> size;
};

struct TrackImportOptions {
  std::string door = "file";  // "file" or "drop"
  std::string section = kMainSection;
  std::function<void(int done, int total)> onProgress;
};

struct TrackImportDeps {
  PlaylistRepository* playlists = nullptr;
  webview::PrivateFileSystem* fs = nullptr;
  // The studio's import, for videos; its files are the layer over `fs`.
  studio::ImportDeps import;
  const Clock* clock = nullptr;
  // Blocking work off the main thread, answered on it; none: run at once.
  std::function<void(std::function<Json()> work, std::function<void(Json)> answer)> background;
  // The decoded duration of a stored file, or none when it does not decode; none: every file decodes.
  std::function<void(const QString& uri, std::function<void(std::optional<double> durationSec)>)> probe;
  std::function<void(const QString& backingId, const QString& videoUri)> attachVideo;
  // Releases a temporary in-memory source address ("blob:").
  std::function<void(const QString& uri)> release;
};

// The host path of a local or "opfs://" address; none for refused or other addresses.
std::optional<std::filesystem::path> hostPathOf(webview::PrivateFileSystem* fs, const QString& uri);
// The streamed SHA-256 of a file as lower-case hex, and its size; none when it cannot be read.
struct FileDigest {
  QString hex;
  qint64 size = 0;
};
std::optional<FileDigest> digestOfFile(const std::filesystem::path& file);

// The most playlist items one write of an import adds.
inline constexpr std::size_t ITEMS_A_WRITE = 250;

void importTracksIntoPlaylist(const TrackImportDeps& deps, const Id& playlistId, std::vector<TrackFile> files,
                              TrackImportOptions options, std::function<void(TrackImportResult)> done);

}  // namespace tq::playlists
