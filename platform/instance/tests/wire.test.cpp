/*
 * Checks the wire format by running a handover through encoding, framing and back, and then by
 * feeding takeFrame and decodeHandover broken input.
 */
#include <gtest/gtest.h>

#include "internal/wire.h"

namespace tq::instance {
namespace {

TEST(InstanceWire, HandoverRoundTripsArbitraryBytes) {
  // An empty argument and bytes that are not valid UTF-8 have to come back unchanged.
  Handover h{{"/usr/bin/tarvello", "", std::string("caf\xe9 \xff.pdf", 10), "--notification-cleanup"}, "/home/u"};
  std::string buffer = wire::frame(wire::encodeHandover(h)) + "rest";
  bool bad = false;
  auto payload = wire::takeFrame(buffer, bad);
  ASSERT_TRUE(payload);
  EXPECT_EQ(buffer, "rest");
  auto back = wire::decodeHandover(*payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->workingFolder, h.workingFolder);
}

TEST(InstanceWire, RefusesTruncatedOversizedAndTrailingInput) {
  std::string full = wire::encodeHandover({{"a", "b"}, "c"});
  for (std::size_t cut = 0; cut < full.size(); ++cut) EXPECT_FALSE(wire::decodeHandover(full.substr(0, cut))) << cut;
  EXPECT_FALSE(wire::decodeHandover(full + "x"));

  // As a big-endian length this is 2147483647, refused from the header alone.
  std::string huge = "\x7f\xff\xff\xff";
  bool bad = false;
  EXPECT_FALSE(wire::takeFrame(huge, bad));
  EXPECT_TRUE(bad);

  // Five of seven bytes: an unfinished frame is waited for, not bad.
  std::string partial = wire::frame("abc").substr(0, 5);
  bad = false;
  EXPECT_FALSE(wire::takeFrame(partial, bad));
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace tq::instance
