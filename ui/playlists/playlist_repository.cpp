/*
 * Stores playlists, their items and the score links of items and backings, with reads going
 * through db_ and column writes mostly through repo_. Rows leave here with camelCase keys, either
 * through keyedRow or through aliases in the SELECT, and the link and sort helpers read those
 * keys. Deletion is soft, so a row with deleted_at set counts as gone for the playlist and item
 * lookups that guard the writes. Items are ordered by position within their section, spaced by
 * POSITION_GAP, and a track's link is the item's own with the backing's as fallback.
 */
#include "playlists/playlist_repository.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tq::playlists {
namespace {

// A missing key, a null and a value of another type all come back as nullopt, so callers can pick
// their default with value_or.
std::optional<std::string> textField(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Reads through double and rounds half away from zero, so a stored 2.5 becomes 3; text holding
// digits is not a number here and gives nullopt.
std::optional<long long> intField(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return static_cast<long long>(std::llround(it->get<double>()));
}

long long positionOf(const Row& row) { return intField(row, "position").value_or(0); }

// A row without a section belongs to the main one, and so does a section name other than
// kOriginalSection.
bool isOriginal(const Row& row) { return textField(row, "section").value_or(kMainSection) == kOriginalSection; }

Rows keyed(const std::string& table, const Rows& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(db::keyedRow(table, r));
  return out;
}

// An absent id turns into an empty Value rather than being left out, which is how an update clears
// the column.
db::Value linkValue(const std::optional<Id>& v) { return v ? db::Value(*v) : db::Value(); }
db::Value pageValue(const std::optional<long long>& v) { return v ? db::Value(*v) : db::Value(); }

}  // namespace

// The three keys are present in every result, with null for an absent value, so a reader need not
// test for the key.
Json PlaylistLink::toJson() const {
  return Json{{"scoreId", scoreId ? Json(*scoreId) : Json()},
              {"pdfScoreId", pdfScoreId ? Json(*pdfScoreId) : Json()},
              {"pdfPage", pdfPage ? Json(*pdfPage) : Json()}};
}

// The score and the PDF fall back to the backing separately, but a PDF id and its page come from
// the same row. With an item naming PDF "own" without a page and a backing naming "book" at page
// 12, the result is "own" with no page, not "own" at 12.
PlaylistLink resolveLink(const Row& backing, const std::optional<Row>& item) {
  PlaylistLink link;
  link.scoreId = item ? textField(*item, "scoreId") : std::nullopt;
  if (!link.scoreId) link.scoreId = textField(backing, "scoreId");
  if (item && textField(*item, "pdfScoreId")) {
    link.pdfScoreId = textField(*item, "pdfScoreId");
    link.pdfPage = intField(*item, "pdfPage");
  } else {
    link.pdfScoreId = textField(backing, "pdfScoreId");
    // A page means nothing without its PDF, so a page left on a backing that names no PDF is
    // dropped.
    link.pdfPage = link.pdfScoreId ? intField(backing, "pdfPage") : std::nullopt;
  }
  return link;
}

bool hasLink(const PlaylistLink& link) { return link.scoreId.has_value() || link.pdfScoreId.has_value(); }

// The section decides before the position does: positions run separately in each section, so a
// main row at a high position still precedes an original at a low one.
bool listedBefore(const Row& a, const Row& b) {
  const bool oa = isOriginal(a), ob = isOriginal(b);
  if (oa != ob) return !oa;
  return positionOf(a) < positionOf(b);
}

// The sort is stable, so rows with equal positions keep the order the query gave them.
Rows sortRows(Rows items) {
  std::stable_sort(items.begin(), items.end(), listedBefore);
  return items;
}

// The target is an index into the list after the id has been taken out. For {a, b, c}, moving a to
// 2 leaves {b, c} and inserts at its end, giving {b, c, a}. Targets out of range are clamped to
// the ends, and an unknown id returns the list unchanged.
std::vector<Id> reorderIds(std::vector<Id> ids, const Id& id, int target) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return ids;
  ids.erase(it);
  const int at = std::clamp(target, 0, static_cast<int>(ids.size()));
  ids.insert(ids.begin() + at, id);
  return ids;
}

// Doubles as the existence check of the methods below: a deleted playlist yields nullopt, and they
// then write nothing.
std::optional<Row> PlaylistRepository::getPlaylist(const Id& id) {
  auto row = db_.getFirstSync("SELECT * FROM playlists WHERE id = ? AND deleted_at IS NULL", {id});
  if (!row) return std::nullopt;
  return db::keyedRow("playlists", *row);
}

