/*
 * Keeps the playlist column's state in step with the database, the store and the studio's track. A
 * full read, `refresh()`, picks the playlist, lists its tracks, builds a map for each and hands
 * the maps to the two section models, which turn the difference into row signals. The column's own
 * row edits go through `writeRows()`, which mutes the change listener and reads back only the
 * changed items; other writes reach the screen through a queued or direct `refresh()`. Both ways
 * end in `showRest()`. `rows_` and `shown_` run parallel, so whatever changes the one must change
 * the other at the same place.
 */
#include "playlists/playlist_column.h"

#include <QScopedValueRollback>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "foundation/app_files.h"

namespace tq::playlists {
namespace {

// Nothing for an absent key, a null or a value of another type, so callers need no check of their
// own for an empty column.
std::optional<std::string> textOf(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

QString qtext(const Row& row, const char* key) { return QString::fromStdString(textOf(row, key).value_or("")); }

// As `textOf()`, but for numbers: a null column and an absent one both give nothing, which callers
// keep apart from a stored 0.
std::optional<double> numberOf(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Id idOf(const QString& s) { return s.toStdString(); }

// The name the file came with: stored files carry a time stamp before it.
QString fileNameShown(const Row& backing) {
  const QString name = qtext(backing, "name");
  return name.isEmpty() ? qtext(backing, "fileName") : name;
}

// The keys of a row's map, in role order.
constexpr std::array<const char*, 16> kRowRoles = {"itemId", "backingId", "number", "section", "sectionIndex", "title",
                                                   "hasTab", "scoreId", "pdfScoreId", "hasPdf", "onBook", "ownPdf",
                                                   "page", "badge", "durationText", "playing"};

// The identity `setRows()` matches old and new rows by; two rows of one model must not share it.
QString rowKey(const QVariantMap& row) { return row.value(QStringLiteral("itemId")).toString(); }

}  // namespace

// The list is flat, so a row asked for its children answers 0.
int PlaylistRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// The role's distance from `Qt::UserRole` is the place in `kRowRoles`: `Qt::UserRole + 2` reads
// "number". It must count the same way as `roleNames()`. A key the map lacks gives an invalid
// variant.
QVariant PlaylistRowsModel::data(const QModelIndex& index, int role) const {
  const int r = index.row(), k = role - Qt::UserRole;
  if (!index.isValid() || r < 0 || r >= count() || k < 0 || k >= static_cast<int>(kRowRoles.size())) return {};
  return rows_[static_cast<std::size_t>(r)].value(QLatin1String(kRowRoles[static_cast<std::size_t>(k)]));
}

QHash<int, QByteArray> PlaylistRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (std::size_t i = 0; i < kRowRoles.size(); ++i) names.insert(Qt::UserRole + static_cast<int>(i), kRowRoles[i]);
  return names;
}

QVariantMap PlaylistRowsModel::get(int row) const {
  return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)] : QVariantMap();
}

QVariantList PlaylistRowsModel::rows() const {
  QVariantList out;
  out.reserve(count());
  for (const QVariantMap& r : rows_) out << r;
  return out;
}

