// The drawn menu bar, driven offscreen as a user drives a desktop menu bar: by pointer and keyboard.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "appframework/app.h"
#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "support.h"

namespace tq::appframework {
namespace {

// Runs an App with one 1280 by 800 window and a four-title bar, sends it synthetic mouse and key
// events, and checks the result from three sides: the items in the scene, the menu model's indices
// and the ids that reach the menu handler. SetUp ends only once the window is exposed and the last
// title exists, so tests can look titles up straight away. Changes in the scene are polled with
// qWaitFor, since they may need several turns of the event loop. The handler appends to chosen_,
// so later steps of a test wait for its size to grow.
class DrawnMenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
    Context ctx;
    ctx.config.productName = "Tarvello";
    AccessEntry main;
    main.windows = {"main"};
    ctx.access.allowed["plugin:event|listen"] = {main};
    app_ = std::make_unique<App>(std::move(ctx), testing::qtApp());
    WindowSettings s;
    s.width = 1280;
    s.height = 800;
    window_ = *app_->createWindow(s);
    // The tests find an item as "menuitem:" plus its id and a title as "menu:" plus its label in
    // lower case.
    auto item = [](const char* id, const char* label, const char* acc = "") { return *MenuItem::create(id, label, acc); };
    // The order here fixes the model's indices: View 0, Metronome 1, Settings 2, Help 3. Settings
    // is a bare item, so its title has no menu to open.
    auto bar = MenuBar::create({Submenu{"View", {item("section.Home", "Go to Metronome", "CmdOrCtrl+1"),
                                                 item("section.Tuner", "Go to Tuner", "CmdOrCtrl+2")}},
                                Submenu{"Metronome", {item("met.toggle", "Start / Stop", "CmdOrCtrl+Enter"),
                                                      item("met.tap", "Tap Tempo", "CmdOrCtrl+T")}},
                                item("settings", "Settings", "CmdOrCtrl+,"),
                                Submenu{"Help", {item("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+S")}}});
    ASSERT_TRUE(app_->setMenu(std::move(*bar)).ok());
    app_->onMenuEvent([this](App&, const std::string& id) { chosen_.push_back(id); });
    view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view()));
    // An exposed window may not have built its bar yet, and centreOf gives (0, 0) for a missing
    // title, which would send a click to the wrong place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("menu:help") != nullptr; }, 2000));
  }
  QQuickView* view() { return window_->view(); }
  // Depth first, the item itself before its children; the first match wins. It walks the visual
  // tree, not the QObject tree, so items that were moved under the overlay are found too.
  static QQuickItem* search(QQuickItem* at, const QString& name) {
    if (!at) return nullptr;
    if (at->objectName() == name) return at;
    for (QQuickItem* c : at->childItems())
      if (QQuickItem* hit = search(c, name)) return hit;
    return nullptr;
  }
  // Items of popups live in the window's overlay, so the whole scene is searched.
  QQuickItem* find(const QString& name) { return search(view()->contentItem(), name); }
  // Finding an item is not enough, as a closed popup may keep its items. isVisible() already takes
  // the parents into account, while opacity() is the item's own.
  bool shown(const QString& name) {
    QQuickItem* i = find(name);
    return i && i->isVisible() && i->window() && i->opacity() > 0;
  }
  // Scene coordinates are what the QTest mouse calls on the view expect. An item 80 by 24 at (10,
  // 0) gives (50, 12).
  QPoint centreOf(const QString& name) {
    QQuickItem* i = find(name);
    return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint() : QPoint();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view(), k, m); }
  MenuModel& model() { return app_->menuModel(); }
  // WCAG contrast ratio of two colours.
  static double contrast(const QColor& a, const QColor& b) {
    // Undoes the sRGB curve per channel, then weighs the channels; the weights add up to 1, so
    // black gives 0 and white 1.
    auto lum = [](const QColor& c) {
      auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    // Lighter over darker, so the order of the arguments does not matter. Black and white give
    // 1.05 / 0.05 = 21, equal colours 1.
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  }

  std::unique_ptr<App> app_;
  // Comes from app_'s createWindow; the fixture never deletes it.
  Window* window_ = nullptr;
  std::vector<std::string> chosen_;
};

