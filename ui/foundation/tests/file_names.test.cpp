/*
 * Checks how free text becomes a file name: fileStemFrom drops or replaces unwanted characters,
 * and fileNameWithin joins stem and extension and cuts long names to a UTF-8 byte limit.
 */
#include "foundation/file_names.h"

#include <gtest/gtest.h>

using namespace tq::foundation;

TEST(FileNames, StemsLoseControlAndFormattingCharactersAndSeparators) {
  const struct { QString in, out; } cases[] = {
      {QString::fromUtf16(u"rtl-\u202egpj.exe"), "rtl-gpj.exe"},
      {QString::fromUtf16(u"a\u2066b\u2069c\u200bd\ufeffe\u200ff"), "abcdef"},
      {QString("nul") + QChar(0) + "byte", "nulbyte"},
      {"tab\tand\nline\rend", "tabandlineend"},
      {QString::fromUtf16(u"para\u2029graph\u2028line"), "paragraphline"},
      {"AC/DC: live\\set", "AC-DC- live-set"},
      {QString::fromUtf16(u"  Caf\u00e9 \u2014 trim 0:30  "), QString::fromUtf16(u"Caf\u00e9 \u2014 trim 0-30")},
      {QString::fromUtf16(u"\U0001F3B8 riff"), QString::fromUtf16(u"\U0001F3B8 riff")},
      {"..", ""},
      {QString::fromUtf16(u"\u202e"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fileStemFrom(c.in), c.out) << c.in.toStdString();
}

TEST(FileNames, ALongNameIsShortenedAtACharacterBoundary) {
  const int limit = kMaxFileNameBytes - kFileNameReserveBytes;
  EXPECT_EQ(fileNameWithin("song", "mp3"), "song.mp3");
  EXPECT_EQ(fileNameWithin("song", ""), "song");
  // The four units take 1, 2, 3 and 4 bytes in UTF-8, so the cut meets characters of each encoded
  // width.
  for (const QString& unit : {QString("a"), QString::fromUtf16(u"\u00e9"), QString::fromUtf16(u"\u6f22"),
                              QString::fromUtf16(u"\U0001F3B8")}) {
    const QString name = fileNameWithin(unit.repeated(400), "wav");
    EXPECT_LE(name.toUtf8().size(), limit) << unit.toStdString();
    // A cut at a character boundary leaves at most 3 bytes unused, as the widest unit has 4.
    EXPECT_GT(name.toUtf8().size(), limit - 4) << unit.toStdString();
    EXPECT_TRUE(name.endsWith(".wav"));
    // Sizes here count UTF-16 units. The last unit is a surrogate pair, so half a pair at the end
    // is lost in the division and the comparison fails.
    EXPECT_EQ(name.chopped(4), unit.repeated(name.chopped(4).size() / unit.size())) << "cut inside a character";
  }
}
