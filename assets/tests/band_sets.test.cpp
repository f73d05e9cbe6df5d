/*
 * Feeds the band's loaders from the linked asset table and checks that each loads as many items as
 * its index.json declares.
 */
#include <gtest/gtest.h>

#include "assets/app_assets.h"
#include "band/cells.h"
#include "band/patterns.h"

TEST(BandSets, TheBandLoadsItsPatternsAndCellsFromTheTable) {
  using namespace tq;
  const auto index = assets::appAssetByteArray(QStringLiteral("/assets/arranger/patterns/index.json"));
  ASSERT_TRUE(index);
  const int listed = nlohmann::json::parse(index->toStdString())["count"].get<int>();
  ASSERT_GT(listed, 0);
  // The reader is shared state, so it is set before loading and cleared at the end, along with the
  // registry and cells.
  band::setArrangerAssetReader(assets::appAssetByteArray);
  band::resetRegistry();
  EXPECT_EQ(band::loadBundledPatterns(), listed);
  band::resetCells();
  const auto cells = assets::appAssetByteArray(QStringLiteral("/assets/arranger/cells/index.json"));
  ASSERT_TRUE(cells);
  EXPECT_EQ(band::loadBundledCells(), nlohmann::json::parse(cells->toStdString())["count"].get<int>());
  EXPECT_FALSE(assets::appAssetByteArray(QStringLiteral("/assets/arranger/none.json")));
  band::setArrangerAssetReader({});
  band::resetRegistry();
  band::resetCells();
}