// Turns the old rows into `next` with the row signals a view needs to keep its delegates. Old A B
// C D and new A C X D: A and D match at the ends, B is removed, C is found in place, X is inserted
// at 2. The order is removes, then moves and inserts from the top down, then value changes.
// `itemId` must be unique within the list.
void PlaylistRowsModel::setRows(std::vector<QVariantMap> next) {
  const int before = count(), n = static_cast<int>(next.size());
  bool touched = false;
  // Rows alike at both ends stay as they are; only the stretch between them is worked out.
  int head = 0, tail = 0;
  while (head < before && head < n && rows_[static_cast<std::size_t>(head)] == next[static_cast<std::size_t>(head)]) ++head;
  // The bounds keep the tail from counting a row the head already took; for two equal lists the
  // head takes everything and the tail stays 0.
  while (tail < before - head && tail < n - head &&
         rows_[static_cast<std::size_t>(before - 1 - tail)] == next[static_cast<std::size_t>(n - 1 - tail)])
    ++tail;
  // `head` to `nextEnd - 1` is the stretch of `next` still to be worked out; the old stretch ends
  // at `before - tail - 1`.
  const int nextEnd = n - tail;
  // Rows only added, or only taken away, between the ends (a playlist filled or emptied): one step.
  if (before - tail == head && nextEnd > head) {
    // Qt takes the last row inclusively: old A D and new A B C D give head 1 and nextEnd 3, so
    // rows 1 to 2 are announced. The rows can be moved out of `next` because this branch returns
    // without reading it again.
    beginInsertRows({}, head, nextEnd - 1);
    rows_.insert(rows_.begin() + head, std::make_move_iterator(next.begin() + head), std::make_move_iterator(next.begin() + nextEnd));
    endInsertRows();
    Q_EMIT countChanged();
    ++revision_;
    Q_EMIT revisionChanged();
    return;
  }
  if (nextEnd == head && before - tail > head) {
    beginRemoveRows({}, head, before - tail - 1);
    rows_.erase(rows_.begin() + head, rows_.begin() + (before - tail));
    endRemoveRows();
    Q_EMIT countChanged();
    ++revision_;
    Q_EMIT revisionChanged();
    return;
  }
  // Where each key of the new stretch must end up; a key of the old stretch that is absent here
  // has gone.
  QHash<QString, int> target;
  target.reserve(nextEnd - head);
  for (int i = head; i < nextEnd; ++i) target.insert(rowKey(next[static_cast<std::size_t>(i)]), i);
  // Rows that went, a run at a time from the end.
  for (int i = before - tail - 1; i >= head; --i) {
    if (target.contains(rowKey(rows_[static_cast<std::size_t>(i)]))) continue;
    // Stretches the run upwards over neighbours that also went, so that a block of rows leaves
    // with one signal.
    int first = i;
    while (first > head && !target.contains(rowKey(rows_[static_cast<std::size_t>(first - 1)]))) --first;
    beginRemoveRows({}, first, i);
    rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
    endRemoveRows();
    touched = true;
    // The loop's own step then goes on above the run. Working from the end keeps the indexes of
    // rows not yet looked at valid.
    i = first;
  }
  // Keys now in the stretch. After the removes each of them is wanted somewhere, so a key missing
  // here can only be an insert.
  QSet<QString> present;
  for (int i = head; i < count() - tail; ++i) present.insert(rowKey(rows_[static_cast<std::size_t>(i)]));
  std::vector<int> changed;
  // Rows above `i` already match `next` and are not moved again. A pass either settles place `i`
  // and steps on, or moves one row and looks at `i` once more. `count() - tail` is the stretch's
  // current end, which shifts with each insert.
  for (int i = head; i < nextEnd;) {
    const auto at = static_cast<std::size_t>(i);
    const QString wanted = rowKey(next[at]);
    if (i < count() - tail && rowKey(rows_[at]) == wanted) {
      if (rows_[at] != next[at]) {
        rows_[at] = next[at];
        // The index stays right to the end, because later inserts and moves happen below this row.
        changed.push_back(i);
      }
      ++i;
      continue;
    }
    // New rows that follow one another go in as one run, up to the first key that is already in
    // the list.
    if (!present.contains(wanted)) {
      int end = i + 1;
      while (end < nextEnd && !present.contains(rowKey(next[static_cast<std::size_t>(end)]))) ++end;
      beginInsertRows({}, i, end - 1);
      rows_.insert(rows_.begin() + i, next.begin() + i, next.begin() + end);
      endInsertRows();
      // Keeps the set true to the list after the insert.
      for (int k = i; k < end; ++k) present.insert(rowKey(next[static_cast<std::size_t>(k)]));
      touched = true;
      i = end;
      continue;
    }
    // The search needs no end test: the wanted key is present, the rows above `i` are settled and
    // row `i` is another one, so it must lie further down. This holds only while keys are unique.
    int from = i + 1;
    while (rowKey(rows_[static_cast<std::size_t>(from)]) != wanted) ++from;
    // When the row here goes further down than the wanted one comes up, it is the one that moved.
    const int down = std::min(target.value(rowKey(rows_[at])), count() - tail - 1);
    // Old A B C and new B C A: at 0, B is found at 1 while A belongs at 2, so A goes down in one
    // move. Bringing B and then C up would take two.
    if (down > from) {
      // Qt names the row the moved one is put before, counted before the move, hence `down + 1`;
      // with `down` the row would land one place short.
      beginMoveRows({}, i, i, {}, down + 1);
      std::rotate(rows_.begin() + i, rows_.begin() + i + 1, rows_.begin() + down + 1);
    } else {
      // Upwards the destination is simply the row now at `i`. A swap of neighbours comes here too,
      // as `down` then equals `from`.
      beginMoveRows({}, from, from, {}, i);
      std::rotate(rows_.begin() + i, rows_.begin() + from, rows_.begin() + from + 1);
    }
    endMoveRows();
    touched = true;
  }
  // Value changes are told after the moves and inserts, when the indexes are final, and in runs:
  // 2, 3, 4 and 7 give one signal for 2 to 4 and one for 7.
  for (std::size_t k = 0; k < changed.size();) {
    std::size_t end = k + 1;
    while (end < changed.size() && changed[end] == changed[end - 1] + 1) ++end;
    Q_EMIT dataChanged(index(changed[k]), index(changed[end - 1]));
    touched = true;
    k = end;
  }
  // Rows can go and come in equal number, in which case the count is silent but the revision still
  // rises.
  if (count() != before) Q_EMIT countChanged();
  if (touched) {
    ++revision_;
    Q_EMIT revisionChanged();
  }
}

// The listeners are connected before the first `refresh()`, so what that refresh itself changes is
// heard, and its `changed` signal already raises the link bar's revision.
PlaylistColumnModel::PlaylistColumnModel(PlaylistColumnDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // A timer rather than a posted call: the loop gets a turn between the writes and the read, so a
  // long write and a long read are two waits, not one.
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(0);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    // Cleared before the read, so that a change heard while `refresh()` runs can queue another
    // one.
    refreshQueued_ = false;
    refresh();
  });
  if (deps_.playlists) {
    changes_ = deps_.playlists->repository().database().addDatabaseChangeListener([this](const db::DatabaseChangeEvent& e) {
      static const std::set<std::string> watched{"playlists", "playlist_items", "backings", "scores", "pieces"};
      // The column's own row writes are left out here, since `writeRows()` reads their rows back
      // itself.
      if (watched.count(e.tableName) && !ownWrite_) scheduleRefresh();
    });
  }
  if (deps_.store) {
    connect(deps_.store, &PlaylistStore::changed, this, &PlaylistColumnModel::scheduleRefresh);
    connect(deps_.store, &PlaylistStore::scoreViewChanged, this, &PlaylistColumnModel::scheduleRefresh);
    // A page request alters only the page the link bar shows, so the bar is told without a
    // database read.
    connect(deps_.store, &PlaylistStore::panelPdfRequested, this, [this] {
      ++linkBarRevision_;
      Q_EMIT linkBarChanged();
    });
  }
  // The bar's text depends on the rows, the book and the active link, which may all differ after
  // `changed`.
  connect(this, &PlaylistColumnModel::changed, this, [this] {
    ++linkBarRevision_;
    Q_EMIT linkBarChanged();
  });
  refresh();
}

// Import callbacks and the drop target capture `this` together with a share of `alive_`; the flag
// tells those that run later that the object is gone.
PlaylistColumnModel::~PlaylistColumnModel() {
  *alive_ = false;
  // The drop target is process-wide, so it is cleared only when this model filled it.
  if (dropFor_) setPlaylistDropTarget(nullptr);
}

