#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>

#include "webview/media_capture.h"

namespace tq::webview {
namespace {

TEST(MediaCapture, OriginsAreSchemeHostAndPortOfThePageAddress) {
  EXPECT_EQ(originOf(QUrl("tarvello://app/index.qml")), "tarvello://app");
  EXPECT_EQ(originOf(QUrl("HTTP://LocalHost:8081/x?y")), "http://localhost:8081");
  EXPECT_EQ(originOf(QUrl("https://tarvello.localhost/")), "https://tarvello.localhost");
  EXPECT_EQ(originOf(QUrl("file:///home/u/page.qml")), "");
  EXPECT_EQ(originOf(QUrl()), "");
}

TEST(MediaCapture, TheMicrophoneIsRefusedToOriginsWithoutAGrantWithoutOpeningADevice) {
  allowMicrophone("tarvello://app");
  allowMicrophone("tarvello://app");
  EXPECT_TRUE(microphoneAllowed("tarvello://app"));
  const auto grants = microphoneGrants();
  EXPECT_EQ(std::count(grants.begin(), grants.end(), "tarvello://app"), 1);
  for (const char* origin : {"https://elsewhere.example", "tarvello://other", ""}) {
    auto refused = captureMicrophone(origin, "", 48000, 1);
    ASSERT_FALSE(refused.ok()) << origin;
    EXPECT_EQ(refused.reason(), kMicrophoneRefused) << origin;
  }
  // A granted origin reaches the device: here a named device that does not exist, which fails as a
  // missing device (the tuner then falls back to the default input), not as a refusal.
  auto granted = captureMicrophone("tarvello://app", "nowhere:no such device", 48000, 1);
  ASSERT_FALSE(granted.ok());
  EXPECT_NE(granted.reason(), kMicrophoneRefused);
  if (!audiograph::listAudioDevices().empty()) EXPECT_EQ(granted.reason(), kMicrophoneNotFound);
}

}  // namespace
}  // namespace tq::webview
