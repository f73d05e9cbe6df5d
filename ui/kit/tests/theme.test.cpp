/*
 * Checks ThemeStore against a real KeyValueStore opened on a file in a temporary directory. SetUp
 * runs before each test, so no test sees a design another one stored. The tests cover reading and
 * writing the design, the figures for both densities, and KitControls once its theme is gone.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kit/kit.h"
#include "kit/theme_store.h"
#include "webview/key_value_store.h"

namespace tq::kit {
namespace {

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto opened = webview::KeyValueStore::open(std::filesystem::path(dir_.path().toStdString()) / "kv.json");
    ASSERT_TRUE(opened.ok());
    storage_ = std::move(*opened);
  }
  // Declared before storage_, so it is destroyed after it and the directory outlives the store
  // that writes there.
  QTemporaryDir dir_;
  std::unique_ptr<webview::KeyValueStore> storage_;
};

TEST_F(ThemeTest, UnknownOrUnreadableDesignsRestoreAsDefault) {
  // An unknown name, broken JSON and an array in place of an object, then the one valid design.
  for (const char* stored : {R"({"design":"neon"})", "not json", R"(["default"])", R"({"design":"default"})"}) {
    ASSERT_TRUE(storage_->set(THEME_STORAGE_KEY, stored).ok());
    ThemeStore theme(*storage_);
    theme.hydrate();
    EXPECT_EQ(theme.design(), "default") << stored;
  }
}

TEST_F(ThemeTest, SetDesignIsStoredAsJson) {
  ThemeStore theme(*storage_);
  theme.setDesign("default");
  EXPECT_EQ(storage_->get(THEME_STORAGE_KEY), std::optional<QString>(R"({"design":"default"})"));
}

TEST_F(ThemeTest, DensityFollowsTheDesktopLayout) {
  ThemeStore theme(*storage_);
  EXPECT_EQ(theme.density(), "comfortable");
  EXPECT_EQ(theme.metrics()["titleSize"], 28);
  EXPECT_EQ(theme.metrics()["rowMinH"], 0);
  theme.setDesktop(true);
  EXPECT_EQ(theme.density(), "compact");
  EXPECT_EQ(theme.metrics()["titleSize"], 30);
  EXPECT_EQ(theme.metrics()["rowMinH"], 44);
  EXPECT_EQ(theme.metrics()["screenPad"], 12);
}

TEST_F(ThemeTest, KitForgetsAThemeStoreThatIsDestroyed) {
  {
    ThemeStore theme(*storage_);
    theme.setDesktop(true);
    KitControls::setTheme(&theme);
    EXPECT_EQ(KitControls().metrics()["titleSize"], 30);
  }
  EXPECT_EQ(KitControls().metrics()["titleSize"], 28);
}

}  // namespace
}  // namespace tq::kit