// Compares with the id taken at the last refresh, so a signal for the same track costs no read.
void PlaylistColumnModel::studioTrackChanged() {
  if ((deps_.activeBackingId ? deps_.activeBackingId() : QString()) != playing_) scheduleRefresh();
}

// Any number of changes before the timer fires end in one read.
void PlaylistColumnModel::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  refreshTimer_.start();
}

std::optional<Row> PlaylistColumnModel::currentPlaylistRow() {
  if (!current_ || !deps_.playlists) return std::nullopt;
  return deps_.playlists->getPlaylist(*current_);
}

// Reads the whole column again and rebuilds the state behind the properties. The steps depend on
// each other: `playing_` and `bookId_` must be set before `showRows()`, which marks the playing
// row and makes the badges from them.
void PlaylistColumnModel::refresh() {
  if (!deps_.playlists || !deps_.store) return;
  const Rows all = deps_.playlists->listPlaylists();
  std::optional<Row> chosen;
  if (const auto& stored = deps_.store->activePlaylistId()) {
    for (const Row& p : all)
      if (qtext(p, "id") == *stored) chosen = p;
  }
  // A stored id that is not among the listed playlists falls back to the first of them; with no
  // playlists the column has no current one.
  if (!chosen && !all.empty()) chosen = all.front();
  current_ = chosen ? textOf(*chosen, "id") : std::nullopt;
  const std::optional<QString> currentText = current_ ? std::optional(QString::fromStdString(*current_)) : std::nullopt;
  // Until the store is ready its own choice is left alone, so the fallback cannot replace an id
  // that has yet to be loaded.
  if (deps_.store->ready() && currentText != deps_.store->activePlaylistId()) deps_.store->setActive(currentText);
  // Touches a playlist when it becomes the current one, not on each read. The touch concerns
  // `playlists`, a watched table, so without this test one refresh could keep queuing the next.
  if (current_ && current_ != touched_) {
    touched_ = current_;
    deps_.playlists->touchPlaylistOpened(*current_);
  }
  playlists_.clear();
  for (const Row& p : all)
    playlists_ << QVariantMap{{"id", qtext(p, "id")}, {"title", qtext(p, "title")}, {"current", textOf(p, "id") == current_}};
  title_ = chosen ? qtext(*chosen, "title") : QString();
  playing_ = deps_.activeBackingId ? deps_.activeBackingId() : QString();

  std::vector<ListedItem> listed = current_ ? deps_.playlists->listPlaylistItems(*current_) : std::vector<ListedItem>{};
  const auto bookId = chosen ? textOf(*chosen, "bookScoreId") : std::nullopt;
  // A row read as it was keeps its map; the book decides every badge.
  std::vector<ShownRow> shown(listed.size());
  // "onBook", "ownPdf" and the badge are derived from the book, so after a change of book no kept
  // map is right and all are made anew.
  if (bookId == bookId_) {
    // The views point into the strings held by `rows_`, so `rows_` must stay as it is until the
    // loop below is done.
    std::unordered_map<std::string_view, std::size_t> before;
    before.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (const auto id = rows_[i].item.find("id"); id != rows_[i].item.end() && id->is_string())
        before.emplace(id->get_ref<const std::string&>(), i);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const auto id = listed[i].item.find("id");
      // A row without a text id cannot be matched and gets a new map.
      if (id == listed[i].item.end() || !id->is_string()) continue;
      const auto was = before.find(id->get_ref<const std::string&>());
      if (was == before.end()) continue;
      const ListedItem& old = rows_[was->second];
      // Equal item and backing rows mean equal titles, links and durations. The map is moved out
      // of `shown_`, which is replaced right after.
      if (old.item == listed[i].item && old.backing == listed[i].backing) shown[i] = std::move(shown_[was->second]);
    }
  }
  bookId_ = bookId;
  rows_ = std::move(listed);
  shown_ = std::move(shown);
  showRows();

  book_ = QVariant();
  if (bookId_) {
    auto& db = deps_.playlists->repository().database();
    // A book whose score is missing or deleted leaves `book_` null, and `openBookAt()` then does
    // nothing.
    if (auto score = db.getFirstSync("SELECT * FROM scores WHERE id = ? AND deleted_at IS NULL", {*bookId_})) {
      const Row s = db::keyedRow("scores", *score);
      const auto pages = numberOf(s, "pageCount");
      // 0 pages stands for a count that is not known.
      book_ = QVariantMap{{"id", qtext(s, "id")}, {"title", qtext(s, "title")}, {"pages", pages ? static_cast<int>(*pages) : 0}};
      if (!pages && qtext(s, "kind") == QLatin1String("pdf")) ensurePdfPageCount(s);
    }
  }
  song_ = QVariant();
  if (const auto pieceId = chosen ? textOf(*chosen, "pieceId") : std::nullopt) {
    if (auto piece = deps_.playlists->repository().getPiece(*pieceId))
      song_ = QVariantMap{{"id", qtext(*piece, "id")}, {"title", qtext(*piece, "title")}};
  }
  showRest();
}

// The active link is read before `changed` goes out, because the views read it on that signal, and
// `followScore()` comes last because it compares the link just resolved.
void PlaylistColumnModel::showRest() {
  readActiveLink();
  fillDropTarget();
  Q_EMIT changed();
  followScore();
}