Rows PlaylistRepository::listPlaylists() {
  return keyed("playlists",
               db_.getAllSync("SELECT * FROM playlists WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC"));
}

Id PlaylistRepository::createPlaylist(const QString& title) {
  QString name = title.trimmed();
  if (name.isEmpty()) name = QString::fromLatin1(kNewPlaylistTitle);
  auto top = db_.getFirstSync("SELECT MAX(sort_order) AS top FROM playlists WHERE deleted_at IS NULL");
  // MAX over no live playlists still returns a row, holding null, so the first playlist gets order
  // 0 + 1 = 1.
  const long long order = (top ? intField(*top, "top").value_or(0) : 0) + 1;
  return repo_.insert("playlists", {{"title", name}, {"sort_order", order}, {"last_opened_at", db_.now()}});
}

// A title that is blank after trimming is ignored and the old one stays, unlike createPlaylist,
// which falls back to the default title.
void PlaylistRepository::renamePlaylist(const Id& id, const QString& title) {
  const QString name = title.trimmed();
  if (name.isEmpty() || !getPlaylist(id)) return;
  repo_.update("playlists", id, {{"title", name}});
}

// Passes Stamp::untouched, where renaming and linking use the default stamp.
void PlaylistRepository::touchPlaylistOpened(const Id& id) {
  if (!getPlaylist(id)) return;
  repo_.update("playlists", id, {{"last_opened_at", db_.now()}}, db::Repository::Stamp::untouched);
}

void PlaylistRepository::linkPlaylistToPiece(const Id& id, const std::optional<Id>& pieceId) {
  if (!getPlaylist(id)) return;
  repo_.update("playlists", id, {{"piece_id", linkValue(pieceId)}});
}

// Marks the live items and then the playlist in one transaction. Items removed earlier are skipped
// by the filter and keep their own deletion time. The statements bypass repo_, so they have to set
// updated_at and is_dirty themselves.
void PlaylistRepository::deletePlaylist(const Id& id) {
  if (!getPlaylist(id)) return;
  const std::int64_t now = db_.now();
  db_.withTransactionSync([&] {
    db_.runSync("UPDATE playlist_items SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE playlist_id = ? AND deleted_at IS NULL",
                {now, now, id});
    db_.runSync("UPDATE playlists SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE id = ?", {now, now, id});
  });
}

// The copy gets its own item rows but points at the same backings. Positions, labels, sections and
// item links carry over as stored, gaps included. Returns nullopt when the source is not live; a
// missing or blank title becomes the source's title with " copy" added.
std::optional<Id> PlaylistRepository::duplicatePlaylist(const Id& id, const std::optional<QString>& title) {
  const auto source = getPlaylist(id);
  if (!source) return std::nullopt;
  QString name = title ? title->trimmed() : QString();
  if (name.isEmpty()) name = QString::fromStdString(textField(*source, "title").value_or("")) + QStringLiteral(" copy");
  std::optional<Id> copy;
  db_.withTransactionSync([&] {
    // Creation sits inside the transaction with the item inserts, so the new playlist and its
    // items are written as one unit.
    copy = createPlaylist(name);
    repo_.update("playlists", *copy,
                 {{"book_score_id", linkValue(textField(*source, "bookScoreId"))},
                  {"piece_id", linkValue(textField(*source, "pieceId"))},
                  {"notes", linkValue(textField(*source, "notes"))}});
    // These rows are used as the table returns them, so their keys are snake_case below, while the
    // source playlist went through keyedRow and has camelCase keys.
    const Rows items = db_.getAllSync(
        "SELECT * FROM playlist_items WHERE playlist_id = ? AND deleted_at IS NULL ORDER BY position ASC", {id});
    for (const Row& r : items) {
      repo_.insert("playlist_items", {{"playlist_id", *copy},
                                      {"backing_id", linkValue(textField(r, "backing_id"))},
                                      {"position", intField(r, "position").value_or(0)},
                                      {"label", linkValue(textField(r, "label"))},
                                      {"section", textField(r, "section").value_or(kMainSection)},
                                      {"score_id", linkValue(textField(r, "score_id"))},
                                      {"pdf_score_id", linkValue(textField(r, "pdf_score_id"))},
                                      {"pdf_page", pageValue(intField(r, "pdf_page"))}});
    }
  });
  return copy;
}

