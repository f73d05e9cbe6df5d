// The playlist rows: adding counts tracks already there, moves renumber a section by 1000 (a numbered
// section only where the item crosses), section
// changes go to the end, link patches reach the backing, the book page and the book follow their
// rules, deletion and duplication keep the items' bookkeeping, and the links resolve item over backing.
#include <gtest/gtest.h>

#include "db_testing/test_database.h"
#include "playlists/playlist_repository.h"
#include "rows_read.h"

using namespace tq;
using namespace tq::playlists;

namespace {

// Each test builds its own, so rows, ids and the clock start afresh and no case sees another's
// data. The repository is built from `db`, and members are initialised in declaration order, so
// `db` has to stay first.
struct Rig {
  db::testing::TestDatabase db{"playlists-repo", 1'700'000'000'000, std::string("id")};
  PlaylistRepository repo{*db.repo};

  // Inserts only the row: no file is written at the path, and no hash is set, which the hash test
  // at the end relies on.
  Id backing(const QString& name) {
    db::NewBacking b;
    b.name = name;
    b.fileName = name + ".mp3";
    b.filePath = "opfs://Documents/backings/" + name + ".mp3";
    return db.repo->createBacking(b);
  }
  // Reads the table directly so that tests see the stored numbers of one section, gaps included.
  // It shows which positions are in use, not which item holds them; `order` covers that.
  std::vector<long long> positions(const Id& playlist, const std::string& section = kMainSection) {
    std::vector<long long> out;
    for (const db::Row& r : db.database->getAllSync(
             "SELECT position FROM playlist_items WHERE playlist_id = ? AND section = ? AND deleted_at IS NULL ORDER BY position",
             {playlist, section}))
      out.push_back(r["position"].get<long long>());
    return out;
  }
  // Goes through the repository's own listing, so it spans both sections and leaves out items
  // whose backing is deleted. The result holds backing ids, not item ids.
  std::vector<Id> order(const Id& playlist) {
    std::vector<Id> out;
    for (const ListedItem& i : repo.listPlaylistItems(playlist)) out.push_back(i.backing["id"].get<std::string>());
    return out;
  }
  // Searches both sections, so an item is still found after it changes section. It relies on a
  // backing having at most one live item in a playlist, and it must be called before that item is
  // removed.
  Id itemOf(const Id& playlist, const Id& backing) {
    return db.row("SELECT id FROM playlist_items WHERE playlist_id = ? AND backing_id = ? AND deleted_at IS NULL", {playlist, backing})["id"];
  }
};

// The outer optional says whether the patch touches a field, the inner one what it writes. Passing
// `std::nullopt` leaves the field alone, while `std::optional<Id>()` is a present outer value with
// nothing inside and so writes null.
LinkPatch patchOf(std::optional<std::optional<Id>> score, std::optional<std::optional<Id>> pdf,
                  std::optional<std::optional<long long>> page) {
  LinkPatch p;
  p.scoreId = score;
  p.pdfScoreId = pdf;
  p.pdfPage = page;
  return p;
}

}  // namespace

TEST(PlaylistRepository, CreatesTrimmedTitlesInOrderAndRenamesOnlyToText) {
  Rig rig;
  const Id a = rig.repo.createPlaylist("  Set one  ");
  // A title that is blank after trimming gets the default name at creation, whereas a rename to
  // blank further down is ignored and keeps the old title.
  const Id b = rig.repo.createPlaylist("   ");
  EXPECT_EQ(rig.repo.getPlaylist(a)->value("title", ""), "Set one");
  EXPECT_EQ(rig.repo.getPlaylist(b)->value("title", ""), "New playlist");
  EXPECT_EQ(rig.repo.getPlaylist(b)->value("sortOrder", 0), 2);
  rig.repo.renamePlaylist(a, "  ");
  EXPECT_EQ(rig.repo.getPlaylist(a)->value("title", ""), "Set one");
  rig.repo.renamePlaylist(a, " Gig ");
  const auto listed = rig.repo.listPlaylists();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "Gig");
}

