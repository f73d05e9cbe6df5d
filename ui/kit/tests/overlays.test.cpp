/*
 * Drives the overlay controls (sheets, popovers, keypad, prompt, confirm dialog, scroll indicator)
 * through a real window, using simulated clicks, keys and wheel turns. A test builds a QML scene
 * around an overlay host, acts on it, then reads the counters the scene's handlers write. Overlays
 * and TourStore are reached through instance(), so their state outlives a scene. That is why the
 * tests delete their root at the end, and why those that begin a tour also reset it. Event
 * processing sits between a change and its check wherever the controls react on a later turn of
 * the event loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QQmlProperty>
#include <QSignalSpy>
#include <QWheelEvent>

#include "kit/overlays.h"
#include "kit_fixture.h"

namespace tq::kit {
namespace {

// Adds a standard scene to the kit fixture. The overlays under test sit in an item beside the
// host, not inside it, so a test can tell content that has moved into the overlay layer from
// content left where it was declared.
class OverlayTest : public KitControlsTest {
 protected:
  // The snippet is pasted inside the "screen" item, and its handlers can write closes and
  // submitted unqualified because both are properties of the scene's root. The host is declared
  // first, so without its z of 150 the screen would be painted over it.
  QQuickItem* screen(const QByteArray& overlays, QSize size = {800, 600}) {
    return load("Item {\n anchors.fill: parent\n property int closes: 0\n property var submitted: null\n"
                " OverlayHost { objectName: \"host\"; anchors.fill: parent; z: 150 }\n"
                " Item { objectName: \"screen\"; anchors.fill: parent\n" + overlays + "\n }\n}",
                size);
  }
  // Walks the visual parents, not the QObject ones, since drawing order and position follow the
  // visual tree. An item counts as within itself, and a null item is within nothing.
  static bool within(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* p = item; p; p = p->parentItem())
      if (p == ancestor) return true;
    return false;
  }
  // The key goes to the window rather than to an item, so the overlays and the focused item
  // compete for it as they would for a real key press.
  void key(Qt::Key k) { QTest::keyClick(window_.get(), k); }
  int closes(QQuickItem* root) { return root->property("closes").toInt(); }
};

// The handler only counts and never hides the sheet. The sheet therefore stays open after each
// request, and the close button, the backdrop and Escape can be tried one after another on the
// same instance.
TEST_F(OverlayTest, ASheetIsDrawnInTheOverlayLayerAndAsksItsOwnerToClose) {
  QQuickItem* root = screen(R"(
    AdaptiveSheet { id: sheet; objectName: "sheet"; title: "Tempo"; layoutMode: "desktop"
      onClose: closes += 1
      Text { objectName: "body"; text: "Body" } })");
  ASSERT_TRUE(root);
  QQuickItem* host = find(root, "host");
  QQuickItem* body = find(root, "body");
  // The text is declared under the screen item, so finding the host among its visual ancestors
  // proves the sheet moved its content there.
  EXPECT_TRUE(within(body, host));
  EXPECT_TRUE(Overlays::instance().keyboardClaimed());

  click(find(root, "tap:sheet-close"));
  EXPECT_EQ(closes(root), 1);
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(5, 5));  // the backdrop
  EXPECT_EQ(closes(root), 2);
  click(body);  // the card keeps its presses
  EXPECT_EQ(closes(root), 2);
  key(Qt::Key_Escape);
  EXPECT_EQ(closes(root), 3);

  // Hiding is the owner's part of closing. It has to release the keyboard claim and take the
  // content out of sight, though the body still exists and can be asked.
  find(root, "sheet")->setVisible(false);
  EXPECT_FALSE(Overlays::instance().keyboardClaimed());
  EXPECT_FALSE(body->isVisible());
  delete root;
}

// A field that asks for focus has it each time its sheet opens, so typing goes straight into it.
TEST_F(OverlayTest, AFieldThatAsksForFocusTakesItEachTimeItsSheetOpens) {
  QQuickItem* root = screen(R"(
    AdaptiveSheet { objectName: "sheet"; title: "New song"; layoutMode: "desktop"; visible: false
      Input { objectName: "title"; placeholder: "Title"; autoFocus: true }
      Input { objectName: "composer"; placeholder: "Composer" } })");
  ASSERT_TRUE(root);
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QQuickItem* sheet = find(root, "sheet");
  QQuickItem* title = find(root, "title");
  // Two rounds are needed because focus given only at creation would pass the first. The field
  // keeps its value while hidden and typing appends to it, so the second round ends with
  // "EtudeEtude".
  for (int open = 0; open < 2; ++open) {
    sheet->setVisible(true);
    // What holds focus is an editor inside the Input, hence the check on its parent. The wait
    // allows for focus arriving some time after the sheet is shown, and the null check covers the
    // moments when nothing has focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->activeFocusItem() && window_->activeFocusItem()->parentItem() == title; }, 2000))
        << "open " << open;
    for (char c : std::string("Etude")) QTest::keyClick(window_.get(), c);
    EXPECT_EQ(title->property("value").toString(), open == 0 ? "Etude" : "EtudeEtude");
    sheet->setVisible(false);
    // Lets work queued by the hiding run before the sheet is shown again, so the second round
    // starts from a settled closed state.
    QCoreApplication::processEvents();
  }
  delete root;
}

// Covers the ways a control is recognised as an exit: by its label ("Back"), by closesModal under
// an unrelated label, and by a "close" icon. "plain" shares its label with "iconClose" and differs
// in the icon, so the icon alone decides there. "Close plan" stays active, so a label merely
// starting with "Close" is not enough.
TEST_F(OverlayTest, UnderTheTourTheSheetsExitsAreOffAndOnlyTheTourDismissesIt) {
  QQuickItem* root = screen(R"(
    AdaptiveSheet { objectName: "sheet"; title: "Kit"; layoutMode: "desktop"; tourSurface: "drums"
      onClose: closes += 1
      Tappable { objectName: "back"; accessibilityLabel: "Back"; width: 60; height: 30 }
      Tappable { objectName: "x"; accessibilityLabel: "Dismiss panel"; closesModal: true; width: 60; height: 30 }
      Tappable { objectName: "iconClose"; accessibilityLabel: "Shut"; width: 30; height: 30; Icon { name: "close" } }
      Tappable { objectName: "plain"; accessibilityLabel: "Shut"; width: 30; height: 30; Icon { name: "play" } }
      Tappable { objectName: "closePlan"; accessibilityLabel: "Close plan"; width: 60; height: 30 } })");
  ASSERT_TRUE(root);
  tour::TourStore::instance().begin(3);
  QCoreApplication::processEvents();  // the guard runs after the frame's content exists
  auto guarded = [&](const char* name) { return find(root, name)->property("tourGuard").toBool(); };
  EXPECT_TRUE(guarded("back"));
  EXPECT_TRUE(guarded("x"));
  EXPECT_TRUE(guarded("iconClose"));
  EXPECT_FALSE(guarded("plain"));
  EXPECT_FALSE(guarded("closePlan"));

  // The sheet's own close button and Escape bypass the guarded content, so they are tried
  // separately. The count must stay at 0 and the sheet must still be shown.
  click(find(root, "tap:sheet-close"));
  key(Qt::Key_Escape);
  EXPECT_EQ(closes(root), 0);
  EXPECT_TRUE(find(root, "sheet")->property("shown").toBool());

  auto& exploration = tour::TourStore::instance().exploration();
  ASSERT_EQ(exploration.surfaceNames(), QStringList{"drums"});
  // Dismissing through the tour hides the sheet without the owner's help, unlike an ordinary close
  // request. The owner still gets one onClose, so its own state can follow.
  exploration.surfaces().first().dismiss();
  EXPECT_FALSE(find(root, "sheet")->property("shown").toBool());
  EXPECT_EQ(closes(root), 1);  // the owner hears of it
  EXPECT_TRUE(exploration.surfaceNames().isEmpty());

  // The store outlives this scene, so a tour left running would guard the controls of later tests.
  // The guard is lifted on a later turn of the event loop, hence the events processed before the
  // check.
  tour::TourStore::instance().reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(guarded("back"));
  delete root;
}

// When "which" changes, two bindings are evaluated one after the other, and for a moment the sheet
// can be visible while still carrying its fallback name "sheet". The test checks that this passing
// state is never published to the tour.
TEST_F(OverlayTest, UnderTheTourASheetNamedByWhatItShowsIsOnlyEverSeenByThatName) {
  // Shown and named by the same property, the name bound after the visibility: as the home screen's sheet.
  QQuickItem* root = screen(R"(
    AdaptiveSheet { objectName: "sheet"; title: "Kit"; layoutMode: "desktop"; property string which: ""
      visible: which !== ""
      tourSurface: which !== "" ? which : "sheet" })");
  ASSERT_TRUE(root);
  tour::TourStore::instance().begin(3);
  QCoreApplication::processEvents();
  auto& exploration = tour::TourStore::instance().exploration();
  QStringList seen;
  // Looking at the names only after events settle would miss a name that appears and vanishes in
  // between. The list is therefore sampled on each change signal, and names are kept in the order
  // they are first seen.
  const QMetaObject::Connection watch = QObject::connect(&exploration, &tour::TourExploration::changed, [&] {
    for (const QString& name : exploration.surfaceNames())
      if (!seen.contains(name)) seen << name;
  });
  QQuickItem* sheet = find(root, "sheet");
  sheet->setProperty("which", "drums");
  QCoreApplication::processEvents();
  EXPECT_EQ(exploration.surfaceNames(), QStringList{"drums"});
  sheet->setProperty("which", "subdivision");
  QCoreApplication::processEvents();
  EXPECT_EQ(exploration.surfaceNames(), QStringList{"subdivision"}) << "a sheet that changes what it shows is renamed";
  // Clearing "which" hides the sheet and also turns its name back to "sheet". The name must leave
  // the exploration without the fallback taking its place.
  sheet->setProperty("which", "");
  QCoreApplication::processEvents();
  EXPECT_TRUE(exploration.surfaceNames().isEmpty());
  EXPECT_EQ(seen, (QStringList{"drums", "subdivision"}));
  // The connection has no context object, so it would last as long as the exploration does. The
  // lambda refers to locals of this test and must be cut off before they go out of scope, and
  // before the reset can emit again.
  QObject::disconnect(watch);
  tour::TourStore::instance().reset();
  delete root;
}

// The guard works on single segments and not on the whole control. "Cancel" reads as a way out and
// is switched off, while its neighbour "Sharps" and the stepper's plus sign keep working.
TEST_F(OverlayTest, UnderTheTourSegmentsAndStepperSignsThatLeaveAreOffAndTheRestStillAct) {
  QQuickItem* root = screen(R"(
    AdaptiveSheet { id: sheet; objectName: "sheet"; title: "Kit"; layoutMode: "desktop"
      property var chosen: 0
      property int steps: 0
      Column {
        Segmented { objectName: "seg"; width: 240; value: 0
          options: [{ label: "Cancel", value: 1 }, { label: "Sharps", value: 2 }]
          onChange: (v) => sheet.chosen = v }
        Stepper { objectName: "step"; label: "A4"; value: 440; onInc: sheet.steps += 1 } } })");
  ASSERT_TRUE(root);
  tour::TourStore::instance().begin(3);
  QCoreApplication::processEvents();
  QQuickItem* sheet = find(root, "sheet");
  EXPECT_TRUE(find(root, "seg:cancel")->property("tourGuard").toBool());
  EXPECT_FALSE(find(root, "seg:sharps")->property("tourGuard").toBool());
  EXPECT_FALSE(find(root, "step:a4-inc")->property("tourGuard").toBool());
  // Neither option carries the value 0, so chosen staying at 0 shows that the click never reached
  // onChange. After the reset the same click delivers 1.
  click(find(root, "seg:cancel"));
  EXPECT_EQ(sheet->property("chosen").toInt(), 0) << "a segment that leaves is off";
  click(find(root, "seg:sharps"));
  EXPECT_EQ(sheet->property("chosen").toInt(), 2);
  click(find(root, "step:a4-inc"));
  EXPECT_EQ(sheet->property("steps").toInt(), 1);

  tour::TourStore::instance().reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "seg:cancel")->property("tourGuard").toBool());
  click(find(root, "seg:cancel"));
  EXPECT_EQ(sheet->property("chosen").toInt(), 1);
  delete root;
}

// An item finds the drag of the sheet around it through panFor, which gives null outside a sheet
// and inside a desktop card. The phone case runs a whole drag from the content to prove that the
// object it gets really moves the sheet.
TEST_F(OverlayTest, ContentReachesThePhoneSheetsDragThroughSheetPanContextAndNothingOutsideASheet) {
  QQuickItem* root = screen(R"(
    Item { id: outside; objectName: "outside"; property bool hasPan: SheetPanContext.panFor(outside) !== null }
    AdaptiveSheet { objectName: "phone"; title: "Kit"; layoutMode: "phone"; onClose: closes += 1
      Item { id: inner; objectName: "inner"; width: 100; height: 40
        function drag(dy) {
          const pan = SheetPanContext.panFor(inner)
          if (!pan) return false
          pan.press(50, 300); pan.move(50, 300 + dy / 2); pan.move(50, 300 + dy); pan.release()
          return true
        } } }
    AdaptiveSheet { objectName: "card"; title: "Card"; layoutMode: "desktop"
      Item { id: cardInner; objectName: "cardInner"; property bool hasPan: SheetPanContext.panFor(cardInner) !== null } })");
  ASSERT_TRUE(root);
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "outside")->property("hasPan").toBool());
  QQuickItem* inner = find(window_->contentItem(), "inner");
  QVariant took;
  // An untyped QML function is exposed with QVariant parameters and a QVariant result, so both
  // arguments must be wrapped that way or the call is not matched. With 150 the drag presses at y
  // 300, moves to 375 and 450, and releases.
  ASSERT_TRUE(QMetaObject::invokeMethod(inner, "drag", Q_RETURN_ARG(QVariant, took), Q_ARG(QVariant, 150)));
  // The function returns false when it finds no pan. This separates a missing pan from a drag that
  // was made but did not dismiss the sheet.
  EXPECT_TRUE(took.toBool());
  EXPECT_EQ(closes(root), 1) << "a drag of 150 px down through the content dismisses the sheet";
  QQuickItem* cardInner = find(window_->contentItem(), "cardInner");
  EXPECT_FALSE(QQmlProperty::read(cardInner, "hasPan").toBool()) << "the desktop card offers none";
  delete root;
}

// Also for a sheet made while the window was wide and opened after it narrowed to the phone layout.
TEST_F(OverlayTest, APhoneSheetsBodyStartsClearOfItsTitle) {
  // The second round builds the sheet hidden in the desktop layout, then switches the layout
  // before showing it. Spacing worked out only at creation would be wrong there.
  for (const bool narrowed : {false, true}) {
    SCOPED_TRACE(narrowed ? "narrowed while hidden" : "phone from the start");
    QQuickItem* root = screen(QByteArray(R"(
      AdaptiveSheet { objectName: "phone"; title: "Piano"; visible: )") + (narrowed ? "false" : "true") +
                              "; layoutMode: " + (narrowed ? "\"desktop\"" : "\"phone\"") + R"(
        Rectangle { objectName: "first"; width: 100; height: 40 } })");
    ASSERT_TRUE(root);
    QCoreApplication::processEvents();
    QQuickItem* sheet = find(root, "phone");
    if (narrowed) {
      sheet->setProperty("layoutMode", "phone");
      sheet->setProperty("visible", true);
      QCoreApplication::processEvents();
    }
    QQuickItem* first = find(window_->contentItem(), "first");
    QQuickItem* title = nullptr;
    // The title is a text inside the sheet with no name known here, so it is found by its type and
    // wording. The function calls itself, which is why it is a std::function and not a plain
    // lambda.
    std::function<void(QQuickItem*)> look = [&](QQuickItem* at) {
      if (at->inherits("QQuickText") && at->property("text").toString() == "Piano") title = at;
      for (QQuickItem* c : at->childItems()) look(c);
    };
    look(window_->contentItem());
    ASSERT_TRUE(first && title);
    // Title and body have different parents, so both edges are converted to scene coordinates
    // before they are compared.
    const double titleBottom = title->mapToScene({0, title->height()}).y();
    const double bodyTop = first->mapToScene({0, 0}).y();
    EXPECT_GE(bodyTop - titleBottom, 8) << "title ends at " << titleBottom << ", body starts at " << bodyTop;
    delete root;
  }
}

// A field's editor too tall for the room on either side of its row (a booking sheet's time) opens
// whole as a centred card, its foot in view, rather than cut short over the sheet beneath.
TEST_F(OverlayTest, APopoverThatWouldBeCutShortOnBothSidesOpensWholeAsACentredCard) {
  // The row spans y 380 to 420 in a window 800 high, which leaves 380 px above and 380 px below.
  // The editor alone needs 420, so it fits on neither side.
  QQuickItem* root = screen(R"(
    Rectangle { id: row; x: 300; y: 380; width: 400; height: 40 }
    AdaptiveSheet { objectName: "pop"; title: "Time"; layoutMode: "desktop"; desktopVariant: "popover"; anchorItem: row
      desktopWidth: 340
      Rectangle { objectName: "editor"; width: 100; height: 420 } })",
                            {800, 800});
  ASSERT_TRUE(root);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QQuickItem* panel = find(find(root, "host"), "view:sheet-panel");
  QQuickItem* editor = find(find(root, "host"), "editor");
  ASSERT_TRUE(panel && editor);
  // Centred across the window, (800 - 340) / 2 gives x 230, whereas hanging from the row would tie
  // the panel to the row's position. The height is not fixed here, so the vertical check uses the
  // panel's own.
  EXPECT_DOUBLE_EQ(panel->x(), (800 - 340) / 2.0);
  EXPECT_DOUBLE_EQ(panel->y(), (800 - panel->height()) / 2);
  const double editorBottom = editor->mapToScene({0, editor->height()}).y();
  EXPECT_LE(editorBottom, panel->mapToScene({0, panel->height()}).y()) << "nothing of it is cut";
  delete root;
}

// Open while the window widens from the phone layout to the desktop one: the sheet hangs as a
// popover then, rather than leaving only its backdrop.
TEST_F(OverlayTest, AnOpenSheetBecomesItsPopoverWhenTheLayoutTurnsDesktop) {
  QQuickItem* root = screen(R"(
    Rectangle { id: row; x: 300; y: 100; width: 400; height: 40 }
    AdaptiveSheet { objectName: "pop"; title: "From"; layoutMode: "phone"; desktopVariant: "popover"; anchorItem: row
      Rectangle { width: 100; height: 100 } })");
  ASSERT_TRUE(root);
  QCoreApplication::processEvents();
  find(root, "pop")->setProperty("layoutMode", "desktop");
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QQuickItem* panel = find(find(root, "host"), "view:sheet-panel");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  // The row ends at 100 + 40 = 140, and the popover hangs 6 px below it.
  EXPECT_DOUBLE_EQ(panel->y(), 146) << "below its row";
  delete root;
}

// The anchor spans y 400 to 600 in a window 700 high, leaving 100 px below and 400 above, so the
// popover opens upwards. It also starts near the right edge, which tests the horizontal limit at
// the same time.
TEST_F(OverlayTest, APopoverHangsFromItsAnchorAndWithoutOneOpensCentred) {
  QQuickItem* root = screen(R"(
    Rectangle { id: anchorBox; x: 740; y: 400; width: 40; height: 200 }
    AdaptiveSheet { objectName: "pop"; layoutMode: "desktop"; desktopVariant: "popover"; anchorItem: anchorBox
      Rectangle { width: 100; height: 700 } }
    AdaptiveSheet { objectName: "lost"; layoutMode: "desktop"; desktopVariant: "popover"; visible: false
      Rectangle { width: 100; height: 50 } })",
                            {800, 700});
  ASSERT_TRUE(root);
  QCoreApplication::processEvents();
  QQuickItem* panels[2] = {};
  int n = 0;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    // The bound keeps a surplus panel from being written past the array. Two slots are enough to
    // tell one panel from several, and a count of 1 shows that the hidden sheet puts no panel in
    // the host.
    if (item->objectName() == "view:sheet-panel" && n < 2) panels[n++] = item;
    for (QQuickItem* c : item->childItems()) walk(c);
  };
  walk(find(root, "host"));
  ASSERT_EQ(n, 1);
  QQuickItem* panel = panels[0];
  // Starting at the anchor's x of 740, a panel 340 wide would run to 1080. It is pushed back to
  // leave a 12 px margin at the right, which gives x 448.
  EXPECT_DOUBLE_EQ(panel->x(), 800 - 340 - 12);
  EXPECT_DOUBLE_EQ(panel->width(), 340);
  // The content asks for 700 px but gets only the room above the anchor. The panel ends 6 px above
  // it at 394 and starts at the 12 px margin, so 394 - 12 leaves 382.
  EXPECT_DOUBLE_EQ(panel->height(), 382);
  EXPECT_DOUBLE_EQ(panel->y() + panel->height(), 394);

  find(root, "pop")->setVisible(false);
  find(root, "lost")->setVisible(true);
  QCoreApplication::processEvents();
  // The walk appends at n, so the count must go back to 0 or the new panel would land in the
  // second slot and be counted as two.
  n = 0;
  walk(find(root, "host"));
  ASSERT_EQ(n, 1);
  // Without an anchor the sheet takes a width of 460 instead of the popover's 340, and centring it
  // gives x 170.
  EXPECT_DOUBLE_EQ(panels[0]->width(), 460);
  EXPECT_DOUBLE_EQ(panels[0]->x(), (800 - 460) / 2.0);
  delete root;
}

// The keypad handles digits, Backspace, Return and Escape while keyboard focus stays on an item of
// the screen. That item records the text it receives, so anything the pad lets through shows up in
// "seen".
TEST_F(OverlayTest, TheKeypadTakesItsKeysAheadOfTheScreenAndLetsOthersPass) {
  QQuickItem* root = screen(R"(
    Item { objectName: "focus"; focus: true; property string seen: ""
      Keys.onPressed: (e) => seen += e.text }
    NumPadModal { objectName: "pad"; title: "Tempo"; initial: "120"; replaceOnType: true
      onSubmit: (text) => submitted = text
      onClose: closes += 1 })");
  ASSERT_TRUE(root);
  QQuickItem* focus = find(root, "focus");
  focus->forceActiveFocus();
  EXPECT_EQ(find(root, "label:keypad-readout")->property("text").toString(), "120");
  // With replaceOnType the first digit replaces the initial "120", so the text runs "8", "84",
  // then "8" after Backspace and "89" after the click. The point changes nothing in it.
  key(Qt::Key_8);
  key(Qt::Key_4);
  QTest::keyClick(window_.get(), '.');  // no decimal: passes on
  key(Qt::Key_Backspace);
  click(find(root, "key:9"));
  EXPECT_EQ(find(root, "pad")->property("text").toString(), "89");
  EXPECT_EQ(focus->property("seen").toString(), ".");
  key(Qt::Key_Return);
  EXPECT_EQ(root->property("submitted").toString(), "89");
  click(find(root, "key:ok"));
  key(Qt::Key_Escape);
  // The count is 1 after Return, OK and Escape together, so submitting does not ask the owner to
  // close. Only Escape does.
  EXPECT_EQ(closes(root), 1);
  EXPECT_TRUE(find(root, "pad")->property("shown").toBool());  // the owner hides it
  delete root;
}

// The callback gets an optional so that a cancelled prompt can be told from an empty answer. The
// seed "unset" differs from both the default and nullopt, so an unchanged value would reveal a
// callback that was never called.
TEST_F(OverlayTest, ATextPromptAnswersTheTextAsTypedOrNothing) {
  Overlays& o = Overlays::instance();
  std::optional<QString> got = QStringLiteral("unset");
  // This part relies on no host being alive, so an earlier test that left its scene behind would
  // change the result. The answer arrives before promptText returns.
  o.promptText({.title = "Name", .defaultValue = "Take 1"}, [&](std::optional<QString> t) { got = t; });
  EXPECT_EQ(got, "Take 1");  // no host: the default at once
  o.promptText({.title = "Name"}, [&](std::optional<QString> t) { got = t; });
  EXPECT_EQ(got, std::nullopt);

  QQuickItem* root = screen("");
  ASSERT_TRUE(root);
  got = QStringLiteral("unset");
  std::optional<QString> first = QStringLiteral("unset");
  // Only one prompt is open at a time. The second call answers the first with nullopt, so the
  // first caller is not left waiting.
  o.promptText({.title = "First"}, [&](std::optional<QString> t) { first = t; });
  o.promptText({.title = "Rename", .defaultValue = "Old"}, [&](std::optional<QString> t) { got = t; });
  EXPECT_EQ(first, std::nullopt);  // replaced
  QQuickItem* field = find(root, "input:prompt");
  EXPECT_EQ(field->property("text").toString(), "Old");
  EXPECT_TRUE(field->hasActiveFocus());
  for (char c : std::string("  new words ")) QTest::keyClick(window_.get(), c);  // replaces the selected default
  key(Qt::Key_Return);
  // The surrounding spaces come back too, so trimming is left to the caller.
  EXPECT_EQ(got, "  new words ");
  EXPECT_FALSE(o.promptShown());

  o.promptText({.title = "Again"}, [&](std::optional<QString> t) { got = t; });
  key(Qt::Key_Escape);
  EXPECT_EQ(got, std::nullopt);
  delete root;
}

TEST_F(OverlayTest, AConfirmDialogCancelsFromItsButtonTheBackdropAndEscape) {
  QQuickItem* root = screen(R"(
    ConfirmDialog { title: "Delete take?"; message: "It cannot be undone."; confirmLabel: "Delete"; destructive: true
      onConfirm: submitted = "yes"
      onCancel: closes += 1 })");
  ASSERT_TRUE(root);
  // Searching from the card keeps the lookup of "tap:cancel" from finding the button that belongs
  // to the prompt.
  QQuickItem* card = find(root, "view:confirm-card");  // the prompt host has a Cancel of its own
  click(find(card, "tap:cancel"));
  EXPECT_EQ(closes(root), 1);
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(closes(root), 2);
  key(Qt::Key_Escape);
  EXPECT_EQ(closes(root), 3);
  click(find(card, "tap:delete"));
  EXPECT_EQ(root->property("submitted").toString(), "yes");
  delete root;
}

// A turn of the mouse wheel at a point of the window, as the platform sends it.
void turnWheel(QQuickWindow* window, QPoint at, int notches) {
  QWheelEvent e(QPointF(at), window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(window, &e);
}

// The body is 60 rows of 20 px, 1200 in all, which is more than the 600 px window can show. The
// sheet therefore has something to scroll and cannot pass the wheel on for lack of travel.
TEST_F(OverlayTest, TheWheelOverAnOpenSheetScrollsTheSheetAndNeverThePageBeneath) {
  QQuickItem* root = screen(R"(
    Flickable { id: page; objectName: "page"; anchors.fill: parent; contentHeight: 3000
      Rectangle { width: 800; height: 3000; color: "grey" } }
    ScrollIndicator { flickable: page }
    AdaptiveSheet { objectName: "sheet"; title: "Sound"; layoutMode: "desktop"
      Column { objectName: "body"; width: 300
        Repeater { model: 60; Text { text: "Row " + index; height: 20 } } } })");
  ASSERT_TRUE(root);
  QQuickItem* page = find(root, "page");
  QQuickItem* body = find(root, "body");
  turnWheel(window_.get(), QPoint(5, 5), 3);  // the backdrop
  turnWheel(window_.get(), body->mapToScene(QPointF(20, 40)).toPoint(), 3);
  // The page must not move, and that cannot be waited for as a condition. A short fixed wait gives
  // a leaked wheel turn time to show in contentY.
  QTest::qWait(50);
  EXPECT_EQ(page->property("contentY").toDouble(), 0) << "the page behind the sheet stayed";
  QQuickItem* sheetScroll = body;  // the sheet's own view around its body
  while (sheetScroll && !sheetScroll->inherits("QQuickFlickable")) sheetScroll = sheetScroll->parentItem();
  ASSERT_TRUE(sheetScroll);
  EXPECT_TRUE(find(sheetScroll, "view:scroll-indicator")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheetScroll->property("contentY").toDouble() > 0; }, 1000))
      << "the sheet's own body scrolled";

  find(root, "sheet")->setVisible(false);
  // The same turn must now move the page. This also proves that the earlier zero came from the
  // sheet blocking the wheel and not from a page that cannot scroll.
  turnWheel(window_.get(), QPoint(400, 300), 3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->property("contentY").toDouble() > 0; }, 1000))
      << "with the sheet closed the wheel reaches the page";
  delete root;
}

TEST_F(OverlayTest, AScrollIndicatorShowsWhileContentOverflowsAndItsThumbDrags) {
  QQuickItem* root = screen(R"(
    Flickable { id: page; objectName: "page"; width: 400; height: 500; contentHeight: 2000 }
    ScrollIndicator { flickable: page }
    Flickable { id: brief; objectName: "short"; x: 450; width: 300; height: 500; contentHeight: 400 }
    ScrollIndicator { flickable: brief })");
  ASSERT_TRUE(root);
  auto* page = qobject_cast<QQuickItem*>(find(root, "page"));
  // The indicator is declared beside the flickable but looked up inside it, because it moves
  // itself there. Its parent must be the flickable and not the moving content, or it would scroll
  // away.
  QQuickItem* bar = find(page, "view:scroll-indicator");
  QQuickItem* thumb = find(page, "view:scroll-thumb");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->parentItem(), page) << "it stays put while the content moves";
  // The thumb shows the visible share of the content: 500 of 2000 is a quarter of the bar. At
  // contentY 1500, the furthest the page goes, the thumb must touch the bar's end.
  EXPECT_NEAR(thumb->height(), 0.25 * bar->height(), 1);
  EXPECT_EQ(thumb->y(), 0);
  page->setProperty("contentY", 1500);  // the foot
  EXPECT_NEAR(thumb->y() + thumb->height(), bar->height(), 1);
  EXPECT_FALSE(find(find(root, "short"), "view:scroll-indicator")->isVisible()) << "nothing clipped, nothing shown";

  // Dragging the thumb up by half its travel scrolls half way back.
  const QPoint from = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2)).toPoint();
  const double travel = bar->height() - thumb->height();
  const QPoint to = from - QPoint(0, qRound(travel / 2));
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
  // The drag takes two steps, but the result depends on the distance from the press. Half the
  // travel is half of 1500, so contentY ends near 750. The margin of 8 absorbs rounding to whole
  // pixels, since one thumb pixel stands for several content pixels.
  QTest::mouseMove(window_.get(), from - QPoint(0, 10));
  QTest::mouseMove(window_.get(), to);
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, to);
  EXPECT_NEAR(page->property("contentY").toDouble(), 750, 8);
  delete root;
}

// Whatever had focus before a modal opened gets it back on closing. Otherwise keys would keep
// going to a field that is no longer visible.
TEST_F(OverlayTest, AClosedSheetOrAnsweredPromptGivesTheKeyboardFocusBack) {
  QQuickItem* root = screen(R"(
    Item { objectName: "owner"; width: 10; height: 10 }
    AdaptiveSheet { objectName: "sheet"; title: "Name"; layoutMode: "desktop"; visible: false
      TextInput { objectName: "field"; width: 200; height: 24 } })");
  ASSERT_TRUE(root);
  QQuickItem* owner = find(root, "owner");
  owner->forceActiveFocus();
  QQuickItem* sheet = find(root, "sheet");
  sheet->setVisible(true);
  find(root, "field")->forceActiveFocus();
  ASSERT_EQ(window_->activeFocusItem(), find(root, "field"));
  sheet->setVisible(false);
  EXPECT_EQ(window_->activeFocusItem(), owner);

  // With nothing focused before, the field lets go all the same.
  window_->contentItem()->forceActiveFocus();
  sheet->setVisible(true);
  find(root, "field")->forceActiveFocus();
  sheet->setVisible(false);
  // There is no earlier owner to return to here, so the check only demands that no text input
  // holds focus. Having no focus item at all is also accepted.
  EXPECT_FALSE(window_->activeFocusItem() && window_->activeFocusItem()->inherits("QQuickTextInput"));

  owner->forceActiveFocus();
  std::optional<QString> got;
  Overlays::instance().promptText({.title = "Name this click"}, [&](std::optional<QString> t) { got = t; });
  ASSERT_EQ(window_->activeFocusItem(), find(root, "input:prompt"));
  for (char c : std::string("Rim")) QTest::keyClick(window_.get(), c);
  key(Qt::Key_Return);
  EXPECT_EQ(got, "Rim");
  // The prompt gives focus back on both ways out, Return here and Escape below. The message names
  // whichever item holds focus instead.
  EXPECT_EQ(window_->activeFocusItem(), owner) << (window_->activeFocusItem() ? window_->activeFocusItem()->objectName().toStdString() + " " + window_->activeFocusItem()->metaObject()->className() : "none");
  Overlays::instance().promptText({.title = "Again"}, [&](std::optional<QString> t) { got = t; });
  key(Qt::Key_Escape);
  EXPECT_EQ(window_->activeFocusItem(), owner);
  delete root;
}

// A screen that goes away with its sheet, dialog or keypad still open must not keep the keys.
TEST_F(OverlayTest, AModalDestroyedWhileShownGivesTheKeyboardBack) {
  const std::pair<const char*, QByteArray> kinds[] = {
      {"sheet", "AdaptiveSheet { title: \"Tempo\"; layoutMode: \"desktop\"; Text { text: \"Body\" } }"},
      {"confirm", "ConfirmDialog { title: \"Delete?\"; message: \"Gone.\"; confirmLabel: \"Delete\" }"},
      {"keypad", "NumPadModal { title: \"Tempo\"; initial: \"120\" }"},
  };
  for (const auto& [name, modal] : kinds) {
    QQuickItem* root = screen("Loader { objectName: \"loader\"; sourceComponent: Item { " + modal + " } }");
    ASSERT_TRUE(root) << name;
    EXPECT_TRUE(Overlays::instance().keyboardClaimed()) << name;
    find(root, "loader")->setProperty("active", false);
    // Turning the loader off only schedules the deletion, and processEvents outside a running
    // event loop does not carry out deferred deletes. They are sent explicitly so that the modal
    // is really gone before the claim is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Overlays::instance().keyboardClaimed()) << name;
    delete root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Overlays::instance().keyboardClaimed()) << name;

    // A list takes a screen out of the window first and deletes it on a later turn.
    root = screen("Item { objectName: \"owner\"; " + modal + " }");
    ASSERT_TRUE(root) << name;
    ASSERT_TRUE(Overlays::instance().keyboardClaimed()) << name;
    QQuickItem* owner = find(root, "owner");
    // Clears only the visual parent, so the item leaves the window while its QObject parent still
    // owns it. The claim has to follow presence in the window and not the modal's lifetime, and it
    // returns when the item is put back.
    owner->setParentItem(nullptr);
    EXPECT_FALSE(Overlays::instance().keyboardClaimed()) << name << " out of the window";
    owner->setParentItem(find(root, "screen"));
    EXPECT_TRUE(Overlays::instance().keyboardClaimed()) << name << " back in the window";
    // The item is destroyed while in the window and holding the claim. Its destructor removes it
    // from its QObject parent, so deleting the root afterwards does not delete it twice.
    delete owner;
    EXPECT_FALSE(Overlays::instance().keyboardClaimed()) << name;
    delete root;
  }
}

}  // namespace
}  // namespace tq::kit