std::vector<ListedItem> PlaylistRepository::listPlaylistItems(const Id& playlistId) { return listItems("", {playlistId}); }

std::vector<ListedItem> PlaylistRepository::listPlaylistItems(const Id& playlistId, const std::vector<Id>& itemIds) {
  // No ids means no items; without this return the filter would be built with nothing between its
  // parentheses.
  if (itemIds.empty()) return {};
  std::string filter = " AND id IN (";
  db::Params params{playlistId};
  for (const Id& id : itemIds) {
    // The playlist id already occupies params, so a size of 1 marks the first item id. Two ids
    // give " AND id IN (?, ?)" with three bound values, in the order the placeholders appear.
    filter += params.size() == 1 ? "?" : ", ?";
    params.emplace_back(id);
  }
  return listItems(filter + ")", params);
}

// The live items of the playlist `params` names first, narrowed by `itemFilter` over its other values.
std::vector<ListedItem> PlaylistRepository::listItems(const std::string& itemFilter, const db::Params& params) {
  // Shared by both queries below, which therefore bind the same params: the second one loads just
  // the backings that the first one's items name.
  const std::string where = " WHERE playlist_id = ? AND deleted_at IS NULL" + itemFilter;
  // Named as the rows' keys already, so a long list needs no second pass to rename them.
  Rows rows = db_.getAllSync("SELECT id, playlist_id AS playlistId, backing_id AS backingId, position, section, label, "
                             "score_id AS scoreId, pdf_score_id AS pdfScoreId, pdf_page AS pdfPage FROM playlist_items" +
                                 where + " ORDER BY position ASC",
                             params);
  if (rows.empty()) return {};
  // Each backing with the number of items naming it, so the last of them takes it without a copy.
  std::map<std::string, std::pair<Row, int>> backings;
  for (Row& b : db_.getAllSync("SELECT id, name, file_name AS fileName, file_path AS filePath, duration_sec AS durationSec, "
                                     "score_id AS scoreId, pdf_score_id AS pdfScoreId, pdf_page AS pdfPage FROM backings "
                                     "WHERE deleted_at IS NULL AND id IN (SELECT backing_id FROM playlist_items" +
                                         where + ")",
                                     params)) {
    std::string id = textField(b, "id").value_or("");
    backings.emplace(std::move(id), std::pair<Row, int>{std::move(b), 0});
  }
  // Counting has to finish before the loop below, which uses the counts to tell the last use of a
  // backing.
  for (const Row& item : rows)
    if (auto b = backings.find(textField(item, "backingId").value_or("")); b != backings.end()) ++b->second.second;
  std::vector<ListedItem> out;
  out.reserve(rows.size());
  for (Row& item : sortRows(std::move(rows))) {
    auto b = backings.find(textField(item, "backingId").value_or(""));
    // An item whose backing is deleted stays in the table but is not listed. movePlaylistItem
    // still counts it, so a listed index can differ from its place in the section.
    if (b == backings.end()) continue;
    // With two items on one backing the first lowers the count to 1 and copies the row, and the
    // second lowers it to 0 and takes it. The row must not be read through the map after that.
    Row backing = --b->second.second == 0 ? std::move(b->second.first) : b->second.first;
    // The link is resolved before the item and backing are moved into the result, because it reads
    // both.
    PlaylistLink link = resolveLink(backing, item);
    // The size is read before the push, so the index starts at 0 and skipped items leave no hole.
    out.push_back({std::move(item), std::move(backing), std::move(link), static_cast<int>(out.size())});
  }
  return out;
}

// Appends to the end of the given section and skips backings the playlist already holds in either
// section. For {a, a} with a not yet present, the first is added and the second is counted as
// already there.
AddOutcome PlaylistRepository::addPlaylistItems(const Id& playlistId, const std::vector<Id>& backingIds,
                                                const std::string& section) {
  AddOutcome outcome;
  std::set<Id> present;
  long long base = 0;
  for (const Row& r : db_.getAllSync(
           "SELECT backing_id, section, position FROM playlist_items WHERE playlist_id = ? AND deleted_at IS NULL", {playlistId})) {
    present.insert(textField(r, "backing_id").value_or(""));
    // Both sides are reduced to "original or not" before comparing, the same split listedBefore
    // sorts by, so new items start after the highest position of their half.
    if ((textField(r, "section").value_or(kMainSection) == kOriginalSection) == (section == kOriginalSection))
      base = std::max(base, intField(r, "position").value_or(0));
  }
  db_.withTransactionSync([&] {
    for (const Id& backingId : backingIds) {
      if (present.count(backingId)) {
        ++outcome.already;
        continue;
      }
      base += POSITION_GAP;
      repo_.insert("playlist_items",
                   {{"playlist_id", playlistId}, {"backing_id", backingId}, {"position", base}, {"section", section}});
      present.insert(backingId);
      ++outcome.added;
    }
    // Names no column, so its effect on the playlist row is whatever update itself does; it is
    // skipped when nothing was added.
    if (outcome.added > 0) repo_.update("playlists", playlistId, {});
  });
  return outcome;
}

