/*
 * Holds a fixed table of instruments and answers lookups by key with a linear scan. The table's
 * order is also the order of the key list, which decides whether an icon name is known. An unknown
 * key gives an empty label and path, while an unknown icon name becomes "classical", so that entry
 * has to stay in the table.
 */
#include "journal/instruments.h"

#include <map>

namespace tq::journal {
namespace {

// One table row of pointers to string literals, which live as long as the program. All three are
// read as Latin-1, so text outside ASCII in this source would come out garbled.
struct Instrument {
  const char* key;
  const char* label;
  // Adjacent literals join into one path string. Nesting decides the fill: in "piano" the inner
  // frame cuts a hole into the outer one, and the bars inside both lie three deep and are filled
  // again.
  const char* path;
};

// Drawn in a 48 x 48 square; inner sub-paths are holes under the even-odd rule.
const Instrument kInstruments[] = {
    {"classical", "Classical guitar",
     "M24 12C30 12 31 17 29 21C36 23 36 42 24 42C12 42 12 23 19 21C17 17 18 12 24 12Z"
     "M22.5 3H25.5V12H22.5Z M21 1H27V3H21Z"
     "M27.5 28A3.5 3.5 0 1 0 20.5 28A3.5 3.5 0 1 0 27.5 28Z M21 35H27V36.5H21Z"},
    {"acoustic", "Acoustic guitar",
     "M24 14C31 14 31 19 30 22C38 24 38 45 24 45C10 45 10 24 18 22C17 19 17 14 24 14Z"
     "M22.5 4H25.5V14H22.5Z M21 1H27V4H21Z"
     "M28.5 28A4.5 4.5 0 1 0 19.5 28A4.5 4.5 0 1 0 28.5 28Z M20.5 37H27.5V38.5H20.5Z"},
    {"electric", "Electric guitar",
     "M16 20L19 13L21 20H27L30 11L32 20C38 24 36 44 24 44C12 44 10 26 16 20Z"
     "M22.5 3H25.5V20H22.5Z M21.5 1H26.5V3H21.5Z"
     "M20 26H28V28H20Z M20 31H28V33H20Z M21 37H27V38.5H21Z"},
    {"bass", "Bass",
     "M17 24L19 16L22 24H26L30 14L31 24C36 28 34 46 24 46C14 46 12 29 17 24Z"
     "M22.7 3H25.3V24H22.7Z M21.5 1H26.5V3H21.5Z"
     "M20 32H28V34.5H20Z M21 39H27V40.5H21Z"},
    {"ukulele", "Ukulele",
     "M24 20C29 20 29 24 28 26C33 28 33 42 24 42C15 42 15 28 20 26C19 24 19 20 24 20Z"
     "M22.5 6H25.5V20H22.5Z M21 3H27V6H21Z"
     "M26.8 31A2.8 2.8 0 1 0 21.2 31A2.8 2.8 0 1 0 26.8 31Z"},
    {"piano", "Piano",
     "M4 10H44V38H4Z M6 14H42V36H6Z"
     "M10.74 26H11.54V36H10.74Z M15.88 26H16.68V36H15.88Z M21.02 26H21.82V36H21.02Z"
     "M26.16 26H26.96V36H26.16Z M31.3 26H32.1V36H31.3Z M36.44 26H37.24V36H36.44Z"
     "M9.64 14H12.64V26H9.64Z M14.78 14H17.78V26H14.78Z M25.06 14H28.06V26H25.06Z"
     "M30.2 14H33.2V26H30.2Z M35.34 14H38.34V26H35.34Z"},
    {"drums", "Drums",
     "M36 31A12 12 0 1 0 12 31A12 12 0 1 0 36 31Z M33 31A9 9 0 1 0 15 31A9 9 0 1 0 33 31Z"
     "M27 31A3 3 0 1 0 21 31A3 3 0 1 0 27 31Z"
     "M2 10C2 8.5 18 8.5 18 10C18 11.5 2 11.5 2 10Z M9.4 12H10.6V34H9.4Z"
     "M31 10H43V17H31Z M33 12H41V15H33Z"},
    {"violin", "Violin",
     "M24 14C29 14 32 16 31 21C29 23 29 26 31 28C35 33 33 44 24 44C15 44 13 33 17 28"
     "C19 26 19 23 17 21C16 16 19 14 24 14Z"
     "M23 5.7H25V14H23Z M26.2 3.5A2.2 2.2 0 1 0 21.8 3.5A2.2 2.2 0 1 0 26.2 3.5Z"
     "M20 26H21V33H20Z M27 26H28V33H27Z M22.5 36H25.5V40H22.5Z"},
    {"sax", "Sax",
     "M22 2H34V6H31V30C31 40 27 45 20 45C13 45 9 40 9 33V28H18V34C18 37 19 38.5 21 38.5"
     "C23.5 38.5 25 36 25 30V7L22 5Z"
     "M29.2 14A1.2 1.2 0 1 0 26.8 14A1.2 1.2 0 1 0 29.2 14Z M29.2 19A1.2 1.2 0 1 0 26.8 19A1.2 1.2 0 1 0 29.2 19Z"
     "M29.2 24A1.2 1.2 0 1 0 26.8 24A1.2 1.2 0 1 0 29.2 24Z"},
    {"trumpet", "Trumpet",
     "M2 21.5H6V24.5H2Z M6 21.5H32V24.5H6Z M32 21.5L45 13V33L32 24.5Z"
     "M14 14H17V21.5H14Z M19 14H22V21.5H19Z M24 14H27V21.5H24Z"
     "M13.5 11.5H17.5V14H13.5Z M18.5 11.5H22.5V14H18.5Z M23.5 11.5H27.5V14H23.5Z"
     "M12 24.5H30V31H12Z M14 26.5H28V29H14Z"},
    {"flute", "Flute",
     "M2 21H46V27H2Z"
     "M9.5 24A1.5 1.5 0 1 0 6.5 24A1.5 1.5 0 1 0 9.5 24Z"
     "M21 24A1 1 0 1 0 19 24A1 1 0 1 0 21 24Z M25 24A1 1 0 1 0 23 24A1 1 0 1 0 25 24Z"
     "M29 24A1 1 0 1 0 27 24A1 1 0 1 0 29 24Z M34 24A1 1 0 1 0 32 24A1 1 0 1 0 34 24Z"
     "M38 24A1 1 0 1 0 36 24A1 1 0 1 0 38 24Z M42 24A1 1 0 1 0 40 24A1 1 0 1 0 42 24Z"},
    {"voice", "Voice",
     "M32 13A8 8 0 1 0 16 13A8 8 0 1 0 32 13Z"
     "M18 10H30V11H18Z M17 13H31V14H17Z M18 16H30V17H18Z"
     "M21 21H27L26 38H22Z M23 38H25V42H23Z M16 42H32V44H16Z"},
};

}  // namespace

// Built on the first call and kept, so the returned reference stays valid and no other static
// object has to be ready first. A new table row shows up here by itself.
const QStringList& INSTRUMENTS() {
  static const QStringList keys = [] {
    QStringList out;
    for (const auto& i : kInstruments) out << QString::fromLatin1(i.key);
    return out;
  }();
  return keys;
}

// The match is case-sensitive: "piano" gives "Piano", but "Piano" as a key gives an empty string.
QString instrumentLabel(const QString& key) {
  for (const auto& i : kInstruments)
    if (key == QLatin1String(i.key)) return QString::fromLatin1(i.label);
  return {};
}

// Gives a name for which instrumentPath has a path: "violin" stays as it is, "banjo" becomes
// "classical".
QString instrumentIconName(const QString& name) { return INSTRUMENTS().contains(name) ? name : QStringLiteral("classical"); }

// Does no fallback of its own; a caller with an unchecked name gets an empty path unless it goes
// through instrumentIconName first.
QString instrumentPath(const QString& key) {
  for (const auto& i : kInstruments)
    if (key == QLatin1String(i.key)) return QString::fromLatin1(i.path);
  return {};
}

}  // namespace tq::journal
