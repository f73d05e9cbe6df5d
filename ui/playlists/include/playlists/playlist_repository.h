#pragma once
// Playlists: ordered sets of backings kept as practice projects, each track with its links to a TAB
// or score and to a page of a PDF, and one book PDF for the whole playlist. The repository reads and
// writes the `playlists` and `playlist_items` rows and the backings' link and content-hash columns
// with the row conventions; it holds no state. Rows answered carry camel-case keys (`bookScoreId`).
// Calls naming a missing or deleted row change nothing. Main thread; database errors reach the caller.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "db/repository.h"

namespace tq::playlists {

using db::Id;
using db::Row;
using db::Rows;

inline constexpr long long POSITION_GAP = 1000;
inline constexpr const char* kMainSection = "main";
inline constexpr const char* kOriginalSection = "original";
inline constexpr const char* kNewPlaylistTitle = "New playlist";

// The links of one track: the item's over the backing's.
struct PlaylistLink {
  std::optional<Id> scoreId, pdfScoreId;
  std::optional<long long> pdfPage;
  bool operator==(const PlaylistLink&) const = default;
  Json toJson() const;
};

// A link patch: a field left out is not touched; a field holding nullopt clears the column.
struct LinkPatch {
  std::optional<std::optional<Id>> scoreId, pdfScoreId;
  std::optional<std::optional<long long>> pdfPage;
  bool empty() const { return !scoreId && !pdfScoreId && !pdfPage; }
};

// A track as a list shows it: the item's and the backing's columns that name, order and link it
// (ids, position, section, label, names, path, duration, links), not their bookkeeping.
struct ListedItem {
  Row item, backing;
  PlaylistLink link;
  int index = 0;
};

struct AddOutcome {
  int added = 0;
  int already = 0;
};

PlaylistLink resolveLink(const Row& backing, const std::optional<Row>& item = std::nullopt);
bool hasLink(const PlaylistLink& link);
// "main" rows (any section but "original") before "original" rows, each by position; stable.
Rows sortRows(Rows items);
// Whether item row `a` is listed before `b` in that order.
bool listedBefore(const Row& a, const Row& b);
// The ids with `id` taken out and put back at `target`, clamped; unchanged when `id` is absent.
std::vector<Id> reorderIds(std::vector<Id> ids, const Id& id, int target);

class PlaylistRepository {
 public:
  explicit PlaylistRepository(db::Repository& repository) : repo_(repository), db_(repository.database()) {}
  db::Repository& repository() { return repo_; }

  std::optional<Row> getPlaylist(const Id& id);
  Rows listPlaylists();
  Id createPlaylist(const QString& title);
  void renamePlaylist(const Id& id, const QString& title);
  void touchPlaylistOpened(const Id& id);
  void linkPlaylistToPiece(const Id& id, const std::optional<Id>& pieceId);
  void deletePlaylist(const Id& id);
  std::optional<Id> duplicatePlaylist(const Id& id, const std::optional<QString>& title = std::nullopt);

  std::vector<ListedItem> listPlaylistItems(const Id& playlistId);
  // Only the live ones among `itemIds` of that playlist, in list order; their `index` counts among them.
  std::vector<ListedItem> listPlaylistItems(const Id& playlistId, const std::vector<Id>& itemIds);
  AddOutcome addPlaylistItems(const Id& playlistId, const std::vector<Id>& backingIds,
                              const std::string& section = kMainSection);
  // The ids of the items whose position it changed.
  std::vector<Id> movePlaylistItem(const Id& itemId, int targetIndex);
  void setPlaylistItemSection(const Id& itemId, const std::string& section);
  void renamePlaylistItem(const Id& itemId, const std::optional<QString>& label);
  void removePlaylistItem(const Id& itemId);
  void setPlaylistItemLink(const Id& itemId, const LinkPatch& patch);
  void setBackingLink(const Id& backingId, const LinkPatch& patch);
  bool setPlaylistItemPage(const Id& itemId, std::optional<double> page);
  void setPlaylistBook(const Id& playlistId, const std::optional<Id>& scoreId);

  std::optional<Row> findBackingByHash(const QString& hash);
  Rows listUnhashedBackings();
  void setBackingHash(const Id& backingId, const QString& hash);
  void setScorePageCount(const Id& scoreId, long long count);

  // The live item, or nothing.
  std::optional<Row> liveItem(const Id& itemId);
  std::optional<Row> liveBacking(const Id& backingId);

 private:
  void writeLink(const std::string& table, const Id& id, const LinkPatch& patch);
  std::vector<ListedItem> listItems(const std::string& itemFilter, const db::Params& params);
  db::Repository& repo_;
  db::Database& db_;
};

}  // namespace tq::playlists
