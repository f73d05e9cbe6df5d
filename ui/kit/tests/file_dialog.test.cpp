// The kit's file picker over the dialog Qt draws where the desktop has none: what a user does in it
// (a typed path, a double-clicked file or folder, Enter, Escape, opening it again) answers the file meant,
// after the dialog has finished with the event that closed it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QTemporaryDir>
#include <functional>

#include "kit_fixture.h"

namespace tq::kit {
namespace {

// Works on a temporary folder with one.wav, two.wav and Sub/four.wav. The helpers send keys and
// clicks to window_ and read the outcome from the root item's properties, so a case runs as
// open(), its own actions, then settle().
class FilePickerTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    ASSERT_TRUE(home_.isValid());
    QDir(home_.path()).mkpath("Sub");
    for (const char* f : {"one.wav", "two.wav", "Sub/four.wav"}) {
      QFile file(home_.path() + "/" + f);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("RIFF");
    }
    KitControls::instance().rememberFile(QUrl::fromLocalFile(home_.path() + "/one.wav"));
    // The counters tell a late answer from an early one. For the first pick answers.length is 0:
    // if accepted has already been counted, accepts is 1 and the flag stays false; if picked
    // arrives before that, 0 <= 0 holds and the flag is set for good.
    root_ = load(R"(import QtQuick.Dialogs
      Item {
        anchors.fill: parent
        property var answers: []
        property bool handedOnDuringAccept: false
        property int accepts: 0
        property alias picker: picker
        PickFileDialog {
          id: picker
          fileMode: FileDialog.OpenFiles
          nameFilters: mediaFilters
          // An answer handed on from inside Qt's own accepted signal comes before the count is up.
          onPicked: (files, file) => {
            if (accepts <= answers.length) handedOnDuringAccept = true
            answers.push(String(file))
          }
        }
        Connections { target: picker; function onAccepted() { accepts++ } }
      })", {1280, 800});
    ASSERT_TRUE(root_);
    picker_ = root_->property("picker").value<QObject*>();
    // The dialog must be hosted in this window, because row() walks only its content item and the
    // key and mouse events go nowhere else.
    picker_->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_.get()));
  }
  void TearDown() override {
    // The visual parent given by load() does not own the item, so it is deleted here, while the
    // window and engine are still alive. After a failed load root_ is null and the delete does
    // nothing.
    delete root_;
    KitControlsTest::TearDown();
  }
  QString path(const QString& name) const { return home_.path() + (name.isEmpty() ? "" : "/" + name); }
  QStringList answers() const {
    QStringList out;
    for (const QVariant& v : root_->property("answers").value<QJSValue>().toVariant().toList())
      out << QUrl(v.toString()).toLocalFile();
    return out;
  }
  QQuickItem* row(const QString& name) {
    QQuickItem* hit = nullptr;
    // Hidden delegates are passed over, and the walk goes on after a match, so the last visible
    // row of that name wins. It is repeated until a row turns up, and row() returns null after 3
    // seconds without one.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      if (at->objectName().startsWith("fileDialogDelegate") && at->isVisible() && at->property("fileName").toString() == name)
        hit = at;
      for (QQuickItem* c : at->childItems()) walk(c);
    };
    QTest::qWaitFor([&] { walk(window_->contentItem()); return hit != nullptr; }, 3000);
    return hit;
  }
  void open() {
    QMetaObject::invokeMethod(picker_, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker_->property("visible").toBool(); }, 3000));
    QTest::qWait(100);
  }
  void typePath(const QString& text) {
    QTest::keyClick(window_.get(), Qt::Key_L, Qt::ControlModifier);
    // Characters are sent as Latin-1, so a path with others in it cannot be typed this way.
    for (QChar c : text) QTest::keyClick(window_.get(), c.toLatin1());
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QTest::qWait(100);
  }
  void doubleClick(const QString& name) {
    QQuickItem* r = row(name);
    ASSERT_TRUE(r) << name.toStdString();
    QTest::mouseDClick(window_.get(), Qt::LeftButton, {}, r->mapToScene(QPointF(20, r->height() / 2)).toPoint());
    QTest::qWait(100);
  }
  void settle() {
    // Running out of time is not reported here; the test checks visibility itself. The further 100
    // ms give an answer that follows the closing time to arrive, and would also let an unwanted
    // second one show up.
    QTest::qWaitFor([&] { return !picker_->property("visible").toBool(); }, 3000);
    QTest::qWait(100);
  }
  QTemporaryDir home_;
  QQuickItem* root_ = nullptr;
  QObject* picker_ = nullptr;
};

// One dialog, opened again and again: each sequence a user can make answers the file meant, once,
// and only after the dialog is done with the event that closed it.
TEST_F(FilePickerTest, EachWayOfPickingAnswersTheFileMeant) {
  // The order matters, since an opening starts in the folder of the last pick. Typing two.wav
  // brings the dialog back to home_, where the third case finds Sub; that case ends in Sub, where
  // the fourth finds four.wav although its typed path is never confirmed with Return.
  struct Case {
    const char* what;
    std::function<void()> act;
    QString answer;  // "" for none
  } cases[] = {
      {"a folder typed, then a file in it double-clicked", [&] { typePath(path("Sub")); doubleClick("four.wav"); }, path("Sub/four.wav")},
      {"a file in another folder typed", [&] { typePath(path("two.wav")); }, path("two.wav")},
      {"a folder double-clicked, then a file", [&] { doubleClick("Sub"); doubleClick("four.wav"); }, path("Sub/four.wav")},
      {"a path typed and left, then a file double-clicked",
       [&] {
         QTest::keyClick(window_.get(), Qt::Key_L, Qt::ControlModifier);
         for (QChar c : path("")) QTest::keyClick(window_.get(), c.toLatin1());
         doubleClick("four.wav");
       },
       path("Sub/four.wav")},
      {"Escape in the path field, then Escape", [&] {
         QTest::keyClick(window_.get(), Qt::Key_L, Qt::ControlModifier);
         QTest::keyClick(window_.get(), Qt::Key_Escape);
         QTest::keyClick(window_.get(), Qt::Key_Escape);
       }, ""},
      {"the parent folder typed, then a file double-clicked", [&] { typePath(path("")); doubleClick("one.wav"); }, path("one.wav")},
  };
  // Answers pile up over the cases and are never cleared, so the count is cumulative: 4 after the
  // fourth case, still 4 after the Escape case, 5 at the end. A cancelled dialog that answered
  // anyway would break the size check.
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    c.act();
    settle();
    EXPECT_FALSE(picker_->property("visible").toBool());
    if (!c.answer.isEmpty()) ++expected;
    ASSERT_EQ(answers().size(), expected) << answers().join(", ").toStdString();
    if (!c.answer.isEmpty()) EXPECT_EQ(answers().last().toStdString(), c.answer.toStdString());
    EXPECT_FALSE(root_->property("handedOnDuringAccept").toBool());
  }
  // The next opening starts where the last file was picked.
  EXPECT_EQ(KitControls::instance().fileFolder().toLocalFile(), home_.path());
}

}  // namespace
}  // namespace tq::kit
