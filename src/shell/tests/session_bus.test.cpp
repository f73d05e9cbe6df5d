/*
 * Checks the bus address derived when a session was given none: empty strings count as unset, the
 * user id supplies a missing runtime folder, and an address already given yields nullopt.
 */
#include "shell/session_bus.h"

#include <gtest/gtest.h>

namespace tq::shell {
namespace {

TEST(SessionBus, WithoutAnAddressTheUsersBusIsNamedSoThatNoneIsStartedForUs) {
  EXPECT_EQ(sessionBusAddressFor(nullptr, "/run/user/1000", 1000), "unix:path=/run/user/1000/bus");
  EXPECT_EQ(sessionBusAddressFor("", nullptr, 1001), "unix:path=/run/user/1001/bus");
  EXPECT_EQ(sessionBusAddressFor(nullptr, "", 7), "unix:path=/run/user/7/bus");
  EXPECT_EQ(sessionBusAddressFor(nullptr, "/tmp/run dir;x=1", 7), "unix:path=/tmp/run%20dir%3Bx%3D1/bus");
  EXPECT_EQ(sessionBusAddressFor("unix:path=/elsewhere", "/run/user/1000", 1000), std::nullopt) << "one given is kept";
}

}  // namespace
}  // namespace tq::shell