std::optional<Row> PlaylistRepository::liveItem(const Id& itemId) {
  auto row = db_.getFirstSync("SELECT * FROM playlist_items WHERE id = ? AND deleted_at IS NULL", {itemId});
  if (!row) return std::nullopt;
  return db::keyedRow("playlist_items", *row);
}

// A deleted backing reads as absent here, whereas the link and hash setters below look backings up
// without that filter.
std::optional<Row> PlaylistRepository::liveBacking(const Id& backingId) {
  auto row = db_.getFirstSync("SELECT * FROM backings WHERE id = ? AND deleted_at IS NULL", {backingId});
  if (!row) return std::nullopt;
  return db::keyedRow("backings", *row);
}

// Moves an item within its section and returns the ids whose position changed, empty when the item
// is gone or already in place. The target index counts the section's live items from 0.
std::vector<Id> PlaylistRepository::movePlaylistItem(const Id& itemId, int targetIndex) {
  const auto item = liveItem(itemId);
  if (!item) return {};
  // Every live item of the section counts, listed or not, so positions stay one sequence.
  const std::string scope = " FROM playlist_items WHERE playlist_id = ? AND section = ? AND deleted_at IS NULL";
  const db::Params params{textField(*item, "playlistId").value_or(""), textField(*item, "section").value_or(kMainSection)};
  // A section already numbered 1, 2, 3 … times the gap keeps its numbers outside the stretch the
  // item crosses, so only that stretch is read and written.
  const auto shape = db_.getFirstSync("SELECT COUNT(*) AS n, COUNT(DISTINCT position) AS d, MIN(position) AS lo, "
                                      "MAX(position) AS hi, SUM(position % " + std::to_string(POSITION_GAP) + " != 0) AS off" + scope,
                                      params);
  const long long n = shape ? intField(*shape, "n").value_or(0) : 0;
  // These tests together prove the numbering: n distinct multiples of the gap, none below one gap
  // or above n gaps, must fill each slot exactly once. With n at 0 the chain stops before shape is
  // dereferenced.
  const bool numbered = n > 0 && intField(*shape, "d") == n && intField(*shape, "lo") == POSITION_GAP &&
                        intField(*shape, "hi") == n * POSITION_GAP && intField(*shape, "off") == 0;
  long long first = 0;
  std::string stretch;
  db::Params stretchParams = params;
  int target = targetIndex;
  if (numbered) {
    // Turns the position into a 0-based index. With five items, moving index 1 to 3 gives first =
    // 1, reads positions 2 to 4 gaps, and sets the target to 2 inside that stretch, so {b, c, d}
    // becomes {c, d, b}. Moving 3 to 1 reads the same stretch with target 0.
    const long long from = positionOf(*item) / POSITION_GAP - 1;
    const long long to = std::clamp<long long>(targetIndex, 0, n - 1);
    if (from == to) return {};
    first = std::min(from, to);
    stretch = " AND position BETWEEN ? AND ?";
    stretchParams.emplace_back((first + 1) * POSITION_GAP);
    stretchParams.emplace_back((std::max(from, to) + 1) * POSITION_GAP);
    target = static_cast<int>(to - first);
  }
  std::vector<Id> ids;
  std::map<Id, long long> positions;
  // Without regular numbering the stretch is empty and first is 0, so the whole section is read
  // and renumbered, which lets the next move take the short path.
  for (const Row& r : db_.getAllSync("SELECT id, position" + scope + stretch + " ORDER BY position ASC", stretchParams)) {
    ids.push_back(textField(r, "id").value_or(""));
    positions[ids.back()] = intField(r, "position").value_or(0);
  }
  const std::vector<Id> order = reorderIds(ids, itemId, target);
  std::vector<Id> moved;
  db_.withTransactionSync([&] {
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Slot i of the stretch is item first + i of the section. In the example above, c, d and b
      // get 2, 3 and 4 gaps.
      const long long want = (first + static_cast<long long>(i) + 1) * POSITION_GAP;
      // Rows already at their number are neither written nor reported as moved.
      if (positions[order[i]] == want) continue;
      repo_.update("playlist_items", order[i], {{"position", want}});
      moved.push_back(order[i]);
    }
  });
  return moved;
}

