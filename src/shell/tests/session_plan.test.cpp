/*
 * Checks how a plan file named on the command line is recognised, remembered in a PendingPlanSlot
 * and handed over once as path and text. The PlanTake fixture writes real files into a temporary
 * folder and runs rememberPlanPath followed by planTakePending, so its cases cover both steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "shell/session_plan.h"

namespace tq::shell {
namespace {

namespace fs = std::filesystem;

TEST(PlanExtension, OnlyTqplanWithoutRegardToCase) {
  for (const char* ok : {"plan.TQPLAN", "Plan.TqPlan", "/a/b.c/w.tqplan"}) EXPECT_TRUE(hasPlanExtension(ok)) << ok;
  // The extension needs a name before it, so ".tqplan" alone fails, and it must come last.
  for (const char* bad : {"plan.tqplan.bak", "tqplan", ".tqplan", "/a/.tqplan", "x.tqplanx", "x.tqpla"})
    EXPECT_FALSE(hasPlanExtension(bad)) << bad;
}

TEST(RememberPlan, TheFirstPlanArgumentWinsAndALaterStartReplacesIt) {
  PendingPlanSlot slot;
  EXPECT_FALSE(rememberPlanPath(slot, {"tarvello"}, "/cwd"));
  // "-x.tqplan" has the right ending but begins with a dash, so it is not taken as a plan.
  EXPECT_FALSE(rememberPlanPath(slot, {"tarvello", "-x.tqplan", "a.pdf"}, "/cwd"));
  EXPECT_TRUE(rememberPlanPath(slot, {"tarvello", "-x.tqplan", "week.tqplan", "/b/second.tqplan"}, "/home/u"));
  EXPECT_EQ(**slot.lock(), "/home/u/week.tqplan");
  EXPECT_TRUE(rememberPlanPath(slot, {"tarvello", "/b/second.tqplan"}, std::nullopt));
  EXPECT_EQ(**slot.lock(), "/b/second.tqplan");
  PendingPlanSlot broken;
  broken.poison();
  EXPECT_FALSE(rememberPlanPath(broken, {"tarvello", "/b/x.tqplan"}, std::nullopt));
  EXPECT_TRUE(planTakePending(broken).is_null());
}

class PlanTake : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tmp_.path().toStdString(); }
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Each call uses a fresh slot, so one file case cannot affect the next.
  Json take(const std::string& path) {
    PendingPlanSlot slot;
    EXPECT_TRUE(rememberPlanPath(slot, {"tarvello", path}, std::nullopt));
    auto answer = planTakePending(slot);
    EXPECT_TRUE(planTakePending(slot).is_null()) << "the slot is empty after a take";
    return answer;
  }
  QTemporaryDir tmp_;
  std::string dir_;
};

TEST_F(PlanTake, AnswersPathAndWholeTextOrNull) {
  const std::string bom = "\xEF\xBB\xBF{\"tq\":1}";
  auto withBom = take(write("a.tqplan", bom));
  EXPECT_EQ(withBom["path"], dir_ + "/a.tqplan");
  EXPECT_EQ(withBom["text"], bom);
  EXPECT_EQ(withBom.begin().key(), "path");

  // 0xe9 opens a three-byte UTF-8 sequence, but the text ends there.
  EXPECT_TRUE(take(write("latin1.tqplan", "caf\xe9")).is_null());
  // The explicit length keeps the final zero byte.
  EXPECT_TRUE(take(write("utf16.tqplan", std::string("\xff\xfe{\0", 4))).is_null());
  EXPECT_TRUE(take(dir_ + "/missing.tqplan").is_null());

  auto exact = write("exact.tqplan", "");
  fs::resize_file(exact, kMaxPlanBytes);  // zero bytes are valid UTF-8
  EXPECT_EQ(take(exact)["text"].get<std::string>().size(), kMaxPlanBytes);
  auto over = write("over.tqplan", "");
  fs::resize_file(over, kMaxPlanBytes + 1);
  EXPECT_TRUE(take(over).is_null());
  auto huge = write("huge.tqplan", "");
  // 2 GiB by length alone; the test writes no data.
  fs::resize_file(huge, 2ull << 30);
  EXPECT_TRUE(take(huge).is_null());

  const auto fifo = dir_ + "/pipe.tqplan";
  // A blocking open for reading would hang here, as nobody opens the other end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(take(fifo).is_null()) << "a FIFO is never waited on";
  fs::create_directory(dir_ + "/folder.tqplan");
  EXPECT_TRUE(take(dir_ + "/folder.tqplan").is_null());
}

}  // namespace
}  // namespace tq::shell
