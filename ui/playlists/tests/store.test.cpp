// The store keeps only well-formed stored fields, persists its three kept fields after each change,
// leaves page editing with the column or the playlist, and numbers every request anew.
#include <gtest/gtest.h>

#include "base/js_json.h"
#include "playlists/playlist_store.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq;
using namespace tq::playlists;

namespace {

// The directory is declared before the store kept inside it, so the store is destroyed first. With
// nothing saved yet, stored() parses "null" and gives a JSON null instead of failing.
struct StoreRig {
  test_support::TempDir dir{"tq-playlist-store"};
  std::unique_ptr<webview::KeyValueStore> kv = webview::KeyValueStore::open(dir.path() / "kv.json").value();
  Json stored() { return Json::parse(kv->get(kPlaylistKey).value_or("null").toStdString()); }
};

}  // namespace

TEST(PlaylistStore, HydratesOnlyWellFormedFields) {
  // The expected text is the playlist id, then 1 or 0 for the column, then the score views in id
  // order. Each field is judged alone: "both" and 1 are dropped from scoreView while b1 and b2
  // stay, and text that is no JSON object leaves the defaults.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"activePlaylistId":"p1","columnOpen":true,"scoreView":{"b1":"tab","b2":"pdf","b3":"both","b4":1}})", "p1|1|b1=tab,b2=pdf,"},
      {R"({"activePlaylistId":7,"columnOpen":"yes","scoreView":[]})", "|0|"},
      {"not json", "|0|"},
      {"[1,2]", "|0|"},
  };
  for (const auto& [text, want] : cases) {
    StoreRig rig;
    ASSERT_TRUE(rig.kv->set(kPlaylistKey, QString::fromStdString(text)).ok());
    PlaylistStore store(rig.kv.get(), true);
    // Hydrating ends in the ready state even when the stored text is unusable, so waiting for it
    // cannot stall on bad data.
    EXPECT_FALSE(store.ready());
    store.hydrate();
    EXPECT_TRUE(store.ready());
    std::string got = store.activePlaylistIdText().toStdString() + "|" + (store.columnOpen() ? "1" : "0") + "|";
    for (const auto& [id, v] : store.scoreView()) got += id.toStdString() + "=" + v.toStdString() + ",";
    EXPECT_EQ(got, want) << text;
  }
}

TEST(PlaylistStore, PersistsKeptFieldsAndEndsPageEditingWithColumnOrPlaylist) {
  StoreRig rig;
  PlaylistStore store(rig.kv.get(), true);
  store.hydrate();
  store.setActive(QString("p1"));
  store.setColumnOpen(true);
  store.setScoreView("b1", "tab");
  // An unknown view is ignored, so b1 keeps "tab" in the comparison below.
  store.setScoreView("b1", "sideways");
  EXPECT_EQ(rig.stored(), (Json{{"activePlaylistId", "p1"}, {"columnOpen", true}, {"scoreView", {{"b1", "tab"}}}}));
  EXPECT_EQ(store.context(), QString("p1"));

  store.setEditPages(true);
  store.setFocusItem("i1");
  store.setColumnOpen(false);
  EXPECT_FALSE(store.editPages());
  EXPECT_FALSE(store.focusItemId());
  EXPECT_FALSE(store.context());  // a closed column shows the backings' own links

  store.setColumnOpen(true);
  // Closing the column has cleared both fields, so they are set again to show that changing the
  // playlist clears them on its own.
  store.setEditPages(true);
  store.setFocusItem("i1");
  store.setActive(QString("p2"));
  EXPECT_FALSE(store.editPages());
  EXPECT_FALSE(store.focusItemId());
  EXPECT_EQ(rig.stored()["activePlaylistId"], "p2");

  // Page editing and the requests last for the run only.
  PlaylistStore again(rig.kv.get(), true);
  again.hydrate();
  EXPECT_EQ(again.activePlaylistIdText(), "p2");
  EXPECT_TRUE(again.columnOpen());
  EXPECT_FALSE(again.editPages());
}

TEST(PlaylistStore, EveryRequestCountsAsNew) {
  PlaylistStore store(nullptr, true);
  store.hydrate();
  store.requestOpen("b1");
  store.showPdfPage("s1", 2.6);
  store.requestOpen("b1");
  // Both kinds of request draw from one counter: open takes 1, the page 2, open again 3. Repeating
  // "b1" therefore still looks new to an observer comparing n.
  EXPECT_EQ(store.openRequest()->n, 3);
  EXPECT_EQ(store.panelPdf()->n, 2);
  // Pages are rounded to whole numbers and kept at 1 or above: 2.6 gives 3 and -4 gives 1.
  EXPECT_EQ(store.panelPdf()->page, 3);
  store.showPdfPage("s1", -4);
  EXPECT_EQ(store.panelPdf()->page, 1);
}

TEST(PlaylistStore, WithoutTheDesktopNothingIsReadAndNoContextExists) {
  StoreRig rig;
  ASSERT_TRUE(rig.kv->set(kPlaylistKey, R"({"activePlaylistId":"p1","columnOpen":true})").ok());
  PlaylistStore store(rig.kv.get(), false);
  store.hydrate();
  // The saved columnOpen is true, yet the column stays closed because the stored text is not read;
  // the store still becomes ready.
  EXPECT_TRUE(store.ready());
  EXPECT_FALSE(store.columnOpen());
  store.setColumnOpen(true);
  EXPECT_FALSE(store.context());
}
