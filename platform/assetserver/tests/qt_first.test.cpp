// Qt's keywords are macros. This file includes Qt before the asset table, as any file of a Qt module
// may, and compiles alone (not in a batch that may have read the table's header first).
#include <QObject>

#include "assetserver/asset_table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tq::assetserver {
namespace {

TEST(AssetTableAfterQt, EveryScriptDigestIsStillVisited) {
  const std::string_view digests[] = {"'sha256-a'", "'sha256-b'"};
  AssetTable table;
  table.scriptDigests = digests;
  std::vector<std::string_view> seen;
  forEachPageDigest(table, "/index.html", [&](std::string_view d) { seen.push_back(d); });
  EXPECT_EQ(seen, (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
}

}  // namespace
}  // namespace tq::assetserver
