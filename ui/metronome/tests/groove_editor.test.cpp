// The groove editor's session and the custom grooves' live list on the real transport store and a
// real database, without a screen: what opening, tapping, saving, deleting and closing leave in
// the store and in the grooves table.
#include "metronome/groove_editor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "db_testing/test_database.h"
#include "fakes.h"
#include "metronome/transport.h"

namespace tq::metronome::test {
namespace {

// QCoreApplication keeps references to argc and argv, so they are static and outlive this call.
// The application is made once and left in place until the process ends, as Qt allows one instance
// and several tests need its event loop.
void ensureCoreApp() {
  static int argc = 1;
  static char name[] = "metronome_store_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Member order matters: the store points at the engine and the clock, so it comes after them and
// is destroyed first. Tests declare their editor after the rig for the same reason, as the session
// holds pointers into it and touches the store when it goes away.
struct EditorRig {
  EditorRig() { ensureCoreApp(); }
  FakeEngine engine;
  FakeClock clock;
  db::testing::TestDatabase data{"groove-editor", 1'700'000'000'000, "g"};
  std::unique_ptr<TransportStore> store = unsavedTransport(engine, clock);
  int haptics = 0;

  // Makes a session and opens it; an empty id means a new groove. The id is set before open(),
  // which is the step that loads the row and changes the store.
  std::unique_ptr<GrooveEditorSession> editor(const std::string& id = {}) {
    GrooveEditorDeps d;
    d.transport = store.get();
    d.database = data.database.get();
    d.repository = data.repo.get();
    d.beats = &engine;
    d.selectionHaptic = [this] { ++haptics; };
    auto e = std::make_unique<GrooveEditorSession>(std::move(d));
    e->setEditId(QString::fromStdString(id));
    e->open();
    return e;
  }
  std::string addRow(const std::string& name, const std::string& pattern) {
    db::NewGroove g;
    g.name = QString::fromStdString(name);
    g.pattern = Json::object();
    const std::string id = data.repo->createGroove(g);
    // Creates the row in the normal way, then overwrites the pattern column as raw text, because
    // some cases need text that is no valid JSON and could not pass through the Json field.
    data.database->runSync("UPDATE grooves SET pattern = ? WHERE id = ?", {pattern, id});
    return id;
  }
  // Returns the store's live groove, so a test that compares with an earlier state takes a copy
  // first, as the `before` variables do.
  const rhythm::GrooveConfig& groove() const { return store->metronome().groove; }
};

// Builds a full lane of sixteen steps from its hits alone: {{4, 1}} is fifteen zeros and a 1 at
// step 4. Step numbers must lie in 0..15, as they are not checked.
std::vector<double> lane(std::initializer_list<std::pair<int, double>> hits) {
  std::vector<double> v(16, 0.0);
  for (auto [i, x] : hits) v[static_cast<std::size_t>(i)] = x;
  return v;
}

TEST(GrooveEditor, OpeningIn34SwitchesTo44AndEveryTapIsPlayedAsTheCustomGroove) {
  EditorRig rig;
  // The editor works on sixteen steps, four beats of four, so a store in 3/4 has to change meter;
  // the accents grow to four entries along with it.
  rig.store->setMetronome(Json{{"beatsPerBar", 3}, {"denominator", 4}});
  auto e = rig.editor();
  EXPECT_EQ(rig.store->metronome().beatsPerBar, 4);
  EXPECT_EQ(rig.store->metronome().accents, (std::vector<double>{3, 1, 1, 1}));
  // Haptics are switched on here so that the counter can show which taps were accepted.
  e->setProperty("haptics", true);

  // Taps walk the step cycle: Normal, Accent, Ghost, Off.
  const double cycle[] = {0.7, 1, 0.35, 0};
  // The levels follow the loudness, not the order of tapping: Off 0, Ghost 1, Normal 2, Accent 3.
  // So the cycle reads 2, 3, 1, 0.
  const int levels[] = {2, 3, 1, 0};
  for (int i = 0; i < 4; ++i) {
    e->tapCell("kick", 5);
    EXPECT_EQ(e->pattern().at("kick")[5], cycle[i]);
    EXPECT_EQ(e->level("kick", 5), levels[i]);
    EXPECT_EQ(rig.groove().pattern.at("kick")[5], cycle[i]) << "previewed at once";
  }
  EXPECT_EQ(rig.groove().grooveId, "custom");
  EXPECT_TRUE(rig.groove().enabled);
  EXPECT_EQ(rig.groove().stepsPerBeat, 4);
  EXPECT_FALSE(rig.groove().swingEighth);
  EXPECT_EQ(rig.haptics, 4);
  // A tap outside the grid is ignored completely, which the unchanged haptic count shows.
  e->tapCell("cowbell", 0);  // no such lane
  e->tapCell("snare", 16);   // no such step
  EXPECT_EQ(rig.haptics, 4);
  e->close();
  EXPECT_EQ(rig.store->metronome().beatsPerBar, 4) << "the meter change stays";
}

TEST(GrooveEditor, SavingANewGrooveStoresTheRowAndKeepsItCurrent) {
  EditorRig rig;
  auto e = rig.editor();
  e->tapCell("kick", 0);
  e->tapCell("snare", 4);
  // The second tap takes the snare from 0.7 to 1, which is the value expected in the stored row.
  e->tapCell("snare", 4);
  e->setName("   ");
  e->setImagePath("opfs://Documents/grooves/1-2.png");
  ASSERT_TRUE(e->save());
  const std::string id = e->grooveId().value();
  const db::Row row = rig.data.row("SELECT * FROM grooves WHERE id = ?", {id});
  EXPECT_EQ(row["name"], "Custom");
  EXPECT_EQ(row["steps_per_beat"], 4);
  EXPECT_EQ(row["beats_per_bar"], 4);
  EXPECT_EQ(row["denominator"], 4);
  EXPECT_EQ(row["image_path"], "opfs://Documents/grooves/1-2.png");
  // The creation time serves as the sort order, and that is what lets later grooves be listed
  // before earlier ones.
  EXPECT_EQ(row["sort_order"], rig.data.clock.nowMs());
  // The column holds the pattern as JSON text, so it is parsed before comparing. The untouched
  // hi-hat is stored too, as sixteen zeros.
  const Json stored = Json::parse(row["pattern"].get<std::string>());
  EXPECT_EQ(stored["kick"], Json(lane({{0, 0.7}})));
  EXPECT_EQ(stored["snare"], Json(lane({{4, 1}})));
  EXPECT_EQ(stored["hihat"], Json(lane({})));

  EXPECT_EQ(rig.groove().grooveId, id);
  // `base` holds the saved form of the groove beside the playing one. It is asserted first because
  // the following lines dereference it.
  ASSERT_TRUE(rig.groove().base);
  EXPECT_EQ(rig.groove().base->pattern.at("snare"), lane({{4, 1}}));
  EXPECT_EQ(rig.groove().base->beatsPerBar, 4);
  e->close();
  EXPECT_EQ(rig.groove().grooveId, id) << "a saved groove stays current";
}

TEST(GrooveEditor, LeavingWithoutSavingGivesBackTheGrooveAndStopsTheMetronome) {
  EditorRig rig;
  rig.store->selectGroove("funk");
  // Sets values that differ from what the editor will play, a disabled groove and an unusual
  // volume, so that restoring them can be told apart from leaving them alone.
  rig.store->setGroove(Json{{"enabled", false}, {"volume", 0.4}});
  const rhythm::GrooveConfig before = rig.groove();
  rig.store->startMetronome();
  auto e = rig.editor();
  e->tapCell("hihat", 2);
  EXPECT_TRUE(rig.groove().enabled);
  // Destroying the session without calling close() must still do the clean-up: stop the metronome,
  // put the earlier groove back and write no row.
  e.reset();  // the screen goes away however it is left
  EXPECT_FALSE(rig.store->isMetronomeRunning());
  EXPECT_EQ(rig.groove().grooveId, "funk");
  EXPECT_FALSE(rig.groove().enabled);
  EXPECT_EQ(rig.groove().volume, 0.4);
  EXPECT_EQ(rig.groove().pattern, before.pattern);
  EXPECT_FALSE(rig.groove().base);
  EXPECT_EQ(rig.data.row("SELECT COUNT(*) AS n FROM grooves")["n"], 0);
}

TEST(GrooveEditor, AnExistingRowOpensOnceCutOrPaddedToSixteenSteps) {
  struct Case {
    const char* what;
    std::string pattern;
    std::vector<double> kick, snare;
  };
  std::vector<double> twenty(20, 0.35);
  // Lanes are repaired one at a time: eight steps are padded with zeros, twenty are cut to
  // sixteen, and a lane that is missing or no list becomes silent without harming its neighbours.
  // Text that can't be parsed gives three silent lanes, but name and picture still load.
  const Case cases[] = {
      {"eight kick steps and twenty snare", R"({"kick":[0.9,0,0,0,1,0,0,0],"snare":)" + Json(twenty).dump() + "}",
       lane({{0, 0.9}, {4, 1}}), std::vector<double>(16, 0.35)},
      {"no hi-hat lane and a lane that is no list", R"({"kick":"x","snare":[0,1]})", lane({}), lane({{1, 1}})},
      {"text that is no JSON", "{kick:", lane({}), lane({})},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    const std::string id = rig.addRow("Break", c.pattern);
    rig.data.repo->updateGrooveImage(id, QString("opfs://Documents/grooves/b.jpg"));
    auto e = rig.editor(id);
    EXPECT_TRUE(e->loaded()) << c.what;
    EXPECT_EQ(e->name(), "Break") << c.what;
    EXPECT_EQ(e->imagePath(), "opfs://Documents/grooves/b.jpg") << c.what;
    EXPECT_EQ(e->pattern().at("kick"), c.kick) << c.what;
    EXPECT_EQ(e->pattern().at("snare"), c.snare) << c.what;
    EXPECT_EQ(e->pattern().at("hihat"), lane({})) << c.what;
    // Loaded once: a later change of the row does not replace the edit.
    e->setName("Mine");
    rig.data.repo->renameGroove(id, "Elsewhere");
    // Delivers any pending notice of the rename, so the check shows that the open editor ignores
    // it and not merely that it has yet to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(e->name(), "Mine") << c.what;
  }
  // A stored 0.9 shows as Accent and one tap turns it off.
  EditorRig rig;
  auto e = rig.editor(rig.addRow("Ac", R"({"kick":[0.9]})"));
  EXPECT_EQ(e->level("kick", 0), 3);
  // The next step depends on the exact value, not on the level shown: 1 would go on to 0.35, but
  // 0.9 is not one of the cycle's values and goes to 0.
  e->tapCell("kick", 0);
  EXPECT_EQ(e->pattern().at("kick")[0], 0);
}

TEST(GrooveEditor, SavingAnExistingGrooveUpdatesItsRowInPlace) {
  EditorRig rig;
  const std::string id = rig.addRow("Old", R"({"kick":[1]})");
  auto e = rig.editor(id);
  e->tapCell("snare", 8);
  e->setName(" New ");
  // Removing the picture has to store NULL, not an empty string, as the check on the row shows.
  e->removeImage();
  ASSERT_TRUE(e->save());
  EXPECT_EQ(e->grooveId(), id);
  const db::Row row = rig.data.row("SELECT * FROM grooves WHERE id = ?", {id});
  EXPECT_EQ(row["name"], "New");
  EXPECT_TRUE(row["image_path"].is_null());
  EXPECT_EQ(Json::parse(row["pattern"].get<std::string>())["snare"], Json(lane({{8, 0.7}})));
  // One row in total shows that saving updated the groove and did not insert a copy.
  EXPECT_EQ(rig.data.row("SELECT COUNT(*) AS n FROM grooves")["n"], 1);
}

TEST(GrooveEditor, DeletingTheCurrentGrooveLeavesTheStoreAsItWasAtOpening) {
  EditorRig rig;
  const std::string id = rig.addRow("Mine", R"({"kick":[1,0,0,0,1],"snare":[],"hihat":[]})");
  CustomGrooves list(rig.data.database.get(), nullptr);
  ASSERT_EQ(list.rows().size(), 1);
  // Makes the stored groove current before the editor opens, so the state to return to is the very
  // groove that is about to be deleted.
  list.select(rig.store.get(), list.rows().front().toMap());
  EXPECT_EQ(rig.groove().grooveId, id);
  const rhythm::GrooveConfig before = rig.groove();

  auto e = rig.editor(id);
  // This preview changes the playing pattern, so the later comparison with `before` has something
  // to undo.
  e->tapCell("hihat", 0);
  ASSERT_TRUE(e->remove());
  e->close();
  // Deleting only marks the row with a time. The store goes on playing the groove under its old
  // id, while the list leaves marked rows out.
  EXPECT_FALSE(rig.data.row("SELECT deleted_at FROM grooves WHERE id = ?", {id})["deleted_at"].is_null());
  EXPECT_EQ(rig.groove().grooveId, id);
  EXPECT_EQ(rig.groove().pattern, before.pattern);
  // The list learns of database changes through the event loop, so it has to run before the rows
  // are read again.
  QCoreApplication::processEvents();
  EXPECT_TRUE(list.rows().empty()) << "the tiles lose the groove without being reopened";
}

TEST(CustomGrooves, ListTheLiveRowsNewestFirst) {
  EditorRig rig;
  CustomGrooves list(rig.data.database.get(), nullptr);
  int notified = 0;
  QObject::connect(&list, &CustomGrooves::rowsChanged, [&] { ++notified; });
  EXPECT_TRUE(list.rows().empty());
  rig.addRow("First", "{}");
  // Without this step both grooves would carry the same time, and newest first would not decide
  // their order.
  rig.data.clock.advance(1000);
  auto e = rig.editor();
  e->setName("Second");
  ASSERT_TRUE(e->save());
  QCoreApplication::processEvents();
  ASSERT_EQ(list.rows().size(), 2);
  EXPECT_EQ(list.rows()[0].toMap().value("name"), "Second");
  EXPECT_EQ(list.rows()[1].toMap().value("name"), "First");
  // Only a lower bound, so the test doesn't depend on how many notices the two changes produce.
  EXPECT_GE(notified, 1);
  // Without a database the list is empty and choosing does nothing.
  CustomGrooves none(nullptr, nullptr);
  EXPECT_TRUE(none.rows().empty());
}

TEST(GrooveEditor, FollowsThePlayingBeatWhileTheMetronomeRuns) {
  EditorRig rig;
  auto e = rig.editor();
  // -1 means no beat is playing; it is the value before the start and again after the stop.
  EXPECT_EQ(e->playingBeat(), -1);
  e->togglePlay();
  EXPECT_TRUE(rig.store->isMetronomeRunning());
  // The pattern must reach the store before playback begins, or the first beats would sound the
  // previous groove.
  EXPECT_EQ(rig.groove().grooveId, "custom") << "the pattern is played before the start";
  MetronomeBeat b;
  b.beatInBar = 2;
  rig.engine.send(b);
  EXPECT_EQ(e->playingBeat(), 2);
  e->togglePlay();
  EXPECT_EQ(e->playingBeat(), -1);
}

}  // namespace
}  // namespace tq::metronome::test