// Makes the maps that are empty, renumbers the rows in the range and hands both sections to their
// models. `from` and `to` are inclusive places in the whole list, not within a section.
void PlaylistColumnModel::showRows(int from, int to) {
  std::vector<QVariantMap> mainRows, originalRows;
  int mains = 0, originals = 0;
  double totalSec = 0;
  static const QString numberKey = QStringLiteral("number"), sectionIndexKey = QStringLiteral("sectionIndex"),
                       playingKey = QStringLiteral("playing"), backingKey = QStringLiteral("backingId");
  shown_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const ListedItem& r = rows_[i];
    ShownRow& shown = shown_[i];
    QVariantMap& row = shown.row;
    const bool made = row.isEmpty();
    if (made) {
      shown.original = qtext(r.item, "section") == QLatin1String(kOriginalSection);
      const auto duration = numberOf(r.backing, "durationSec");
      // A missing or negative length counts as 0 in the total.
      shown.sec = duration && *duration > 0 ? *duration : 0;
      // The test of `bookId_` matters: two empty optionals compare equal, so without it a track
      // with no PDF would count as on the book of a playlist that has none.
      const bool onBook = bookId_ && r.link.pdfScoreId == bookId_;
      const bool ownPdf = r.link.pdfScoreId && !onBook;
      // A PDF link without a page reads as page 1 in the badge, while the "page" value below stays
      // null. Page 12 gives "p.12" on the book and "PDF* p.12" on the track's own PDF.
      const long long page = r.link.pdfPage.value_or(1);
      QString badge;
      if (onBook) badge = QStringLiteral("p.") + QString::number(page);
      else if (ownPdf) badge = QStringLiteral("PDF* p.") + QString::number(page);
      const auto label = textOf(r.item, "label");
      // "number", "sectionIndex" and "playing" are not set here; a map just made always passes the
      // range test below, which fills them in.
      row = QVariantMap{{"itemId", qtext(r.item, "id")},
                        {"backingId", qtext(r.backing, "id")},
                        {"section", shown.original ? kOriginalSection : kMainSection},
                        {"title", trackTitle(label ? std::optional(QString::fromStdString(*label)) : std::nullopt, fileNameShown(r.backing))},
                        {"hasTab", r.link.scoreId.has_value()},
                        {"scoreId", QString::fromStdString(r.link.scoreId.value_or(""))},
                        {"pdfScoreId", QString::fromStdString(r.link.pdfScoreId.value_or(""))},
                        {"hasPdf", r.link.pdfScoreId.has_value()},
                        {"onBook", onBook},
                        {"ownPdf", ownPdf},
                        {"page", r.link.pdfPage ? QVariant(static_cast<int>(*r.link.pdfPage)) : QVariant()},
                        {"badge", badge},
                        {"durationText", fmtDuration(duration)}};
    }
    const bool original = shown.original;
    totalSec += shown.sec;
    // Only a value that changed detaches the kept map, so an unchanged row compares as the same map.
    const auto keep = [&row](const QString& key, const QVariant& value) {
      const auto it = row.constFind(key);
      if (it == row.cend() || *it != value) row.insert(key, value);
    };
    // Rows outside the range keep their old values. That holds for "playing" as well, because
    // `playing_` changes only in `refresh()`, which passes the whole range.
    if (made || (static_cast<int>(i) >= from && static_cast<int>(i) <= to)) {
      // The number runs on across both sections, while the section index starts from 0 in each:
      // after three main rows the first original has number 4 and index 0.
      keep(numberKey, r.index + 1);
      keep(sectionIndexKey, original ? originals : mains);
      keep(playingKey, !playing_.isEmpty() && row.value(backingKey).toString() == playing_);
    }
    (original ? originalRows : mainRows).push_back(row);
    ++(original ? originals : mains);
  }
  main_.setRows(std::move(mainRows));
  original_.setRows(std::move(originalRows));
  // Twelve main rows and one original lasting 48:05 together read "12 backings + original ·
  // 48:05"; two originals read "+ 2 originals". The time is left out when the total is 0.
  summary_ = QString::number(mains) + (mains == 1 ? QStringLiteral(" backing") : QStringLiteral(" backings"));
  if (originals == 1) summary_ += QStringLiteral(" + original");
  else if (originals > 1) summary_ += QStringLiteral(" + ") + QString::number(originals) + QStringLiteral(" originals");
  if (const QString total = fmtDuration(totalSec); !total.isEmpty()) summary_ += QStringLiteral(" \u00b7 ") + total;
}

// `write` must answer the id of each item it changed: the listener is muted meanwhile, so an item
// left out stays stale on screen until the next full read.
void PlaylistColumnModel::writeRows(const std::function<std::vector<Id>()>& write) {
  std::vector<Id> changed;
  {
    // Restores the flag on a throw as well; left set, it would silence all later changes.
    const QScopedValueRollback<bool> own(ownWrite_, true);
    try {
      changed = write();
    } catch (...) {
      // The write may have got part of the way and the listener skipped its events, so everything
      // is read again before the error goes on to the caller.
      scheduleRefresh();
      throw;
    }
  }
  // A full read already on its way, from a change made elsewhere, brings these rows too.
  if (refreshQueued_) return;
  if (!current_) return scheduleRefresh();
  readRowsAgain(changed);
}

// For writes that touch a single item. Its id is answered even if the write changed nothing, which
// costs just a read of that row.
void PlaylistColumnModel::writeRow(const QString& itemId, const std::function<void(const Id&)>& write) {
  writeRows([&] {
    const Id id = idOf(itemId);
    write(id);
    return std::vector<Id>{id};
  });
}