TEST(PlaylistRepository, AddingCountsWhatIsAlreadyInEitherSection) {
  Rig rig;
  const Id p = rig.repo.createPlaylist("P");
  const Id a = rig.backing("a"), b = rig.backing("b"), c = rig.backing("c");
  const AddOutcome first = rig.repo.addPlaylistItems(p, {a, b, c});
  EXPECT_EQ(first.added, 3);
  EXPECT_EQ(first.already, 0);
  const AddOutcome again = rig.repo.addPlaylistItems(p, {a, b, c});
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.already, 3);
  EXPECT_EQ(rig.positions(p), (std::vector<long long>{1000, 2000, 3000}));

  const Id q = rig.repo.createPlaylist("Q");
  // The same backing twice in one call: the second counts as already there although the playlist
  // was empty when the call began, so the check has to include what the call itself has just
  // added.
  const AddOutcome twice = rig.repo.addPlaylistItems(q, {a, a});
  EXPECT_EQ(twice.added, 1);
  EXPECT_EQ(twice.already, 1);
  EXPECT_EQ(rig.positions(q), (std::vector<long long>{1000}));

  // An empty original section starts at 1000 whatever the main section holds; main tracks stay out.
  const Id d = rig.backing("d");
  // Raises the main section's highest position to 5000. If the two sections shared one sequence,
  // the next item would land at 6000 instead of the 1000 expected below.
  rig.db.database->runSync("UPDATE playlist_items SET position = 5000 WHERE id = ?", {rig.itemOf(p, c)});
  // `a` sits in the main section, so it counts as already there and is not moved; only `d` enters
  // the original section.
  const AddOutcome originals = rig.repo.addPlaylistItems(p, {d, a}, kOriginalSection);
  EXPECT_EQ(originals.added, 1);
  EXPECT_EQ(originals.already, 1);
  EXPECT_EQ(rig.positions(p, kOriginalSection), (std::vector<long long>{1000}));
}

TEST(PlaylistRepository, MovesRenumberTheSectionAndClampTheTarget) {
  struct Case {
    int from;
    int target;
    std::vector<int> order;
  };
  // `order` holds indices into `ids`. The target is the index the item has after the move, so 1 to
  // 2 turns 0,1,2,3 into 0,2,1,3. With four items, 99 clamps to 3 and -4 clamps to 0.
  const std::vector<Case> cases{{3, 0, {3, 0, 1, 2}}, {0, 99, {1, 2, 3, 0}}, {0, -4, {0, 1, 2, 3}}, {1, 2, {0, 2, 1, 3}}};
  for (const Case& c : cases) {
    Rig rig;
    const Id p = rig.repo.createPlaylist("P");
    std::vector<Id> ids{rig.backing("a"), rig.backing("b"), rig.backing("c"), rig.backing("d")};
    rig.repo.addPlaylistItems(p, ids);
    // Uneven gaps make the section count as not numbered, so the move has to rewrite it as a
    // whole. The case 0 to -4 shows this best: the order stays the same, yet the positions still
    // become 1000 to 4000.
    const std::vector<long long> start{1000, 2000, 5000, 9000};
    for (int i = 0; i < 4; ++i)
      rig.db.database->runSync("UPDATE playlist_items SET position = ? WHERE id = ?", {start[i], rig.itemOf(p, ids[i])});
    rig.repo.movePlaylistItem(rig.itemOf(p, ids[c.from]), c.target);
    std::vector<Id> want;
    for (int i : c.order) want.push_back(ids[i]);
    EXPECT_EQ(rig.order(p), want) << c.from << " -> " << c.target;
    EXPECT_EQ(rig.positions(p), (std::vector<long long>{1000, 2000, 3000, 4000})) << c.from << " -> " << c.target;
  }
}

// In a section numbered 1000, 2000 … a move reads and rewrites only the items between its two
// places, and answers those it rewrote; the section stays numbered.
TEST(PlaylistRepository, MovesInANumberedSectionRewriteOnlyTheItemsTheyCross) {
  struct Case {
    int from;
    int target;
    std::vector<int> order;
    int rewritten;
  };
  // A move rewrites the distance between its two places plus the moved item itself. From 1 to 4
  // that is 3 + 1 = 4 rows; from 0 to 99 the target clamps to 5, giving 5 + 1 = 6. A move onto its
  // own place, 2 to 2, rewrites nothing.
  const std::vector<Case> cases{{1, 4, {0, 2, 3, 4, 1, 5}, 4}, {4, 1, {0, 4, 1, 2, 3, 5}, 4}, {0, 99, {1, 2, 3, 4, 5, 0}, 6},
                                {3, -2, {3, 0, 1, 2, 4, 5}, 4}, {2, 2, {0, 1, 2, 3, 4, 5}, 0}, {2, 3, {0, 1, 3, 2, 4, 5}, 2}};
  for (const Case& c : cases) {
    Rig rig;
    const Id p = rig.repo.createPlaylist("P");
    std::vector<Id> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(rig.backing(QString("t%1").arg(i)));
    rig.repo.addPlaylistItems(p, ids);
    // Looked up before the counting starts, because this query would otherwise add to the rows
    // read.
    const Id item = rig.itemOf(p, ids[c.from]);
    // SQLite's running total for the connection, which already includes the inserts of the setup;
    // only the difference after the move says how many rows it wrote.
    const int before = sqlite3_total_changes(rig.db.database->handle());
    std::vector<Id> moved;
    {
      playlists::testing::RowsRead read(rig.db.database->handle());
      moved = rig.repo.movePlaylistItem(item, c.target);
      // The item, the section's shape, and the items crossed.
      EXPECT_LE(read.rows, 2 + c.rewritten) << c.from << " -> " << c.target;
    }
    EXPECT_EQ(sqlite3_total_changes(rig.db.database->handle()) - before, c.rewritten) << c.from << " -> " << c.target;
    // The answer has one id for each rewritten row, so a move that changes nothing returns an
    // empty list.
    EXPECT_EQ(moved.size(), static_cast<std::size_t>(c.rewritten)) << c.from << " -> " << c.target;
    std::vector<Id> want;
    for (int i : c.order) want.push_back(ids[i]);
    EXPECT_EQ(rig.order(p), want) << c.from << " -> " << c.target;
    EXPECT_EQ(rig.positions(p), (std::vector<long long>{1000, 2000, 3000, 4000, 5000, 6000})) << c.from << " -> " << c.target;
  }
}

