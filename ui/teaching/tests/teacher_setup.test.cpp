// The teacher's setup: the rate card's rows, the wizard's steps and what finishing it writes.
#include <gtest/gtest.h>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/rows.h"
#include "teaching/teacher_setup.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {

// Joins key and label, so one comparison covers the rows, their order and their keys.
QStringList labelsOf(const std::vector<RateRow>& rows) {
  QStringList out;
  for (const RateRow& r : rows) out << r.key + u'=' + r.label;
  return out;
}

QStringList stepsOf(const TeachingModes& m) {
  QStringList out;
  for (SetupStep s : setupSteps(m)) out << setupStepText(s);
  return out;
}

// A row's key is the place and the mode joined by a bar, with a dash for whichever is absent.
// Private places come first, then online, then schools. If a chosen mode has no place, it gets a
// row of its own beside a school, but with no places at all a single One lesson row remains. An
// online place gets its row even when the online mode is off.
TEST(TeacherSetupRules, RateRowsFollowModesAndPlaces) {
  const PlaceLike home{"p1", "studio", "Home studio"}, visit{"p2", "student-home", "Student's home"},
      online{"p3", "online", "Online"}, school{"p4", "school", "Yamaha"};
  struct Case {
    TeachingModes modes;
    std::vector<PlaceLike> places;
    QStringList rows;
  };
  const Case cases[] = {
      {{}, {}, {"-|-=One lesson"}},
      {{.online = true}, {}, {"-|-=One lesson"}},
      {{.online = true}, {online}, {"p3|online=Private \u00b7 online"}},
      {{.inPerson = true}, {school}, {"-|in-person=Private \u00b7 in person", "p4|school=Yamaha"}},
      {{.online = true}, {school}, {"-|online=Private \u00b7 online", "p4|school=Yamaha"}},
      {{.inPerson = true, .school = true},
       {home, online, visit, school},
       {"p1|in-person=Private \u00b7 Home studio", "p2|in-person=Private \u00b7 Student's home",
        "p3|online=Private \u00b7 online", "p4|school=Yamaha"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labelsOf(deriveRateRows(c.modes, c.places)), c.rows);
}

// The where step drops out when online is the only way of teaching. Choosing no mode counts as
// open, so the step stays and both kinds of place apply.
TEST(TeacherSetupRules, StepsShowWhereOnlyWhenRoomsOrSchoolsApply) {
  EXPECT_EQ(stepsOf({.online = true}), QStringList({"instruments", "how", "rates"}));
  EXPECT_EQ(stepsOf({.online = true, .privateTeacher = true}), QStringList({"instruments", "how", "rates"}));
  EXPECT_EQ(stepsOf({}), QStringList({"instruments", "how", "where", "rates"}));
  EXPECT_EQ(stepsOf({.school = true}), QStringList({"instruments", "how", "where", "rates"}));
  EXPECT_EQ(stepsOf({.inPerson = true, .school = true}), QStringList({"instruments", "how", "where", "rates"}));
  EXPECT_TRUE(privateRoomsApply({}) && schoolsApply({}));
  // Teaching in person at a school alone needs no private rooms; adding privateTeacher brings them
  // back.
  EXPECT_FALSE(privateRoomsApply({.inPerson = true, .school = true}));
  EXPECT_TRUE(privateRoomsApply({.inPerson = true, .privateTeacher = true, .school = true}));
}

// Place and mode must both match, and a null matches just an absent value: p1 without a mode finds
// nothing although p1 has an in-person rate.
TEST(TeacherSetupRules, FindsRatesByPlaceAndModeAndTheSoleUnboundOne) {
  std::vector<Rate> rates(3);
  rates[0].id = "a";
  rates[0].placeId = QString("p1");
  rates[0].mode = QString("in-person");
  rates[1].id = "b";
  rates[1].mode = QString("online");
  rates[2].id = "c";
  rates[2].placeId = QString("p2");
  EXPECT_EQ(findRate(rates, QString("p1"), QString("in-person"))->id, "a");
  EXPECT_EQ(findRate(rates, std::nullopt, QString("online"))->id, "b");
  EXPECT_EQ(findRate(rates, QString("p1"), std::nullopt), nullptr);
  // Unbound means without a place, whatever the mode, so b qualifies. A second live one makes the
  // answer unclear and gives null; once that copy is marked deleted, b is the sole one again.
  EXPECT_EQ(soleUnboundRate(rates)->id, "b");
  rates.push_back(rates[1]);
  EXPECT_EQ(soleUnboundRate(rates), nullptr);
  rates.back().deletedAt = 5;
  EXPECT_EQ(soleUnboundRate(rates)->id, "b");
  EXPECT_EQ(placeIcon("school"), "book");
  EXPECT_EQ(placeIcon("online"), "headphones");
  EXPECT_EQ(placeIcon("student-home"), "students");
  EXPECT_EQ(placeIcon("studio"), "journal");
}

// The readers return live rows in sort_order, so tests can address them by index. db is declared
// before data, which is built on its repository.
struct SetupFixture {
  SetupFixture() : data(*db.repo) {}
  tq::db::testing::TestDatabase db{"teacher-setup", 1'770'000'000'000, "s"};
  TeachingData data;
  Rows places() { return selectRows(*db.database, "teaching_places", "deleted_at IS NULL", {}, "sort_order"); }
  Rows rates() { return selectRows(*db.database, "teaching_rates", "deleted_at IS NULL", {}, "sort_order"); }
  // Needs the default row to exist, so call it after something has written the preferences.
  Row prefs() { return selectRows(*db.database, "teacher_prefs", "id = 'default'").front(); }
};

TEST(TeacherSetupFinish, OnlyOnlineMakesTheOnlinePlaceAndItsRate) {
  SetupFixture f;
  SetupAnswers a;
  a.modes = TeachingModes{.online = true};
  a.instruments = QStringList{"piano"};
  // The rate row the wizard shows for online only, answered.
  const auto shown = shownPlaces(*a.modes, {});
  ASSERT_EQ(shown.size(), 1u);
  // The place is not stored yet, so its temporary key goes into the rate row's key.
  // finishTeacherSetup has to replace it with the id of the place it creates, which the placeId
  // check below confirms.
  std::vector<PlaceLike> likes{{shown[0].key, shown[0].kind, shown[0].name}};
  const auto rows = deriveRateRows(*a.modes, likes);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Private \u00b7 online");
  a.rates = std::map<QString, RateAnswer>{{rows[0].key, {4000, 45}}};
  a.currency = "CHF";
  finishTeacherSetup(f.data, a, 1'770'000'100'000);

  const Rows places = f.places();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(textOf(places[0], "name"), "Online");
  EXPECT_EQ(textOf(places[0], "kind"), "online");
  const Rows rates = f.rates();
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(textOf(rates[0], "label"), "Private \u00b7 online");
  EXPECT_EQ(optText(rates[0], "placeId"), textOf(places[0], "id"));
  EXPECT_EQ(optText(rates[0], "mode"), "online");
  EXPECT_EQ(optInt(rates[0], "amountCents"), 4000);
  EXPECT_EQ(optInt(rates[0], "perMinutes"), 45);
  EXPECT_EQ(textOf(rates[0], "currency"), "CHF");
  EXPECT_EQ(optInt(f.prefs(), "setupDoneAt"), 1'770'000'100'000);
  EXPECT_EQ(optText(f.prefs(), "currency"), "CHF");
}

// skipRates outweighs answers already typed in: the 5000 and GBP are dropped and the stored EUR
// stays. The setup still counts as finished.
TEST(TeacherSetupFinish, SkippingRatesWritesNoRateAndNoCurrency) {
  SetupFixture f;
  f.data.patchTeacherPrefs({{"currency", "EUR"}});
  SetupAnswers a;
  a.modes = TeachingModes{};
  a.rates = std::map<QString, RateAnswer>{{"-|-", {5000, 60}}};
  a.currency = "GBP";
  a.skipRates = true;
  finishTeacherSetup(f.data, a, 9);
  EXPECT_TRUE(f.rates().empty());
  EXPECT_EQ(optText(f.prefs(), "currency"), "EUR");
  EXPECT_EQ(optInt(f.prefs(), "setupDoneAt"), 9);
}

TEST(TeacherSetupFinish, EditedPlacesReplaceTheStoredOnesAndTheSoleRateTakesTheOneLessonAnswer) {
  SetupFixture f;
  const Id home = f.data.createPlace("studio", "Home studio", {});
  f.data.createRate({.placeId = home, .mode = QString("in-person"), .label = QString("Private \u00b7 Home studio"),
                     .amountCents = 5000});
  const Id loose = f.data.createRate({.label = QString("Any lesson"), .amountCents = 3000});

  // Removing the stored studio deletes it and its rate when the wizard finishes.
  SetupAnswers a;
  a.modes = TeachingModes{.privateTeacher = true};
  // The list is set but empty, which says that no place is left.
  a.places = std::vector<PendingPlace>{};
  a.rates = std::map<QString, RateAnswer>{{"-|-", {3500, 50}}};
  finishTeacherSetup(f.data, a, 10);
  EXPECT_TRUE(f.places().empty());
  const Rows rates = f.rates();
  ASSERT_EQ(rates.size(), 1u);
  // The same id shows that the unbound rate was updated, not replaced; it takes the amount, the
  // minutes and the row's label.
  EXPECT_EQ(textOf(rates[0], "id"), QString::fromStdString(loose));
  EXPECT_EQ(optInt(rates[0], "amountCents"), 3500);
  EXPECT_EQ(optInt(rates[0], "perMinutes"), 50);
  EXPECT_EQ(textOf(rates[0], "label"), "One lesson");

  // A cleared amount keeps the rate without one; a row with no rate and no amount creates none.
  SetupAnswers b;
  b.modes = TeachingModes{.privateTeacher = true, .school = true};
  b.places = std::vector<PendingPlace>{{"new:1:0", std::nullopt, "school", "Yamaha", {1, 3}}};
  // The new school's row has no amount and no stored rate, so nothing is created and the count
  // stays at 1.
  b.rates = std::map<QString, RateAnswer>{{"new:1:0|school", {std::nullopt, 60}}};
  finishTeacherSetup(f.data, b, 11);
  const Rows places = f.places();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(optText(places[0], "weekdays"), "[1,3]");
  EXPECT_EQ(f.rates().size(), 1u);

  SetupAnswers c;
  c.rates = std::map<QString, RateAnswer>{{"-|-", {std::nullopt, 60}}};
  // With the school gone no place is left, the state in which the rate card has the plain One
  // lesson row. Its empty amount then clears the stored 3500 but keeps the rate.
  f.data.softDeletePlace(textOf(places[0], "id").toStdString());
  finishTeacherSetup(f.data, c, 12);
  ASSERT_EQ(f.rates().size(), 1u);
  EXPECT_EQ(optInt(f.rates()[0], "amountCents"), std::nullopt);
}

}  // namespace
