// The file dialogs: what a request sets on the dialog before it is shown, what its answer means,
// and the dialog Qt draws where the desktop has none.
#include "internal/dialogs.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "support.h"

namespace tq::appframework {
namespace {

const QString kDocs = "/home/ben/Documents";

// The drawn tree: a popup's items are the overlay's, not its own children.
QList<QQuickItem*> allItems(QQuickItem* at) {
  QList<QQuickItem*> out{at};
  for (QQuickItem* c : at->childItems()) out += allItems(c);
  return out;
}

TEST(FileDialogs, ASaveStartsInAFolderWithTheSuggestedNameAndTheSaveMode) {
  struct Case {
    const char* op;
    Json options;
    int fileMode;
    QString folder, selected;
  } cases[] = {
      // A bare name used to reach the dialog as a relative "selected file": kept, it came back relative.
      {"save", {{"defaultPath", "Ben Okafor — data export.json"}}, 2, kDocs, kDocs + "/Ben Okafor — data export.json"},
      {"save", {{"defaultPath", "/tmp/exports/teaching-2026-03.csv"}}, 2, "/tmp/exports", "/tmp/exports/teaching-2026-03.csv"},
      {"save", Json::object(), 2, kDocs, ""},
      {"open", {{"multiple", true}}, 1, kDocs, ""},
      {"open", Json::object(), 0, kDocs, ""},
  };
  for (const Case& c : cases) {
    const QVariantMap p = fileDialogProperties(c.op, &c.options, kDocs);
    SCOPED_TRACE(std::string(c.op) + " " + c.options.dump());
    EXPECT_EQ(p.value("fileMode").toInt(), c.fileMode);
    EXPECT_EQ(p.value("currentFolder").toUrl().toLocalFile(), c.folder);
    EXPECT_EQ(p.value("selectedFile").toUrl().toLocalFile(), c.selected);
  }
  const Json folder{{"directory", true}, {"defaultPath", "/srv/music"}};
  EXPECT_EQ(fileDialogProperties("open", &folder, kDocs).value("currentFolder").toUrl().toLocalFile(), "/srv/music");
  EXPECT_FALSE(fileDialogProperties("open", &folder, kDocs).contains("fileMode"));
}

TEST(FileDialogs, AnOpenNamesItsKindsAndLetsAnyFileBePicked) {
  const Json options{{"title", "Choose a session plan"}, {"filters", Json::array({{{"name", "Session plan"}, {"extensions", {"tqplan"}}}})}};
  const QVariantMap open = fileDialogProperties("open", &options, kDocs);
  EXPECT_EQ(open.value("title").toString(), "Choose a session plan");
  EXPECT_EQ(open.value("nameFilters").toStringList(), QStringList({"Session plan (*.tqplan)", "All files (*)"}));
  EXPECT_EQ(fileDialogProperties("save", &options, kDocs).value("nameFilters").toStringList(),
            QStringList({"Session plan (*.tqplan)"}));
}

TEST(FileDialogs, ATypedAbsolutePathIsTheOneMeant) {
  EXPECT_EQ(answeredPath(QUrl::fromLocalFile("/work/main//tmp/out/plan.tqplan")), "/tmp/out/plan.tqplan");
  EXPECT_EQ(answeredPath(QUrl::fromLocalFile("/home/ben/Documents/plan.tqplan")), "/home/ben/Documents/plan.tqplan");
}

// Where the desktop offers no dialog, Qt draws one in the window: in the program's dark colours,
// and as a save dialog from the start ("Save", a name field), not an "Open" one.
TEST(FileDialogs, TheDrawnSaveDialogIsDarkAndSaves) {
  testing::qtApp();
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(1280, 800);
  useDarkDialogPalette(&window);
  window.show();
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport QtQuick.Dialogs\nFileDialog {}", QUrl());
  const Json options{{"defaultPath", "Week.tqplan"}};
  // A folder of its own: the drawn dialog puts the first file of a folder it finishes reading into the
  // name field, over what was typed, so a busy shared folder made the answer some other file.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::unique_ptr<QObject> dialog(
      component.createWithInitialProperties(fileDialogProperties("save", &options, folder.path())));
  ASSERT_TRUE(dialog) << component.errorString().toStdString();
  dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(&window));
  QMetaObject::invokeMethod(dialog.get(), "open");
  QStringList buttons;
  QQuickItem* nameField = nullptr;
  QObject* background = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    buttons.clear();
    for (QQuickItem* item : allItems(window.contentItem())) {
      if (item->objectName() == "fileNameTextField") nameField = item;
      if (item->inherits("QQuickAbstractButton") && item->isVisible()) buttons << item->property("text").toString();
      if (item->parent() && item->parent()->inherits("QQuickFileDialogImpl")) background = item->parent();
    }
    return nameField != nullptr && !buttons.isEmpty();
  }, 5000));
  EXPECT_TRUE(buttons.contains("Save")) << buttons.join(", ").toStdString();
  EXPECT_FALSE(buttons.contains("Open")) << buttons.join(", ").toStdString();
  EXPECT_TRUE(nameField->isVisible());
  EXPECT_EQ(nameField->property("text").toString(), "Week.tqplan");
  // A new name typed in the folder shown is the answer.
  nameField->forceActiveFocus();
  QMetaObject::invokeMethod(nameField, "selectAll");
  for (char c : std::string("New week.tqplan")) QTest::keyClick(&window, c);
  QQuickItem* save = nullptr;
  for (QQuickItem* item : allItems(window.contentItem()))
    if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == "Save") save = item;
  ASSERT_TRUE(save);
  QMetaObject::invokeMethod(save, "clicked");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
  EXPECT_EQ(answeredPath(dialog->property("selectedFile").toUrl()), (folder.path() + "/New week.tqplan").toStdString());
  ASSERT_TRUE(background);
  auto* palette = background->property("palette").value<QObject*>();
  ASSERT_TRUE(palette);
  const QColor base = palette->property("window").value<QColor>();
  EXPECT_LT(base.lightness(), 80) << base.name().toStdString();
  const QColor highlight = palette->property("highlight").value<QColor>();
  const QColor highlighted = palette->property("highlightedText").value<QColor>();
  EXPECT_GT(std::abs(highlighted.lightness() - highlight.lightness()), 90) << "the selected row stays readable";
}

}  // namespace
}  // namespace tq::appframework
