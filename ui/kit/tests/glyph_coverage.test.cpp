// Every character a screen writes as text has a glyph in the interface's font: a character the font
// lacks is drawn as an empty box. The texts looked at are the QML sources' string literals (with
// their escapes undone) and the English string table; icons come from the icon set, not from text.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QRawFont>
#include <QStringList>

#include "foundation/strings.h"
#include "test_support/qt_app.h"

namespace tq::kit {
namespace {

// The string literals of a QML or JavaScript text, escapes undone; comments are skipped.
QStringList literals(const QString& source) {
  QStringList out;
  const qsizetype n = source.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = source[i];
    if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
      while (i < n && source[i] != u'\n') ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
      i = source.indexOf(QStringLiteral("*/"), i + 2);
      if (i < 0) break;
      ++i;
      continue;
    }
    if (c != u'"' && c != u'\'' && c != u'`') continue;
    QString text;
    for (++i; i < n && source[i] != c; ++i) {
      if (source[i] != u'\\' || i + 1 >= n) {
        text += source[i];
        continue;
      }
      const QChar e = source[++i];
      if (e == u'u' && i + 4 < n) {
        bool ok = false;
        const ushort unit = source.mid(i + 1, 4).toUShort(&ok, 16);
        if (ok) text += QChar(unit);
        i += 4;
      } else if (e == u'n' || e == u't') {
        text += u' ';
      } else {
        text += e;
      }
    }
    out << text;
  }
  return out;
}

struct Missing {
  char32_t code;
  QString where;
};

TEST(GlyphCoverage, EveryTextOfTheScreensAndTheStringTableHasItsGlyphs) {
  test_support::qtApp();
  const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
  if (!font.isValid() || !font.familyName().startsWith(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "the interface's font is not installed";

  std::vector<std::pair<QString, QString>> texts;  // where, text
  for (const auto& [key, text] : foundation::en()) texts.emplace_back(QStringLiteral("string ") + key, text);
  QDirIterator files(QStringLiteral(TQ_SOURCE_DIR "/ui"), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                     QDirIterator::Subdirectories);
  int sources = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ++sources;
    for (const QString& text : literals(QString::fromUtf8(file.readAll())))
      texts.emplace_back(path.mid(int(sizeof(TQ_SOURCE_DIR))), text);
  }
  ASSERT_GT(sources, 100);

  std::vector<Missing> missing;
  for (const auto& [where, text] : texts) {
    for (char32_t code : text.toUcs4()) {
      if (code < 0x80 || font.supportsCharacter(code)) continue;
      // Marks that only change the look of the character before them.
      if (code == 0xFE0E || code == 0xFE0F || code == 0x200B || code == 0x200D) continue;
      missing.push_back({code, where});
    }
  }
  for (const Missing& m : missing)
    ADD_FAILURE() << "U+" << QString::number(uint(m.code), 16).toUpper().toStdString() << " in " << m.where.toStdString();
}

TEST(GlyphCoverage, LiteralsAreReadWithTheirEscapesAndWithoutComments) {
  const QString source = QStringLiteral(
      "// \"not this\"\nText { text: \"\\uFF0B  \" + t('a\\'b') } /* \"nor this\" */ `x`");
  EXPECT_EQ(literals(source), (QStringList{QStringLiteral("\uFF0B  "), QStringLiteral("a'b"), QStringLiteral("x")}));
}

}  // namespace
}  // namespace tq::kit
