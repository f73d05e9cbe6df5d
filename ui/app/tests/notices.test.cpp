/*
 * Drives the toast and alert models directly, with no window and no QML. A toast takes the single
 * slot with an id and a display time, and showing another replaces it. An alert counts as showing
 * only while a host is attached: before that it waits, and once no host will come it is answered
 * as cancelled. AlertSequence queues its own alerts behind the one that holds the slot. Each test
 * builds its own objects, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "ui_app/notices.h"

namespace tq::ui_app {
namespace {

TEST(ToastsTest, OneToastAtATimeWithItsTime) {
  Toasts toasts;
  // With no time given, a toast that has an action gets 8000 ms and a plain one 4500 ms; a time
  // passed in, here 6000, is used as it stands.
  struct Case {
    bool action;
    std::optional<int> ms;
    int expected;
  } cases[] = {{true, std::nullopt, 8000}, {false, std::nullopt, 4500}, {false, 6000, 6000}};
  for (const Case& c : cases) {
    Toast t{.title = "Export complete"};
    if (c.action) {
      t.actionLabel = "Reveal in Explorer";
      t.onAction = [] {};
    }
    toasts.showToast(t, c.ms);
    EXPECT_EQ(toasts.ms(), c.expected);
  }
  EXPECT_EQ(toasts.currentId(), 3) << "ids count from 1";
  // Three toasts were shown, so the current id is 3 and a dismissal for id 2 no longer matches.
  // Called without an id, dismissToast drops whatever is up.
  toasts.dismissToast(2);
  EXPECT_TRUE(toasts.showing()) << "a replaced toast's late dismissal does nothing";
  toasts.dismissToast();
  EXPECT_FALSE(toasts.showing());
}

TEST(ToastsTest, TheActionDismissesFirstAndItsErrorsAreIgnored) {
  Toasts toasts;
  // Starts as true, so the false checked at the end can only have been written by the action
  // itself, after the toast was already gone.
  bool showingDuringAction = true;
  toasts.showToast(Toast{.title = "x", .actionLabel = "Go", .onAction = [&] {
    showingDuringAction = toasts.showing();
    throw std::runtime_error("ignored");
  }});
  EXPECT_NO_THROW(toasts.runAction());
  EXPECT_FALSE(showingDuringAction);
}

struct Pressed {
  QStringList log;
  AlertButton button(const char* text, ButtonStyle style) {
    // The handler keeps a pointer to this object and to the text, so both must be alive whenever
    // the button can still be pressed.
    return AlertButton{text, style, [this, text] { log << text; }};
  }
};

TEST(AlertsTest, BackdropAnswersWithTheCancelButton) {
  Alerts alerts;
  alerts.attachHost();
  Pressed p;
  alerts.alert({"Import", "Import the plan?", {p.button("Not now", ButtonStyle::cancel), p.button("Import", ButtonStyle::normal)}});
  EXPECT_TRUE(alerts.showing());
  alerts.dismiss();
  EXPECT_EQ(p.log, QStringList{"Not now"});
  EXPECT_FALSE(alerts.showing());
}

TEST(AlertsTest, NoButtonsMeansOneOkAndANewAlertReplacesTheShownOne) {
  Alerts alerts;
  alerts.attachHost();
  alerts.alert({"Title", "", {}});
  ASSERT_EQ(alerts.buttonsForQml().size(), 1);
  EXPECT_EQ(alerts.buttonsForQml()[0].toMap().value("text"), "OK");
  EXPECT_EQ(alerts.buttonsForQml()[0].toMap().value("style"), "default");
  Pressed p;
  alerts.alert({"First", "", {p.button("A", ButtonStyle::normal)}});
  alerts.alert({"Second", "", {p.button("B", ButtonStyle::normal)}});
  EXPECT_EQ(alerts.title(), "Second");
  alerts.press(0);
  EXPECT_EQ(p.log, QStringList{"B"}) << "the replaced alert's buttons never run";
}

TEST(AlertsTest, BeforeItsHostAnAlertWaitsAndNeverRunsItsYes) {
  Alerts alerts;
  Pressed p;
  alerts.alert({"Import", "", {p.button("Not now", ButtonStyle::cancel), p.button("Import", ButtonStyle::normal)}});
  EXPECT_TRUE(p.log.isEmpty()) << "nothing is answered for the user";
  EXPECT_FALSE(alerts.showing());
  alerts.attachHost();
  EXPECT_TRUE(alerts.showing());
  EXPECT_EQ(alerts.title(), "Import");
}

TEST(AlertsTest, WhenNoHostWillComeAlertsAreAnsweredAsCancelled) {
  Alerts alerts;
  Pressed p;
  alerts.alert({"Waiting", "", {p.button("Keep", ButtonStyle::cancel), p.button("Delete", ButtonStyle::destructive)}});
  alerts.noHostWillCome();
  // This alert has no cancel button, so answering it as cancelled runs no handler: "Import" stays
  // out of the log, which still holds just "Keep".
  alerts.alert({"Later", "", {p.button("Import", ButtonStyle::normal)}});
  EXPECT_EQ(p.log, QStringList{"Keep"});
  EXPECT_FALSE(alerts.showing());
  // A page built again after the failed one brings a host: its alerts are shown and answered again.
  alerts.attachHost();
  alerts.alert({"Import", "", {p.button("Not now", ButtonStyle::cancel), p.button("Import", ButtonStyle::normal)}});
  EXPECT_TRUE(alerts.showing());
  alerts.press(1);
  EXPECT_EQ(p.log, (QStringList{"Keep", "Import"}));
}

TEST(AlertsTest, ASequenceShowsEachAlertOnceTheOneBeforeIsAnswered) {
  Alerts alerts;
  alerts.attachHost();
  AlertSequence sequence(alerts);
  // The first alert finds the slot free and shows at once; the next two wait in the sequence, and
  // each answer, by button or by backdrop, brings up the one after it.
  sequence.alert("Tarvello", "The take could not be written.");
  sequence.alert("Recording interrupted", "The input went away.");
  sequence.alert("Third", "after a dismissal");
  EXPECT_EQ(alerts.message(), "The take could not be written.");
  alerts.press(0);
  EXPECT_EQ(alerts.title(), "Recording interrupted");
  alerts.dismiss();  // the backdrop answers it too
  EXPECT_EQ(alerts.title(), "Third");
  alerts.press(0);
  EXPECT_FALSE(alerts.showing());

  // Another alert taking the slot drops the waiting ones; the sequence then starts afresh.
  sequence.alert("A", "a");
  sequence.alert("B", "b");
  // "B" was waiting behind "A" when this alert took the slot. Answering it leaves nothing on
  // screen, which proves "B" was dropped and not just delayed.
  alerts.alert({"Elsewhere", "x", {}});
  alerts.press(0);
  EXPECT_FALSE(alerts.showing());
  sequence.alert("C", "c");
  EXPECT_EQ(alerts.title(), "C");
  alerts.press(0);

  // With no host to come every alert is answered at once, so none waits behind another.
  alerts.noHostWillCome();
  sequence.alert("D", "d");
  sequence.alert("E", "e");
  EXPECT_FALSE(alerts.pending());
}

}  // namespace
}  // namespace tq::ui_app
