// The piano screen in a window: what the mouse plays, and the phone forms of its top bar and staff.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "kit/kit.h"
#include "piano/piano_layer.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"

namespace tq::piano {
namespace {

class PianoView : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    tour::registerTourTypes();
    kit::registerKitTypes();
    registerPianoTypes();
  }
  void TearDown() override { window_.reset(); }
  // One engine for the suite: the "Piano" singleton belongs to the first engine that reads it.
  static void SetUpTestSuite() {
    test_support::qtApp();
    shared_ = new QQmlEngine();
    shared_->addImportPath(QStringLiteral("qrc:/tq"));
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static QQmlEngine& engine() { return *shared_; }
  static inline QQmlEngine* shared_ = nullptr;
  QQuickItem* load(const QByteArray& props, QSize size) {
    QQmlComponent component(&engine());
    component.setData("import QtQuick\nimport Tarvello.Piano\nPianoScreen { " + props + " }",
                      QUrl::fromLocalFile("/tmp/tq-piano-view.qml"));
    auto* screen = qobject_cast<QQuickItem*>(component.create());
    EXPECT_TRUE(screen) << component.errorString().toStdString();
    if (!screen) return nullptr;
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    screen->setParent(window_.get());
    screen->setParentItem(window_->contentItem());
    screen->setSize(size);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return screen;
  }
  static QQuickItem* find(QQuickItem* at, const QString& name) {
    if (at->objectName() == name) return at;
    for (QQuickItem* child : at->childItems())
      if (QQuickItem* hit = find(child, name)) return hit;
    return nullptr;
  }
  QQuickItem* find(const QString& name) { return find(window_->contentItem(), name); }
  QPoint centre(QQuickItem* item, double yShare = 0.5) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() * yShare)).toPoint();
  }
  bool lit(int note) { return find(QStringLiteral("key:%1").arg(note))->property("lit").toBool(); }

  std::unique_ptr<QQuickWindow> window_;
};

TEST_F(PianoView, TheMousePlaysTheKeyUnderItGlidesAcrossKeysAndLetsGoOnRelease) {
  ASSERT_TRUE(load("", {1040, 700}));
  QQuickItem* c4 = find(QStringLiteral("key:60"));
  QQuickItem* d4 = find(QStringLiteral("key:62"));
  QQuickItem* cSharp = find(QStringLiteral("key:61"));
  ASSERT_TRUE(c4 && d4 && cSharp);
  QQuickItem* readout = find(QStringLiteral("label:piano-note"));

  // Low on the white key, below the black keys.
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre(c4, 0.9));
  EXPECT_TRUE(lit(60));
  EXPECT_EQ(readout->property("text").toString(), "C4");
  QTest::mouseMove(window_.get(), centre(d4, 0.9));
  EXPECT_FALSE(lit(60));
  EXPECT_TRUE(lit(62));
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centre(d4, 0.9));
  EXPECT_FALSE(lit(62));

  // A black key takes the press from the white keys beside it.
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre(cSharp, 0.4));
  EXPECT_TRUE(lit(61));
  EXPECT_FALSE(lit(60));
  EXPECT_FALSE(lit(62));
  // Leaving the keyboard with the button down lets the note go.
  QTest::mouseMove(window_.get(), QPoint(520, 5));
  EXPECT_FALSE(lit(61));
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(520, 5));
  EXPECT_EQ(find(QStringLiteral("view:piano-staff"))->property("history").toList().size(), 2);
}

TEST_F(PianoView, AccidentalSegmentsCarryTheirMusicGlyphs) {
  ASSERT_TRUE(load("desktop: false", {390, 708}));
  for (const char* id : {"seg:sharps", "seg:flats"}) {
    QQuickItem* segment = find(QString::fromLatin1(id));
    ASSERT_TRUE(segment) << id;
    QQuickItem* glyph = find(segment, QStringLiteral("glyph"));
    ASSERT_TRUE(glyph) << id;
    EXPECT_TRUE(glyph->isVisible()) << id;
    EXPECT_GT(glyph->implicitWidth(), 0) << id;
  }
  EXPECT_EQ(find(find(QStringLiteral("seg:sharps")), QStringLiteral("glyph"))->property("glyph").toString(), "sharp");
}

// The form each window gets: the program choice and the grand staff on the desktop only; in phone
// landscape no staff, the keyboard in the height left, and a close button.
TEST_F(PianoView, PhoneFormsDropTheProgramChoiceAndTheGrandStaff) {
  struct Case {
    const char* props;
    QSize size;
    bool program, staff, grand, close;
  };
  const Case cases[] = {
      {"desktop: true", {1048, 748}, true, true, true, false},
      {"desktop: false", {390, 708}, false, true, false, false},
      {"desktop: false; phoneLandscape: true", {760, 390}, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    QQuickItem* screen = load(c.props, c.size);
    ASSERT_TRUE(screen);
    EXPECT_EQ(find(QStringLiteral("seg:grand"))->isVisible(), c.program);
    QQuickItem* staff = find(QStringLiteral("view:piano-staff"));
    EXPECT_EQ(staff->isVisible(), c.staff);
    EXPECT_EQ(staff->property("grand").toBool(), c.grand);
    QQuickItem* close = find(QStringLiteral("tap:close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->isVisible(), c.close);
    QQuickItem* keyboard = find(QStringLiteral("view:piano-keyboard"));
    if (c.close) {
      // The top bar is one row; the keyboard takes what is left above the scroll strip.
      EXPECT_LT(find(QStringLiteral("view:piano-top"))->height(), 60);
      EXPECT_GT(keyboard->height(), 0.6 * c.size.height());
      QSignalSpy closing(screen, SIGNAL(closeRequested()));
      QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre(close));
      EXPECT_EQ(closing.count(), 1);
    }
  }
}

// Turning a phone between landscape and portrait over and over, with notes played on the way and
// the staff filling up: the screen keeps a whole keyboard and its readout in each form.
TEST_F(PianoView, TurningBetweenLandscapeAndPortraitKeepsTheKeyboardWhole) {
  QQuickItem* screen = load("desktop: false", {760, 390});
  ASSERT_TRUE(screen);
  for (int turn = 0; turn < 40; ++turn) {
    const bool landscape = turn % 2 == 0;
    const QSize size = landscape ? QSize(760, 390) : QSize(390, 760);
    screen->setProperty("phoneLandscape", landscape);
    window_->resize(size);
    screen->setSize(size);
    QQuickItem* keyboard = find(QStringLiteral("view:piano-keyboard"));
    const int visible = keyboard->property("visibleKeys").toInt();
    EXPECT_EQ(visible, landscape ? 15 : 8) << turn;  // round(760 / 52), else the portrait minimum
    QQuickItem* key = find(QStringLiteral("key:%1").arg(60 + (turn % 3) * 2));
    ASSERT_TRUE(key) << turn;
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre(key, 0.9));
    QTest::qWait(0);
  }
  EXPECT_EQ(find(QStringLiteral("view:piano-staff"))->property("history").toList().size(), 40);
}

}  // namespace
}  // namespace tq::piano
