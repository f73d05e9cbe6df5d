/*
 * Checks the XML texts made from a job, for the scheduled task and for the toast, and the
 * activation links that a toast carries. Four sample jobs are read from JSON and drive most tests;
 * their full output is compared with stored files, while smaller tests look for single fragments.
 * The link tests go both ways: links cut out of a finished toast must parse back to the job, and a
 * table lists which hand-written forms are accepted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "notify_job/texts.h"

namespace tq::notify {
namespace {

// With TQ_UPDATE_GOLDEN set, the file is first overwritten with the actual text, so the comparison
// then passes by construction. The temporary stream closes at the end of its statement, before the
// file is read. A missing file reads as empty and fails the comparison. Binary mode keeps line
// endings as they are.
std::string golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(TQ_GOLDEN_DIR) + "/" + name;
  if (std::getenv("TQ_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. An unreadable
// sample is reported and replaced by a default job.
NotificationJob job(const char* text) {
  auto j = readJobText(text);
  EXPECT_TRUE(j.ok()) << (j ? "" : j.reason());
  return j ? *j : NotificationJob{};
}

// The name is also the stem of the golden file names, so renaming a case means renaming its two
// files.
struct GoldenCase {
  const char* name;
  const char* job;
};

// Later tests pick entries by position: 0 is the plain daily job, 1 the silent weekly one, 2 the
// dated one. Keep that order and add new samples at the end. The texts contain <, &, quotes and a
// line feed to exercise the escaping.
const GoldenCase kGoldenJobs[] = {
    {"daily", R"({"id":"tq-reminder-daily","title":"Time to practise","body":"Your daily session","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})"},
    {"weekly", R"({"id":"tq-reminder-1","title":"Monday <scales>","body":"Say \"hi\"\nand go","silent":true,"trigger":{"kind":"weekly","start":"2026-05-04T07:30:00","weekday":2}})"},
    {"dated", R"({"id":"tq-feedback-nudge","title":"How is it going?","body":"Tell us & rate","data":{"kind":"nudge"},"trigger":{"kind":"date","start":"2026-05-01T08:30:00.250Z","at":1777624200250}})"},
    {"plan-block", R"({"id":"tq-plan-block","title":"Block done","body":"Next: arpeggios","silent":true,"data":{"planId":"p1","block":2},"actions":[{"id":"tq-plan-extend","title":"+5 min"},{"id":"tq-plan-next","title":"Next 'block'"}],"trigger":{"kind":"date","start":"2026-05-01T08:30:00.000Z","at":1777624200000}})"},
};

TEST(Texts, TaskAndToastMatchTheGoldenText) {
  for (const auto& c : kGoldenJobs) {
    const auto j = job(c.job);
    // The program path contains an ampersand and an apostrophe, so it needs escaping as well.
    auto task = taskXml(j, "/opt/Tarvello & Co/tar'vello", "S-1-22-1-1000");
    ASSERT_TRUE(task.ok()) << c.name;
    EXPECT_EQ(*task, golden(std::string(c.name) + ".task.xml", *task)) << c.name;
    // A fixed stamp keeps the toast text the same from run to run.
    auto toast = toastXml(j, 1777624200321);
    ASSERT_TRUE(toast.ok()) << c.name;
    EXPECT_EQ(*toast, golden(std::string(c.name) + ".toast.xml", *toast)) << c.name;
  }
}

TEST(Texts, TaskTextLinesAndTriggerShape) {
  const auto weekly = job(kGoldenJobs[1].job);
  // Weekday numbers start at 1 for Sunday, so weekday 2 is names[1], Monday.
  for (int weekday = 1; weekday <= 7; ++weekday) {
    auto j = weekly;
    std::get<WeeklyTrigger>(j.trigger).weekday = static_cast<std::uint8_t>(weekday);
    const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    EXPECT_NE(taskXml(j, "/x", "S-1-").value().find(std::string("<DaysOfWeek><") + names[weekday - 1] + "/>"),
              std::string::npos);
  }
  auto text = taskXml(weekly, "/x", "S-1-22-1-1000").value();
  // Seven line feeds and none at the end mean eight lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(taskXml(job(kGoldenJobs[2].job), "/x", "S-1-").value().find(
                "<StartBoundary>2026-05-01T08:30:00.250Z</StartBoundary>"),
            std::string::npos);
  auto bad = taskXml(weekly, "/x", "S-1-5-X");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.reason(), "Invalid notification owner");
  auto j = weekly;
  // Now the id and the owner are both bad, and the id must be the one reported.
  j.id = "nope";
  EXPECT_EQ(taskXml(j, "/x", "S-1-5-X").reason(), "Unknown notification identifier");
  EXPECT_EQ(toastXml(j, 1).reason(), "Unknown notification identifier");
}

TEST(Texts, EscapeAmpersandFirst) {
  // If & were replaced last, the &lt; made from < would turn into &amp;lt;. An input that already
  // contains &amp; is escaped again, not left alone.
  EXPECT_EQ(xmlEscape("a&amp;<b>\"c'"), "a&amp;amp;&lt;b&gt;&quot;c&apos;");
  EXPECT_EQ(xmlEscape("line\nfeed ü"), "line\nfeed ü");
}

TEST(Texts, ToastShapeWithoutActionsAndSound) {
  // The actions element is written even when empty, and a job that is not silent has no audio
  // element after it.
  auto daily = toastXml(job(kGoldenJobs[0].job), 5).value();
  EXPECT_NE(daily.find("<actions></actions></toast>"), std::string::npos);
  auto silent = toastXml(job(kGoldenJobs[1].job), 5).value();
  EXPECT_NE(silent.find("<actions></actions><audio silent=\"true\"/></toast>"), std::string::npos);
}

// Every activation text a toast carries reads back to its identifier, stamp and action.
TEST(Activation, EveryToastActivationParsesBack) {
  for (const auto& c : kGoldenJobs) {
    const auto j = job(c.job);
    // The largest 64-bit stamp shows that no digit is lost on the way out and back.
    const std::string toast = toastXml(j, 18446744073709551615ull).value();
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = toast.find("tarvello-notification://", at)) != std::string::npos;) {
      // Each link sits in a double-quoted attribute, so the next quote ends it; the search then
      // resumes from there.
      const auto end = toast.find('"', at);
      found.push_back(toast.substr(at, end - at));
      at = end;
    }
    // One link for the toast itself, then one for each action.
    ASSERT_EQ(found.size(), 1 + j.actions.size()) << c.name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      auto a = parseActivationUri(found[i]);
      ASSERT_TRUE(a.has_value()) << found[i];
      EXPECT_EQ(a->id, j.id);
      EXPECT_EQ(a->stamp, 18446744073709551615ull);
      // The first link found is the toast's own, so action links are shifted by one against the
      // job's list.
      EXPECT_EQ(a->action, i == 0 ? "default" : j.actions[i - 1].id);
    }
  }
}

TEST(Activation, RefusedAndAcceptedForms) {
  // A stamp may have a plus sign or leading zeros, but no minus sign, no percent escapes and no
  // value above 18446744073709551615. A plan action is refused with a reminder id, and the scheme
  // must be in lower case.
  const std::pair<const char*, bool> cases[] = {
      {"tarvello-notification://open/tq-reminder-daily/17/default", true},
      {"tarvello-notification://open/tq-reminder-daily/+17/default", true},
      {"tarvello-notification://open/tq-reminder-daily/0017/default", true},
      {"tarvello-notification://open/tq-plan-block/1/tq-plan-next", true},
      {"tarvello-notification://open/tq-plan-block/1/tq-plan-extend", true},
      {"tarvello-notification://open/tq-reminder-daily/17/default/", false},
      {"tarvello-notification://open/tq-reminder-daily/17/default/x", false},
      {"TARVELLO-NOTIFICATION://open/tq-reminder-daily/17/default", false},
      {"tarvello-notification://open/tq-reminder-daily/-1/default", false},
      {"tarvello-notification://open/tq-reminder-daily/18446744073709551616/default", false},
      {"tarvello-notification://open/tq-reminder-daily/18446744073709551615/default", true},
      {"tarvello-notification://open/tq-reminder-daily/17/tq-plan-next", false},
      {"tarvello-notification://open/tq-reminder-daily/default/17", false},
      {"tarvello-notification://open/tq-reminder-daily//default", false},
      {"tarvello-notification://open/tq-reminder-daily/+/default", false},
      {"tarvello-notification://open/tq-reminder-9/17/default", false},
      {"tarvello-notification://open/tq-reminder-daily/1%37/default", false},
      {"tarvello-notification://open/tq-reminder-daily/17", false},
      {"/home/me/song.gp5", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parseActivationUri(text).has_value(), ok) << text;
  EXPECT_EQ(parseActivationUri("tarvello-notification://open/tq-reminder-daily/0017/default")->stamp, 17u);
}

TEST(Texts, ToastTags) {
  EXPECT_EQ(toastTag("tq-reminder-daily"), "0");
  EXPECT_EQ(toastTag("tq-reminder-3"), "3");
  EXPECT_EQ(toastTag("tq-plan-block"), "8");
  EXPECT_EQ(toastTag("tq-feedback-nudge"), "11");
  // An unknown id gives an empty tag.
  EXPECT_EQ(toastTag("tq-reminder-8"), "");
}

}  // namespace
}  // namespace tq::notify