// Puts the item at the end of its new section, at one gap if that section is empty. Taking it from
// the middle of the old one leaves a hole there, so the next move in that section renumbers it.
void PlaylistRepository::setPlaylistItemSection(const Id& itemId, const std::string& section) {
  const auto item = liveItem(itemId);
  if (!item || textField(*item, "section").value_or(kMainSection) == section) return;
  auto top = db_.getFirstSync(
      "SELECT MAX(position) AS top FROM playlist_items WHERE playlist_id = ? AND section = ? AND deleted_at IS NULL",
      {textField(*item, "playlistId").value_or(""), section});
  const long long end = (top ? intField(*top, "top").value_or(0) : 0) + POSITION_GAP;
  repo_.update("playlist_items", itemId, {{"section", section}, {"position", end}});
}

// A missing or blank label clears the column instead of storing an empty text.
void PlaylistRepository::renamePlaylistItem(const Id& itemId, const std::optional<QString>& label) {
  if (!liveItem(itemId)) return;
  const QString text = label ? label->trimmed() : QString();
  repo_.update("playlist_items", itemId, {{"label", text.isEmpty() ? db::Value() : db::Value(text)}});
}

// The other items keep their positions, so a hole may remain until a move renumbers the section.
void PlaylistRepository::removePlaylistItem(const Id& itemId) {
  if (!liveItem(itemId)) return;
  repo_.softDelete("playlist_items", itemId);
}

// Each patch field has two layers: an unset outer optional leaves the column alone, and a set one
// holding nothing clears it. A patch with only a scoreId therefore never touches the PDF columns.
void PlaylistRepository::writeLink(const std::string& table, const Id& id, const LinkPatch& patch) {
  db::Repository::Cols cols;
  if (patch.scoreId) cols.emplace_back("score_id", linkValue(*patch.scoreId));
  // Clearing the PDF also clears its page, even if the patch carries one: an empty pdfScoreId with
  // pdfPage 7 writes null to both columns.
  const bool pdfCleared = patch.pdfScoreId && !*patch.pdfScoreId;
  if (patch.pdfScoreId) cols.emplace_back("pdf_score_id", linkValue(*patch.pdfScoreId));
  if (pdfCleared) cols.emplace_back("pdf_page", db::Value());
  else if (patch.pdfPage) cols.emplace_back("pdf_page", pageValue(*patch.pdfPage));
  if (!cols.empty()) repo_.update(table, id, std::move(cols));
}

void PlaylistRepository::setPlaylistItemLink(const Id& itemId, const LinkPatch& patch) {
  if (patch.empty()) return;
  const auto item = liveItem(itemId);
  if (!item) return;
  db_.withTransactionSync([&] {
    writeLink("playlist_items", itemId, patch);
    // The backing keeps the latest link set for it anywhere, past the playlist's deletion.
    const Id backingId = textField(*item, "backingId").value_or("");
    // The lookup accepts a deleted backing as well, and skips the write when no such row exists.
    if (db_.getFirstSync("SELECT id FROM backings WHERE id = ?", {backingId})) writeLink("backings", backingId, patch);
  });
}

// Changes the backing alone. Items with a link of their own keep it, since resolveLink prefers the
// item.
void PlaylistRepository::setBackingLink(const Id& backingId, const LinkPatch& patch) {
  if (patch.empty() || !db_.getFirstSync("SELECT id FROM backings WHERE id = ?", {backingId})) return;
  writeLink("backings", backingId, patch);
}