TEST(PlaylistRepository, SectionChangesGoToTheEndOnceAndListOriginalsLast) {
  Rig rig;
  const Id p = rig.repo.createPlaylist("P");
  const Id a = rig.backing("a"), b = rig.backing("b"), c = rig.backing("c");
  rig.repo.addPlaylistItems(p, {a, b, c});
  rig.repo.setPlaylistItemSection(rig.itemOf(p, a), kOriginalSection);
  const db::Row once = rig.db.row("SELECT position, updated_at FROM playlist_items WHERE id = ?", {rig.itemOf(p, a)});
  // With the clock moved on, a second write would show as a new `updated_at`. The equal rows
  // therefore prove that setting the section an item already has writes nothing.
  rig.db.clock.advance(5000);
  rig.repo.setPlaylistItemSection(rig.itemOf(p, a), kOriginalSection);
  EXPECT_EQ(rig.db.row("SELECT position, updated_at FROM playlist_items WHERE id = ?", {rig.itemOf(p, a)}), once);
  EXPECT_EQ(once["position"], 1000);
  // `a` is listed last although its position 1000 is lower than the 2000 of `b`: the section
  // decides first, the position only within it.
  EXPECT_EQ(rig.order(p), (std::vector<Id>{b, c, a}));
  // The main section is not renumbered.
  EXPECT_EQ(rig.positions(p), (std::vector<long long>{2000, 3000}));
  // Coming back, `a` does not regain its old place at 1000, though that is still free; it goes
  // behind the highest position, 3000 + 1000 = 4000.
  rig.repo.setPlaylistItemSection(rig.itemOf(p, a), kMainSection);
  EXPECT_EQ(rig.positions(p), (std::vector<long long>{2000, 3000, 4000}));
}

// A link set on an item is also written to its backing, so both rows are compared after the
// patches.
TEST(PlaylistRepository, LinkPatchesTouchOnlyTheirFieldsOnItemAndBacking) {
  Rig rig;
  const Id p = rig.repo.createPlaylist("P");
  const Id a = rig.backing("a");
  rig.repo.addPlaylistItems(p, {a});
  const Id item = rig.itemOf(p, a);
  rig.repo.setPlaylistItemLink(item, patchOf(Id("tab"), Id("pdf"), 2LL));
  const char* q = "SELECT score_id, pdf_score_id, pdf_page FROM %s WHERE id = ?";
  auto cols = [&](const std::string& table, const Id& id) {
    // A table name cannot be bound as an SQL parameter, so it is formatted into the text. The
    // buffer has to hold the whole query with the longer name, `playlist_items`; a longer column
    // list may need more room, as `snprintf` cuts off what does not fit.
    char sql[128];
    std::snprintf(sql, sizeof sql, q, table.c_str());
    return rig.db.row(sql, {id});
  };
  EXPECT_EQ(cols("playlist_items", item), (db::Row{{"score_id", "tab"}, {"pdf_score_id", "pdf"}, {"pdf_page", 2}}));
  EXPECT_EQ(cols("backings", a), cols("playlist_items", item));
  rig.repo.setPlaylistItemLink(item, patchOf(std::nullopt, std::nullopt, 3LL));
  EXPECT_EQ(cols("playlist_items", item), (db::Row{{"score_id", "tab"}, {"pdf_score_id", "pdf"}, {"pdf_page", 3}}));
  // Clearing the PDF clears its page too, even though this same patch carries page 7: a page means
  // nothing without a PDF. The score id, absent from the patch, stays.
  rig.repo.setPlaylistItemLink(item, patchOf(std::nullopt, std::optional<Id>(), 7LL));
  EXPECT_EQ(cols("playlist_items", item), (db::Row{{"score_id", "tab"}, {"pdf_score_id", nullptr}, {"pdf_page", nullptr}}));
  EXPECT_EQ(cols("backings", a), cols("playlist_items", item));
  // The backing's own links outlive the playlist.
  rig.repo.deletePlaylist(p);
  EXPECT_EQ(cols("backings", a)["score_id"], "tab");
  EXPECT_TRUE(rig.repo.listPlaylistItems(p).empty());
  EXPECT_FALSE(rig.repo.getPlaylist(p));
  EXPECT_EQ(rig.db.row("SELECT COUNT(*) AS n FROM playlist_items WHERE deleted_at IS NULL")["n"], 0);
}

