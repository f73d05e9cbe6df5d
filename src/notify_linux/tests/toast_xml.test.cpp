/*
 * Checks that a job written as toast XML reads back unchanged, and that parseToastXml refuses
 * texts whose activations are not in the program's own form.
 */
#include <gtest/gtest.h>

#include "notify_job/texts.h"
#include "notify_linux/toasts.h"

namespace tq::notify {
namespace {

TEST(ToastXml, TheAgentReadsBackWhatTheToastTextHolds) {
  auto job = readJobText(
      R"({"id":"tq-plan-block","title":"A <b> & \"c\"","body":"line one\nline 'two'","silent":true,"actions":[{"id":"tq-plan-extend","title":"+5 <min>"},{"id":"tq-plan-next","title":""}],"trigger":{"kind":"date","start":"2026-05-01T08:30:00Z","at":1777624200000}})")
                 .value();
  // The 42 is the stamp; it comes back as the number in the activation texts checked below,
  // between the job's id and the action.
  auto content = parseToastXml(toastXml(job, 42).value());
  ASSERT_TRUE(content.ok()) << content.reason();
  EXPECT_EQ(content->launch, "tarvello-notification://open/tq-plan-block/42/default");
  EXPECT_EQ(content->title, "A <b> & \"c\"");
  EXPECT_EQ(content->body, "line one\nline 'two'");
  EXPECT_TRUE(content->silent);
  ASSERT_EQ(content->buttons.size(), 2u);
  EXPECT_EQ(content->buttons[0], std::make_pair(std::string("tarvello-notification://open/tq-plan-block/42/tq-plan-extend"),
                                                std::string("+5 <min>")));
  EXPECT_EQ(content->buttons[1].second, "");
  job.silent = false;
  // A title of blanks only must survive, which rests on parse_ws_pcdata in the parser; pugixml's
  // default would drop such text.
  job.title = "   ";
  auto sounding = parseToastXml(toastXml(job, 42).value());
  EXPECT_FALSE(sounding->silent);
  EXPECT_EQ(sounding->title, "   ");
}

TEST(ToastXml, RefusesTextsThatCouldStartTheProgramWithAnythingElse) {
  // The bad texts cover a foreign launch, a foreign button behind an accepted launch, a wrong root
  // element, and text that is no XML.
  for (const char* bad : {
           "<toast launch=\"--notification-cleanup\"><visual><binding><text>x</text></binding></visual></toast>",
           "<toast launch=\"tarvello-notification://open/tq-plan-block/1/default\"><actions><action "
           "arguments=\"/etc/passwd\" content=\"x\"/></actions></toast>",
           "<notatoast/>", "not xml <"}) {
    EXPECT_FALSE(parseToastXml(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace tq::notify