// Takes the named items out of `rows_`, reads them afresh and puts the live ones back where they
// now sort. An item moved from place 4 to 1 gives the range 1 to 4, so rows 0 and 5 keep their
// numbers. With no ids nothing is read or signalled.
void PlaylistColumnModel::readRowsAgain(const std::vector<Id>& itemIds) {
  if (itemIds.empty()) return;
  const std::set<Id> stale(itemIds.begin(), itemIds.end());
  // Numbers change only between the first and the last place a row left or took, unless rows went.
  int from = static_cast<int>(rows_.size()), to = -1;
  std::size_t kept = 0, left = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (stale.count(textOf(rows_[i].item, "id").value_or(""))) {
      from = std::min(from, static_cast<int>(i));
      to = std::max(to, static_cast<int>(i));
      ++left;
      continue;
    }
    // Closes the gaps in place, in both lists alike; the test avoids moving a row onto itself.
    if (kept != i) {
      rows_[kept] = std::move(rows_[i]);
      shown_[kept] = std::move(shown_[i]);
    }
    ++kept;
  }
  rows_.resize(kept);
  shown_.resize(kept);
  std::vector<ListedItem> fresh = deps_.playlists->listPlaylistItems(*current_, itemIds);
  // When fewer or more rows come back than were taken out, all rows below shift, so the range is
  // opened to the end of the list.
  if (fresh.size() != left) to = std::numeric_limits<int>::max();
  for (ListedItem& item : fresh) {
    // Needs `rows_` sorted by `listedBefore()`, which taking rows out does not disturb. The fresh
    // rows come in list order, so a later insert does not shift the place of an earlier one.
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), item,
                                     [](const ListedItem& a, const ListedItem& b) { return listedBefore(a.item, b.item); });
    const auto place = at - rows_.begin();
    from = std::min(from, static_cast<int>(place));
    to = std::max(to, static_cast<int>(place));
    // The empty entry makes `showRows()` build this row's map. It goes in first because inserting
    // into `rows_` uses up the iterator `at`.
    shown_.insert(shown_.begin() + place, ShownRow{});
    rows_.insert(at, std::move(item));
  }
  // The fresh rows arrive numbered only among themselves, so the whole list is counted again
  // before it is shown.
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].index = static_cast<int>(i);
  showRows(from, to);
  showRest();
}

// Resolves the links of the studio's track. With a playlist context its item there takes part, and
// its links go over the backing's; without a context or an item the backing's own links stand
// alone.
void PlaylistColumnModel::readActiveLink() {
  const auto context = deps_.store->context();
  // All keys are set first, so the early returns below still leave a complete map whose null
  // "link" means that no link counts.
  activeLink_ = {{"link", QVariant()}, {"itemId", QVariant()}, {"backingName", QVariant()}, {"durationSec", QVariant()},
                 {"backingId", playing_.isEmpty() ? QVariant() : QVariant(playing_)},
                 {"playlistId", context ? QVariant(*context) : QVariant()}};
  // Cleared before those returns, so that the previous track's links do not reach `followScore()`.
  activeResolved_ = {};
  if (playing_.isEmpty()) return;
  const auto backing = deps_.playlists->liveBacking(idOf(playing_));
  if (!backing) return;
  std::optional<Row> item;
  if (context) {
    auto& db = deps_.playlists->repository().database();
    if (auto row = db.getFirstSync("SELECT * FROM playlist_items WHERE playlist_id = ? AND backing_id = ? AND deleted_at IS NULL",
                                   {idOf(*context), idOf(playing_)}))
      item = db::keyedRow("playlist_items", *row);
  }
  activeResolved_ = resolveLink(*backing, item);
  const auto label = item ? textOf(*item, "label") : std::nullopt;
  const auto duration = numberOf(*backing, "durationSec");
  activeLink_["link"] = hasLink(activeResolved_) ? QVariant(QVariantMap{
                                                       {"scoreId", QString::fromStdString(activeResolved_.scoreId.value_or(""))},
                                                       {"pdfScoreId", QString::fromStdString(activeResolved_.pdfScoreId.value_or(""))},
                                                       {"pdfPage", activeResolved_.pdfPage ? QVariant(static_cast<int>(*activeResolved_.pdfPage)) : QVariant()}})
                                                 : QVariant();
  activeLink_["itemId"] = item ? QVariant(qtext(*item, "id")) : QVariant();
  // The item's label wins over the backing's name, as in the rows.
  activeLink_["backingName"] = label ? QString::fromStdString(*label) : qtext(*backing, "name");
  activeLink_["durationSec"] = duration ? QVariant(*duration) : QVariant();
}

// The score panel follows the studio's track: its preferred link becomes the panel's score.
void PlaylistColumnModel::followScore() {
  const QString choice = playing_.isEmpty() ? QString() : deps_.store->scoreViewOf(playing_);
  // Acts only when the track, its links or its chosen view differ from last time. A refresh for
  // another reason therefore does not replace a score opened by hand.
  const auto now = std::make_tuple(playing_, activeResolved_, choice);
  if (followed_ == now) return;
  // Remembered even for a track without links, so that links which go and come back count as a
  // change.
  followed_ = now;
  if (!hasLink(activeResolved_)) return;
  // Any other stored choice counts as none, and the PDF is then preferred.
  const std::optional<ScoreView> view = choice == QLatin1String("tab")   ? std::optional(ScoreView::tab)
                                        : choice == QLatin1String("pdf") ? std::optional(ScoreView::pdf)
                                                                         : std::nullopt;
  if (const auto target = preferredTarget(activeResolved_, view)) showTarget(*target);
}

// The page comes from `activeResolved_`, not from the target, so a target must be derived from
// that same link. A link without a page opens at 1.
void PlaylistColumnModel::showTarget(const ScoreTarget& target) {
  if (deps_.setPanelScore) deps_.setPanelScore(QString::fromStdString(target.scoreId));
  if (target.pdf) deps_.store->showPdfPage(QString::fromStdString(target.scoreId), static_cast<double>(activeResolved_.pdfPage.value_or(1)));
}

// Counts a PDF's pages from its bytes and stores the result with the score; a change in `scores`
// brings a refresh that shows it.
void PlaylistColumnModel::ensurePdfPageCount(const Row& score) {
  const Id id = textOf(score, "id").value_or("");
  if (counted_.count(id) || !deps_.countPdfPages || !deps_.import.import.files) return;
  // Marked before the read, so a file that cannot be read or counted is tried once in this model's
  // life and not on each refresh.
  counted_.insert(id);
  try {
    auto bytes = deps_.import.import.files->readAsBytes(qtext(score, "filePath"));
    if (!bytes.ok()) return;
    const int pages = deps_.countPdfPages(bytes.value());
    if (pages > 0) deps_.playlists->setScorePageCount(id, pages);
  } catch (const std::exception&) {
    // Unknown pages are shown as unknown.
  }
}