TEST(PlaylistRepository, ResolvesTheItemsLinksOverTheBackings) {
  struct Case {
    db::Row backing, item;
    PlaylistLink want;
  };
  // The score and the PDF are resolved separately, but a page is taken only from the side that
  // supplies the PDF. In the second case the item's `ip` has no page, and the backing's 4 is not
  // borrowed for it. In the third there is no PDF, so both pages are dropped. In the fourth the
  // PDF is the backing's `bp`, so the item's page 9 does not apply.
  const std::vector<Case> cases{
      {{{"scoreId", "bt"}, {"pdfScoreId", "bp"}, {"pdfPage", 4}}, {}, {Id("bt"), Id("bp"), 4LL}},
      {{{"scoreId", "bt"}, {"pdfScoreId", "bp"}, {"pdfPage", 4}}, {{"scoreId", "it"}, {"pdfScoreId", "ip"}}, {Id("it"), Id("ip"), std::nullopt}},
      {{{"pdfPage", 4}}, {{"pdfPage", 9}}, {std::nullopt, std::nullopt, std::nullopt}},
      {{{"pdfScoreId", "bp"}}, {{"scoreId", "it"}, {"pdfPage", 9}}, {Id("it"), Id("bp"), std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveLink(c.backing, c.item), c.want) << c.backing.dump() << " " << c.item.dump();
  }
  EXPECT_FALSE(hasLink(resolveLink(db::Row::object())));
  EXPECT_TRUE(hasLink(PlaylistLink{std::nullopt, Id("p"), std::nullopt}));
}

TEST(PlaylistRepository, BookPagesFollowTheBookAndLeaveOwnPdfsAlone) {
  Rig rig;
  const Id p = rig.repo.createPlaylist("P");
  const Id a = rig.backing("a"), b = rig.backing("b"), c = rig.backing("c");
  rig.repo.addPlaylistItems(p, {a, b, c});
  const Id ia = rig.itemOf(p, a), ib = rig.itemOf(p, b), ic = rig.itemOf(p, c);
  EXPECT_FALSE(rig.repo.setPlaylistItemPage(ia, 3));  // no book yet
  rig.repo.setPlaylistBook(p, Id("bookA"));
  // Pages are rounded to whole numbers and kept at 1 or above: 2.6 is stored as 3, and the -5 on
  // the next line as 1.
  EXPECT_TRUE(rig.repo.setPlaylistItemPage(ia, 2.6));
  EXPECT_TRUE(rig.repo.setPlaylistItemPage(ib, -5));
  rig.repo.setPlaylistItemLink(ic, patchOf(std::nullopt, Id("own"), 8LL));
  // An item with a PDF of its own refuses book pages, clearing included, so its page 8 survives.
  EXPECT_FALSE(rig.repo.setPlaylistItemPage(ic, std::nullopt));
  // Reads the resolved link from the listing, so an empty result means that neither the item nor
  // its backing supplies one.
  auto link = [&](const Id& backing) {
    for (const ListedItem& i : rig.repo.listPlaylistItems(p))
      if (i.backing["id"] == backing) return i.link;
    return PlaylistLink{};
  };
  EXPECT_EQ(link(a), (PlaylistLink{std::nullopt, Id("bookA"), 3LL}));
  EXPECT_EQ(link(b), (PlaylistLink{std::nullopt, Id("bookA"), 1LL}));
  EXPECT_EQ(link(c), (PlaylistLink{std::nullopt, Id("own"), 8LL}));

  // Items that pointed at the old book move to the new one and keep their page, and their backings
  // follow. `c` points at a different PDF and is left alone.
  rig.repo.setPlaylistBook(p, Id("bookB"));
  EXPECT_EQ(link(a), (PlaylistLink{std::nullopt, Id("bookB"), 3LL}));
  EXPECT_EQ(rig.db.row("SELECT pdf_score_id, pdf_page FROM backings WHERE id = ?", {a}),
            (db::Row{{"pdf_score_id", "bookB"}, {"pdf_page", 3}}));
  EXPECT_EQ(link(c), (PlaylistLink{std::nullopt, Id("own"), 8LL}));

  // Clearing the page takes the item out of the book altogether: the PDF link goes with it, not
  // just the number.
  EXPECT_TRUE(rig.repo.setPlaylistItemPage(ib, std::nullopt));
  EXPECT_EQ(link(b), PlaylistLink{});
  rig.repo.setPlaylistBook(p, std::nullopt);
  EXPECT_EQ(link(a), PlaylistLink{});
  EXPECT_EQ(link(c), (PlaylistLink{std::nullopt, Id("own"), 8LL}));
}

TEST(PlaylistRepository, DuplicatesTitleBookAndEveryLiveItemUnderNewIds) {
  Rig rig;
  const Id p = rig.repo.createPlaylist("Tour");
  const Id a = rig.backing("a"), b = rig.backing("b"), gone = rig.backing("gone");
  rig.repo.addPlaylistItems(p, {a, gone, b});
  rig.repo.setPlaylistBook(p, Id("book"));
  rig.repo.renamePlaylistItem(rig.itemOf(p, b), "  Bridge ");
  // Two kinds of deletion are set up here: the item of `a` is removed from the playlist, while
  // `gone` loses its backing but keeps a live item. Only the first is left out of the copy.
  rig.repo.removePlaylistItem(rig.itemOf(p, a));
  rig.db.repo->softDeleteBacking(gone);
  const auto copy = rig.repo.duplicatePlaylist(p);
  ASSERT_TRUE(copy);
  const auto row = rig.repo.getPlaylist(*copy);
  EXPECT_EQ(row->value("title", ""), "Tour copy");
  EXPECT_EQ(row->value("bookScoreId", ""), "book");
  EXPECT_EQ(rig.repo.listPlaylists().back()["id"], *copy);
  // Queries the table without a `deleted_at` filter, so a removed item copied by mistake would
  // show up in the count.
  const db::Rows items = rig.db.database->getAllSync(
      "SELECT id, backing_id, position, label FROM playlist_items WHERE playlist_id = ? ORDER BY position", {*copy});
  ASSERT_EQ(items.size(), 2u);  // the deleted backing's item too, not the removed item
  EXPECT_EQ(items[0]["backing_id"], gone);
  EXPECT_EQ(items[1]["label"], "Bridge");
  EXPECT_EQ(rig.db.row("SELECT COUNT(*) AS n FROM playlist_items a JOIN playlist_items b ON a.id = b.id AND a.playlist_id != b.playlist_id")["n"], 0);
  // The copied item of `gone` exists as a row, but the listing hides it because its backing is
  // deleted.
  EXPECT_EQ(rig.order(*copy), (std::vector<Id>{b}));
  EXPECT_FALSE(rig.repo.duplicatePlaylist("missing"));
}

TEST(PlaylistRepository, HashesAreFoundAndStoredWithoutTouchingTheRowStamps) {
  Rig rig;
  const Id a = rig.backing("a");
  EXPECT_FALSE(rig.repo.findBackingByHash(""));
  EXPECT_EQ(rig.repo.listUnhashedBackings().size(), 1u);
  const db::Row before = rig.db.row("SELECT updated_at, is_dirty FROM backings WHERE id = ?", {a});
  // Without this step a write that stamped the row could leave the same `updated_at` and go
  // unnoticed.
  rig.db.clock.advance(1000);
  rig.repo.setBackingHash(a, "abc");
  EXPECT_EQ(rig.db.row("SELECT updated_at, is_dirty FROM backings WHERE id = ?", {a}), before);
  EXPECT_EQ(rig.repo.findBackingByHash("abc")->value("id", ""), a);
  EXPECT_TRUE(rig.repo.listUnhashedBackings().empty());
  // A deleted backing keeps no claim on its hash: the lookup must miss it, or an import could
  // reuse a backing that is gone.
  rig.db.repo->softDeleteBacking(a);
  EXPECT_FALSE(rig.repo.findBackingByHash("abc"));
}
