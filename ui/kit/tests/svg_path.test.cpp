/*
 * Checks the SVG path parser and the icon set drawn with it. Paths are compared by bounding box,
 * which shows whether commands, relative coordinates and curves were read correctly without
 * listing path elements. The icon test runs each stored drawing through the same parser, so a
 * malformed icon fails here by name.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "kit/icons.h"
#include "kit/svg_path.h"

namespace tq::kit {
namespace {

// Compares edges and not sizes, so a failure shows which side is off. The wanted rectangles are
// written as x, y, width and height: {5, 7.2, 14, 10.4} has its right edge at 19 and its bottom at
// 17.6.
void expectRect(const QRectF& got, const QRectF& want, const char* text) {
  EXPECT_NEAR(got.left(), want.left(), 1e-6) << text;
  EXPECT_NEAR(got.top(), want.top(), 1e-6) << text;
  EXPECT_NEAR(got.right(), want.right(), 1e-6) << text;
  EXPECT_NEAR(got.bottom(), want.bottom(), 1e-6) << text;
}

TEST(SvgPath, ReadsEveryCommandAbsoluteAndRelative) {
  struct Case {
    const char* d;
    QRectF bounds;
  };
  const Case cases[] = {
      {"M5 12.6L10 17.6L19 7.2", {5, 7.2, 14, 10.4}},
      {"m5,5 l10-5", {5, 0, 10, 5}},
      {"M1 1 H9 V4 h-4 v2z", {1, 1, 8, 5}},
      {"M0 0 10 0 10 10", {0, 0, 10, 10}},
      {"M2-3.5.5.5", {0.5, -3.5, 1.5, 4}},
      {"M0 0C0 10 10 10 10 0S20-10 20 0", {0, -7.5, 20, 15}},
      {"M0 0Q5 10 10 0T20 0", {0, -5, 20, 10}},
      {"M1e1 0L0 1E1", {0, 0, 10, 10}},
      // A full circle drawn as two half arcs, and flags written without separators.
      {"M12 5a7 7 0 1 0 0 14a7 7 0 1 0 0-14z", {5, 5, 14, 14}},
      {"M0 10a10 10 0 0110-10", {0, 0, 10, 10}},
      // A radius too small for the two points is scaled up until it reaches them.
      {"M0 0A1 1 0 0 1 20 0", {0, -10, 20, 10}},
  };
  for (const Case& c : cases) {
    auto path = parseSvgPath(QString::fromLatin1(c.d));
    ASSERT_TRUE(path) << c.d;
    expectRect(path->boundingRect(), c.bounds, c.d);
  }
}

TEST(SvgPath, RefusesTextOutsideTheGrammar) {
  // Covers empty text, numbers before a command, a start without a move, missing coordinates, an
  // unknown letter, an arc flag of 2, trailing rubbish and a point without digits. A bad tail
  // rejects the whole path, and no partial path is returned.
  for (const char* d : {"", "   ", "12 4", "L1 1", "M1", "M1 1 L2", "M0 0 X1 1", "M0 0 A1 1 0 2 0 3 3", "M0 0 L1 1 #",
                        "M. 1"}) {
    EXPECT_FALSE(parseSvgPath(QString::fromLatin1(d))) << d;
  }
}

TEST(Icons, TheSetHasItsNamesFlagsAndGivenDrawings) {
  EXPECT_EQ(ICONS().size(), 77u);
  QSet<QString> names, filled, even;
  for (const IconRecord& icon : ICONS()) {
    names << icon.name;
    if (icon.fill) filled << icon.name;
    if (icon.even) even << icon.name;
    auto path = parseSvgPath(QString::fromLatin1(icon.d));
    ASSERT_TRUE(path) << icon.name;
    const QRectF box = path->boundingRect();
    EXPECT_TRUE(box.left() >= 0 && box.top() >= 0 && box.right() <= 24 && box.bottom() <= 24) << icon.name;
    // Adding the two sides lets a straight line pass, whose box has no width or no height, while a
    // drawing shrunk to a dot still fails.
    EXPECT_GT(box.width() + box.height(), 1) << icon.name;
  }
  // A set drops duplicates, so a repeated name would make this smaller than the 77 records counted
  // above.
  EXPECT_EQ(names.size(), 77) << "names are unique";
  EXPECT_EQ(filled, (QSet<QString>{"record", "dots", "moreH", "info", "timer", "note"}));
  EXPECT_EQ(even, (QSet<QString>{"info", "timer", "note"}));
  expectRect(iconPath("record").boundingRect(), {5, 5, 14, 14}, "record");
  expectRect(iconPath("check").boundingRect(), {5, 7.2, 14, 10.4}, "check");
  expectRect(iconPath("play").boundingRect(), {8.5, 5.5, 10, 13}, "play");
  expectRect(iconPath("close").boundingRect(), {6, 6, 12, 12}, "close");
  EXPECT_TRUE(iconPath("nope").isEmpty());
  EXPECT_EQ(iconPath("info").fillRule(), Qt::OddEvenFill);
}

}  // namespace
}  // namespace tq::kit