// Installs the target when the column starts showing a playlist and removes it when the column
// closes or nothing is current; an unchanged playlist leaves it in place. The function holds no
// playlist id, as `importFiles()` takes the one current at the drop.
void PlaylistColumnModel::fillDropTarget() {
  const std::optional<Id> want = deps_.store->columnOpen() ? current_ : std::nullopt;
  if (want == dropFor_) return;
  dropFor_ = want;
  if (!want) return setPlaylistDropTarget(nullptr);
  setPlaylistDropTarget([this, alive = alive_](const std::vector<DroppedFile>& files) {
    if (!*alive) return;
    std::vector<TrackFile> media;
    std::vector<DroppedFile> other;
    for (const DroppedFile& f : files) {
      // Sorted by name alone: media files are imported, anything else goes to the external handler
      // when there is one.
      if (isMediaFileName(f.name)) media.push_back({f.path, f.name, std::nullopt});
      else other.push_back(f);
    }
    if (!other.empty() && deps_.openExternal) {
      try {
        deps_.openExternal(other);
      } catch (...) {
        // The external handler's failures are its own.
      }
    }
    if (!media.empty()) importFiles(std::move(media), "drop");
  });
}

// Names the file being worked on, not the number done: 2 done of 5 reads "Adding 3 of 5…". The
// minimum keeps it at "5 of 5" once all are done.
QString PlaylistColumnModel::addLabel() const {
  if (!progress_) return QStringLiteral("Add tracks\u2026");
  const int k = std::min(progress_->first + 1, progress_->second);
  return QStringLiteral("Adding %1 of %2\u2026").arg(k).arg(progress_->second);
}

// The new id must be in the store before `refresh()`, which chooses the playlist by it. The direct
// call shows the playlist by the time this returns.
void PlaylistColumnModel::createPlaylist(const QString& name) {
  const Id id = deps_.playlists->createPlaylist(name);
  deps_.store->setActive(QString::fromStdString(id));
  refresh();
}

void PlaylistColumnModel::switchTo(const QString& playlistId) {
  deps_.store->setActive(playlistId);
  refresh();
}

// No refresh is called here or in `linkSong()` and `setBook()`: these writes are not muted, so the
// change listener queues one.
void PlaylistColumnModel::renameCurrent(const QString& title) {
  if (current_) deps_.playlists->renamePlaylist(*current_, title);
}

void PlaylistColumnModel::duplicateCurrent() {
  if (!current_) return;
  if (auto copy = deps_.playlists->duplicatePlaylist(*current_)) switchTo(QString::fromStdString(*copy));
}

// The active id is cleared first; the refresh then falls back to the first playlist left and
// stores it.
void PlaylistColumnModel::deleteCurrent() {
  if (!current_) return;
  deps_.playlists->deletePlaylist(*current_);
  deps_.store->setActive(std::nullopt);
  refresh();
}

void PlaylistColumnModel::linkSong(const QString& pieceId) {
  if (current_) deps_.playlists->linkPlaylistToPiece(*current_, pieceId.isEmpty() ? std::nullopt : std::optional(idOf(pieceId)));
}

void PlaylistColumnModel::setBook(const QString& scoreId) {
  if (current_) deps_.playlists->setPlaylistBook(*current_, scoreId.isEmpty() ? std::nullopt : std::optional(idOf(scoreId)));
}

// The score is set in the panel before its page is asked for, and the panel is brought up last.
void PlaylistColumnModel::openBookAt(double page) {
  const QVariantMap book = book_.toMap();
  const QString id = book.value("id").toString();
  if (id.isEmpty()) return;
  if (deps_.setPanelScore) deps_.setPanelScore(id);
  deps_.store->showPdfPage(id, page);
  if (deps_.showScorePanel) deps_.showScorePanel();
}

void PlaylistColumnModel::addPickedFiles(const QList<QUrl>& urls) {
  std::vector<TrackFile> files;
  for (const QUrl& u : urls) {
    const QString path = u.isLocalFile() ? u.toLocalFile() : u.toString();
    // "/music/a.mp3" gives "a.mp3". Without a slash `lastIndexOf` answers -1 and the whole text is
    // the name; a trailing slash gives an empty name, replaced below.
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.isEmpty()) name = QStringLiteral("backing");
    files.push_back({path, name, std::nullopt});
  }
  if (!files.empty()) importFiles(std::move(files), "file");
}

// Goes through the process-wide target, so these files are sorted into media and others there;
// with no target set nothing happens.
void PlaylistColumnModel::dropFiles(const QVariantList& list) {
  std::vector<DroppedFile> files;
  for (const QVariant& v : list) {
    const QVariantMap m = v.toMap();
    files.push_back({m.value("path").toString(), m.value("name").toString()});
  }
  if (const DropTarget& target = playlistDropTarget()) target(files);
}