// Sets or removes a track's page in the playlist's book. False means nothing was written: the item
// or playlist is gone, the playlist has no book, or there was no book link to remove. Pages are
// rounded and kept at 1 or above, so 0.4 is stored as 1.
bool PlaylistRepository::setPlaylistItemPage(const Id& itemId, std::optional<double> page) {
  const auto item = liveItem(itemId);
  if (!item) return false;
  const auto playlist = getPlaylist(textField(*item, "playlistId").value_or(""));
  const auto book = playlist ? textField(*playlist, "bookScoreId") : std::nullopt;
  if (!book) return false;
  if (page) {
    const long long n = std::max(1LL, static_cast<long long>(std::llround(*page)));
    LinkPatch patch;
    patch.pdfScoreId = std::optional<Id>(*book);
    patch.pdfPage = std::optional<long long>(n);
    setPlaylistItemLink(itemId, patch);
    return true;
  }
  const Id backingId = textField(*item, "backingId").value_or("");
  const auto backing = db_.getFirstSync("SELECT * FROM backings WHERE id = ?", {backingId});
  const Row backingRow = backing ? db::keyedRow("backings", *backing) : Row::object();
  // A track that resolves to a PDF of its own keeps it; only a link to the book can be removed
  // here.
  if (resolveLink(backingRow, item).pdfScoreId != book) return false;
  LinkPatch clear;
  // A set outer optional around an empty one: this asks writeLink to clear the PDF, where leaving
  // the field alone would change nothing.
  clear.pdfScoreId = std::optional<Id>();
  db_.withTransactionSync([&] {
    writeLink("playlist_items", itemId, clear);
    // If the backing kept naming the book, resolveLink would fall back to it and the removed link
    // would show again.
    if (backing && textField(backingRow, "pdfScoreId") == book) writeLink("backings", backingId, clear);
  });
  return true;
}

// Replaces the playlist's book and carries along the tracks that resolved to the old one. Page
// numbers are kept, so page 12 of the old book becomes page 12 of the new; passing nullopt clears
// both PDF and page.
void PlaylistRepository::setPlaylistBook(const Id& playlistId, const std::optional<Id>& scoreId) {
  const auto playlist = getPlaylist(playlistId);
  if (!playlist) return;
  const auto old = textField(*playlist, "bookScoreId");
  // The links are read before the writes below change them. A first book, or the same one again,
  // relinks no track.
  const std::vector<ListedItem> tracks = old && old != scoreId ? listPlaylistItems(playlistId) : std::vector<ListedItem>{};
  db_.withTransactionSync([&] {
    repo_.update("playlists", playlistId, {{"book_score_id", linkValue(scoreId)}});
    for (const ListedItem& t : tracks) {
      if (t.link.pdfScoreId != old) continue;
      const Id itemId = textField(t.item, "id").value_or("");
      // Written even when the item only inherited the old book from its backing, so the item then
      // holds the link itself.
      repo_.update("playlist_items", itemId,
                   {{"pdf_score_id", linkValue(scoreId)}, {"pdf_page", scoreId ? pageValue(t.link.pdfPage) : db::Value()}});
      // The backing keeps its own page, which may differ from the item's, and is left alone if it
      // names another PDF.
      if (textField(t.backing, "pdfScoreId") == old) {
        repo_.update("backings", textField(t.backing, "id").value_or(""),
                     {{"pdf_score_id", linkValue(scoreId)},
                      {"pdf_page", scoreId ? pageValue(intField(t.backing, "pdfPage")) : db::Value()}});
      }
    }
  });
}

// Several live backings may share a hash; the earliest added wins, with rowid settling equal times
// so the answer stays the same.
std::optional<Row> PlaylistRepository::findBackingByHash(const QString& hash) {
  if (hash.isEmpty()) return std::nullopt;
  auto row = db_.getFirstSync(
      "SELECT * FROM backings WHERE content_hash = ? AND deleted_at IS NULL ORDER BY added_at ASC, rowid ASC LIMIT 1", {hash});
  if (!row) return std::nullopt;
  return db::keyedRow("backings", *row);
}

Rows PlaylistRepository::listUnhashedBackings() {
  return keyed("backings", db_.getAllSync("SELECT * FROM backings WHERE content_hash IS NULL AND deleted_at IS NULL "
                                          "ORDER BY added_at ASC, rowid ASC"));
}

// A deleted backing can still receive its hash, and the update passes Stamp::untouched.
void PlaylistRepository::setBackingHash(const Id& backingId, const QString& hash) {
  if (!db_.getFirstSync("SELECT id FROM backings WHERE id = ?", {backingId})) return;
  repo_.update("backings", backingId, {{"content_hash", hash}}, db::Repository::Stamp::untouched);
}

// A count of zero or less is ignored, so a known page count is not overwritten by it.
void PlaylistRepository::setScorePageCount(const Id& scoreId, long long count) {
  if (count <= 0) return;
  if (!db_.getFirstSync("SELECT id FROM scores WHERE id = ?", {scoreId})) return;
  repo_.update("scores", scoreId, {{"page_count", count}});
}

}  // namespace tq::playlists