TEST_F(DrawnMenuBar, HoveringAnotherTitleWhileOneIsOpenShowsThatMenu) {
  QTest::mouseClick(view(), Qt::LeftButton, {}, centreOf("menu:view"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:section.Home"); }, 2000));
  // No button is pressed here: with one menu open, hovering has to be enough.
  QTest::mouseMove(view(), centreOf("menu:metronome"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:met.toggle"); }, 2000));
  EXPECT_FALSE(shown("menuitem:section.Home")) << "the first menu's items are gone";
  EXPECT_EQ(model().activeIndex(), 1);
  QTest::mouseMove(view(), centreOf("menuitem:met.tap"));
  QTest::mouseClick(view(), Qt::LeftButton, {}, centreOf("menuitem:met.tap"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen_.empty(); }, 2000));
  EXPECT_EQ(chosen_, std::vector<std::string>{"met.tap"});
  // -1 means that no title is active, so choosing an item has also closed the menu.
  EXPECT_EQ(model().activeIndex(), -1);
  // Without an open menu, passing over titles opens nothing.
  QTest::mouseMove(view(), centreOf("menu:view"));
  // There is no change to wait for when nothing should happen, so the move gets 50 ms to take
  // effect before the check.
  QTest::qWait(50);
  EXPECT_FALSE(shown("menuitem:section.Home"));
}

TEST_F(DrawnMenuBar, TheOpenTitleIsReadableAndEscapeClearsIt) {
  QQuickItem* title = find("menu:view");
  QTest::mouseMove(view(), QPoint(600, 500));  // the pointer away from the bar
  // Waits for the resting colour, so that idleFill is not sampled while a hover or a transition
  // still tints the title.
  ASSERT_TRUE(QTest::qWaitFor([&] { return title->property("fillColor").value<QColor>() == QColor("#1f2229"); }, 2000));
  const QColor idleFill = title->property("fillColor").value<QColor>();
  QTest::mouseClick(view(), Qt::LeftButton, {}, centreOf("menu:view"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:section.Home"); }, 2000));
  const QColor fill = title->property("fillColor").value<QColor>();
  const QColor text = title->property("labelColor").value<QColor>();
  // 4.5 is the WCAG AA minimum for text of normal size.
  EXPECT_GE(contrast(fill, text), 4.5) << fill.name().toStdString() << " on " << text.name().toStdString();
  EXPECT_NE(fill, idleFill) << "the open title stands out";
  // A hover fill would otherwise hide whether Escape itself cleared the title.
  QTest::mouseMove(view(), QPoint(600, 500));  // the pointer leaves the bar
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("menuitem:section.Home"); }, 2000));
  EXPECT_EQ(model().activeIndex(), -1);
  EXPECT_EQ(title->property("fillColor").value<QColor>(), idleFill);
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(DrawnMenuBar, TheKeyboardReachesEveryMenu) {
  key(Qt::Key_F10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:section.Home"); }, 2000));
  // Opening by keyboard highlights the first item at once, so a single Down reaches the second.
  EXPECT_EQ(model().highlightedItem(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(model().highlightedItem(), 1);
  key(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:met.toggle"); }, 2000));
  key(Qt::Key_Right);  // Settings sits on the bar: highlighted, no menu
  // The model is read right after the key, without a wait; only the scene is given time to follow.
  EXPECT_EQ(model().activeIndex(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("menuitem:met.toggle"); }, 2000));
  key(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:shortcuts"); }, 2000));
  key(Qt::Key_Right);  // round to the first
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:section.Home"); }, 2000));
  // Left wraps from View, index 0, to Help, index 3. Help has a single item, so Up can only land
  // on "shortcuts", which Return then chooses.
  key(Qt::Key_Left);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen_.size() == 1; }, 2000));
  EXPECT_EQ(chosen_.back(), "shortcuts");

  // Alt with a title's first letter opens its menu with the first item highlighted, so one Down
  // leads to met.tap.
  key(Qt::Key_M, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("menuitem:met.toggle"); }, 2000));
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen_.size() == 2; }, 2000));
  EXPECT_EQ(chosen_.back(), "met.tap");
  key(Qt::Key_S, Qt::AltModifier);  // a title without a menu is chosen at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen_.size() == 3; }, 2000));
  EXPECT_EQ(chosen_.back(), "settings");
  // The first F10 opens the bar and the second closes it again, which leaves no active title for
  // the accelerator check below.
  key(Qt::Key_F10);
  key(Qt::Key_F10);
  EXPECT_EQ(model().activeIndex(), -1);
  key(Qt::Key_T, Qt::ControlModifier);  // accelerators still act with the bar closed
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen_.size() == 4; }, 2000));
  EXPECT_EQ(chosen_.back(), "met.tap");
}

}  // namespace
}  // namespace tq::appframework