void PlaylistColumnModel::importFiles(std::vector<TrackFile> files, const std::string& door) {
  if (!current_ || files.empty()) return;
  // Kept by value, so switching playlists during the import does not redirect the files.
  const Id playlistId = *current_;
  TrackImportOptions options;
  options.door = door;
  ++imports_;
  options.onProgress = [this, alive = alive_](int done, int total) {
    if (!*alive) return;
    progress_ = {done, total};
    Q_EMIT progressChanged();
  };
  // Asked before the import starts, so a track opened while it runs does not count as one that was
  // there.
  const bool hadTrack = deps_.studioHasTrack && deps_.studioHasTrack();
  importTracksIntoPlaylist(deps_.import, playlistId, std::move(files), std::move(options),
                           [this, alive = alive_, playlistId, hadTrack](TrackImportResult result) {
                             if (!*alive) return;
                             --imports_;
                             progress_.reset();
                             Q_EMIT progressChanged();
                             // Read again at the end, since the playlist may have been renamed or
                             // deleted meanwhile; a missing one gives an empty title.
                             const auto playlist = deps_.playlists->getPlaylist(playlistId);
                             const ImportNotice n = summaryText(result, playlist ? qtext(*playlist, "title") : QString());
                             Q_EMIT notice(n.title, n.detail, n.ok);
                             if (auto open = backingToOpenAfterImport(result, hadTrack)) deps_.store->requestOpen(QString::fromStdString(*open));
                             refresh();
                           });
}

void PlaylistColumnModel::openRow(const QString& itemId) {
  for (const ListedItem& r : rows_)
    if (qtext(r.item, "id") == itemId) return deps_.store->requestOpen(qtext(r.backing, "id"));
}

// `targetIndex` counts within the item's section. The move may change the position of more items
// than the one moved, and all of them are read again.
void PlaylistColumnModel::moveRow(const QString& itemId, int targetIndex) {
  writeRows([&] { return deps_.playlists->movePlaylistItem(idOf(itemId), targetIndex); });
}

bool PlaylistColumnModel::movePlaying(int delta) {
  // Asks the studio directly, as `playing_` may lag behind until the queued refresh.
  const QString playing = deps_.activeBackingId ? deps_.activeBackingId() : QString();
  if (playing.isEmpty()) return false;
  for (const PlaylistRowsModel* rows : {&main_, &original_}) {
    for (int i = 0; i < rows->count(); ++i) {
      const QVariantMap row = rows->get(i);
      if (row.value("backingId").toString() != playing) continue;
      const int target = row.value("sectionIndex").toInt() + delta;
      // At either end of the section nothing moves: the first row with -1 would get target -1.
      if (target < 0 || target >= rows->count()) return false;
      // The move rebuilds the models this loop walks through, so it must return straight after.
      moveRow(row.value("itemId").toString(), target);
      return true;
    }
  }
  return false;
}

// Reading the row again sorts it anew, which takes it out of one section's model and into the
// other's.
void PlaylistColumnModel::setRowSection(const QString& itemId, const QString& section) {
  writeRow(itemId, [&](const Id& id) { deps_.playlists->setPlaylistItemSection(id, section.toStdString()); });
}

void PlaylistColumnModel::renameRow(const QString& itemId, const QString& label) {
  writeRow(itemId, [&](const Id& id) { deps_.playlists->renamePlaylistItem(id, label); });
}

void PlaylistColumnModel::removeRow(const QString& itemId) {
  writeRow(itemId, [this](const Id& id) { deps_.playlists->removePlaylistItem(id); });
}

void PlaylistColumnModel::setRowScore(const QString& itemId, const QString& scoreId) {
  LinkPatch patch;
  // The empty `optional<Id>` is itself a set field, which clears the column; assigning
  // `std::nullopt` would leave the field out and the link as it was.
  patch.scoreId = scoreId.isEmpty() ? std::optional<Id>() : std::optional<Id>(idOf(scoreId));
  writeRow(itemId, [&](const Id& id) { deps_.playlists->setPlaylistItemLink(id, patch); });
}

void PlaylistColumnModel::setRowPdf(const QString& itemId, const QString& scoreId, int page) {
  LinkPatch patch;
  patch.pdfScoreId = scoreId.isEmpty() ? std::optional<Id>() : std::optional<Id>(idOf(scoreId));
  // Pages below 1 are stored as 1. When the PDF is unlinked the page is not part of the patch.
  if (!scoreId.isEmpty()) patch.pdfPage = std::optional<long long>(std::max(1, page));
  writeRow(itemId, [&](const Id& id) { deps_.playlists->setPlaylistItemLink(id, patch); });
}

// "p. 12a3" gives "123" and "12345" gives "1234", so a page is 9999 at most. Digits of other
// scripts are dropped too.
QString PlaylistColumnModel::pageDigits(const QString& typed) const {
  QString digits;
  for (QChar c : typed)
    if (c >= u'0' && c <= u'9' && digits.size() < 4) digits += c;
  return digits;
}

void PlaylistColumnModel::saveBookPage(const QString& itemId, const QString& typed) {
  // Text without digits reads as 0, the same as a typed "0", and removes the page.
  const int page = pageDigits(typed).toInt();
  writeRow(itemId, [&](const Id& id) {
    (void)deps_.playlists->setPlaylistItemPage(id, page > 0 ? std::optional<double>(page) : std::nullopt);
  });
}

void PlaylistColumnModel::saveOwnPage(const QString& itemId, const QString& typed) {
  const int page = pageDigits(typed).toInt();
  // Unlike the book page, an empty or zero entry leaves the stored page alone.
  if (page <= 0) return;
  LinkPatch patch;
  patch.pdfPage = std::optional<long long>(page);
  writeRow(itemId, [&](const Id& id) { deps_.playlists->setPlaylistItemLink(id, patch); });
}

