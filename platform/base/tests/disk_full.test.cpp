/*
 * Checks that isDiskFull recognises a full disk or a used-up quota from the text of a failure
 * alone.
 */
#include "base/disk_full.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(DiskFull, TellsAFullDiskFromOtherFailures) {
  struct Case {
    std::string reason;
    bool full;
  };
  // Taking the wording from strerror keeps these cases in step with the C library they run on.
  const Case cases[] = {
      {std::string("cannot write /x/a.json.tq-tmp-1: ") + std::strerror(ENOSPC), true},
      {std::string("cannot write: ") + std::strerror(EDQUOT), true},
      {"QuotaExceededError (storage full): write selmarin.db.tmp", true},
      {std::string("cannot create /x: ") + std::strerror(EACCES), false},
      {"not a file: /x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tq::isDiskFull(c.reason), c.full) << c.reason;
}
