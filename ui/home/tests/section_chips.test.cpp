// The section chips on a real database and settings store: which sections show, what choosing one
// writes into the metronome and the settings, and that they follow the table live.
#include "home/section_chips.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "../../metronome/tests/fakes.h"
#include "db/section_preset.h"
#include "db_testing/test_database.h"
#include "metronome/transport.h"
#include "settings/settings_store.h"

namespace tq::home {
namespace {

// Starts with one piece that has no sections and is not yet active. The chips get raw pointers to
// the database, the settings and the transport, so they are declared after all three and destroyed
// before them.
struct ChipsRig {
  db::testing::TestDatabase data{"section-chips"};
  metronome::test::FakeEngine engine;
  std::unique_ptr<settings::SettingsStore> settings;
  std::unique_ptr<metronome::TransportStore> transport;
  std::unique_ptr<SectionChips> chips;
  db::Id piece;
  ChipsRig() {
    settings = std::make_unique<settings::SettingsStore>(settings::SettingsDeps{data.repo.get(), nullptr, {}, {}});
    // EXPECT and not ASSERT, because ASSERT returns from its function and cannot be used in a
    // constructor. A failed load is recorded and the setup goes on.
    EXPECT_TRUE(settings->hydrate().ok());
    metronome::TransportDeps d;
    d.engine = &engine;
    d.saveTimer = std::make_unique<metronome::test::HandTimer>(std::make_shared<metronome::test::HandTimer::Log>());
    d.clock = &data.clock;
    transport = std::make_unique<metronome::TransportStore>(std::move(d));
    // The 160 is the piece's target tempo; a section without a target of its own shows it in its
    // line.
    piece = data.repo->createPiece({QStringLiteral("Spain"), {}, {}, 160});
    chips = std::make_unique<SectionChips>(data.database.get(), settings.get(), transport.get());
  }
  // Dereferences the result unchecked, so the piece must exist by then.
  db::Id section(const char* name) { return *data.repo->createPieceSection(piece, QString::fromLatin1(name)); }
  // Asks the chips afresh on each call and keeps nothing, so a changed answer proves that the
  // chips themselves followed the table.
  QStringList names() const {
    QStringList out;
    for (const QVariant& s : chips->sections()) out << s.toMap().value("name").toString();
    return out;
  }
  QVariantMap row(int i) const { return chips->sections().at(i).toMap(); }
};

TEST(SectionChips, ShowOnlyTheLiveSectionsOfTheActivePieceInTheirOrder) {
  ChipsRig rig;
  const db::Id intro = rig.section("Intro");
  const db::Id bridge = rig.section("Bridge");
  EXPECT_FALSE(rig.chips->shown()) << "no active piece";
  ASSERT_TRUE(rig.settings->setActivePiece(QString::fromStdString(rig.piece)).ok());
  EXPECT_EQ(rig.names(), (QStringList{"Intro", "Bridge"}));
  EXPECT_EQ(rig.chips->pieceTitle(), "Spain");
  // The swap takes both sections' present sort orders, so they are read from the table and not
  // assumed from the order of creation.
  auto order = [&](const db::Id& id) {
    return rig.data.row("SELECT sort_order FROM piece_sections WHERE id = ?", {id})["sort_order"].get<long long>();
  };
  rig.data.repo->swapPieceSectionOrder(intro, order(intro), bridge, order(bridge));
  EXPECT_EQ(rig.names(), (QStringList{"Bridge", "Intro"})) << "read live";
  rig.data.repo->softDeletePieceSection(intro);
  rig.data.repo->softDeletePieceSection(bridge);
  EXPECT_FALSE(rig.chips->shown()) << "all deleted: no chips";
}

TEST(SectionChips, ChoosingAppliesThePresetElseTheTempoAndMakesTheSectionActive) {
  ChipsRig rig;
  ASSERT_TRUE(rig.settings->setActivePiece(QString::fromStdString(rig.piece)).ok());
  const db::Id verse = rig.section("Verse");
  const db::Id solo = rig.section("Solo");
  const db::Id coda = rig.section("Coda");
  // The transport's own persisted record serves as a template, so the preset has the fields the
  // metronome really stores. Only this copy is edited; the transport keeps its tempo until the
  // section is chosen. The accents list has three entries to match the three beats.
  Json record = Json::parse(rig.transport->persistedText());
  record["bpm"] = 132;
  record["beatsPerBar"] = 3;
  record["accents"] = Json::array({3, 1, 1});
  rig.data.repo->setPieceSectionPreset(verse, db::serializeSectionPreset(db::captureSectionPreset(record)));
  rig.data.repo->updatePieceSection(solo, Json{{"bpmCurrent", 96}, {"bpmTarget", 120}});

  rig.chips->choose(QString::fromStdString(verse));
  EXPECT_EQ(rig.transport->bpm(), 132);
  EXPECT_EQ(rig.transport->metronome().beatsPerBar, 3);
  EXPECT_EQ(rig.settings->activeSectionId().toString().toStdString(), verse);
  EXPECT_TRUE(rig.row(0).value("active").toBool());

  rig.chips->choose(QString::fromStdString(solo));
  EXPECT_EQ(rig.transport->bpm(), 96) << "no preset: the section's current tempo";
  EXPECT_EQ(rig.row(1).value("line").toString(), QString::fromUtf8("\u2669 96 \u2192 120"));

  // Neither a preset nor a tempo of the section or the piece: the metronome stays, the section is active.
  rig.chips->choose(QString::fromStdString(coda));
  // The piece's 160 is a target, which is displayed but not applied, so the 96 from the solo
  // stands.
  EXPECT_EQ(rig.transport->bpm(), 96);
  EXPECT_EQ(rig.settings->activeSectionId().toString().toStdString(), coda);
  EXPECT_EQ(rig.row(2).value("line").toString(), QString::fromUtf8("\u2669 \u2014 \u2192 160"));

  rig.chips->chooseNone();
  // The absence of a section may be reported as an invalid or as a null variant; only a valid,
  // non-null value fails.
  EXPECT_FALSE(rig.settings->activeSectionId().isValid() && !rig.settings->activeSectionId().isNull());
  EXPECT_EQ(rig.transport->bpm(), 96) << "no section leaves the metronome";
}

TEST(SectionChips, ActionIdentifiersFollowTheSlugRule) {
  struct Case {
    const char* id;
    const char* action;
  };
  // Letters go to lower case, a run of other characters becomes one hyphen, and hyphens at the
  // ends are dropped. The last id is cut to 27 of its 36 characters, which together with
  // "section-chip-" makes 40.
  const Case cases[] = {{"abc-123", "tap:section-chip-abc-123"},
                        {"A_B  C", "tap:section-chip-a-b-c"},
                        {"--x--", "tap:section-chip-x"},
                        {"0123456789abcdefghijklmnopqrstuvwxyz", "tap:section-chip-0123456789abcdefghijklmnopq"}};
  for (const Case& c : cases) EXPECT_EQ(sectionChipId(QString::fromLatin1(c.id)).toStdString(), c.action) << c.id;
}

}  // namespace
}  // namespace tq::home