QVariantList PlaylistColumnModel::pickRows(const QString& kind) const {
  QVariantList out;
  auto& db = deps_.playlists->repository().database();
  if (kind == QLatin1String("song")) {
    for (const Row& raw : db.getAllSync("SELECT id, title, composer FROM pieces WHERE deleted_at IS NULL AND archived_at IS NULL "
                                        "ORDER BY last_opened_at DESC"))
      out << QVariantMap{{"key", qtext(raw, "id")}, {"label", qtext(raw, "title")}, {"sub", qtext(raw, "composer")}, {"icon", "music"}};
    return out;
  }
  // Any kind other than "song" and "pdf" lists what can serve as a TAB or score, so PDFs and
  // images are left out.
  const char* filter = kind == QLatin1String("pdf") ? "kind = 'pdf'" : "kind NOT IN ('pdf', 'image')";
  for (const Row& raw : db.getAllSync(std::string("SELECT id, title, kind, page_count FROM scores WHERE deleted_at IS NULL AND ") +
                                      filter + " ORDER BY last_opened_at DESC, added_at DESC")) {
    // These rows come straight from SQL and keep the column names, hence "page_count" and not
    // "pageCount".
    const auto pages = numberOf(raw, "page_count");
    const QString k = qtext(raw, "kind");
    out << QVariantMap{{"key", qtext(raw, "id")},
                       {"label", qtext(raw, "title")},
                       {"sub", pages && *pages > 0 ? QString::number(static_cast<long long>(*pages)) + QStringLiteral(" pp") : QString()},
                       {"icon", k == QLatin1String("pdf") ? "book" : k == QLatin1String("ireal") ? "clef" : "score"}};
  }
  return out;
}

// Answers empty unless the outcome is "open", the score is live and, for "pdf", it is a PDF; a
// score refused here is not filed under the song.
QString PlaylistColumnModel::adoptImportedScore(const QVariantMap& outcome, const QString& kind) {
  if (outcome.value("action").toString() != QLatin1String("open")) return {};
  const Id id = idOf(outcome.value("scoreId").toString());
  auto& db = deps_.playlists->repository().database();
  auto row = db.getFirstSync("SELECT kind FROM scores WHERE id = ? AND deleted_at IS NULL", {id});
  if (!row || (kind == QLatin1String("pdf") && qtext(*row, "kind") != QLatin1String("pdf"))) return {};
  if (const auto song = song_.toMap().value("id").toString(); !song.isEmpty())
    deps_.playlists->repository().update("scores", id, {{"piece_id", idOf(song)}});
  return QString::fromStdString(id);
}

// Gathers what the bar's rule needs from the store, the rows and the active link, and leaves the
// decision to `playlists::linkBar()`.
LinkBar PlaylistColumnModel::linkBarFor(const QString& openScoreId) const {
  LinkBarInput in;
  in.openScoreId = idOf(openScoreId);
  // A request for another score says nothing about the page open here, so it is ignored.
  if (const auto& pdf = deps_.store->panelPdf(); pdf && pdf->scoreId == openScoreId) in.requestedPage = pdf->page;
  const QString bookId = book_.toMap().value("id").toString();
  const auto& focus = deps_.store->focusItemId();
  // Book mode needs page editing on, a focused row and the book itself open. The playlist must
  // also match the store's, because after a switch `rows_` belongs to the old one until the
  // refresh.
  if (deps_.store->editPages() && focus && !bookId.isEmpty() && bookId == openScoreId &&
      deps_.store->activePlaylistId() == std::optional(playlistId())) {
    for (const ListedItem& r : rows_) {
      if (qtext(r.item, "id") != *focus) continue;
      const bool onBook = r.link.pdfScoreId == in.openScoreId;
      // A page in the track's own PDF is not a book page, so such a row is given none.
      in.bookRow = BookPageRow{idOf(*focus), r.index + 1, onBook ? r.link.pdfPage : std::nullopt};
    }
  }
  if (hasLink(activeResolved_)) in.link = activeResolved_;
  in.backingName = activeLink_.value("backingName").toString();
  return playlists::linkBar(in);
}

QVariantMap PlaylistColumnModel::linkBar(const QString& openScoreId) const {
  const LinkBar b = linkBarFor(openScoreId);
  const char* mode = b.mode == LinkBarMode::book ? "book" : b.mode == LinkBarMode::linked ? "linked" : "none";
  return {{"mode", mode},          {"text", b.text},         {"stepper", b.stepper},
          {"page", b.page},        {"useLabel", b.useLabel}, {"tabPdfSwitch", b.tabPdfSwitch},
          {"tabOpen", b.tabOpen},  {"pdfOpen", b.pdfOpen},   {"linkPage", b.linkPage},
          {"openIt", b.openIt}};
}

// Works the bar out again, so the page stored is the one that applies now; an empty label means
// there is no button to act for. These writes are not muted and come back through the queued
// refresh.
void PlaylistColumnModel::useLinkBarPage(const QString& openScoreId) {
  const LinkBar b = linkBarFor(openScoreId);
  if (b.useLabel.isEmpty()) return;
  if (b.mode == LinkBarMode::book) {
    (void)deps_.playlists->setPlaylistItemPage(idOf(deps_.store->focusItemIdText()), static_cast<double>(b.page));
    return;
  }
  // The PDF is stored together with the page, so the page cannot end up against a different PDF
  // linked before.
  LinkPatch patch;
  patch.pdfScoreId = std::optional<Id>(idOf(openScoreId));
  patch.pdfPage = std::optional<long long>(b.page);
  // On the item the link holds for this playlist's track alone; on the backing it serves wherever
  // an item has no link of its own.
  if (const QString item = activeLink_.value("itemId").toString(); !item.isEmpty()) deps_.playlists->setPlaylistItemLink(idOf(item), patch);
  else deps_.playlists->setBackingLink(idOf(playing_), patch);
}

void PlaylistColumnModel::chooseLinkView(const QString& view) {
  if (playing_.isEmpty() || !hasLink(activeResolved_)) return;
  deps_.store->setScoreView(playing_, view);
  // Choosing the part already chosen changes nothing the score following sees.
  if (const auto target = preferredTarget(activeResolved_, view == QLatin1String("tab") ? ScoreView::tab : ScoreView::pdf))
    showTarget(*target);
}

// Passing no choice ignores the stored view, so the PDF is preferred; a track without links has no
// target and nothing opens.
void PlaylistColumnModel::openLinked() {
  if (const auto target = preferredTarget(activeResolved_, std::nullopt)) showTarget(*target);
}

}  // namespace tq::playlists
