/*
 * Follows object URLs from creation to revocation: each resolves to its own bytes and type until
 * it is revoked, and empty content is still an entry.
 */
#include "webview/object_urls.h"

#include <gtest/gtest.h>

using namespace tq::webview;

TEST(ObjectUrls, RegistryHoldsBytesUntilRevoked) {
  QString a = createObjectUrl("abc", "audio/wav");
  QString b = createObjectUrl("", "application/pdf");
  EXPECT_NE(a, b);
  EXPECT_TRUE(isObjectUrl(a));
  EXPECT_FALSE(isObjectUrl("opfs://Documents/a.wav"));
  ASSERT_TRUE(resolveObjectUrl(a).has_value());
  EXPECT_EQ(resolveObjectUrl(a)->bytes, "abc");
  EXPECT_EQ(resolveObjectUrl(a)->mimeType, "audio/wav");
  revokeObjectUrl(a);
  // A second revoke must do nothing, and b must stay resolvable.
  revokeObjectUrl(a);
  EXPECT_FALSE(resolveObjectUrl(a).has_value());
  EXPECT_TRUE(resolveObjectUrl(b).has_value());
  EXPECT_FALSE(resolveObjectUrl("blob:tarvello/unknown").has_value());
}
