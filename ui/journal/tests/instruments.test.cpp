/*
 * Checks the instrument list, its labels and the fallback name, then draws the icons to prove that
 * their shapes have holes. Each silhouette is painted twice at one pixel per unit: once by the
 * icon item and once outline by outline. The second count of filled pixels must be larger.
 */
#include "journal/instruments.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "journal/journal_views.h"
#include "kit/svg_path.h"
#include "test_support/qt_app.h"

namespace tq::journal {
namespace {

TEST(Instruments, KeysLabelsAndTheFallbackName) {
  EXPECT_EQ(INSTRUMENTS(), (QStringList{"classical", "acoustic", "electric", "bass", "ukulele", "piano", "drums", "violin",
                                        "sax", "trumpet", "flute", "voice"}));
  EXPECT_EQ(instrumentLabel("sax"), "Sax");
  EXPECT_EQ(instrumentLabel("classical"), "Classical guitar");
  // A null string, an unknown key and a wrongly cased one fall back to classical, so the lookup is
  // case-sensitive.
  for (const QString& bad : {QString(), QString("kazoo"), QString("Piano")}) EXPECT_EQ(instrumentIconName(bad), "classical");
  EXPECT_EQ(instrumentIconName("violin"), "violin");
}

// Each silhouette parses, stays inside the 48-unit square and has holes: a point inside a hole is
// outside the even-odd fill while the shape around it is filled.
TEST(Instruments, EverySilhouetteParsesIntoTheSquareWithHoles) {
  test_support::qtApp();
  for (const QString& key : INSTRUMENTS()) {
    auto path = kit::parseSvgPath(instrumentPath(key));
    ASSERT_TRUE(path) << key.toStdString();
    EXPECT_GE(path->boundingRect().left(), 0);
    EXPECT_LE(path->boundingRect().right(), 48) << key.toStdString();
    EXPECT_GE(path->boundingRect().top(), 0);
    EXPECT_LE(path->boundingRect().bottom(), 48) << key.toStdString();
    InstrumentIconItem icon;
    icon.setName(key);
    icon.setSize({48, 48});
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter);
    painter.end();
    // A pixel counts as filled when its alpha is over half, so faint antialiased edges are left
    // out.
    int filled = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) filled += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(filled, 60) << key.toStdString();
    // Fewer pixels than its outlines filled one by one: the holes are open.
    QImage full(48, 48, QImage::Format_ARGB32);
    full.fill(Qt::transparent);
    QPainter p2(&full);
    p2.setRenderHint(QPainter::Antialiasing);
    p2.setPen(Qt::NoPen);
    p2.setBrush(Qt::black);
    // Separate drawPolygon calls paint a hole's own outline as solid, covering the gap that one
    // even-odd fill would leave.
    for (const QPolygonF& outline : path->toSubpathPolygons()) p2.drawPolygon(outline);
    p2.end();
    int all = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) all += qAlpha(full.pixel(x, y)) > 128;
    EXPECT_LT(filled, all) << key.toStdString() << " shows no hole";
  }
  InstrumentIconItem none;
  // The icon item does not use the fallback: an unknown name leaves it without a path.
  none.setName("kazoo");
  EXPECT_FALSE(none.hasPath());
}

}  // namespace
}  // namespace tq::journal
