/*
 * Runs a real App with one window and checks what its parts promise: commands, events, menus,
 * window events and closing. Most of it concerns timing: replies and events are queued to the main
 * thread, so a test first checks that nothing has arrived yet, then runs the event loop until it
 * has. Many callbacks write to locals of the test, so what was queued must arrive before the test
 * returns.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QShortcut>
#include <QTest>
#include <thread>

#include "appframework/app.h"
#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "support.h"

namespace tq::appframework {
namespace {

AccessList smallList() {
  AccessList list;
  AccessEntry main;
  main.windows = {"main"};
  // plugin:tray|new is granted although no tray plugin is added in these tests, which lets a
  // command pass the access check and still find no handler.
  for (const char* key : {"plugin:event|listen", "plugin:event|emit", "plugin:window|destroy", "plugin:tray|new"})
    list.allowed[key] = {main};
  return list;
}

// Gives each test a fresh App whose window main is the one named in the access list. window_ only
// points at the window; the App is asked for it by label.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
    Context ctx;
    ctx.config.productName = "Tarvello";
    ctx.access = smallList();
    app_ = std::make_unique<App>(std::move(ctx), testing::qtApp());
    WindowSettings s;
    s.label = "main";
    s.width = 1280;
    s.height = 800;
    auto w = app_->createWindow(s);
    ASSERT_TRUE(w.ok());
    window_ = *w;
  }
  std::unique_ptr<App> app_;
  Window* window_ = nullptr;
};

// Adding a, b and then a again leaves b followed by the second a. The tag 3 shows that the later
// object was kept and not merely moved.
TEST(BuilderPlugins, SameNameReplacesAndMovesToTheEnd) {
  struct Named : Plugin {
    std::string n;
    int tag;
    Named(std::string name, int t) : n(std::move(name)), tag(t) {}
    std::string name() const override { return n; }
  };
  Builder b;
  b.plugin(std::make_unique<Named>("a", 1)).plugin(std::make_unique<Named>("b", 2)).plugin(std::make_unique<Named>("a", 3));
  ASSERT_EQ(b.plugins().size(), 2u);
  EXPECT_EQ(b.plugins()[0]->name(), "b");
  EXPECT_EQ(static_cast<Named*>(b.plugins()[1].get())->tag, 3);
}

// Seven calls go out in a row. Six are answered at once and keep their order, whether by value or
// by error, while "slow" was sent first and comes last, as its answer is only given after 100 ms.
TEST_F(AppTest, RepliesComeLaterAndInArrivalOrder) {
  // "slow" answers from another thread after a delay; the others answer at once on the main thread.
  std::vector<std::string> order;
  std::vector<std::thread> threads;
  auto* channel = &window_->channel();
  struct Handler {
    std::vector<std::thread>* threads;
    bool operator()(App&, const Request& r, Responder respond) const {
      if (r.name == "slow") {
        // The responder is copied into the thread because the handler has returned long before it
        // is used.
        threads->emplace_back([respond] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          respond(Reply::json("slow"));
        });
        return true;
      }
      if (r.name.rfind("fast", 0) == 0) {
        respond(Reply::json(r.name));
        return true;
      }
      return false;
    }
  };
  app_->setCommandHandler(Handler{&threads});
  // Stays true while the calls are being made, so a reply delivered from within invoke would fail
  // the check in the callback.
  bool insideInvoke = true;
  for (const char* name : {"slow", "fast1", "fast2", "missing", "plugin:fs|read_file", "plugin:tray|new", "fast3"}) {
    channel->invoke(name, Json::object(), {}, [&, name](Reply r) {
      EXPECT_FALSE(insideInvoke) << name;
      order.push_back(r.ok() ? r.jsonValue().get<std::string>() : r.errorText());
    });
  }
  insideInvoke = false;
  EXPECT_TRUE(order.empty());
  // All seven replies must be in before the threads are joined and the locals go, since the
  // callbacks hold references to them.
  ASSERT_TRUE(testing::waitFor([&] { return order.size() == 7; }));
  for (auto& t : threads) t.join();
  // The two refusals differ: fs|read_file is not in the access list and stops there, while
  // tray|new is allowed but has nobody to answer it.
  EXPECT_EQ(order, (std::vector<std::string>{"fast1", "fast2", "Command missing not found",
                                             "Command plugin:fs|read_file not allowed by ACL",
                                             "Command plugin:tray|new not found", "fast3", "slow"}));
}

// Two listeners share one list, so the order across different events shows as well as the
// payloads. A missing payload arrives as null.
TEST_F(AppTest, EventsReachListenersInOrderFromAnyThread) {
  auto& channel = window_->channel();
  std::vector<std::string> got;
  auto id = channel.listen("plan-open", [&](const Json& p) { got.push_back("plan " + toJsJson(p)); });
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(channel.listen("ui-command", [&](const Json& p) { got.push_back("ui " + toJsJson(p)); }).ok());
  // A space makes an event name invalid, both for listening and for emitting.
  EXPECT_FALSE(channel.listen("bad name", [](const Json&) {}).ok());
  EXPECT_FALSE(app_->emitEvent("no spaces allowed", nullptr).ok());
  EXPECT_TRUE(app_->emitEvent("plan-open", nullptr).ok());
  // Joining at once fixes the order of the two emits, so only delivery is left open. The main loop
  // has not run in between, which is why the list is still empty below.
  std::thread([this] { (void)app_->emitEvent("ui-command", Json("met.tap")); }).join();
  EXPECT_TRUE(got.empty()) << "delivered later, on the main thread";
  ASSERT_TRUE(testing::waitFor([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<std::string>{"plan null", "ui \"met.tap\""}));
  // Unlistening comes before the emit, and the short wait gives a stray delivery time to show up;
  // the count has to stay at 2.
  channel.unlisten(*id);
  (void)app_->emitEvent("plan-open", nullptr);
  QTest::qWait(20);
  EXPECT_EQ(got.size(), 2u);
}

// The window has the same label as in the other tests, so the empty access list of a default
// Context is the only reason for the refusal.
TEST_F(AppTest, ListeningNeedsTheGrant) {
  Context ctx;
  App bare(std::move(ctx), testing::qtApp());
  WindowSettings s;
  s.label = "main";
  auto w = bare.createWindow(s);
  ASSERT_TRUE(w.ok());
  auto id = (*w)->channel().listen("plan-open", [](const Json&) {});
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.reason(), "Command plugin:event|listen not allowed by ACL");
}

// Four events are expected from six actions: three accelerators and one direct trigger act, while
// Ctrl+2 and an unknown id do nothing.
TEST_F(AppTest, MenuItemsAndAcceleratorsSendOneEventEach) {
  auto item = [](const char* id, const char* accel) { return *MenuItem::create(id, id, accel); };
  // The last item has an empty accelerator, so it can be reached only by its id.
  auto bar = MenuBar::create({Submenu{"View", {item("section.Home", "CmdOrCtrl+1")}}, item("settings", "CmdOrCtrl+,"),
                              Submenu{"Metronome", {item("met.toggle", "CmdOrCtrl+Enter"), item("met.bpm.plus1", "")}}});
  ASSERT_TRUE(app_->setMenu(std::move(*bar)).ok());
  std::vector<std::string> events;
  app_->onMenuEvent([&](App&, const std::string& id) { events.push_back(id); });

  // Another shortcut of the application on the same key must not act as well.
  int pageShortcut = 0;
  QShortcut shortcut(QKeySequence("Ctrl+1"), window_->view());
  QObject::connect(&shortcut, &QShortcut::activated, [&] { ++pageShortcut; });

  // Shortcuts depend on the active window, so the keys are sent only once it is active.
  window_->view()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_->view()));
  QTest::keyClick(window_->view(), Qt::Key_1, Qt::ControlModifier);
  QTest::keyClick(window_->view(), Qt::Key_Comma, Qt::ControlModifier);
  // The keypad's Enter carries an extra modifier and a key code of its own, yet must still find
  // "CmdOrCtrl+Enter".
  QTest::keyClick(window_->view(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(window_->view(), Qt::Key_2, Qt::ControlModifier);  // not an accelerator here
  app_->menuModel().trigger("met.bpm.plus1");
  app_->menuModel().trigger("not.an.item");
  EXPECT_EQ(events, (std::vector<std::string>{"section.Home", "settings", "met.toggle", "met.bpm.plus1"}));
  EXPECT_EQ(pageShortcut, 0);

  const auto entries = app_->menuModel().entries();
  // Only the top level is listed: View, settings and Metronome. The plain item at index 1 is
  // marked as having no submenu.
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[1].toMap()["id"].toString(), "settings");
  EXPECT_FALSE(entries[1].toMap()["submenu"].toBool());
}

// Ctrl+S is pressed three times: in an editable field, in a read-only one and outside both. Only
// the last two reach the menu, so two events are expected.
TEST_F(AppTest, AFieldBeingTypedIntoKeepsTheMenusAccelerators) {
  auto bar = MenuBar::create({Submenu{"Help", {*MenuItem::create("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+S")}}});
  ASSERT_TRUE(app_->setMenu(std::move(*bar)).ok());
  std::vector<std::string> events;
  app_->onMenuEvent([&](App&, const std::string& id) { events.push_back(id); });
  auto* view = window_->view();
  view->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view));

  QQmlComponent component(view->engine());
  component.setData("import QtQuick\nItem { width: 200; height: 40\n"
                    "  TextInput { objectName: 'field'; width: 100; height: 20 }\n"
                    "  TextInput { objectName: 'readOnly'; readOnly: true; y: 20; width: 100; height: 20 } }",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(root.get());
  // This places the item in the window's scene, without which its fields could not take the active
  // focus. root still owns the object.
  item->setParentItem(view->contentItem());
  auto* field = item->findChild<QQuickItem*>("field");
  auto* readOnly = item->findChild<QQuickItem*>("readOnly");

  field->forceActiveFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->activeFocusItem() == field; }, 1000));
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  // A plain letter shows that the field really has the keyboard, so the missing menu event is not
  // just a lost key press.
  QTest::keyClick(view, Qt::Key_A);
  EXPECT_TRUE(events.empty()) << "Ctrl+S typed into the field is the field's";
  EXPECT_EQ(field->property("text").toString(), "a");

  readOnly->forceActiveFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->activeFocusItem() == readOnly; }, 1000));
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  // Focus is taken from the fields and given to the window's root item, so the third press happens
  // with no text field involved.
  field->setFocus(false);
  item->setFocus(false);
  view->contentItem()->forceActiveFocus();
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(events, (std::vector<std::string>{"shortcuts", "shortcuts"})) << "outside an editable field the menu acts";
}

TEST_F(AppTest, WindowEventsArriveQueuedAndDestroyEndsTheLoop) {
  std::vector<WindowEventKind> kinds;
  std::pair<int, int> lastSize;
  // The listener stays on the window to the end of the test and writes to kinds and lastSize, both
  // locals.
  window_->addListener([&](const WindowEvent& e) {
    kinds.push_back(e.kind);
    if (e.kind == WindowEventKind::resized) lastSize = {e.physicalWidth, e.physicalHeight};
  });
  window_->view()->resize(900, 700);
  // The resize has already happened, but its event must wait for the loop, so listeners are not
  // called in the middle of the caller's work.
  EXPECT_TRUE(std::find(kinds.begin(), kinds.end(), WindowEventKind::resized) == kinds.end()) << "not inside resize()";
  ASSERT_TRUE(testing::waitFor([&] { return lastSize.first == 900; }));
  EXPECT_EQ(lastSize.second, 700);
  ASSERT_TRUE(window_->setMinSize(std::make_pair(760.0, 390.0)).ok());
  EXPECT_EQ(window_->view()->minimumSize(), QSize(760, 390));
  // The App forgets the label at once, while the listener hears of it later.
  window_->destroy();
  EXPECT_EQ(app_->window("main"), nullptr);
  // The destroyed event is queued too: the listener holds this test's locals, so it must arrive here.
  ASSERT_TRUE(testing::waitFor([&] { return !kinds.empty() && kinds.back() == WindowEventKind::destroyed; }));
}

// The guard returns true to take over the closing and keeps the function it was given. The window
// stays until that function is called, as after a question to the user.
TEST_F(AppTest, ACloseGuardKeepsTheWindowUntilItDestroysIt) {
  std::function<void()> destroyLater;
  int asked = 0;
  window_->setCloseGuard([&](std::function<void()> destroy) {
    ++asked;
    destroyLater = std::move(destroy);
    return true;
  });
  QCloseEvent close;
  // sendEvent delivers the close directly; processEvents then runs whatever it queued, so that the
  // guard has been asked by the time of the check.
  QCoreApplication::sendEvent(window_->view(), &close);
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(app_->window("main"), nullptr);
  ASSERT_TRUE(destroyLater);
  destroyLater();
  // The test waits for the window to go and does not expect it gone when the call returns.
  ASSERT_TRUE(testing::waitFor([&] { return app_->window("main") == nullptr; }));
}

}  // namespace
}  // namespace tq::appframework
