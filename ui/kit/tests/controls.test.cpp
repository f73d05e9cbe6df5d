/*
 * Loads small QML scenes through the fixture and checks how the kit's controls behave: their
 * identifiers, hint layout, clicks, icon sizes and binding loops. Controls are looked up by
 * identifier or objectName, then clicked or measured through their properties. The tour, the
 * overlays and the captured warning list are shared between tests, so a test that changes them has
 * to put them back or start by clearing them. The scene root is deleted at the end of a test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>

#include "kit/overlays.h"
#include "kit_fixture.h"

namespace tq::kit {
namespace {

// Identifiers are a control prefix plus the lowercased label, with runs of other characters turned
// into one hyphen: "Save & close" becomes "save-close". An accessibility label wins over the
// visible one. A button with no label gets "x", a blank accessibility label leaves the part after
// "tap:" empty, and the long label is cut at 40 characters, in the middle of "well". Compound
// controls also name their parts, such as the stepper's "-dec" and "-inc".
TEST_F(KitControlsTest, EveryControlIsNamedByItsActionIdentifier) {
  QQuickItem* root = load(R"(
    Column {
      PrimaryButton { label: "Save & close" }
      PrimaryButton { }
      PrimaryButton { label: "Go"; accessibilityLabel: "Start the session" }
      Chip { label: "Rock" }
      Toggle { accessibilityLabel: "Count in" }
      Segmented { width: 200; value: 1; options: [{ label: "Bars", value: 1 }, { label: "Beats", value: 2 }] }
      Stepper { label: "Tempo"; value: 120 }
      Input { placeholder: "Song title" }
      Tappable { accessibilityLabel: " "; width: 10; height: 10 }
      ListRow { title: "Scales" }
      AddTile { label: "Add song" }
      PrimaryButton { label: "An exceptionally long label that runs well past forty characters" }
    })");
  ASSERT_TRUE(root);
  for (const char* id : {"btn:save-close", "btn:x", "btn:start-the-session", "chip:rock", "toggle:count-in", "seg:bars",
                         "seg:beats", "step:tempo", "step:tempo-dec", "step:tempo-value", "step:tempo-inc",
                         "input:song-title", "tap:", "row:scales", "add:add-song",
                         "btn:an-exceptionally-long-label-that-runs-we"})
    find(root, QString::fromLatin1(id));
  delete root;
}

// A hint longer than its field stays inside it: wrapped in a multi-line field, cut short in a one-line one.
TEST_F(KitControlsTest, AnInputsLongHintStaysInsideTheField) {
  // Must match the placeholders below. In the raw string the escape reaches QML undecoded and QML
  // turns it into the same ellipsis character.
  const QString hint = "How did it go? What worked, what to fix next time\u2026";
  QQuickItem* root = load(R"(
    Column {
      Input { objectName: "notes"; width: 240; multiline: true; placeholder: "How did it go? What worked, what to fix next time\u2026" }
      Input { objectName: "title"; width: 240; placeholder: "How did it go? What worked, what to fix next time\u2026" }
    })");
  ASSERT_TRUE(root);
  auto hintOf = [&](QQuickItem* field) -> QQuickItem* {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
      // The text alone could also match an item that merely carries the hint as a property;
      // requiring "truncated" picks the Text element that draws it.
      if (at->property("text").toString() == hint && at->property("truncated").isValid()) return at;
      for (QQuickItem* c : at->childItems())
        if (QQuickItem* hit = walk(c)) return hit;
      return nullptr;
    };
    return walk(field);
  };
  QQuickItem* notes = hintOf(find(root, "notes"));
  QQuickItem* title = hintOf(find(root, "title"));
  ASSERT_TRUE(notes && title);
  EXPECT_GT(notes->property("lineCount").toInt(), 1);
  EXPECT_FALSE(notes->property("truncated").toBool());
  EXPECT_TRUE(title->property("truncated").toBool());
  // Compares the painted width with the item's own width, so text that overflows without being cut
  // fails too.
  for (QQuickItem* t : {notes, title}) EXPECT_LE(t->property("contentWidth").toReal(), t->width());
  delete root;
}

TEST_F(KitControlsTest, TheTourSwitchesOffExitsButNotOtherControls) {
  QQuickItem* root = load(R"(
    Column {
      property int cancels: 0
      property int plans: 0
      PrimaryButton { label: "Cancel"; onPress: parent.cancels += 1 }
      Tappable { accessibilityLabel: "Close plan"; width: 40; height: 40; onPress: parent.plans += 1 }
    })");
  ASSERT_TRUE(root);
  QQuickItem* cancel = find(root, "btn:cancel");
  QQuickItem* plan = find(root, "tap:close-plan");
  // The tour starts only after the scene is loaded, so the controls have to react to the change
  // while they are live.
  tour::TourStore::instance().begin(3);
  click(cancel);
  click(plan);
  EXPECT_EQ(root->property("cancels").toInt(), 0);
  EXPECT_EQ(root->property("plans").toInt(), 1);
  EXPECT_DOUBLE_EQ(cancel->opacity(), 1.0) << "an exit switched off by the tour keeps full opacity";
  // The store is a shared instance: the reset lets the second click through and also keeps the
  // tour from leaking into later tests.
  tour::TourStore::instance().reset();
  click(cancel);
  EXPECT_EQ(root->property("cancels").toInt(), 1);
  delete root;
}

// The handlers record requests without writing the value back. One click on the enabled toggle
// therefore leaves the list at [true] and the toggle still false, while the disabled one must not
// add its "x".
TEST_F(KitControlsTest, AToggleMovesOnlyWhenItsOwnerChangesTheValue) {
  QQuickItem* root = load(R"(
    Column {
      property var asked: []
      Toggle { accessibilityLabel: "A"; onValueChange: (v) => parent.asked = parent.asked.concat([v]) }
      Toggle { accessibilityLabel: "B"; disabled: true; onValueChange: (v) => parent.asked = parent.asked.concat(["x"]) }
    })");
  ASSERT_TRUE(root);
  click(find(root, "toggle:a"));
  click(find(root, "toggle:b"));
  EXPECT_EQ(root->property("asked").toList(), QVariantList{true});
  EXPECT_FALSE(find(root, "toggle:a")->property("value").toBool());
  delete root;
}

TEST_F(KitControlsTest, AnUnknownIconTakesNoSpace) {
  QQuickItem* root = load(R"(
    Row {
      Icon { objectName: "known"; name: "play" }
      Icon { objectName: "unknown"; name: "nope" }
    })");
  ASSERT_TRUE(root);
  // With no size given, a known icon is 24 wide.
  EXPECT_EQ(find(root, "known")->implicitWidth(), 24);
  EXPECT_EQ(find(root, "unknown")->implicitWidth(), 0);
  delete root;
}

// Draws every page of the gallery and each overlay open on it; writes them where TQ_KIT_SHOTS
// names a folder, so the kit can be looked at.
TEST_F(KitControlsTest, TheGalleryBuildsAndDraws) {
  for (const QSize size : {QSize(1280, 800), QSize(760, 390)}) {
  QQuickItem* root = load("Gallery { anchors.fill: parent }", size);
  ASSERT_TRUE(root);
  const QString folder = qEnvironmentVariable("TQ_KIT_SHOTS");
  const QStringList states = {"controls", "pickers", "music", "glass", "overlays", "overlays:sheet",
                              "overlays:popover", "overlays:phone", "overlays:confirm", "overlays:keypad",
                              "overlays:prompt"};
  for (const QString& state : states) {
    root->setProperty("page", state.section(u':', 0, 0));
    // The part after the colon names the overlay to open, so "overlays:sheet" sets page "overlays"
    // and open "sheet". A state without a colon sets open to an empty string.
    root->setProperty("open", state.section(u':', 1));
    QTest::qWait(300);  // fades and the popover's measurement
    const QImage shot = window_->grabWindow();
    ASSERT_FALSE(shot.isNull()) << state.toStdString();
    // The colon is replaced to keep it out of file names, giving for example
    // "overlays-sheet-1280x800.png".
    const QString name = QString(state).replace(u':', u'-') + QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    if (!folder.isEmpty()) shot.save(QDir(folder).filePath(name));
  }
  // The last state leaves a prompt open; it is answered before the scene is deleted so that it
  // doesn't carry over to the next size.
  tq::kit::Overlays::instance().answerPrompt({});
  delete root;
  }
}

// Qt's warnings while a test runs, kept for the test to look at.
struct QmlWarnings {
  QmlWarnings() {
    seen().clear();
    // Qt takes a plain function pointer, so the lambda can't capture and writes to a static list
    // instead. Messages are not passed on to the previous handler meanwhile.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg) seen() << text;
    });
  }
  ~QmlWarnings() { qInstallMessageHandler(previous_); }
  static QStringList& seen() {
    static QStringList list;
    return list;
  }
  QStringList loops() const { return seen().filter(QStringLiteral("Binding loop")); }

 private:
  QtMessageHandler previous_;
};

// A round pressable is as large as its centred content, also when its screen is built later by a
// loader, and sizing it never goes round in circles.
TEST_F(KitControlsTest, ARoundTappableTakesItsCentredContentsSizeWithoutABindingLoop) {
  // Declared before the load so that warnings raised while the scene is being built are caught as
  // well.
  QmlWarnings warnings;
  QQuickItem* root = load(R"(
    Item {
      Loader {
        objectName: "loader"
        active: false
        sourceComponent: Row {
          Tappable { objectName: "dots"; accessibilityLabel: "Menu"; round: true; size: 26; Icon { name: "dots"; size: 16 } }
          Tappable { objectName: "label"; accessibilityLabel: "Switch"; round: true; size: 26
            Text { anchors.centerIn: parent; text: "v"; font.pixelSize: 16 } }
          Tappable { objectName: "close"; accessibilityLabel: "Close"; round: true; size: 28
            Rectangle { width: 28; height: 28; radius: 14; Icon { anchors.centerIn: parent; name: "close"; size: 18 } } }
        }
      }
    })");
  ASSERT_TRUE(root);
  // Activating the loader now builds the row inside a scene that already exists, the late case
  // this test is about.
  find(root, "loader")->setProperty("active", true);
  // Gives deferred positioning a turn before anything is measured.
  QCoreApplication::processEvents();
  for (const char* name : {"dots", "label", "close"}) {
    QQuickItem* tap = find(root, name);
    QQuickItem* holder = find(tap, "holder");
    // The control keeps its declared size, 28 for "close" and 26 for the others, whatever its
    // content measures.
    EXPECT_EQ(tap->width(), std::string(name) == "close" ? 28 : 26) << name;
    // The content sits in the middle of the control.
    EXPECT_NEAR(holder->x() + holder->width() / 2, tap->width() / 2, 0.5) << name;
    EXPECT_GT(holder->width(), 0) << name;
  }
  // The holder shrinks to the 16 pixel icon instead of filling the 26 pixel control.
  EXPECT_EQ(find(find(root, "dots"), "holder")->width(), 16);
  EXPECT_TRUE(warnings.loops().isEmpty()) << warnings.loops().join(u'\n').toStdString();
  delete root;
}

}  // namespace
}  // namespace tq::kit
