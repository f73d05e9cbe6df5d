/*
 * Checks the recap a teacher sends after a lesson, both as plain text and as a homework link. A
 * card is filled by hand or read from the database, turned into text that is compared with a
 * golden file, or encoded into a link whose parameter is parsed back and compared. The parser is
 * also given payloads it must refuse. Dates are local, so tests that depend on them set the Berlin
 * zone first.
 */
#include "teaching/lesson_card.h"

#include <gtest/gtest.h>

#include <QFile>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {

// The directory macro has to be a string literal, since it is joined to "/" at compile time. A
// file that cannot be opened fails the expectation and yields empty text, so the comparison fails
// as well.
QString golden(const char* name) {
  QFile file(QStringLiteral(TEACHING_GOLDEN_DIR "/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

// Built to hit the awkward cases: names outside ASCII, text with stray spaces, a date on the
// 25-hour day, and assignments whose detail is present, absent or empty and whose tempo is 72, 0
// or absent.
LessonCardInput fullCard() {
  LessonCardInput card;
  card.studentName = QString::fromUtf8("Zoë Brandt");
  card.instrument = "Cello";
  card.teacherName = QString::fromUtf8("Jörg Møller");
  card.date = localMs(2026, 10, 25);
  card.minutes = 50;
  card.covered = "  Bowing, long tones  ";
  card.nextFocus = " Vibrato ";
  card.dueAt = localMs(2026, 11, 1, 16, 30);
  card.dueLabel = "Sun 1 Nov";
  card.assignments = {{QString::fromUtf8("Étude Nr. 3"), QString("Slow, then  "), 72},
                      {"Scales", std::nullopt, 0},
                      {QString::fromUtf8("Ständchen"), QString(""), std::nullopt}};
  return card;
}

QString linkParameter(const QString& link) { return link.mid(int(std::strlen(HOMEWORK_LINK_PREFIX))); }

}  // namespace

TEST(LessonCard, MatchesTheGoldenText) {
  tq::teaching::testing::useBerlinTime();
  EXPECT_EQ(buildLessonCardText(fullCard()), golden("lesson-card.txt"));

  LessonCardInput bare;
  bare.studentName = "Ana";
  bare.date = localMs(2026, 9, 1);
  bare.minutes = 45;
  // Blank text counts as nothing covered, and the due label is not printed because there are no
  // assignments. With no assignments there is no link either.
  bare.covered = "   ";
  bare.dueLabel = "Tue 8 Sep";
  EXPECT_EQ(buildLessonCardText(bare),
            QString::fromUtf8("LESSON NOTES · TUE, 1 SEP 2026\n\nAna\n45 min\n\n— sent from Tarvello"));
  EXPECT_EQ(buildHomeworkLink(bare), std::nullopt);
}

TEST(LessonCard, TheHomeworkLinkRoundTripsNonAsciiNames) {
  const LessonCardInput card = fullCard();
  const auto link = buildHomeworkLink(card);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->startsWith(HOMEWORK_LINK_PREFIX));
  const QString p = linkParameter(*link);
  // The parameter uses the URL-safe base64 alphabet without padding, so it needs no further
  // escaping in a link.
  EXPECT_FALSE(p.contains('=') || p.contains('+') || p.contains('/'));
  const auto payload = parseHomeworkPayload(p);
  ASSERT_TRUE(payload);
  EXPECT_EQ((*payload)["from"], "Jörg Møller");
  EXPECT_EQ((*payload)["due"], card.dueAt);
  ASSERT_EQ((*payload)["items"].size(), 3u);
  // The link carries the detail exactly as typed, trailing spaces included. An absent detail
  // becomes null, while a tempo of 0 stays 0.
  EXPECT_EQ((*payload)["items"][0], tq::Json({{"t", "Étude Nr. 3"}, {"d", "Slow, then  "}, {"bpm", 72}}));
  EXPECT_EQ((*payload)["items"][1], tq::Json({{"t", "Scales"}, {"d", nullptr}, {"bpm", 0}}));
  EXPECT_EQ((*payload)["items"][2]["t"], "Ständchen");

  // Lengths that need one and two padding signs put back.
  for (const char* title : {"ü", "üü", "üüü", "日本語のタイトル", "🎻"}) {
    // The first three titles take 2, 4 and 6 bytes in UTF-8, lengths that differ modulo 3. The
    // violin is a surrogate pair in a QString.
    LessonCardInput one = card;
    one.teacherName.reset();
    one.assignments = {{QString::fromUtf8(title), std::nullopt, std::nullopt}};
    const auto back = parseHomeworkPayload(linkParameter(*buildHomeworkLink(one)));
    ASSERT_TRUE(back) << title;
    EXPECT_EQ((*back)["items"][0]["t"], title);
    EXPECT_TRUE((*back)["from"].is_null());
  }
}

TEST(LessonCard, RefusesPayloadsOfOtherVersionsAndBrokenText) {
  auto encode = [](const char* json) {
    // Matches the form the link builder produces, so an encoded sample is refused for its content
    // and not for its alphabet or padding.
    return QString::fromLatin1(QByteArray(json).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  // The smallest payload that is accepted: version 1 and one item, which may be an empty object.
  EXPECT_TRUE(parseHomeworkPayload(encode(R"({"v":1,"items":[{}]})")));
  // The encoded ones are a different version, empty or missing items, an array at the top, text
  // that is not JSON, and invalid UTF-8. The raw ones fail before any JSON is read; a lone "a"
  // carries 6 bits, too few for one byte.
  const QString refused[] = {encode(R"({"v":2,"items":[{"t":"x"}]})"), encode(R"({"v":1,"items":[]})"),
                             encode(R"({"v":1})"), encode(R"([1])"), encode("not json"), encode("\xff\xfe{}"),
                             "not base64!", "", QString::fromUtf8("ü"), "a"};
  for (const QString& p : refused) EXPECT_EQ(parseHomeworkPayload(p), std::nullopt) << p.toStdString();
}

// The recap is read after the save that stopped the timer, so it reports the measured length.
TEST(LessonCard, TheRecapReportsTheStoredMeasuredLength) {
  tq::teaching::testing::useBerlinTime();
  tq::db::testing::TestDatabase fixture{"teaching-card", localMs(2026, 10, 25, 16), "id"};
  TeachingData data(*fixture.repo);
  const Id ana = data.createStudent({.firstName = "Zoë", .instrument = "Cello"});
  data.setTeacherProfile({{"teacherName", "  Jörg  "}});
  // 960 minutes is 16:00, the moment the fixture's clock starts at. The booked 60 minutes differ
  // from the 50 measured below, so the card shows which one it used.
  const Id lesson = data.createOneOffLesson(ana, localMs(2026, 10, 25), 960, 60);
  // Tied to the lesson alone, with no student given, and still listed on that lesson's card.
  fixture.repo->createTask({.title = "Scales", .lessonEventId = lesson, .targetBpm = 80});
  data.startLessonTimer(lesson);
  fixture.clock.advance(50 * 60'000);
  // Marked done while the timer is still running; stopping it afterwards must still store the 50
  // minutes.
  data.updateLessonEvent(lesson, {{"status", "done"}, {"notes", " Bowing "}});
  data.stopLessonTimer(lesson);
  const auto card = data.lessonCardFor(lesson, localMs(2026, 11, 1), "Sun 1 Nov");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->minutes, 50);
  EXPECT_EQ(card->teacherName, QString::fromUtf8("Jörg"));
  EXPECT_EQ(card->covered, "Bowing");
  ASSERT_EQ(card->assignments.size(), 1u);
  EXPECT_EQ(card->assignments[0].targetBpm, 80);
  EXPECT_TRUE(buildLessonCardText(*card).contains(QString::fromUtf8("Cello · with Jörg · 50 min")));
  EXPECT_EQ(data.lessonCardFor("missing", 0, ""), std::nullopt);
}
