#pragma once
// The playlist column's pure rules: track titles and durations as rows show them, which of a
// track's links the score panel opens, which files an import takes, and the notice an import ends
// with. No state; any thread.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "playlists/playlist_repository.h"

namespace tq::playlists {

// The label when set, else the file name without a final audio or video extension.
QString trackTitle(const std::optional<QString>& label, const QString& fileName);
// Empty for a missing, zero or negative value; else "m:ss", or "h:mm:ss" from one hour up.
QString fmtDuration(std::optional<double> seconds);

enum class ScoreView { tab, pdf };
struct ScoreTarget {
  Id scoreId;
  bool pdf = false;
  bool operator==(const ScoreTarget&) const = default;
};
// The PDF unless the choice is the TAB and there is one; else the TAB or score; else nothing.
std::optional<ScoreTarget> preferredTarget(const PlaylistLink& link, std::optional<ScoreView> choice);

bool isMediaFileName(const QString& name);

// The bar over the score panel's open score. In book page mode the row whose page field has the
// focus while the active playlist's book is open; otherwise the studio's track and its link.
struct BookPageRow {
  Id itemId;
  int number = 1;                // its place in the playlist, from 1
  std::optional<long long> page;  // its book page
};
struct LinkBarInput {
  Id openScoreId;
  std::optional<long long> requestedPage;  // the panel's latest PDF request, when it names the open score
  std::optional<BookPageRow> bookRow;
  std::optional<PlaylistLink> link;  // only a link that counts
  QString backingName;
};
enum class LinkBarMode { none, book, linked };
struct LinkBar {
  LinkBarMode mode = LinkBarMode::none;
  QString text;
  bool stepper = false;
  long long page = 1;
  QString useLabel;  // empty: no button that stores the page
  bool tabPdfSwitch = false;
  bool tabOpen = false, pdfOpen = false;
  long long linkPage = 1;  // the page the switch's PDF part names
  bool openIt = false;
};
LinkBar linkBar(const LinkBarInput& in);

// What one import into a playlist did.
struct TrackImportResult {
  int files = 0, copied = 0, reused = 0, added = 0, alreadyInPlaylist = 0, failed = 0;
  int diskFull = 0;  // of the failed: not copied because the disk was full
  long long copiedBytes = 0;
  std::vector<Id> backingIds;  // in file order, one per matched or copied file
};

struct ImportNotice {
  QString title, detail;
  bool ok = false;
};
ImportNotice summaryText(const TrackImportResult& result, const QString& playlistTitle);
// The backing to open in the studio after an import, or nothing.
std::optional<Id> backingToOpenAfterImport(const TrackImportResult& result, bool studioHasActiveTab);

}  // namespace tq::playlists
