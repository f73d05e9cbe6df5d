// Writes the music glyph table from the Bravura font's own outlines and its SMuFL metadata: each
// glyph's outline as SVG path text in font units (y down, origin at the top left of the glyph's
// box), the box's width and height, and where the baseline lies in it.
//   make_glyphs <bravura.otf> <metadata.json> <out.inc>

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>
#include <QRawFont>
#include <QSaveFile>
#include <QTextStream>
#include <QTransform>
#include <cmath>
#include <cstdio>

namespace {

struct Wanted {
  const char* name;   // the interface's name
  const char* smufl;  // the glyph's SMuFL name
  char32_t codePoint;
};

constexpr Wanted GLYPHS[] = {
    {"noteheadBlack", "noteheadBlack", 0xE0A4}, {"flag8thUp", "flag8thUp", 0xE240},
    {"gClef", "gClef", 0xE050},                 {"fClef", "fClef", 0xE062},
    {"sharp", "accidentalSharp", 0xE262},       {"flat", "accidentalFlat", 0xE260},
    {"ts0", "timeSig0", 0xE080},                {"ts1", "timeSig1", 0xE081},
    {"ts2", "timeSig2", 0xE082},                {"ts3", "timeSig3", 0xE083},
    {"ts4", "timeSig4", 0xE084},                {"ts5", "timeSig5", 0xE085},
    {"ts6", "timeSig6", 0xE086},                {"ts7", "timeSig7", 0xE087},
    {"ts8", "timeSig8", 0xE088},                {"ts9", "timeSig9", 0xE089},
    {"majorSeventh", "csymMajorSeventh", 0xE873},
};

// SMuFL measures in staff spaces; a staff space is a quarter of the em.
constexpr double UNITS_PER_SPACE = 250;

QString num(double v) {
  QString s = QString::number(std::round(v * 100) / 100, 'f', 2);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString svgText(const QPainterPath& path, double dx, double dy) {
  QStringList out;
  auto pt = [&](const QPainterPath::Element& e) { return num(e.x + dx) + u' ' + num(e.y + dy); };
  bool open = false;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        if (open) out << QStringLiteral("Z");
        out << u'M' + pt(e);
        open = true;
        break;
      case QPainterPath::LineToElement: out << u'L' + pt(e); break;
      case QPainterPath::CurveToElement:
        out << u'C' + pt(e) + u' ' + pt(path.elementAt(i + 1)) + u' ' + pt(path.elementAt(i + 2));
        i += 2;
        break;
      default: break;
    }
  }
  if (open) out << QStringLiteral("Z");
  return out.join(QString());
}

int fail(const QString& why) {
  std::fprintf(stderr, "make_glyphs: %s\n", qPrintable(why));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) return fail(QStringLiteral("usage: make_glyphs <font> <metadata.json> <out>"));
  QFile metaFile(QString::fromLocal8Bit(argv[2]));
  if (!metaFile.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + metaFile.fileName());
  const QJsonObject boxes = QJsonDocument::fromJson(metaFile.readAll()).object().value("glyphBBoxes").toObject();
  if (boxes.isEmpty()) return fail(QStringLiteral("no glyphBBoxes in ") + metaFile.fileName());

  QRawFont probe(QString::fromLocal8Bit(argv[1]), 100);
  if (!probe.isValid()) return fail(QStringLiteral("cannot load the font ") + QString::fromLocal8Bit(argv[1]));
  // At a pixel size of one em the outlines come out in font units.
  const QRawFont font(QString::fromLocal8Bit(argv[1]), probe.unitsPerEm());
  const double scale = 1000 / probe.unitsPerEm();

  QString text;
  QTextStream ts(&text);
  ts << "// Made by make_glyphs from the Bravura font and its SMuFL metadata; do not edit.\n";
  for (const Wanted& g : GLYPHS) {
    const QJsonObject box = boxes.value(QLatin1String(g.smufl)).toObject();
    const QJsonArray ne = box.value("bBoxNE").toArray(), sw = box.value("bBoxSW").toArray();
    if (ne.size() != 2 || sw.size() != 2) return fail(QStringLiteral("no box for ") + QLatin1String(g.smufl));
    const QList<quint32> index = font.glyphIndexesForString(QString::fromUcs4(&g.codePoint, 1));
    if (index.size() != 1 || index[0] == 0) return fail(QStringLiteral("no outline for ") + QLatin1String(g.smufl));
    QPainterPath path = font.pathForGlyph(index[0]);
    if (scale != 1) path = QTransform::fromScale(scale, scale).map(path);
    const double left = sw[0].toDouble() * UNITS_PER_SPACE, right = ne[0].toDouble() * UNITS_PER_SPACE;
    const double top = ne[1].toDouble() * UNITS_PER_SPACE, bottom = sw[1].toDouble() * UNITS_PER_SPACE;
    const double w = right - left, h = top - bottom;
    // Outlines have y down from the baseline; the box's top is `top` above it.
    ts << "{\"" << g.name << "\", \"" << svgText(path, -left, top) << "\", " << num(w) << ", " << num(h) << ", "
       << QString::number(top / h, 'g', 6) << "},\n";
  }
  QSaveFile out(QString::fromLocal8Bit(argv[3]));
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
    return fail(QStringLiteral("cannot write ") + out.fileName());
  return 0;
}
